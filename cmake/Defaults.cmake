# What every build of the project's sources shares, the Wine suite's nested builds included: the
# language, one folder for every executable (the tool finds its message box helper next to
# itself, the test programs theirs), the warnings and the one include root.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

include(${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SourceRoot.cmake)
