# Builds and runs the consumer with nothing but the installed pkg-config file.
execute_process(COMMAND pkg-config --cflags --libs orlo
  RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(rc)
  message(FATAL_ERROR "pkg-config does not know orlo: ${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${COMPILER} -std=c++17 ${extra} ${SOURCE_DIR}/main.cpp ${flags} -o ${BINARY_DIR}/consumer-pc
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the consumer with the pkg-config flags failed")
endif()
execute_process(COMMAND ${BINARY_DIR}/consumer-pc RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(rc)
  message(FATAL_ERROR "the consumer exited with ${rc}")
endif()
