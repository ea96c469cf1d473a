# Run by cpack's External generator in a Windows build (CPACK_EXTERNAL_PACKAGE_SCRIPT),
# once the install is staged and stripped: makes timegaps-VERSION-winBITS.msi
# from packaging/timegaps.wxs with wixl (msitools).
#
# Every code the installer keys on is fixed here, none drawn at random: the
# upgrade code, one for each architecture, kept for good, by which a newer
# version finds and replaces an older one; the product code, new with each
# version; and each component's code, which stays with it. The latter two are
# derived (as name-based UUIDs) from the upgrade code. The package's own code
# and its times are set afterwards (normalize-package.py).

set(upgrade_code_x64 75132675-385B-4084-8D81-878BA9BB300E)
set(upgrade_code_x86 FC7320C0-92C2-4483-9D59-F28E505BF287)

find_program(wixl wixl)
if(NOT wixl)
  message(FATAL_ERROR "making the .msi needs wixl (Debian's wixl package)")
endif()
if(CPACK_TIMEGAPS_MSI_ARCH STREQUAL "x64")
  set(program_files ProgramFiles64Folder)
  set(win64 yes)
else()
  set(program_files ProgramFilesFolder)
  set(win64 no)
endif()
set(upgrade_code ${upgrade_code_${CPACK_TIMEGAPS_MSI_ARCH}})
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${CPACK_PACKAGE_VERSION}"
       TYPE SHA1 UPPER)
string(UUID program_guid NAMESPACE ${upgrade_code} NAME "component Program" TYPE SHA1 UPPER)
string(UUID shortcut_guid NAMESPACE ${upgrade_code} NAME "component Shortcut" TYPE SHA1 UPPER)

# The cabinet inside keeps each file's time: the commit's, where it is given.
set(staging "${CPACK_TEMPORARY_DIRECTORY}")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND touch -d "@$ENV{SOURCE_DATE_EPOCH}" timegaps.exe LICENSE.txt README.txt
                  WORKING_DIRECTORY "${staging}" COMMAND_ERROR_IS_FATAL ANY)
endif()
set(msi "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
execute_process(
  COMMAND "${wixl}" -a ${CPACK_TIMEGAPS_MSI_ARCH} -o "${msi}"
          -D "Version=${CPACK_PACKAGE_VERSION}" -D "Manufacturer=${CPACK_PACKAGE_VENDOR}"
          -D "Summary=${CPACK_TIMEGAPS_MSI_SUMMARY}" -D "UpgradeCode=${upgrade_code}"
          -D "ProductCode=${product_code}" -D "ProgramGuid=${program_guid}"
          -D "ShortcutGuid=${shortcut_guid}" -D "ProgramFilesFolder=${program_files}"
          -D "Win64=${win64}"
          "${CPACK_TIMEGAPS_SOURCE_DIR}/packaging/timegaps.wxs"
  WORKING_DIRECTORY "${staging}"
  COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")
