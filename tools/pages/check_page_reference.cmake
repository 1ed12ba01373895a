# Draws page 1 of a document at 150 dpi and compares the PNG byte for byte
# with its reviewed reference; CAVELO_UPDATE_FIXTURES=1 in the environment
# writes the reference instead (look at it before committing).
execute_process(COMMAND "${TOOL}" "${INPUT}" -o "${OUT}" --resolution 150 RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cavelo-pages failed: ${rc}")
endif()
if("$ENV{CAVELO_UPDATE_FIXTURES}" STREQUAL "1")
  file(COPY_FILE "${OUT}-1.png" "${REFERENCE}")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}-1.png" "${REFERENCE}" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "page 1 of ${INPUT} differs from ${REFERENCE}: look at ${OUT}-1.png")
endif()
