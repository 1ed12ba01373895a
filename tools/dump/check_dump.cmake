# cmake -DDUMP=cavelo-dump -DINPUT=file -DGOLDEN=dump -P check_dump.cmake:
# the tool's output for the file must be the golden dump, byte for byte.
# -DARGS=a|b|c passes further arguments (separated by '|', so they may hold blanks).
string(REPLACE "|" ";" extra "${ARGS}")
execute_process(COMMAND "${DUMP}" "${INPUT}" ${extra} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cavelo-dump ${INPUT} failed (${rc}): ${err}")
endif()
file(READ "${GOLDEN}" golden)
# An import is dated when it is made: the golden keeps the date of the run
# that wrote it, so a date within a day of now stands for it.
string(TIMESTAMP now "%s" UTC)
math(EXPR now1904 "${now} + 2082844800")
set(date_line "dates created ([0-9]+) changed ([0-9]+)")
if(out MATCHES "${date_line}")
  set(made "${CMAKE_MATCH_1}")
  set(changed "${CMAKE_MATCH_2}")
  math(EXPR age "${now1904} - ${made}")
  if(made STREQUAL changed AND age GREATER -86400 AND age LESS 86400 AND golden MATCHES "${date_line}")
    string(REPLACE "dates created ${made} changed ${made}"
                   "dates created ${CMAKE_MATCH_1} changed ${CMAKE_MATCH_2}" out "${out}")
  endif()
endif()
if(NOT out STREQUAL golden)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/cavelo-dump-out.txt" "${out}")
  message(FATAL_ERROR "cavelo-dump ${INPUT} differs from ${GOLDEN}: see cavelo-dump-out.txt")
endif()
