# The install (`cmake --install`) and its Debian package (`cpack -G DEB`): the executables in bin/,
# the pictures, the sound and the documentation in share/dualtask/, a manual page for every
# executable, and the desktop entry with its icon for the operator start. An installed program
# finds share/dualtask/ beside its bin/ folder and keeps results in the user's data folder.
include(GNUInstallDirs)

set(DUALTASK_INSTALLED_PROGRAMS dualtask-store dualtask-recover dualtask-devices dualtask-sim
  dualtask-collect)
if(DUALTASK_WITH_QT)
  list(APPEND DUALTASK_INSTALLED_PROGRAMS dualtask dualtask-timing-check dualtask-report)
endif()
install(TARGETS ${DUALTASK_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also loses the compiler's notes, as Debian's own binaries do.
foreach(program ${DUALTASK_INSTALLED_PROGRAMS})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
  endif()")
endforeach()

set(DUALTASK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/dualtask)
install(FILES ${CMAKE_BINARY_DIR}/DualTaskError.wav DESTINATION ${DUALTASK_SHARE_DIR})
if(DUALTASK_WITH_QT)
  install(FILES ${CMAKE_BINARY_DIR}/DualTaskInstruction.bmp
                ${CMAKE_BINARY_DIR}/DualTaskInstructionDeadline.bmp
          DESTINATION ${DUALTASK_SHARE_DIR})
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/dualtask.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/dualtask.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# The documentation where Debian keeps it: README, the docs, the licence and its changelog.
set(DUALTASK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/dualtask)
file(GLOB DUALTASK_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${DUALTASK_DOC_DIR})
install(FILES ${DUALTASK_DOCS} DESTINATION ${DUALTASK_DOC_DIR}/docs)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${DUALTASK_DOC_DIR})
set(DUALTASK_CHANGELOG ${DUALTASK_BUILD_VERSION_DIR}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${DUALTASK_CHANGELOG}
  COMMAND gzip -9nc ${DUALTASK_BUILD_VERSION_DIR}/changelog.Debian > ${DUALTASK_CHANGELOG}
  DEPENDS ${DUALTASK_BUILD_VERSION_DIR}/changelog.Debian dualtask_build_version
  COMMENT "Compressing the package's changelog")
add_custom_target(dualtask_changelog ALL DEPENDS ${DUALTASK_CHANGELOG})
install(FILES ${DUALTASK_CHANGELOG} DESTINATION ${DUALTASK_DOC_DIR})

# Manual pages from each program's --help, compressed as Debian keeps them.
set(DUALTASK_SUMMARY_dualtask "run a dual-task experiment: tracking and memory search")
set(DUALTASK_SUMMARY_dualtask-store "read and write the dual task program's parameter store")
set(DUALTASK_SUMMARY_dualtask-recover "write the results of runs that a crash or a kill cut short")
set(DUALTASK_SUMMARY_dualtask-devices "show joystick and serial response box presses as they arrive")
set(DUALTASK_SUMMARY_dualtask-collect "write a study's tables of trials, seconds and runs")
set(DUALTASK_SUMMARY_dualtask-sim "play dual task sessions with a simulated participant")
set(DUALTASK_SUMMARY_dualtask-timing-check "check a lab computer's display timing before a study")
set(DUALTASK_SUMMARY_dualtask-report "draw the one-page report of runs recorded earlier")
set(DUALTASK_MAN_PAGES)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
foreach(program ${DUALTASK_INSTALLED_PROGRAMS})
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/man_page.py $<TARGET_FILE:${program}>
            ${program} "${DUALTASK_SUMMARY_${program}}"
            ${DUALTASK_BUILD_VERSION_DIR}/build_version.cmake ${page} ${DUALTASK_INSTALLED_PROGRAMS}
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/man_page.py
            ${DUALTASK_BUILD_VERSION_DIR}/build_version.cmake
    COMMENT "Writing the manual page of ${program}"
    VERBATIM)
  list(APPEND DUALTASK_MAN_PAGES ${page}.gz)
endforeach()
add_custom_target(dualtask_man_pages ALL DEPENDS ${DUALTASK_MAN_PAGES})
install(FILES ${DUALTASK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. Library dependencies come from dpkg-shlibdeps, so they carry the names of
# the Debian packages the executables were linked against; the report's font is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dualtask)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dual-task experiment: compensatory tracking with memory search")
# The extended description: CPack indents it and marks its empty line as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
"Runs a dual-task experiment for the psychology laboratory, with
refresh-locked timing, plain-text result files and a parameter store that
study scripts use.

Tools check a lab computer's timing and response devices, recover runs that
were cut short, draw a run's report and simulate whole sessions.")
set(CPACK_PACKAGE_CONTACT "${DUALTASK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
# gzip: quick to make in every test run, and every dpkg reads it.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
# The version and revision are those of the build that is packed, found when cpack runs.
set(CPACK_DUALTASK_BUILD_VERSION_FILE ${DUALTASK_BUILD_VERSION_DIR}/build_version.cmake)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_build_version.cmake)
include(CPack)
