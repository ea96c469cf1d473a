# Cross-compiling timegaps for Windows with Debian's MinGW-w64, for the
# processor that the including toolchain file sets in mingw_arch.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${mingw_arch})
set(CMAKE_CXX_COMPILER ${mingw_arch}-w64-mingw32-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_arch}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# A program's section names are of 8 characters at most, and it has no
# string table, as the PE format has it for images. GNU ld otherwise keeps
# the 32-bit build's ".eh_frame" whole, in a string table after the image,
# which then ends off the 8-byte boundary where an Authenticode signature
# starts: signing pads it, and the signature taken off would not give back
# the unsigned program. (Debug builds keep the long names of their debug
# sections.) packaging/windows/check.py's signed check relies on it.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -Wl,--disable-long-section-names)
