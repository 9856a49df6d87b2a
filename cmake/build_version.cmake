# What a build is: the project's version, the package revision and the commit it was built from.
# The values are found at every build (a commit needs no new cmake run) and compiled into
# core/build_version.cpp, so every program, log, report and dataset names the build that made it.
set(DUALTASK_PACKAGE_REVISION "" CACHE STRING
  "Debian revision of the package; empty: the number of commits, so every later build upgrades")
set(DUALTASK_COMMIT "" CACHE STRING
  "Commit to name when building without git history; empty: from git (or a git archive)")
# Who answers for the lab's packages: the package's Maintainer field and its changelog's author.
set(DUALTASK_PACKAGE_MAINTAINER "Dual task lab support <dualtask-support@example.org>" CACHE STRING
  "Maintainer of the Debian package, as Name <address>")
set(DUALTASK_BUILD_VERSION_DIR ${CMAKE_BINARY_DIR}/build_version)
file(MAKE_DIRECTORY ${DUALTASK_BUILD_VERSION_DIR})
add_custom_target(dualtask_build_version
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT_DIR=${DUALTASK_BUILD_VERSION_DIR}
          -DVERSION=${PROJECT_VERSION} "-DREVISION=${DUALTASK_PACKAGE_REVISION}"
          "-DCOMMIT=${DUALTASK_COMMIT}" "-DMAINTAINER=${DUALTASK_PACKAGE_MAINTAINER}" -P ${CMAKE_CURRENT_LIST_DIR}/write_build_version.cmake
  BYPRODUCTS ${DUALTASK_BUILD_VERSION_DIR}/build_version_values.h
             ${DUALTASK_BUILD_VERSION_DIR}/build_version.cmake
             ${DUALTASK_BUILD_VERSION_DIR}/changelog.Debian
  COMMENT "Reading the build's version and commit"
  VERBATIM)

# The library that holds core/build_version.cpp gets the values.
function(dualtask_use_build_version target)
  add_dependencies(${target} dualtask_build_version)
  target_include_directories(${target} PRIVATE ${DUALTASK_BUILD_VERSION_DIR})
endfunction()
