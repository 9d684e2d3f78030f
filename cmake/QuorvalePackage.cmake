# `cpack -G DEB` (make package): one Debian package "quorvale" with the programs, their manual
# pages, the libraries, their headers and their CMake and pkg-config files.

set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "Quorvale developers")
set(CPACK_PACKAGE_CONTACT "Quorvale developers <quorvale@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "text-mode item list on an indexed database, with its window and ISAM libraries")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvale keeps a list of short items in an indexed database from a full-screen menu.\
 sorbel creates, checks, lists, exports, imports, compacts and rebuilds its databases. The package\
 also holds the two libraries Quorvale is built on, for programs of one's own: a character-cell\
 window library (windows, menus, data-entry forms) and an ISAM database library, with their\
 headers, CMake package and pkg-config files.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from the programs' and libraries' own links where
# dpkg-shlibdeps is there to read them. Building on the shared libraries needs a C++20 compiler
# and pkg-config or CMake, nothing of ncurses.
find_program(QV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libncursesw6, libtinfo6")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "g++, pkg-config, cmake")
include(CPack)
