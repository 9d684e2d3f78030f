# The two libraries that programs outside this tree build on, made from the rooms' objects:
#   quorvale::window  (libquorvale-window): terminal, windows, keys and menus, fields and forms;
#   quorvale::isam    (libquorvale-isam):   ISAM layer, B+-tree, block pool, commit log, files.
# Each is static unless BUILD_SHARED_LIBS is on; a shared one carries the project's version and
# soname and exports only the calls that its public headers declare. The public headers are
# those that the chief headers include, directly or not; they are reached in the build tree
# through a folder of links holding just them, as they are once installed under
# include/quorvale. The rooms' own libraries stay static and keep serving the programs and tests.

include(GNUInstallDirs)

# The headers (paths from the project root) that the given chief headers include, themselves
# among them, following quoted includes. The build is configured again when any of them changes.
function(qv_public_headers out)
  set(_todo ${ARGN})
  set(_seen)
  while(_todo)
    list(POP_FRONT _todo _h)
    if(_h IN_LIST _seen OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${_h})
      continue()
    endif()
    list(APPEND _seen ${_h})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                                 ${PROJECT_SOURCE_DIR}/${_h})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${_h} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_l ${_lines})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" _inc "${_l}")
      list(APPEND _todo ${_inc})
    endforeach()
  endwhile()
  list(SORT _seen)
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

set(QV_PUBLIC_INCLUDE ${PROJECT_BINARY_DIR}/layers/quorvale/include)

# Puts links to the headers into QV_PUBLIC_INCLUDE, removing links left from an earlier
# configuration to headers no longer public.
function(qv_link_public_headers)
  file(GLOB_RECURSE _old RELATIVE ${QV_PUBLIC_INCLUDE} LIST_DIRECTORIES false
       ${QV_PUBLIC_INCLUDE}/*)
  foreach(_h ${_old})
    if(NOT _h IN_LIST ARGN)
      file(REMOVE ${QV_PUBLIC_INCLUDE}/${_h})
    endif()
  endforeach()
  foreach(_h ${ARGN})
    get_filename_component(_dir ${QV_PUBLIC_INCLUDE}/${_h} DIRECTORY)
    file(MAKE_DIRECTORY ${_dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_h} ${QV_PUBLIC_INCLUDE}/${_h} SYMBOLIC)
  endforeach()
endfunction()

if(BUILD_SHARED_LIBS)
  set(_qv_kind SHARED)
else()
  set(_qv_kind STATIC)
endif()

# Makes the library target (output name output, exported as quorvale::export_name) from the
# objects of the ROOMS, with the public headers HEADERS and the private link libraries LINKS.
function(qv_product target output export_name)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "ROOMS;HEADERS;LINKS")
  set(_objects)
  set(_archives)
  foreach(_room ${arg_ROOMS})
    list(APPEND _objects $<TARGET_OBJECTS:${_room}>)
    list(APPEND _archives $<TARGET_FILE:${_room}>)
  endforeach()
  add_library(${target} ${_qv_kind} ${_objects})
  add_library(quorvale::${export_name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} EXPORT_NAME ${export_name}
                                             VERSION ${PROJECT_VERSION}
                                             SOVERSION ${PROJECT_VERSION_MAJOR})
  target_compile_features(${target} INTERFACE cxx_std_20)
  target_include_directories(
    ${target} INTERFACE $<BUILD_INTERFACE:${QV_PUBLIC_INCLUDE}>
                        $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quorvale>)
  target_link_libraries(${target} PRIVATE ${arg_LINKS})
  if(BUILD_SHARED_LIBS)
    # The version script names the public calls found in the rooms' archives; it is made again
    # whenever a room or a public header changes.
    set(_map ${PROJECT_BINARY_DIR}/${output}.map)
    set(_headers)
    foreach(_h ${arg_HEADERS})
      list(APPEND _headers ${PROJECT_SOURCE_DIR}/${_h})
    endforeach()
    add_custom_command(
      OUTPUT ${_map}
      COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/export_map.sh ${_map} ${CMAKE_NM} c++filt
              ${_headers} -- ${_archives}
      DEPENDS ${arg_ROOMS} ${_headers} ${PROJECT_SOURCE_DIR}/cmake/export_map.sh
      COMMENT "Listing the public calls of ${output}"
      VERBATIM)
    target_sources(${target} PRIVATE ${_map})
    target_link_options(${target} PRIVATE LINKER:--version-script=${_map})
    # Every call the library makes must be resolved by it or its dependencies (the sanitizers'
    # run-time is resolved only by the program).
    if(NOT QV_SANITIZE)
      target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
  endif()
endfunction()

# The rooms' objects go into shared libraries, so they are position-independent then.
if(BUILD_SHARED_LIBS)
  foreach(_room qv_fault qv_term qv_win qv_menus qv_forms qv_storage qv_commitlog qv_blockpool
                qv_btree qv_isam)
    set_target_properties(${_room} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endforeach()
endif()

qv_public_headers(QV_WINDOW_HEADERS win/win.h menus/menus.h forms/forms.h)
qv_public_headers(QV_ISAM_HEADERS isam/isam.h)
set(QV_HEADERS ${QV_WINDOW_HEADERS} ${QV_ISAM_HEADERS})
list(REMOVE_DUPLICATES QV_HEADERS)
qv_link_public_headers(${QV_HEADERS})

find_package(PkgConfig REQUIRED)
pkg_check_modules(QV_NCURSESW REQUIRED IMPORTED_TARGET ncursesw)

qv_product(quorvale_window quorvale-window window
           ROOMS qv_fault qv_term qv_win qv_menus qv_forms
           HEADERS ${QV_WINDOW_HEADERS}
           LINKS PkgConfig::QV_NCURSESW)
qv_product(quorvale_isam quorvale-isam isam
           ROOMS qv_fault qv_storage qv_commitlog qv_blockpool qv_btree qv_isam
           HEADERS ${QV_ISAM_HEADERS})
