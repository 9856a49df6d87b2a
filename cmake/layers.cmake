# One static library per layer of docs/architecture.md. Each library sees its own folders and,
# through the libraries it links, the layers below it; nothing else is on its include path. A
# header is reached through its folder's include root (a folder holding one link, named like the
# folder, to src/<folder>), so "experiment/session.h" written in timing/ finds no such file and the
# build stops. scripts/check-layers.py gives the message for what a compiler cannot refuse (a
# relative path up, a system header in the wrong folder).
#
# A new source file joins its folder's library by itself. A new top folder is named in its layer's
# call below, in scripts/check-layers.py and in docs/architecture.md.

set(DUALTASK_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# The include root of the top folder `folder` of src/, made once.
function(dualtask_include_root folder out)
  set(root ${DUALTASK_INCLUDE_ROOTS}/${folder})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# dualtask_layer(<target> FOLDERS <top folder>... [QT | ALL] [BELOW <library>...])
#
# The library of the folders' sources: without QT or ALL those outside qt/ subfolders, with QT
# those inside them, with ALL every one (a folder of Qt code, such as screens/). BELOW names the
# library of the layer under it (and what else it needs); it is linked publicly, so every layer
# below stays visible and nothing above does.
function(dualtask_layer target)
  cmake_parse_arguments(LAYER "QT;ALL" "" "FOLDERS;BELOW" ${ARGN})
  set(sources)
  set(roots)
  foreach(folder ${LAYER_FOLDERS})
    set(base ${CMAKE_SOURCE_DIR}/src/${folder})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${base}/*.cpp)
    if(LAYER_QT)
      list(FILTER found INCLUDE REGEX "^${base}/(.+/)?qt/")
    elseif(NOT LAYER_ALL)
      list(FILTER found EXCLUDE REGEX "^${base}/(.+/)?qt/")
    endif()
    list(APPEND sources ${found})
    dualtask_include_root(${folder} root)
    list(APPEND roots ${root})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/app/qt/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${roots})
    target_link_libraries(${target} PUBLIC ${LAYER_BELOW})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${roots})
    target_link_libraries(${target} INTERFACE ${LAYER_BELOW})
  endif()
  if(LAYER_QT OR LAYER_ALL)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()
