# The Arch Linux package, timegaps-VERSION-1-ARCH.pkg.tar.zst (included by
# packaging/package.cmake for TIMEGAPS_FORMAT pacman, in a static build), of the
# static program, so that it runs on any Arch whatever its C library: the
# program, its manual page and the license where Arch keeps licenses. cpack
# stages the install and its External generator runs pack.cmake, which has
# makepkg make the package from the PKGBUILD here. ARCH is the target's
# "pacman" name in packaging/targets.

timegaps_static_only("the Arch package")
include(${packaging_dir}/targets.cmake)
timegaps_built_target(pacman pacman_arch)
if(NOT pacman_arch)
  message(FATAL_ERROR "packaging/targets has no pacman name for "
                      "${CMAKE_SYSTEM_PROCESSOR}")
endif()

include(GNUInstallDirs)
set(bin_dir ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/timegaps)
timegaps_gzip(compressed ${PROJECT_SOURCE_DIR}/man/timegaps.1)
install(FILES ${release_dir}/timegaps.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR External)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${packaging_dir}/pacman/pack.cmake)
set(CPACK_TIMEGAPS_PACMAN_DIR ${packaging_dir}/pacman)
set(CPACK_TIMEGAPS_PACMAN_ARCH ${pacman_arch})
set(CPACK_TIMEGAPS_PACMAN_SUMMARY "${summary_capitalized}")
# The PKGBUILD's license is written in it, not given by the build:
# makepkg records the PKGBUILD's hash in the package (.BUILDINFO), and
# check.py holds it to package.cmake's.
set(CPACK_TIMEGAPS_MAINTAINER "${TIMEGAPS_MAINTAINER}")
