# cavelo-voicedata rules on the lexicon fixtures: a lexicon whose spelling is
# regular (c is s before e and i, a final e is silent) gives rules that say
# every held-out word right; a table without a phone's name, and a missing
# lexicon, fail with status 1 and their reason.
# -DTOOL=... -DFIXTURES=tests/voice/fixtures/lexicon -DOUT=<build folder>
file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND "${TOOL}" rules --english "${FIXTURES}/regular.out" --table "${FIXTURES}/english.sam"
                        --held-out "${OUT}/held-out.txt" "${OUT}/regular.dic"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the regular lexicon failed (${status}): ${err}")
endif()
if(NOT out MATCHES "held-out words: 40, phoneme error rate 0.00 %, word accuracy 100.00 %")
  message(FATAL_ERROR "the regular lexicon's held-out words are not all right:\n${out}")
endif()
file(READ "${OUT}/held-out.txt" held)
if(NOT held MATCHES "\nciae\ts I {\n")
  message(FATAL_ERROR "the held-out list lacks ciae as s I {:\n${held}")
endif()
file(READ "${OUT}/regular.dic" dic HEX LIMIT 3)
if(NOT dic STREQUAL "efbbbf")
  message(FATAL_ERROR "the rules are not UTF-8 with its mark: ${dic}")
endif()

execute_process(COMMAND "${TOOL}" rules --english "${FIXTURES}/regular.out" --table "${FIXTURES}/no-r.sam"
                        "${OUT}/no-r.dic"
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "no SAMPA name for the phone 'r'")
  message(FATAL_ERROR "a table without r: status ${status}, ${err}")
endif()
execute_process(COMMAND "${TOOL}" rules --english "${FIXTURES}/missing.out" --table "${FIXTURES}/english.sam"
                        "${OUT}/missing.dic"
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "cannot read")
  message(FATAL_ERROR "a missing lexicon: status ${status}, ${err}")
endif()
execute_process(COMMAND "${TOOL}" rules --english "${FIXTURES}/regular.out" "${OUT}/x.dic"
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "missing --table")
  message(FATAL_ERROR "no table: status ${status}, ${err}")
endif()
