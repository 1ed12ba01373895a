# cmake -DDUMP=cavelo-dump -DINPUT=file -DGOLDEN=dump -P check_dump.cmake:
# the tool's output for the file must be the golden dump, byte for byte.
# -DARGS=a|b|c passes further arguments (separated by '|', so they may hold blanks).
string(REPLACE "|" ";" extra "${ARGS}")
execute_process(COMMAND "${DUMP}" "${INPUT}" ${extra} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cavelo-dump ${INPUT} failed (${rc}): ${err}")
endif()
file(READ "${GOLDEN}" golden)
if(NOT out STREQUAL golden)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/cavelo-dump-out.txt" "${out}")
  message(FATAL_ERROR "cavelo-dump ${INPUT} differs from ${GOLDEN}: see cavelo-dump-out.txt")
endif()
