# Fails, naming each, when a source or header under FOLDER includes a quoted path that
# begins with "./" or "../": such a path is found beside the including file, around the
# include root that keeps each layer to what lies below it.
file(GLOB_RECURSE sources RELATIVE "${FOLDER}" "${FOLDER}/*.h" "${FOLDER}/*.cc")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${FOLDER}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\.?/")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(APPEND found "${source}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes spelled relative to their file:\n${found}")
endif()
