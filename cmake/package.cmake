# What goes to the operator beside the programs and their manual pages: the
# operators' README, the copyright file and the changelog, under
# share/doc/orva-tools (the developers' documents in doc/ are not
# installed); and the Debian package that `make package` builds from these
# install rules under /usr.

# Who answers for the package. The person who builds it says so:
#   make package MAINTAINER='Name <address>'
#   cmake -DORVA_PACKAGE_MAINTAINER='Name <address>' ...
# or, as Debian's own tools take it, DEBFULLNAME and DEBEMAIL in the
# environment. Without one, cpack refuses to build the package rather than
# put a made-up address into it.
set(ORVA_PACKAGE_MAINTAINER "" CACHE STRING
    "The Debian package's maintainer, as 'Name <address>'")
set(maintainer "${ORVA_PACKAGE_MAINTAINER}")
if(maintainer STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    set(maintainer "$ENV{DEBEMAIL}")
  endif()
endif()

# The changelog in Debian's format, signed by whoever built this version
# (cpack signs the package's copy with its maintainer: package_sign.cmake);
# an install made without a maintainer says so in its signature.
if(maintainer STREQUAL "")
  set(ORVA_CHANGELOG_SIGNER "Maintainer not set <unset@invalid>")
else()
  set(ORVA_CHANGELOG_SIGNER "${maintainer}")
endif()
set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${changelog} @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${changelog}
  DEPENDS ${changelog}
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${changelog}.gz)

install(FILES ${CMAKE_SOURCE_DIR}/README.md
              ${CMAKE_SOURCE_DIR}/packaging/copyright
              ${changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maintenance utilities for a bulletin-board host's database")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_check.cmake)
set(CPACK_ORVA_CHANGELOG_IN ${CMAKE_SOURCE_DIR}/packaging/changelog.in)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_sign.cmake)
set(CPACK_ORVA_GZIP ${GZIP_PROGRAM})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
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
