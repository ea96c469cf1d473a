# Builds timegaps as a 32-bit x86 Linux program (g++ -m32, from g++-multilib),
# with 32-bit pointers, size_t and long as on its 32-bit Windows target. The
# tests start the programs through qemu-i386-static (qemu-user-static), which
# runs them without 32-bit support in the kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static)
