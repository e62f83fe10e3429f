# tabulon_layer_check()
#
# Call once at the end of the top CMakeLists.txt. Writes which of the project's
# libraries links which (layer_links.txt in the build folder: a line per
# library, "<name> TAB <its folder> TAB <linked;libraries>") and adds the test
# that checks includes and links against cmake/layers.txt
# (scripts/check-layers.py).

function(tabulon_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tabulon_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tabulon_layer_check)
  tabulon_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "_LIBRARY$")
      continue()
    endif()
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    set(own)
    foreach(link IN LISTS links)
      if(TARGET ${link})
        get_target_property(imported ${link} IMPORTED)
        if(NOT imported)
          list(APPEND own ${link})
        endif()
      endif()
    endforeach()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    string(APPEND lines "${target}\t${folder}\t${own}\n")
  endforeach()
  set(links_file ${CMAKE_BINARY_DIR}/layer_links.txt)
  file(CONFIGURE OUTPUT ${links_file} CONTENT "${lines}")
  add_test(NAME Layers.IncludesAndLinksPointDown
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/check-layers.py
      --root ${PROJECT_SOURCE_DIR} --links ${links_file})
endfunction()
