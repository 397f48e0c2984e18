# Cross-compiles for i686 Windows with MinGW-w64 (mingw-w64.cmake); test
# programs run under 32-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
