# tabulon_subsystem(<name> [LIBS ...] [SCREEN_LIBS ...])
#
# Builds the .cpp files of the current folder into two static libraries:
#   <name>          the engine side (records, engines, task files, runners);
#                   it never links Qt Widgets, so unattended runs need no display;
#   <name>_screens  the files named after screens (frm*, Frm*, form*, Form*,
#                   myform*); links Qt Widgets and the engine side.
# main.cpp is left to the folder's own executable. Sources include headers from
# the project root ("mysql_client/MYSQL_CONNECTION.h").
function(tabulon_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;SCREEN_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(engine_sources)
  set(screen_sources)
  foreach(src IN LISTS sources)
    get_filename_component(base ${src} NAME)
    if(base MATCHES "^(frm|Frm|form|Form|myform)")
      list(APPEND screen_sources ${src})
    elseif(NOT base STREQUAL "main.cpp")
      list(APPEND engine_sources ${src})
    endif()
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)

  add_library(${name} STATIC ${engine_sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)

  if(screen_sources)
    add_library(${name}_screens STATIC ${screen_sources})
    target_link_libraries(${name}_screens PUBLIC ${name} Qt6::Widgets ${ARG_SCREEN_LIBS})
    set_target_properties(${name}_screens PROPERTIES AUTOMOC ON)
  endif()
endfunction()
