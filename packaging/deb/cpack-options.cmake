# Read by cpack before it makes the .deb (CPACK_PROJECT_CONFIG_FILE): its
# Depends, from the library packages of its architecture that
# packaging/deb/libraries unpacked into the folder
# CPACK_TIMEGAPS_DEBIAN_LIBRARIES: dpkg-shlibdeps reads their symbols files
# (-S, one for each package), for the architecture DEB_HOST_ARCH names, with
# that architecture's objdump. They need not be installed, and for another
# architecture cannot be.
if(CPACK_TIMEGAPS_DEBIAN_LIBRARIES_MISSING)
  message(FATAL_ERROR "a .deb of a cross build needs -DTIMEGAPS_DEBIAN_LIBRARIES=FOLDER, "
                      "made by packaging/deb/libraries ARCH FOLDER")
endif()
if(CPACK_TIMEGAPS_DEBIAN_LIBRARIES)
  set(arch "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
  if(NOT arch)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(GLOB packages LIST_DIRECTORIES true "${CPACK_TIMEGAPS_DEBIAN_LIBRARIES}/unpacked/*")
  if(NOT packages)
    message(FATAL_ERROR "no library packages in ${CPACK_TIMEGAPS_DEBIAN_LIBRARIES}/unpacked")
  endif()
  list(TRANSFORM packages PREPEND -S)
  # dpkg-shlibdeps wants a debian/control that names the package.
  set(scratch "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
  file(WRITE "${scratch}/debian/control"
       "Source: timegaps\n\nPackage: timegaps\nArchitecture: any\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${arch}
            dpkg-shlibdeps -O ${packages} "${CPACK_TIMEGAPS_PROGRAM}"
    WORKING_DIRECTORY "${scratch}"
    OUTPUT_VARIABLE depends ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT depends MATCHES "^shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${errors}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
