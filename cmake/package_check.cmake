# Run by cpack before it packs: a package names the person who answers for
# it, never a made-up address.
if(CPACK_GENERATOR STREQUAL "DEB" AND "${CPACK_DEBIAN_PACKAGE_MAINTAINER}" STREQUAL "")
  message(FATAL_ERROR
    "The package needs a maintainer, the person who answers for it: "
    "make package MAINTAINER='Name <address>' "
    "(or cmake -DORVA_PACKAGE_MAINTAINER='Name <address>' on the build "
    "directory, or DEBFULLNAME and DEBEMAIL in the environment)")
endif()
