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
file(GLOB DUALTASK_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${DUALTASK_DOCS} DESTINATION ${DUALTASK_SHARE_DIR}/docs)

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
foreach(program ${DUALTASK_INSTALLED_PROGRAMS})
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            "-DSUMMARY=${DUALTASK_SUMMARY_${program}}" -DVERSION=${PROJECT_VERSION}
            -DOUTPUT=${page} -P ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/man_page.cmake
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
set(CPACK_PACKAGE_DESCRIPTION
  "Runs a dual-task experiment for the psychology laboratory, with refresh-locked timing, plain-text result files, a parameter store that study scripts use, and tools to check a lab computer's timing and response devices, recover cut-short runs, report and simulate sessions.")
set(CPACK_PACKAGE_CONTACT "dualtask maintainers <dualtask@localhost>")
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
