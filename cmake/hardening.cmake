# The hardening Debian builds its own packages with (dpkg-buildflags with
# hardening=+all), for GCC and Clang. Ours go in front of CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS, so that what a packager passes there comes after them
# and wins.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()
include(CheckCXXCompilerFlag)

set(hardening_compile -fstack-protector-strong)
set(hardening_link)
if(WIN32)
  # GCC's stack protector rests on its libssp, which -static links in; ASLR
  # (high-entropy on 64 bits) and DEP are the linker's defaults.
else()
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "has${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      list(APPEND hardening_compile ${flag})
    endif()
  endforeach()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  list(APPEND hardening_link -Wl,-z,relro,-z,now)

  # Fortified library calls need an optimized build; level 3 needs GCC 12 or
  # Clang 9. A level the packager sets is left alone rather than redefined.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
       OR (CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 9))
      set(fortify_level 3)
    else()
      set(fortify_level 2)
    endif()
    add_compile_definitions(
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=${fortify_level}>)
  endif()
endif()

list(JOIN hardening_compile " " hardening_compile)
list(JOIN hardening_link " " hardening_link)
string(STRIP "${hardening_compile} ${CMAKE_CXX_FLAGS}" CMAKE_CXX_FLAGS)
string(STRIP "${hardening_link} ${CMAKE_EXE_LINKER_FLAGS}" CMAKE_EXE_LINKER_FLAGS)
