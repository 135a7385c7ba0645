# The Python module (python/qjbconv), run from the source tree: with a stand-in converter
# (no engine needed) and, where the engine is built, on the built converter.
find_program(QJBCONV_PYTHON3 python3)
if(NOT QJBCONV_PYTHON3)
  add_test(NAME Python.module COMMAND sh -c "echo \"$0\" >&2; exit 1"
    "python3 was not found at configure time, so the module's tests cannot run; install python3 (scripts/install-deps.sh)")
  set_tests_properties(Python.module PROPERTIES LABELS process)
  return()
endif()
set(python_environment "PYTHONPATH=${PROJECT_SOURCE_DIR}/python"
                       "PYTHONDONTWRITEBYTECODE=1")
add_test(NAME Python.convert_stand_in
         COMMAND ${QJBCONV_PYTHON3} -m unittest -v convert_stand_in_test
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(Python.convert_stand_in PROPERTIES LABELS process TIMEOUT 600
                     ENVIRONMENT "${python_environment}")
if(NOT engine_stand_in)
  add_test(NAME Python.convert_engine
           COMMAND ${QJBCONV_PYTHON3} -m unittest -v convert_engine_test
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(Python.convert_engine PROPERTIES LABELS engine TIMEOUT 900
    ENVIRONMENT "${python_environment};QJBCONV_TEST_PROGRAM=$<TARGET_FILE:qjbconv>")
endif()
