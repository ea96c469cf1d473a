# Builds timegaps for Linux on another CPU family, with Debian's cross
# compiler for it (g++-TRIPLET), and runs the tests' programs through its
# qemu-user emulator (qemu-user-static), which finds the family's C library
# under /usr/TRIPLET (libc6-ARCH-cross, which the compiler brings). Set
# TIMEGAPS_ARCH to the family's Debian architecture name:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DTIMEGAPS_ARCH=arm64
#
# CMAKE_SYSTEM_PROCESSOR is the name the family's Linux release is known by,
# which its static tarball's name carries: what `uname -m` prints there, or
# for the families whose kernels print the same name for both byte orders
# (mips, mips64), the little-endian name.

# Debian's name, the compilers' triplet, qemu's name, the release's name.
set(timegaps_families
    "i386 i686-linux-gnu i386 i686"
    "arm64 aarch64-linux-gnu aarch64 aarch64"
    "armel arm-linux-gnueabi arm arm"
    "armhf arm-linux-gnueabihf arm armhf"
    "mips64el mips64el-linux-gnuabi64 mips64el mips64el"
    "mipsel mipsel-linux-gnu mipsel mipsel"
    "ppc64el powerpc64le-linux-gnu ppc64le ppc64le"
    "riscv64 riscv64-linux-gnu riscv64 riscv64"
    "s390x s390x-linux-gnu s390x s390x")

# try_compile's projects read this file again, and need the setting too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TIMEGAPS_ARCH)
set(timegaps_family)
set(timegaps_arches)
foreach(family IN LISTS timegaps_families)
  string(REPLACE " " ";" family "${family}")
  list(GET family 0 arch)
  list(APPEND timegaps_arches ${arch})
  if(arch STREQUAL "${TIMEGAPS_ARCH}")
    set(timegaps_family ${family})
  endif()
endforeach()
if(NOT timegaps_family)
  list(JOIN timegaps_arches " " timegaps_arches)
  message(FATAL_ERROR "TIMEGAPS_ARCH is \"${TIMEGAPS_ARCH}\", not one of: ${timegaps_arches}")
endif()
list(GET timegaps_family 1 timegaps_triplet)
list(GET timegaps_family 2 timegaps_qemu)
list(GET timegaps_family 3 CMAKE_SYSTEM_PROCESSOR)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${timegaps_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${timegaps_triplet}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${timegaps_qemu}-static -L /usr/${timegaps_triplet})

# Libraries and headers from the family's root only; programs (Python) from
# this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${timegaps_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
