# The rooms of the source tree. A room is a folder of one purpose ("data/table", "cli/csv"): its own
# .cc and .h files, not those of the rooms inside it. Each is a static library of its own, linked
# with the rooms it may use and nothing else; the layering check (check_layering.cmake), which the
# default target runs, fails the build on an include of a room not declared there, and
# doc/architecture.md, which a test holds to the same list, says what each room holds.

# vermola_room(ROOM [USES ROOM...] [LINKS LIBRARY...] [INCLUDES DIR...] [PROGRAM FILE...])
#   USES     the rooms whose headers the room's files may include, besides its own; the library
#            links theirs.
#   LINKS    the libraries from outside the tree that it needs.
#   INCLUDES the folders of headers from outside that its own files alone include.
#   PROGRAM  the room's files that a program is built of rather than its library: a main(), the
#            tty. They are held to USES all the same.
# Makes the library vermola_ROOM ("/" as "_": vermola_data_table), and with the tests
# vermola_ROOM_checked, the same built with the sanitizers (the same library when they are off).
# A room whose files all belong to a program gets an interface library that carries its USES.
function(vermola_room room)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;LINKS;INCLUDES;PROGRAM")
  set(dir ${PROJECT_SOURCE_DIR}/${room})
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "vermola_room(${room}): no such folder")
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cc ${dir}/*.h)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cc)
  list(TRANSFORM arg_PROGRAM PREPEND ${dir}/)
  foreach(program_file ${arg_PROGRAM})
    if(NOT program_file IN_LIST sources)
      message(FATAL_ERROR "vermola_room(${room}): no program file ${program_file}")
    endif()
  endforeach()
  list(REMOVE_ITEM sources ${arg_PROGRAM})
  set_property(GLOBAL APPEND PROPERTY VERMOLA_ROOMS ${room})
  set_property(GLOBAL APPEND PROPERTY VERMOLA_ROOM_FILES ${files})
  set_property(GLOBAL PROPERTY VERMOLA_USES_${room} ${arg_USES})

  string(REPLACE "/" "_" name "vermola_${room}")
  set(kinds "")
  if(BUILD_TESTING AND VERMOLA_SANITIZE)
    list(APPEND kinds _checked)
  endif()
  foreach(kind "" ${kinds})
    set(target ${name}${kind})
    set(uses ${arg_USES})
    list(TRANSFORM uses REPLACE "/" "_")
    list(TRANSFORM uses PREPEND vermola_)
    list(TRANSFORM uses APPEND "${kind}")
    if(sources)
      add_library(${target} STATIC ${sources})
      target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${VERMOLA_GENERATED_DIR})
      target_link_libraries(${target} PUBLIC ${uses} ${arg_LINKS})
      target_include_directories(${target} PRIVATE ${arg_INCLUDES})
      if(kind STREQUAL "_checked")
        target_compile_options(${target} PUBLIC ${VERMOLA_SANITIZER_FLAGS})
        target_link_options(${target} PUBLIC ${VERMOLA_SANITIZER_FLAGS})
      endif()
    else()
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR} ${VERMOLA_GENERATED_DIR})
      target_link_libraries(${target} INTERFACE ${uses} ${arg_LINKS})
    endif()
  endforeach()
  if(BUILD_TESTING AND NOT VERMOLA_SANITIZE)
    add_library(${name}_checked ALIAS ${name})
  endif()
endfunction()

# Once every room is declared: writes the list of the rooms and their uses into the build tree
# (rooms.txt, a line "ROOM: USED USED ..." a room), and adds the layering check over every file of
# every room to the default target. The check runs again whenever a file of a room or the list
# changes, and fails the build on a wrong include.
function(vermola_layering_check)
  get_property(rooms GLOBAL PROPERTY VERMOLA_ROOMS)
  get_property(files GLOBAL PROPERTY VERMOLA_ROOM_FILES)
  set(list "")
  foreach(room ${rooms})
    get_property(uses GLOBAL PROPERTY VERMOLA_USES_${room})
    foreach(used ${uses})
      if(NOT used IN_LIST rooms)
        message(FATAL_ERROR "vermola_room(${room}): it uses ${used}, which is no room")
      endif()
    endforeach()
    list(JOIN uses " " uses)
    string(APPEND list "${room}: ${uses}\n")
  endforeach()
  set(rooms_file ${PROJECT_BINARY_DIR}/rooms.txt)
  file(CONFIGURE OUTPUT ${rooms_file} CONTENT "${list}")
  set(stamp ${PROJECT_BINARY_DIR}/layering.checked)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DROOMS=${rooms_file}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
    DEPENDS ${files} ${rooms_file} ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
    COMMENT "Checking that every room includes only the rooms it uses"
    VERBATIM)
  add_custom_target(vermola_layering ALL DEPENDS ${stamp})
endfunction()
