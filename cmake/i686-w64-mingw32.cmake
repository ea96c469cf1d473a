# Cross-compiles timegaps for Windows with Debian's MinGW-w64 (i686).
set(mingw_arch i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
