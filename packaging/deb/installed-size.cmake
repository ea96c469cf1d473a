# Run by cpack once it has made the .deb (CPACK_POST_BUILD_SCRIPTS), before
# strip-nondeterminism: installed-size.py sets its Installed-Size as
# dpkg-gencontrol counts it, whatever file system it was staged on.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "[.]deb$")
    execute_process(COMMAND "${CPACK_TIMEGAPS_PYTHON}" "${CPACK_TIMEGAPS_DEB_DIR}/installed-size.py"
                            "${package}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
