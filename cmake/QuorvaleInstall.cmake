# What `cmake --install` puts under the prefix: the public headers under include/quorvale, the
# two libraries with their CMake package (find_package(quorvale)) and pkg-config files, the
# programs quorvale and sorbel, and the manual pages in man/.

include(CMakePackageConfigHelpers)

foreach(_h ${QV_HEADERS})
  get_filename_component(_dir ${_h} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${_h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorvale/${_dir}
          COMPONENT development)
endforeach()

install(TARGETS quorvale_window quorvale_isam EXPORT quorvaleTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libraries
                NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT libraries)
install(TARGETS quorvale sorbel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

file(GLOB _qv_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
install(FILES ${_qv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

# CMake package: quorvaleConfig.cmake finds what a static window library links (ncursesw) and
# brings in the exported targets quorvale::window and quorvale::isam.
set(_qv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quorvale)
install(EXPORT quorvaleTargets NAMESPACE quorvale:: DESTINATION ${_qv_cmake_dir}
        COMPONENT development)
if(BUILD_SHARED_LIBS)
  set(QV_SHARED ON)
else()
  set(QV_SHARED OFF)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quorvaleConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/quorvaleConfig.cmake
                              INSTALL_DESTINATION ${_qv_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quorvaleConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quorvaleConfig.cmake
              ${PROJECT_BINARY_DIR}/quorvaleConfigVersion.cmake
        DESTINATION ${_qv_cmake_dir} COMPONENT development)

# pkg-config files, relocatable: the prefix is found from where the file lies. A static window
# library needs ncursesw on the link line of every program; a shared one links it itself, and
# no static library is installed beside it, so its programs need nothing of ncursesw.
file(RELATIVE_PATH _qv_pc_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" _qv_pc_up "${_qv_pc_up}")
set(QV_PC_PREFIX "\${pcfiledir}/${_qv_pc_up}")
if(BUILD_SHARED_LIBS)
  set(QV_PC_NCURSES "")
else()
  set(QV_PC_NCURSES "Requires: ncursesw")
endif()
foreach(_pc quorvale-window quorvale-isam)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${_pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endforeach()
