# Read by cpack when it makes the package: the version of the build it packs (its package
# revision counts commits), so a package made after a later commit upgrades an installed one.
include("${CPACK_DUALTASK_BUILD_VERSION_FILE}" OPTIONAL RESULT_VARIABLE found)
if(found)
  set(CPACK_PACKAGE_VERSION "${DUALTASK_BUILD_VERSION}")
  # cpack -D CPACK_DEBIAN_PACKAGE_RELEASE=N gives a package another revision.
  if(NOT CPACK_DEBIAN_PACKAGE_RELEASE)
    set(CPACK_DEBIAN_PACKAGE_RELEASE "${DUALTASK_BUILD_REVISION}")
  endif()
endif()
