# The program's own files, made reproducibly from source and placed next to `dualtask`.
include(${CMAKE_CURRENT_LIST_DIR}/error_sound.cmake OPTIONAL)
include(${CMAKE_CURRENT_LIST_DIR}/pictures.cmake OPTIONAL)
