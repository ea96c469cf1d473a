# include(packaging/targets.cmake), then timegaps_read_target(NAME PREFIX):
# sets PREFIX_KEY for each KEY that the section NAME of packaging/targets
# sets (PREFIX_triplet, PREFIX_cpu...), and PREFIX_found to whether there is
# such a section. timegaps_targets(OUT) sets OUT to every section's name.
# timegaps_built_target(KEY OUT) sets OUT to KEY of the Linux target this
# build is for (its cpu is CMAKE_SYSTEM_PROCESSOR), empty where none says.
set(timegaps_targets_file ${CMAKE_CURRENT_LIST_DIR}/targets)

function(timegaps_targets out)
  file(STRINGS "${timegaps_targets_file}" headings REGEX "^\\[.*\\]$")
  list(TRANSFORM headings REPLACE "^\\[(.*)\\]$" "\\1")
  set(${out} ${headings} PARENT_SCOPE)
endfunction()

function(timegaps_read_target name prefix)
  file(STRINGS "${timegaps_targets_file}" lines)
  set(section)
  set(found OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[(.*)\\]$")
      set(section "${CMAKE_MATCH_1}")
    elseif(section STREQUAL name AND line MATCHES "^([a-z-]+) *= *(.*)$")
      string(REPLACE "-" "_" key "${CMAKE_MATCH_1}")
      set(${prefix}_${key} "${CMAKE_MATCH_2}" PARENT_SCOPE)
      set(found ON)
    endif()
  endforeach()
  set(${prefix}_found ${found} PARENT_SCOPE)
endfunction()

function(timegaps_built_target key out)
  timegaps_targets(names)
  string(REPLACE "-" "_" key "${key}")
  set(value)
  foreach(name IN LISTS names)
    timegaps_read_target(${name} target)
    if(target_system STREQUAL "linux" AND target_cpu STREQUAL CMAKE_SYSTEM_PROCESSOR
       AND target_${key})
      set(value "${target_${key}}")
    endif()
  endforeach()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
