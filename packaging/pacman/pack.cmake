# Run by cpack's External generator in a pacman build
# (CPACK_EXTERNAL_PACKAGE_SCRIPT), once the install is staged and stripped:
# makepkg makes timegaps-VERSION-1-ARCH.pkg.tar.zst from the PKGBUILD and
# the staged install, through makepkg-in-place, which runs it where the
# build's paths it records are always the same.

set(staging "${CPACK_TEMPORARY_DIRECTORY}")
set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/makepkg")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")
file(COPY "${CPACK_TIMEGAPS_PACMAN_DIR}/PKGBUILD" "${CPACK_TIMEGAPS_PACMAN_DIR}/makepkg.conf"
     DESTINATION "${scratch}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "TIMEGAPS_STAGING=${staging}"
          "TIMEGAPS_VERSION=${CPACK_PACKAGE_VERSION}" "TIMEGAPS_ARCH=${CPACK_TIMEGAPS_PACMAN_ARCH}"
          "TIMEGAPS_SUMMARY=${CPACK_TIMEGAPS_PACMAN_SUMMARY}"
          "TIMEGAPS_LICENSE=${CPACK_TIMEGAPS_LICENSE}"
          "TIMEGAPS_PACKAGER=${CPACK_TIMEGAPS_MAINTAINER}"
          "${CPACK_TIMEGAPS_PACMAN_DIR}/makepkg-in-place" "${scratch}"
  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
set(package
    "${scratch}/pkg/timegaps-${CPACK_PACKAGE_VERSION}-1-${CPACK_TIMEGAPS_PACMAN_ARCH}.pkg.tar.zst")
if(NOT status EQUAL 0 OR NOT EXISTS "${package}")
  message(FATAL_ERROR "makepkg failed (${status}):\n${log}")
endif()
file(COPY "${package}" DESTINATION "${CPACK_TOPLEVEL_DIRECTORY}")
get_filename_component(name "${package}" NAME)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${CPACK_TOPLEVEL_DIRECTORY}/${name}")
