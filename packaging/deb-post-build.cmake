# Run by cpack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS):
# the archive's members get the modes dpkg-deb gives them, not the umask's.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND "${CPACK_TIMEGAPS_PYTHON}" "${CPACK_TIMEGAPS_SOURCE_DIR}/packaging/deb-member-modes.py"
            "${package}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
