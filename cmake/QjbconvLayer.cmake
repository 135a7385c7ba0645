# One library per layer, with the layers it may use declared.
#
#   qjbconv_layer(<name> FOLDER <folder under src> [SOURCES ...] [DEPS ...])
#
# Each layer publishes an include root of its own that holds only its folder, so a source
# sees the headers of its own layer and of the layers it declares (transitively), and an
# include of any other layer's header fails to build. A layer without sources (the seam)
# is an interface library: headers only. A quoted include is also looked for beside the
# file that includes it, which a root cannot prevent: tests/layering/relative_includes.cmake
# refuses every include spelled from "." or "..".
function(qjbconv_layer name)
  cmake_parse_arguments(L "" "FOLDER" "SOURCES;DEPS" ${ARGN})
  set(root "${CMAKE_BINARY_DIR}/layer_roots/${name}")
  get_filename_component(parent "${root}/${L_FOLDER}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT EXISTS "${root}/${L_FOLDER}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${L_FOLDER}" "${root}/${L_FOLDER}" SYMBOLIC)
  endif()
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC "${root}")
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${root}")
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()
endfunction()
