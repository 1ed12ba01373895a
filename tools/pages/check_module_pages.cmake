# Draws page 1 of each module of FILES (comma-separated, in FIXTURES) at
# RESOLUTION dpi and compares it pixel for pixel with REFERENCES/<name>-1.png;
# CAVELO_UPDATE_FIXTURES=1 in the environment writes the references instead
# (look at them before committing).
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
string(REPLACE "," ";" files "${FILES}")
set(differing "")
foreach(input IN LISTS files)
  get_filename_component(name "${input}" NAME_WLE)
  execute_process(COMMAND "${TOOL}" "${FIXTURES}/${input}" -o "${OUT}/${name}" --resolution ${RESOLUTION}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cavelo-pages failed on ${input}: ${rc}")
  endif()
  set(page "${OUT}/${name}-1.png")
  set(reference "${REFERENCES}/${name}-1.png")
  if("$ENV{CAVELO_UPDATE_FIXTURES}" STREQUAL "1")
    file(COPY_FILE "${page}" "${reference}")
    continue()
  endif()
  execute_process(COMMAND "${DIFFERENCE}" --exact "${page}" "${reference}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE pixels OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The same pixels, however the file encodes them.
  if(status EQUAL 0 AND pixels STREQUAL "0")
    set(differ 0)
  else()
    set(differ 1)
  endif()
  if(NOT differ EQUAL 0)
    list(APPEND differing "${name}")
  endif()
endforeach()
if(differing)
  message(FATAL_ERROR "page 1 differs from its reference: ${differing} (the pages are in ${OUT})")
endif()
