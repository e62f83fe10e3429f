# tabulon_subsystem(<name> [LIBS ...] [SCREEN_LIBS ...])
#
# Builds the .cpp files of the current folder into two static libraries:
#   <name>          the engine side (records, engines, task files, runners):
#                   every .cpp file of the folder itself; it never links Qt
#                   Widgets, so unattended runs need no display;
#   <name>_screens  the screen files: every .cpp and .h file of the folder's
#                   screens/ subfolder, when it has one; links Qt Widgets and
#                   the engine side.
# main.cpp is left to the folder's own executable. Sources include headers from
# the project root ("mysql_client/MYSQL_CONNECTION.h").
function(tabulon_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;SCREEN_LIBS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tabulon_subsystem(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(here ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB sources CONFIGURE_DEPENDS ${here}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${here}/*.h)
  list(REMOVE_ITEM sources ${here}/main.cpp)
  file(GLOB screen_sources CONFIGURE_DEPENDS ${here}/screens/*.cpp)
  file(GLOB screen_headers CONFIGURE_DEPENDS ${here}/screens/*.h)

  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)

  if(screen_sources)
    add_library(${name}_screens STATIC ${screen_sources} ${screen_headers})
    target_link_libraries(${name}_screens PUBLIC ${name} Qt6::Widgets ${ARG_SCREEN_LIBS})
    set_target_properties(${name}_screens PROPERTIES AUTOMOC ON)
  elseif(ARG_SCREEN_LIBS)
    message(FATAL_ERROR "tabulon_subsystem(${name}): SCREEN_LIBS but no screens/ folder")
  endif()
endfunction()
