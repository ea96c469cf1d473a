# What a user installs, and the packages made of it. A plain build installs
# the program, its manual page, the license and the changelog, and makes no
# package. TIMEGAPS_FORMATS names the formats whose packages the build makes
# of its program (tools/build-release names those that package it): each is
# a folder of packaging/ whose CMakeLists.txt is added here as a folder of
# its own, with its own variables, its install rules as its own install
# component and its own cpack configuration, package/FORMAT/CPackConfig.cmake,
# with which cpack makes its packages in package/FORMAT. This file holds
# what the formats share: the package's name, description, license and
# maintainer, said once, and the changelog, read from CHANGELOG.md by
# packaging/changelog.py. Everything that names the version takes it from
# project().

set(TIMEGAPS_MAINTAINER "timegaps authors <timegaps@example.org>"
    CACHE STRING "Name and address of the package's maintainer")
set(TIMEGAPS_FORMATS "" CACHE STRING
    "The formats whose packages cpack makes of this build: folders of packaging/")
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

# Folders made by the install get these modes whatever the builder's umask, so
# that every package holds the same modes (its files get theirs from install).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME timegaps)
# The license's SPDX name, as every format's metadata gives it (the checks
# read it here too).
set(TIMEGAPS_LICENSE MIT)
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
set(CPACK_TIMEGAPS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
find_program(TIMEGAPS_STRIP_NONDETERMINISM strip-nondeterminism)
set(CPACK_TIMEGAPS_STRIP_NONDETERMINISM ${TIMEGAPS_STRIP_NONDETERMINISM})

# The changelog, read by packaging/changelog.py (whose header says what it
# sets): changelog_entries, and each entry's version, date and the file of
# its items, changelog_dir/changelog-N.txt, which a format reads whole, as a
# list would split an item at a ";". The newest entry is the project's
# version.
set(TIMEGAPS_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md CACHE FILEPATH
    "The changelog the packages' changelogs are written from")
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TIMEGAPS_CHANGELOG}
             ${packaging_dir}/changelog.py)
set(changelog_dir ${PROJECT_BINARY_DIR}/changelog)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${packaging_dir}/changelog.py cmake ${TIMEGAPS_CHANGELOG}
          ${changelog_dir}
  RESULT_VARIABLE changelog_status ERROR_VARIABLE changelog_error)
if(NOT changelog_status EQUAL 0)
  message(FATAL_ERROR "${changelog_error}")
endif()
include(${changelog_dir}/changelog.cmake)
if(NOT changelog_0_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The changelog's newest entry is ${changelog_0_version}, "
                      "the project's version ${PROJECT_VERSION}")
endif()

# timegaps_static_only(WHAT): stops unless the build is static, for the
# formats that pack the static program (WHAT names the format's file).
function(timegaps_static_only what)
  if(NOT TIMEGAPS_STATIC)
    message(FATAL_ERROR "${what} packs the static program: set TIMEGAPS_STATIC too")
  endif()
endfunction()

# timegaps_gzip(OUT FILE...): each FILE compressed into release_dir as
# NAME.gz, without a name or a time in it, so that the same tree always
# gives the same bytes; OUT is set to their paths.
function(timegaps_gzip out)
  set(compressed)
  foreach(plain IN LISTS ARGN)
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
  add_custom_target(compressed_docs_${timegaps_component} ALL DEPENDS ${compressed})
  set(${out} ${compressed} PARENT_SCOPE)
endfunction()

# timegaps_install_program(DESTINATION): the program installed into
# DESTINATION, as a format's install rule. A stripped install (as the
# packages') also loses the compilers' notes of their versions, which strip
# keeps.
function(timegaps_install_program destination)
  install(TARGETS timegaps RUNTIME DESTINATION ${destination})
  if(NOT WIN32)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(
          COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/timegaps\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endif()
endfunction()

# The plain install, of the component that no format's is.
include(GNUInstallDirs)
set(timegaps_component plain)
set(release_dir ${PROJECT_BINARY_DIR}/install)
timegaps_install_program(${CMAKE_INSTALL_BINDIR})
timegaps_gzip(compressed ${PROJECT_SOURCE_DIR}/man/timegaps.1)
install(FILES ${release_dir}/timegaps.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Each format's folder, package/FORMAT: the files it writes in its release
# folder, its install rules of its component FORMAT, and the cpack
# configuration that its CMakeLists.txt makes as it ends, include(CPack),
# which packs that component alone into the folder.
foreach(format IN LISTS TIMEGAPS_FORMATS)
  if(NOT EXISTS ${packaging_dir}/${format}/CMakeLists.txt)
    message(FATAL_ERROR "TIMEGAPS_FORMATS names \"${format}\": no "
                        "packaging/${format}/CMakeLists.txt")
  endif()
  set(timegaps_component ${format})
  set(package_dir ${PROJECT_BINARY_DIR}/package/${format})
  set(release_dir ${package_dir}/release)
  set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME ${format})
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};timegaps;${format};/")
  set(CPACK_PACKAGE_DIRECTORY ${package_dir})
  set(CPACK_OUTPUT_CONFIG_FILE ${package_dir}/CPackConfig.cmake)
  set(CPACK_SOURCE_OUTPUT_CONFIG_FILE ${package_dir}/CPackSourceConfig.cmake)
  add_subdirectory(${packaging_dir}/${format} ${PROJECT_BINARY_DIR}/package/${format})
endforeach()
