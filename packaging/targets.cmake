# include(packaging/targets.cmake), then timegaps_read_target(NAME PREFIX):
# sets PREFIX_KEY for each KEY that the section NAME of packaging/targets
# sets (PREFIX_triplet, PREFIX_cpu...), and PREFIX_found to whether there is
# such a section. timegaps_targets(OUT) sets OUT to every section's name.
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
