# Run by cpack once it has made the zip (CPACK_POST_BUILD_SCRIPTS): CPack
# records the builder's user and group in each entry's Unix extra field;
# strip-nondeterminism gives every entry the owner 0, the mode 0644 (0755
# for the program) and SOURCE_DATE_EPOCH's time, and puts the entries in the
# order of their names. The .msi comes out the same whoever makes it as it
# is made (msi.cmake).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    continue()
  endif()
  if(NOT CPACK_TIMEGAPS_STRIP_NONDETERMINISM)
    message(FATAL_ERROR "making ${package} needs strip-nondeterminism "
                        "(Debian's strip-nondeterminism package)")
  endif()
  set(stamp)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(stamp --timestamp "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  execute_process(
    COMMAND "${CPACK_TIMEGAPS_STRIP_NONDETERMINISM}" --normalizers=+zip --type zip ${stamp}
            "${package}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
