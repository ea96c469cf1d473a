# Run by cpack's External generator in a static Linux build
# (CPACK_EXTERNAL_PACKAGE_SCRIPT), once the install is staged and stripped:
# makes timegaps-VERSION-CPU-linux.tar.gz of the staged folder with GNU tar
# and gzip, as the Reproducible Builds project makes a tarball: entries in
# the order of their names, owned by user and group 0, with the mode 0644,
# or 0755 for the program and the folder (which cpack makes under the
# builder's umask), each stamped with SOURCE_DATE_EPOCH's time where it is
# set (not only those later than it, so that a file checked out before the
# commit gets it too), and gzip keeping neither the name nor the time of
# what it packs.

set(staging "${CPACK_TEMPORARY_DIRECTORY}")
get_filename_component(parent "${staging}" DIRECTORY)
get_filename_component(top "${staging}" NAME)
if(NOT top STREQUAL CPACK_PACKAGE_FILE_NAME)
  message(FATAL_ERROR "the staged folder ${staging} is not named ${CPACK_PACKAGE_FILE_NAME}")
endif()
set(stamp)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(stamp "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
endif()
set(tarball "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.gz")
execute_process(
  COMMAND tar --create --file=- --format=ustar --sort=name --owner=0 --group=0 --numeric-owner
          --mode=u=rwX,go=rX ${stamp} "${top}"
  COMMAND gzip -9n
  WORKING_DIRECTORY "${parent}"
  OUTPUT_FILE "${tarball}"
  COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${tarball}")
