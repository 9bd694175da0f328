# Run by cpack once the files are staged, before it packs them: the
# changelog in the package is signed by the package's maintainer, also
# where that was given to cpack itself (cpack -D
# CPACK_DEBIAN_PACKAGE_MAINTAINER=...). The build tree is left as it is.
set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/orva-tools/changelog.gz")
if(NOT EXISTS "${staged}")
  message(FATAL_ERROR "no changelog staged at ${staged}")
endif()
set(ORVA_CHANGELOG_SIGNER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
set(signed "${CPACK_TOPLEVEL_DIRECTORY}/changelog")
configure_file(${CPACK_ORVA_CHANGELOG_IN} ${signed} @ONLY)
execute_process(COMMAND ${CPACK_ORVA_GZIP} -9 -n -f ${signed}
                RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${signed}")
endif()
file(RENAME "${signed}.gz" "${staged}")
