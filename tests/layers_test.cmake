# The layers of the program, held: each folder's sources include, of the program's folders, only
# those below it. msgbase (the message base, file logic) includes nothing of the others; console
# (the emulated screen: conio and glyphs) nothing of its terminal; viewer (drawn through the
# console) the console and msgbase but nothing of the terminal; console/terminal (the only code
# that sees the terminal) the console but neither viewer nor msgbase; the driver, tarnwick.cpp,
# any of them. None includes the tests, the tools, the fuzz targets or the benchmarks.
# Run as a test: cmake -DSOURCE_DIR=<top of the tree> -P layers_test.cmake; it fails naming every
# include that crosses a layer.

# A layer: its folder (its own files, not those of a folder below it), the include prefixes it may
# use, and those of them it may not.
set(layers msgbase console viewer console/terminal .)
set(msgbase_allowed "msgbase/")
set(console_allowed "console/")
set(console_denied "console/terminal/")
set(viewer_allowed "viewer/;msgbase/;console/")
set(viewer_denied "console/terminal/")
set(console/terminal_allowed "console/")
set(._allowed "console/;msgbase/;viewer/")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=DIR -P layers_test.cmake")
endif()

# Sets out to whether text begins with any of the prefixes that follow it.
function(starts_with_any out text)
  foreach(prefix IN LISTS ARGN)
    string(FIND "${text}" "${prefix}" at)
    if(at EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(crossed "")
set(files_read 0)
foreach(layer IN LISTS layers)
  file(GLOB sources LIST_DIRECTORIES false "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    math(EXPR files_read "${files_read} + 1")
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      starts_with_any(allowed "${included}" ${${layer}_allowed})
      starts_with_any(denied "${included}" ${${layer}_denied})
      if(NOT allowed OR denied)
        string(APPEND crossed "\n  ${name} includes ${included}")
      endif()
    endforeach()
  endforeach()
endforeach()

# Too few files read means the tree moved from under the check, which then proves nothing.
if(files_read LESS 10)
  message(FATAL_ERROR "only ${files_read} sources found under ${SOURCE_DIR}")
endif()
if(crossed)
  message(FATAL_ERROR "includes that cross a layer:${crossed}")
endif()
message(STATUS "${files_read} sources, no include crosses a layer")
