// Where the tests and benchmarks find the built program, the committed sample message area and
// the fault shims.
#pragma once

#include <string>

namespace support {

// The tarnwick binary of this build.
inline const std::string kBinary = TARNWICK_BINARY;
// The sample message area in the source tree.
inline const std::string kSampleDir = TARNWICK_SOURCE_DIR "/sample";
// The fault shim (support/fault_shim.cpp), preloaded into the program by the fault tests.
inline const std::string kFaultShim = FAULT_SHIM;
// The same without its allocation faults, preloaded for the fast clock of the other tests.
inline const std::string kFaultShimNoAlloc = FAULT_SHIM_NO_ALLOC;

}  // namespace support
