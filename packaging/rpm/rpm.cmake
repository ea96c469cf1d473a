# The .rpm, timegaps-VERSION-1.ARCH.rpm, made by cpack's RPM generator
# (included by packaging/package.cmake for TIMEGAPS_FORMAT rpm, in a static
# build):
# the static program, so that it runs on every supported RPM system (the
# dynamic one needs a newer C library than RHEL 8's), its manual page, the
# license where RPM systems keep licenses, and in the header the changelog
# (rpm -q --changelog), written from CHANGELOG.md.

timegaps_static_only("the .rpm")
include(GNUInstallDirs)
set(bin_dir ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/timegaps)

# Each of CHANGELOG.md's entries under the heading
# "* Day Mon DD YYYY WHO - VERSION-1", its items as they are there, but for
# each "%", which rpmbuild would take for a macro's start: "%%" gives it.
set(rpm_changelog)
foreach(entry IN LISTS changelog_entries)
  string(CONCAT date "${changelog_${entry}_weekday} ${changelog_${entry}_month_name} "
         "${changelog_${entry}_day} ${changelog_${entry}_year}")
  string(APPEND rpm_changelog "* ${date} ${TIMEGAPS_MAINTAINER} - "
         "${changelog_${entry}_version}-1\n")
  file(READ ${changelog_dir}/changelog-${entry}.txt items)
  string(REPLACE "%" "%%" items "${items}")
  string(APPEND rpm_changelog "${items}\n\n")
endforeach()
string(STRIP "${rpm_changelog}" rpm_changelog)
file(WRITE ${release_dir}/rpm-changelog "${rpm_changelog}\n")

timegaps_gzip(compressed ${PROJECT_SOURCE_DIR}/man/timegaps.1)
install(FILES ${release_dir}/timegaps.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Named as rpm names its files; built as rpmbuild's own, from the commit's
# time (SOURCE_DATE_EPOCH) and with no host name, so that the same tree
# gives the same bytes; xz, which every supported RPM system reads.
set(CPACK_GENERATOR RPM)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE ${TIMEGAPS_LICENSE})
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
# dynamic loader, which rpm would otherwise require. CPack takes a ";" in
# these lines as a list's separator, so they quote nothing.
set(CPACK_RPM_SPEC_MORE_DEFINE
    "%define packager ${TIMEGAPS_MAINTAINER}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define __requires_exclude ^rtld[(]GNU_HASH[)]$
%define __os_install_post test -z $SOURCE_DATE_EPOCH || find %{buildroot} -exec touch -h -d @$SOURCE_DATE_EPOCH {} +
%define _binary_payload w6.xzdio")
