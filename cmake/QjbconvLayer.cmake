# One static library per layer of src/, with the layers it may use declared.
#
#   qjbconv_layer(<name> FOLDER <folder under src> SOURCES ... [DEPS ...])
#
# Each layer publishes an include root of its own that holds only its folder, so a source
# sees the headers of its own layer and of the layers it declares (transitively), and an
# include of any other layer's header fails to build.
function(qjbconv_layer name)
  cmake_parse_arguments(L "" "FOLDER" "SOURCES;DEPS" ${ARGN})
  set(root "${CMAKE_BINARY_DIR}/layer_roots/${name}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${L_FOLDER}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${L_FOLDER}" "${root}/${L_FOLDER}" SYMBOLIC)
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC "${root}")
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()
