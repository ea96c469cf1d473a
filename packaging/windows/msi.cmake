# Run by cpack's External generator in a Windows build (CPACK_EXTERNAL_PACKAGE_SCRIPT),
# once the install is staged and stripped: makes timegaps-VERSION-winBITS.msi
# from timegaps.wxs with wixl (msitools).
#
# Every code the installer keys on is fixed here, none drawn at random: the
# upgrade code, one for each architecture, kept for good, by which a newer
# version finds and replaces an older one; the product code, new with each
# version; and each component's code, which stays with it. The latter two are
# derived (as name-based UUIDs) from the upgrade code. The package's own code
# and the summary's two times, which wixl draws at random and takes from the
# clock, are set afterwards through msitools' own msiinfo and msibuild.

set(upgrade_code_x64 75132675-385B-4084-8D81-878BA9BB300E)
set(upgrade_code_x86 FC7320C0-92C2-4483-9D59-F28E505BF287)

find_program(wixl wixl)
find_program(msiinfo msiinfo)
find_program(msibuild msibuild)
if(NOT wixl OR NOT msiinfo OR NOT msibuild)
  message(FATAL_ERROR "making the .msi needs wixl and msitools (Debian's packages)")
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
          "${CPACK_TIMEGAPS_WINDOWS_DIR}/timegaps.wxs"
  WORKING_DIRECTORY "${staging}"
  COMMAND_ERROR_IS_FATAL ANY)

# The summary, as msiinfo exports it (a table of property ids and values, a
# line each), with the package code (9) and the times it was created (12)
# and last saved (13) put in; then imported again by msibuild, which writes
# the package anew, the same bytes from the same content. The times are read
# and written as local ones: cpack-options.cmake has set the time zone to
# UTC. msibuild takes the lines with or without the CR that msiinfo ends
# them with (CMake may already have dropped it).
execute_process(COMMAND "${msiinfo}" export "${msi}" _SummaryInformation
                OUTPUT_VARIABLE summary COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\r" "" summary "${summary}")
set(table "${CPACK_TOPLEVEL_DIRECTORY}/_SummaryInformation.idt")
function(set_summary property value)
  if(NOT summary MATCHES "\n${property}\t[^\n]*\n")
    message(FATAL_ERROR "${msi}: no property ${property} in the summary:\n${summary}")
  endif()
  string(REGEX REPLACE "\n${property}\t[^\n]*" "\n${property}\t${value}" summary
                       "${summary}")
  set(summary "${summary}" PARENT_SCOPE)
endfunction()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP stamp "%Y/%m/%d %H:%M:%S" UTC)
  set_summary(12 "${stamp}")
  set_summary(13 "${stamp}")
endif()
# The package code: made from the package's own bytes with a code of zeros
# in it, so that two packages share one only when they are the same.
set_summary(9 "{00000000-0000-0000-0000-000000000000}")
file(WRITE "${table}" "${summary}")
execute_process(COMMAND "${msibuild}" "${msi}" -i "${table}" COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 "${msi}" content)
string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${content}" TYPE SHA1 UPPER)
set_summary(9 "{${package_code}}")
file(WRITE "${table}" "${summary}")
execute_process(COMMAND "${msibuild}" "${msi}" -i "${table}" COMMAND_ERROR_IS_FATAL ANY)
# Signed last, as a signature covers the whole package, summary included.
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DFILE=${msi}" "-DOSSLSIGNCODE=${CPACK_TIMEGAPS_OSSLSIGNCODE}"
          -P "${CPACK_TIMEGAPS_WINDOWS_DIR}/codesign.cmake"
  COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")
