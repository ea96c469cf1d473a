# Cross-compiles timegaps for Windows with Debian's MinGW-w64 (x86_64).
set(mingw_arch x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
