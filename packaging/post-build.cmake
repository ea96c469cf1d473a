# Run by cpack once it has made a package (CPACK_POST_BUILD_SCRIPTS):
# strip-nondeterminism takes out of a .deb (an ar archive) and a zip what
# the builder's account, umask and clock put there. CPack gives a .deb's ar
# members the modes of the files it wrote them from, which follow the umask,
# and records the builder's user and group in each zip entry's Unix extra
# field; strip-nondeterminism gives every ar member and zip entry the owner
# 0, the mode 0644 (0755 for a program) and SOURCE_DATE_EPOCH's time, and
# puts the zip's entries in the order of their names. The tarball, the .rpm
# and the .msi come out the same whoever makes them as they are made.
# Its ar normalizer is off unless asked for, as it is meant for static
# libraries.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set(type ar)
  elseif(package MATCHES "\\.zip$")
    set(type zip)
  else()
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
    COMMAND "${CPACK_TIMEGAPS_STRIP_NONDETERMINISM}" --normalizers=+${type} --type ${type}
            ${stamp} "${package}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
