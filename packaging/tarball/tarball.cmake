# The Linux tarball, timegaps-VERSION-CPU-linux.tar.gz (included by
# packaging/package.cmake for TIMEGAPS_FORMAT tarball, in a static build): one
# folder holding the program, its manual page, the license and a short
# README, side by side, the README naming the systems it is for (the
# target's "systems" in packaging/targets). cpack stages the install and its
# External generator runs pack.cmake, which packs the folder with GNU tar:
# CPack 3.25's own TGZ records the builder's user and group in every entry,
# with no setting to stop it.

timegaps_static_only("the tarball")
include(${packaging_dir}/targets.cmake)
timegaps_built_target(systems timegaps_systems)
if(NOT timegaps_systems)
  set(timegaps_systems "${CMAKE_SYSTEM_PROCESSOR} Linux")
endif()
set(bin_dir .)
install(FILES ${PROJECT_SOURCE_DIR}/man/timegaps.1 ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
configure_file(${packaging_dir}/tarball/README.in ${release_dir}/README @ONLY)
install(FILES ${release_dir}/README DESTINATION .)

set(CPACK_GENERATOR External)
set(CPACK_PACKAGE_FILE_NAME "timegaps-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}-linux")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${packaging_dir}/tarball/pack.cmake)
