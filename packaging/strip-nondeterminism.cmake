# Run by cpack once it has made a package (CPACK_POST_BUILD_SCRIPTS): each of
# its files whose name ends in .CPACK_TIMEGAPS_STRIP_SUFFIX goes through
# strip-nondeterminism's normalizer CPACK_TIMEGAPS_STRIP_TYPE (ar, zip), with
# SOURCE_DATE_EPOCH's time, taking out what the builder's account, umask and
# clock put there. The format that sets them says why it needs it.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]${CPACK_TIMEGAPS_STRIP_SUFFIX}$")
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
  # A normalizer such as ar's is off unless asked for.
  execute_process(
    COMMAND "${CPACK_TIMEGAPS_STRIP_NONDETERMINISM}" --normalizers=+${CPACK_TIMEGAPS_STRIP_TYPE}
            --type ${CPACK_TIMEGAPS_STRIP_TYPE} ${stamp} "${package}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
