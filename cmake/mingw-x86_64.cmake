# Cross-compiles for x86_64 Windows with MinGW-w64 (mingw-w64.cmake); test
# programs run under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
