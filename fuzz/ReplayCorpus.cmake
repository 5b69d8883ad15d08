# Runs a fuzz target once over every file of a corpus folder: cmake -DFUZZER=<target> -DCORPUS=<folder> -P
# The inputs are passed as files, so libFuzzer runs each one and does not start a campaign.
file(GLOB inputs LIST_DIRECTORIES false "${CORPUS}/*")
list(LENGTH inputs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no inputs in ${CORPUS}")
endif()
list(SORT inputs)
execute_process(COMMAND "${FUZZER}" ${inputs} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed on an input of ${CORPUS} (${result})")
endif()
message(STATUS "${count} inputs of ${CORPUS} ran clean")
