# The participant's instruction pictures, drawn by a small Qt program at build time and placed
# next to `dualtask`.
if(DUALTASK_WITH_QT)
  add_executable(dualtask-make-pictures ${CMAKE_SOURCE_DIR}/src/tools/qt/make_pictures.cpp)
  target_link_libraries(dualtask-make-pictures PRIVATE Qt6::Gui)

  set(DUALTASK_PICTURES
    ${CMAKE_BINARY_DIR}/DualTaskInstruction.bmp
    ${CMAKE_BINARY_DIR}/DualTaskInstructionDeadline.bmp)
  add_custom_command(
    OUTPUT ${DUALTASK_PICTURES}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:dualtask-make-pictures> ${CMAKE_BINARY_DIR}
    DEPENDS dualtask-make-pictures
    COMMENT "Drawing the instruction pictures"
    VERBATIM)
  add_custom_target(dualtask_pictures ALL DEPENDS ${DUALTASK_PICTURES})
  if(TARGET dualtask)
    add_dependencies(dualtask dualtask_pictures)
  endif()
endif()
