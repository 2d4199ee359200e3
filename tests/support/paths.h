// Where the tests and benchmarks find the built program and the committed sample message area.
#pragma once

#include <string>

namespace fake {

// The tarnwick binary of this build.
inline const std::string kBinary = TARNWICK_BINARY;
// The sample message area in the source tree.
inline const std::string kSampleDir = TARNWICK_SOURCE_DIR "/sample";

}  // namespace fake
