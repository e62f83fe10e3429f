# tabulon_subsystem(<name> [SCREENS <file>.cpp ...] [LIBS ...] [SCREEN_LIBS ...])
#
# Builds the .cpp files of the current folder into two static libraries:
#   <name>          the engine side (records, engines, task files, runners):
#                   every .cpp file of the folder not listed under SCREENS; it
#                   never links Qt Widgets, so unattended runs need no display;
#   <name>_screens  the screen files listed under SCREENS (each with the header
#                   of the same name); links Qt Widgets and the engine side.
# main.cpp is left to the folder's own executable. Sources include headers from
# the project root ("mysql_client/MYSQL_CONNECTION.h").
function(tabulon_subsystem name)
  cmake_parse_arguments(ARG "" "" "SCREENS;LIBS;SCREEN_LIBS" ${ARGN})
  set(screen_sources)
  set(screen_headers)
  foreach(screen IN LISTS ARG_SCREENS)
    set(src ${CMAKE_CURRENT_SOURCE_DIR}/${screen})
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "tabulon_subsystem(${name}): screen file ${screen} does not exist")
    endif()
    list(APPEND screen_sources ${src})
    get_filename_component(stem ${screen} NAME_WE)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.h)
      list(APPEND screen_headers ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.h)
    endif()
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp ${screen_sources})
  if(screen_headers)
    list(REMOVE_ITEM headers ${screen_headers})
  endif()

  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)

  if(screen_sources)
    add_library(${name}_screens STATIC ${screen_sources} ${screen_headers})
    target_link_libraries(${name}_screens PUBLIC ${name} Qt6::Widgets ${ARG_SCREEN_LIBS})
    set_target_properties(${name}_screens PROPERTIES AUTOMOC ON)
  endif()
endfunction()
