# Run by cpack's External generator in a static Linux build
# (CPACK_EXTERNAL_PACKAGE_SCRIPT), once the install is staged and stripped:
# makes timegaps-VERSION-CPU-linux.tar.gz of the staged folder with
# packaging/reproducible-tar.

set(staging "${CPACK_TEMPORARY_DIRECTORY}")
get_filename_component(parent "${staging}" DIRECTORY)
get_filename_component(top "${staging}" NAME)
if(NOT top STREQUAL CPACK_PACKAGE_FILE_NAME)
  message(FATAL_ERROR "the staged folder ${staging} is not named ${CPACK_PACKAGE_FILE_NAME}")
endif()
set(tarball "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz")
execute_process(COMMAND "${CPACK_TIMEGAPS_SOURCE_DIR}/packaging/reproducible-tar" "${tarball}"
                        "${parent}" "${top}" COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${tarball}")
