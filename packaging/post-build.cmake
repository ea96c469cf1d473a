# Run by cpack once it has made a package (CPACK_POST_BUILD_SCRIPTS): takes
# out of it what the builder's account put there (normalize-package.py).
if(NOT CPACK_TIMEGAPS_PYTHON)
  message(FATAL_ERROR "making a package needs python3, which was not found")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  # The External generator's account of what it packed is no package.
  if(package MATCHES "\\.json$")
    continue()
  endif()
  execute_process(
    COMMAND "${CPACK_TIMEGAPS_PYTHON}"
            "${CPACK_TIMEGAPS_SOURCE_DIR}/packaging/normalize-package.py" "${package}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
