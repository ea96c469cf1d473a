# Builds timegaps for Linux on another CPU family, with Debian's cross
# compiler for it (g++-TRIPLET), and runs the tests' programs through its
# qemu-user emulator (qemu-user-static), which finds the family's C library
# under /usr/TRIPLET (libc6-ARCH-cross, which the compiler brings). Set
# TIMEGAPS_ARCH to the family's section in packaging/targets, its Debian
# architecture name, which gives the triplet, qemu's name and the name
# CMAKE_SYSTEM_PROCESSOR takes:
#
#   cmake -S . -B build-ARCH -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DTIMEGAPS_ARCH=ARCH

# try_compile's projects read this file again, and need the setting too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TIMEGAPS_ARCH)
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/targets.cmake)
timegaps_read_target("${TIMEGAPS_ARCH}" timegaps_family)
if(NOT timegaps_family_found OR NOT timegaps_family_qemu)
  timegaps_targets(names)
  list(JOIN names " " names)
  message(FATAL_ERROR "TIMEGAPS_ARCH is \"${TIMEGAPS_ARCH}\", not a cross-built Linux family "
                      "of packaging/targets (${names})")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${timegaps_family_cpu})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${timegaps_family_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${timegaps_family_triplet}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${timegaps_family_qemu}-static
    -L /usr/${timegaps_family_triplet})

# Libraries and headers from the family's root only; programs (Python) from
# this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${timegaps_family_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
