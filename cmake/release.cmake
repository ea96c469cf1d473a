# What a user installs, and the packages made of it: a Debian package on
# Linux, for this machine's architecture or the one linux-cross.cmake builds
# for; a tarball for any Linux from a static build (TIMEGAPS_STATIC), or an
# .rpm (TIMEGAPS_RPM, which is static too); a zip and an .msi on Windows.
# Everything that names the version takes it from project().

set(TIMEGAPS_MAINTAINER "timegaps authors <timegaps@example.org>"
    CACHE STRING "Name and address of the package's maintainer")
set(TIMEGAPS_DEBIAN_LIBRARIES "" CACHE PATH
    "Folder made by packaging/debian-libraries, whose library packages give the .deb's Depends")
option(TIMEGAPS_RPM "Make an .rpm of the static program (with TIMEGAPS_STATIC)" OFF)
if(TIMEGAPS_RPM AND NOT TIMEGAPS_STATIC)
  message(FATAL_ERROR "TIMEGAPS_RPM packs the static program: set TIMEGAPS_STATIC too")
endif()

set(release_dir ${PROJECT_BINARY_DIR}/release)

# Folders made by the install get these modes whatever the builder's umask, so
# that every package holds the same modes (its files get theirs from install).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # The zip holds the program and its two texts side by side, with the line
  # ends of Windows.
  install(TARGETS timegaps RUNTIME DESTINATION .)
  configure_file(LICENSE ${release_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(packaging/README-windows.txt ${release_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${release_dir}/LICENSE.txt ${release_dir}/README.txt DESTINATION .)
  # The installed program is signed, once stripped, when the environment names
  # a code-signing certificate (packaging/codesign.cmake): the zip and the
  # .msi then hold it signed, and the .msi is signed too (packaging/msi.cmake).
  find_program(TIMEGAPS_OSSLSIGNCODE osslsigncode)
  install(CODE "
    execute_process(
      COMMAND \"${CMAKE_COMMAND}\" \"-DFILE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/timegaps.exe\"
              \"-DOSSLSIGNCODE=${TIMEGAPS_OSSLSIGNCODE}\"
              -P \"${PROJECT_SOURCE_DIR}/packaging/codesign.cmake\"
      COMMAND_ERROR_IS_FATAL ANY)")
elseif(TIMEGAPS_STATIC AND NOT TIMEGAPS_RPM)
  # The tarball's one folder holds the program, its manual page, the license
  # and a short README, side by side. The README names the systems it is for.
  set(systems_x86_64 "x86-64 Linux")
  set(systems_i686 "32-bit x86 Linux (i686)")
  set(systems_aarch64 "64-bit ARM Linux (aarch64)")
  set(systems_arm "32-bit ARM Linux, ARMv5TE or later (armv5tel, armv6l, armv7l, armv8l)")
  set(systems_ppc64le "64-bit little-endian POWER Linux (ppc64le)")
  set(systems_s390x "IBM Z Linux (s390x)")
  set(systems_riscv64 "64-bit RISC-V Linux (riscv64)")
  set(systems_mips64el "64-bit little-endian MIPS Linux (mips64)")
  set(systems_mipsel "32-bit little-endian MIPS Linux (mips)")
  set(timegaps_systems "${systems_${CMAKE_SYSTEM_PROCESSOR}}")
  if(NOT timegaps_systems)
    set(timegaps_systems "${CMAKE_SYSTEM_PROCESSOR} Linux")
  endif()
  set(bin_dir .)
  install(FILES man/timegaps.1 LICENSE DESTINATION .)
  configure_file(packaging/README-linux.txt ${release_dir}/README @ONLY)
  install(FILES ${release_dir}/README DESTINATION .)
else()
  include(GNUInstallDirs)
  set(bin_dir ${CMAKE_INSTALL_BINDIR})

  # The copyright file in Debian's machine-readable format: the license's own
  # text, indented, with its blank lines as " .".
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  file(READ LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
  set(timegaps_copyright "${CMAKE_MATCH_1}")
  string(FIND "${license}" "Permission is hereby granted" start)
  string(SUBSTRING "${license}" ${start} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " timegaps_license " ${license}")
  configure_file(packaging/changelog.in ${release_dir}/plain/changelog @ONLY)
  if(TIMEGAPS_RPM)
    # The license where RPM systems keep licenses. The changelog goes into
    # the .rpm's header (rpm -q --changelog), made from Debian's line by
    # line: "timegaps (VERSION) ..." starts an entry, its "  * " items become
    # "- " items (their "    " lines go on as "  " lines), and its
    # " -- WHO  Day, DD Mon YYYY ..." becomes the entry's heading,
    # "* Day Mon DD YYYY WHO - VERSION-1".
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/timegaps)
    file(READ ${release_dir}/plain/changelog lines)
    string(REPLACE ";" "\\;" lines "${lines}")
    string(REPLACE "\n" ";" lines "${lines}")
    set(rpm_changelog)
    set(items)
    foreach(line IN LISTS lines)
      string(REPLACE "\\;" ";" line "${line}")
      if(line MATCHES "^timegaps \\(([^)]*)\\)")
        set(version ${CMAKE_MATCH_1})
      elseif(line MATCHES "^  \\* (.*)")
        string(APPEND items "- ${CMAKE_MATCH_1}\n")
      elseif(line MATCHES "^    (.*)")
        string(APPEND items "  ${CMAKE_MATCH_1}\n")
      elseif(line MATCHES "^ -- (.*)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
        string(APPEND rpm_changelog "* ${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} "
               "${CMAKE_MATCH_5} ${CMAKE_MATCH_1} - ${version}-1\n${items}\n")
        set(items)
      endif()
    endforeach()
    string(STRIP "${rpm_changelog}" rpm_changelog)
    file(WRITE ${release_dir}/rpm-changelog "${rpm_changelog}\n")
    set(compressed_texts man/timegaps.1)
  else()
    configure_file(packaging/copyright.in ${release_dir}/copyright @ONLY)
    set(compressed_texts man/timegaps.1 ${release_dir}/plain/changelog)
  endif()

  # Compressed without a name or a time in them, so that the same tree always
  # gives the same bytes.
  set(compressed)
  foreach(plain IN LISTS compressed_texts)
    get_filename_component(name ${plain} NAME)
    get_filename_component(plain ${plain} ABSOLUTE)
    add_custom_command(
      OUTPUT ${release_dir}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${plain} ${release_dir}/${name}
      COMMAND gzip -9nf ${release_dir}/${name}
      DEPENDS ${plain}
      VERBATIM)
    list(APPEND compressed ${release_dir}/${name}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})
  install(FILES ${release_dir}/timegaps.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(NOT TIMEGAPS_RPM)
    install(FILES ${release_dir}/copyright ${release_dir}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()
if(NOT WIN32)
  install(TARGETS timegaps RUNTIME DESTINATION ${bin_dir})
  # A stripped install (as the packages') also loses the compilers' notes of
  # their versions, which strip keeps.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bin_dir}/timegaps\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()

set(CPACK_PACKAGE_NAME timegaps)
set(CPACK_PACKAGE_CONTACT "${TIMEGAPS_MAINTAINER}")
string(REGEX REPLACE " *<.*" "" CPACK_PACKAGE_VENDOR "${TIMEGAPS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report the gaps between times of day")
set(CPACK_PACKAGE_DESCRIPTION "timegaps reads times of day (hours, then minutes) until 99 99 and reports
how many were accepted, the longest gap and the average gap in minutes.")
# Debian's summary starts in lower case; RPM's and Windows's with a capital.
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(summary_capitalized "${first}${rest}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake)
find_program(TIMEGAPS_STRIP_NONDETERMINISM strip-nondeterminism)
set(CPACK_TIMEGAPS_STRIP_NONDETERMINISM ${TIMEGAPS_STRIP_NONDETERMINISM})
set(CPACK_TIMEGAPS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TIMEGAPS_OSSLSIGNCODE ${TIMEGAPS_OSSLSIGNCODE})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/post-build.cmake)
if(WIN32)
  # The zip, and an .msi made by packaging/msi.cmake from the same files.
  set(CPACK_GENERATOR ZIP External)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/msi.cmake)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_TIMEGAPS_MSI_ARCH x64)
  else()
    set(CPACK_TIMEGAPS_MSI_ARCH x86)
  endif()
  set(CPACK_TIMEGAPS_MSI_SUMMARY "${summary_capitalized}")
elseif(TIMEGAPS_RPM)
  # Named as rpm names its files; built as rpmbuild's own, from the commit's
  # time (SOURCE_DATE_EPOCH) and with no host name, so that the same tree
  # gives the same bytes; xz, which every supported RPM system reads.
  set(CPACK_GENERATOR RPM)
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP "Applications/Productivity")
  set(CPACK_RPM_PACKAGE_SUMMARY "${summary_capitalized}")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_CHANGELOG_FILE ${release_dir}/rpm-changelog)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_PACKAGE_RELOCATABLE OFF)
  set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/timegaps/LICENSE")
  # The folders every RPM system owns already.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
      /usr/share/man /usr/share/man/man1 /usr/share/licenses)
  # rpmbuild's own steps after the install give way to one that stamps every
  # file with the commit's time: cpack has stripped the program (this
  # machine's strip does not know another family's), and the manual page is
  # compressed already. A static-pie program's hash table is no call for a
  # dynamic loader, which rpm would otherwise require.
  set(CPACK_RPM_SPEC_MORE_DEFINE
      "%define packager ${TIMEGAPS_MAINTAINER}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define __requires_exclude ^rtld[(]GNU_HASH[)]$
%define __os_install_post test -z $SOURCE_DATE_EPOCH || find %{buildroot} -exec touch -h -d @$SOURCE_DATE_EPOCH {} +
%define _binary_payload w6.xzdio")
elseif(TIMEGAPS_STATIC)
  # The tarball, made by packaging/tarball.cmake with GNU tar from the
  # staged folder.
  set(CPACK_GENERATOR External)
  set(CPACK_PACKAGE_FILE_NAME "timegaps-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}-linux")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_EXTERNAL_ENABLE_STAGING ON)
  set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/packaging/tarball.cmake)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(TIMEGAPS_DEBIAN_LIBRARIES)
    # Depends from the architecture's own library packages, which need not
    # be installed here (packaging/cpack-options.cmake).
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
endif()
include(CPack)
