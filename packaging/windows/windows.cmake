# The Windows files (included by packaging/package.cmake in a MinGW-w64
# build): timegaps-VERSION-winBITS.zip, holding the program and its two texts
# side by side, with the line ends of Windows, and an .msi of the same files,
# made by msi.cmake through cpack's External generator.

set(windows_dir ${packaging_dir}/windows)
install(TARGETS timegaps RUNTIME DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${release_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${windows_dir}/README.in ${release_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${release_dir}/LICENSE.txt ${release_dir}/README.txt DESTINATION .)
# The installed program is signed, once stripped, when the environment names
# a code-signing certificate (codesign.cmake): the zip and the .msi then hold
# it signed, and the .msi is signed too (msi.cmake).
find_program(TIMEGAPS_OSSLSIGNCODE osslsigncode)
set(CPACK_TIMEGAPS_OSSLSIGNCODE ${TIMEGAPS_OSSLSIGNCODE})
install(CODE "
  execute_process(
    COMMAND \"${CMAKE_COMMAND}\" \"-DFILE=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/timegaps.exe\"
            \"-DOSSLSIGNCODE=${TIMEGAPS_OSSLSIGNCODE}\"
            -P \"${windows_dir}/codesign.cmake\"
    COMMAND_ERROR_IS_FATAL ANY)")

set(CPACK_GENERATOR ZIP External)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${windows_dir}/msi.cmake)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_TIMEGAPS_MSI_ARCH x64)
else()
  set(CPACK_TIMEGAPS_MSI_ARCH x86)
endif()
set(CPACK_TIMEGAPS_MSI_SUMMARY "${summary_capitalized}")
set(CPACK_TIMEGAPS_WINDOWS_DIR ${windows_dir})
set(CPACK_PROJECT_CONFIG_FILE ${windows_dir}/cpack-options.cmake)
# CPack records the builder's user and group in each zip entry's Unix extra
# field: strip-nondeterminism's zip normalizer gives every entry the owner 0,
# the mode 0644 (0755 for the program) and SOURCE_DATE_EPOCH's time, and puts
# the entries in the order of their names. The .msi comes out the same
# whoever makes it as msi.cmake makes it.
set(CPACK_TIMEGAPS_STRIP_TYPE zip)
set(CPACK_TIMEGAPS_STRIP_SUFFIX zip)
set(CPACK_POST_BUILD_SCRIPTS ${packaging_dir}/strip-nondeterminism.cmake)
