# The Debian package, timegaps_VERSION_ARCH.deb, made by cpack's DEB
# generator (included by packaging/package.cmake in a dynamic Linux build):
# the program, its manual page, and in /usr/share/doc/timegaps the copyright
# in Debian's machine-readable format and the changelog, written from
# CHANGELOG.md. Depends is computed by dpkg-shlibdeps: for this machine's
# architecture from its installed libraries, for another from its library
# packages, which packaging/deb/libraries fetches (TIMEGAPS_DEBIAN_LIBRARIES).

set(TIMEGAPS_DEBIAN_LIBRARIES "" CACHE PATH
    "Folder made by packaging/deb/libraries, whose library packages give the .deb's Depends")
set(deb_dir ${packaging_dir}/deb)
include(GNUInstallDirs)
set(bin_dir ${CMAKE_INSTALL_BINDIR})

# The copyright file: the license's own text, indented, with its blank lines
# as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
set(timegaps_copyright "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " timegaps_license " ${license}")
# Debian's name for the license (its copyright format's short names differ
# from SPDX's for some).
set(debian_license_names "MIT=Expat")
set(debian_license ${TIMEGAPS_LICENSE})
foreach(pair IN LISTS debian_license_names)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 spdx)
  list(GET pair 1 debian)
  if(TIMEGAPS_LICENSE STREQUAL spdx)
    set(debian_license ${debian})
  endif()
endforeach()
configure_file(${deb_dir}/copyright.in ${release_dir}/copyright @ONLY)

# The changelog in Debian's format, an entry for each of CHANGELOG.md's:
# its items "  * TEXT", their further lines "    TEXT", the text as it
# stands; its date "Wed, 16 Dec 2026".
set(debian_changelog)
foreach(entry IN LISTS changelog_entries)
  string(APPEND debian_changelog
         "timegaps (${changelog_${entry}_version}) unstable; urgency=medium\n\n")
  file(READ ${changelog_dir}/changelog-${entry}.txt items)
  string(REGEX REPLACE "(^|\n)- " "\\1* " items "${items}")
  string(REPLACE "\n" "\n  " items "${items}")
  string(APPEND debian_changelog "  ${items}\n")
  string(CONCAT date "${changelog_${entry}_weekday}, ${changelog_${entry}_day} "
         "${changelog_${entry}_month_name} ${changelog_${entry}_year}")
  string(APPEND debian_changelog "\n -- ${TIMEGAPS_MAINTAINER}  ${date} 00:00:00 +0000\n\n")
endforeach()
string(STRIP "${debian_changelog}" debian_changelog)
file(WRITE ${release_dir}/plain/changelog "${debian_changelog}\n")

timegaps_gzip(compressed ${PROJECT_SOURCE_DIR}/man/timegaps.1 ${release_dir}/plain/changelog)
install(FILES ${release_dir}/timegaps.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${release_dir}/copyright ${release_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(TIMEGAPS_DEBIAN_LIBRARIES)
  # Depends from the architecture's own library packages, which need not
  # be installed here (cpack-options.cmake).
  set(CPACK_TIMEGAPS_DEBIAN_LIBRARIES ${TIMEGAPS_DEBIAN_LIBRARIES})
  set(CPACK_TIMEGAPS_PROGRAM ${PROJECT_BINARY_DIR}/timegaps)
elseif(CMAKE_CROSSCOMPILING)
  set(CPACK_TIMEGAPS_DEBIAN_LIBRARIES_MISSING ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TIMEGAPS_ARCH})
endif()
set(CPACK_PROJECT_CONFIG_FILE ${deb_dir}/cpack-options.cmake)
# CPack gives the .deb's ar members the modes of the files it wrote them
# from, which follow the umask: strip-nondeterminism's ar normalizer gives
# every member the owner 0, the mode 0644 and SOURCE_DATE_EPOCH's time, as
# dpkg-deb writes them.
set(CPACK_TIMEGAPS_STRIP_TYPE ar)
set(CPACK_TIMEGAPS_STRIP_SUFFIX deb)
set(CPACK_POST_BUILD_SCRIPTS ${packaging_dir}/strip-nondeterminism.cmake)
