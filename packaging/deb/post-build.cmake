# Run by cpack once it has made the .deb (CPACK_POST_BUILD_SCRIPTS): CPack
# gives its ar members the modes of the files it wrote them from, which
# follow the umask; strip-nondeterminism gives every member the owner 0, the
# mode 0644 and SOURCE_DATE_EPOCH's time. Its ar normalizer is off unless
# asked for, as it is meant for static libraries.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT CPACK_TIMEGAPS_STRIP_NONDETERMINISM)
    message(FATAL_ERROR "making ${package} needs strip-nondeterminism "
                        "(Debian's strip-nondeterminism package)")
  endif()
  set(stamp)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(stamp --timestamp "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  execute_process(
    COMMAND "${CPACK_TIMEGAPS_STRIP_NONDETERMINISM}" --normalizers=+ar --type ar ${stamp}
            "${package}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
