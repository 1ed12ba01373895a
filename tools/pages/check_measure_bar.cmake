# Draws INPUT's first page with the measure-number bar above every system
# (--measure-bar) at RESOLUTION dpi and compares it with REFERENCE through
# DIFFERENCE (page_difference): at most 0.002 of the pixels may differ. The
# same page drawn without the option must differ from it. With
# CAVELO_UPDATE_FIXTURES=1 the reference is written instead (look at it
# before committing).
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${TOOL}" "${INPUT}" -o "${OUT}/bar" --resolution ${RESOLUTION} --measure-bar
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cavelo-pages --measure-bar failed: ${rc}")
endif()
execute_process(COMMAND "${TOOL}" "${INPUT}" -o "${OUT}/plain" --resolution ${RESOLUTION}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cavelo-pages failed: ${rc}")
endif()
if("$ENV{CAVELO_UPDATE_FIXTURES}" STREQUAL "1")
  file(COPY_FILE "${OUT}/bar-1.png" "${REFERENCE}")
  return()
endif()
execute_process(COMMAND "${DIFFERENCE}" "${OUT}/bar-1.png" "${REFERENCE}" OUTPUT_VARIABLE fraction RESULT_VARIABLE rc)
string(STRIP "${fraction}" fraction)
if(NOT rc EQUAL 0 OR fraction GREATER 0.002)
  message(FATAL_ERROR "the page with the bar differs from ${REFERENCE}: ${fraction}")
endif()
execute_process(COMMAND "${DIFFERENCE}" "${OUT}/bar-1.png" "${OUT}/plain-1.png" OUTPUT_VARIABLE fraction)
string(STRIP "${fraction}" fraction)
if(fraction LESS 0.01)
  message(FATAL_ERROR "the option changed too little of the page: ${fraction}")
endif()
