# Runs BIN (through EMU when given) with ARGS and compares its standard output
# byte for byte with the file EXPECTED.
set(cmd ${BIN} ${ARGS})
if(EMU)
  set(cmd ${EMU} ${cmd})
endif()
execute_process(COMMAND ${cmd} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(READ ${EXPECTED} want)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "exit status ${rc}")
endif()
if(NOT out STREQUAL want)
  message(FATAL_ERROR "output differs:\n--- got\n${out}--- want\n${want}")
endif()
