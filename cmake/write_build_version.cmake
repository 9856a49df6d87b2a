# Run at every build: writes what this build is (version, package revision, commit, whether the
# tree held uncommitted changes) into a header the programs compile in and a CMake file the package
# reads. Each file is rewritten only when its text changed, so an unchanged tree rebuilds nothing.
# The package's changelog names the same version and commit.
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DVERSION=x.y -DREVISION=n|"" -DCOMMIT=hash|""
#         -DMAINTAINER="Name <address>" -P write_build_version.cmake
set(commit "${COMMIT}")
set(revision "${REVISION}")
set(commit_date "")
set(commit_day "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE git_commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_status
    ERROR_QUIET)
  if(git_status EQUAL 0)
    if(commit STREQUAL "")
      # Only tracked files count: a build folder inside the tree is no change to the program.
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain
                              --untracked-files=no
        OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      set(commit "${git_commit}")
      if(NOT changes STREQUAL "")
        set(commit "${commit}-dirty")
      endif()
    endif()
    if(revision STREQUAL "")
      # Every commit adds one, so a package built from a later commit upgrades an earlier one.
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
        OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} log -1 --format=%cD HEAD
      OUTPUT_VARIABLE commit_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} log -1 --format=%cs HEAD
      OUTPUT_VARIABLE commit_day OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(commit STREQUAL "" AND EXISTS "${SOURCE_DIR}/cmake/archive_commit.txt")
  # A tarball made by git archive carries its commit in this file (see .gitattributes).
  file(STRINGS "${SOURCE_DIR}/cmake/archive_commit.txt" archived LIMIT_COUNT 1)
  if(archived MATCHES "^[0-9a-f]+$")
    set(commit "${archived}")
  endif()
endif()
if(commit STREQUAL "")
  set(commit "unknown")
endif()
if(revision STREQUAL "")
  set(revision 1)
endif()
if(commit_date STREQUAL "")
  string(TIMESTAMP commit_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  string(TIMESTAMP commit_day "%Y-%m-%d" UTC)
endif()

function(write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

write_if_changed("${OUTPUT_DIR}/build_version_values.h"
"// Written by cmake/write_build_version.cmake at every build.
#define DUALTASK_BUILD_VERSION \"${VERSION}-${revision}\"
#define DUALTASK_BUILD_COMMIT \"${commit}\"
")
write_if_changed("${OUTPUT_DIR}/build_version.cmake"
"set(DUALTASK_BUILD_VERSION \"${VERSION}\")
set(DUALTASK_BUILD_REVISION \"${revision}\")
set(DUALTASK_BUILD_COMMIT \"${commit}\")
set(DUALTASK_BUILD_DATE \"${commit_date}\")
set(DUALTASK_BUILD_DAY \"${commit_day}\")
")
write_if_changed("${OUTPUT_DIR}/changelog.Debian"
"dualtask (${VERSION}-${revision}) unstable; urgency=medium

  * Build of commit ${commit}.

 -- ${MAINTAINER}  ${commit_date}
")
