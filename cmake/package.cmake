# The README as the package's documentation, and the Debian package that
# `make package` builds from the install rules (programs, manual pages,
# README) under /usr.
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maintenance utilities for a bulletin-board host's database")
set(CPACK_PACKAGE_CONTACT "orva-tools maintainers <orva-tools@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
purge compacts one database's data file (records marked deleted are
dropped, the others numbered again, their attached files renamed), safe
against any interruption. fieldview checks every database's field
definitions and draws the byte layout of a record. Both work on the
host's Shift-JIS files exactly as the DOS programs did.")
# The library dependencies come from the programs themselves.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, zlib1g")
endif()
include(CPack)
