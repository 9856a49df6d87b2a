# The error tone "DualTaskError.wav", written by a small generator next to the program.
add_executable(dualtask-make-error-sound ${CMAKE_SOURCE_DIR}/src/tools/make_error_sound.cpp)
set(DUALTASK_ERROR_SOUND ${CMAKE_BINARY_DIR}/DualTaskError.wav)
add_custom_command(
  OUTPUT ${DUALTASK_ERROR_SOUND}
  COMMAND dualtask-make-error-sound ${DUALTASK_ERROR_SOUND}
  DEPENDS dualtask-make-error-sound
  COMMENT "Writing the error tone DualTaskError.wav"
  VERBATIM)
add_custom_target(dualtask-error-sound ALL DEPENDS ${DUALTASK_ERROR_SOUND})
if(TARGET dualtask)
  add_dependencies(dualtask dualtask-error-sound)
endif()

# The sound tests read the generated tone; their target is defined later, in tests/.
function(dualtask_error_sound_test_dependency)
  if(TARGET test_sound)
    add_dependencies(test_sound dualtask-error-sound)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL dualtask_error_sound_test_dependency)
