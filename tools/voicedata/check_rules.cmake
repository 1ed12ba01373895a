# cavelo-voicedata rules on the lexicon fixtures: a lexicon whose spelling is
# regular (c is s before e and i, a final e is silent) gives rules that say
# every held-out word right; a whole word given beside it changes that word
# alone; a table without a phone's name, a missing lexicon and every fault of
# a whole-word list fail with status 1 and their reason.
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

# A held-out word given otherwise: it alone of the 40 is no longer said as
# the lexicon says it, and the list's comments, blank lines and byte-order
# mark are read past.
string(ASCII 239 187 191 bom)
file(WRITE "${OUT}/words.txt" "${bom}# words said otherwise\n\nciae   k aI   # as written\ncabcdefghijk k { b k d e f g h I dZ k\n")
execute_process(COMMAND "${TOOL}" rules --english "${FIXTURES}/regular.out" --table "${FIXTURES}/english.sam"
                        --words "${OUT}/words.txt" "${OUT}/words.dic"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "whole words given: 2\n"
   OR NOT out MATCHES "held-out words: 40, phoneme error rate [1-9][0-9.]* %, word accuracy 97.50 %")
  message(FATAL_ERROR "a whole word given: status ${status}, ${err}\n${out}")
endif()

# Each fault of a whole-word list: its content, then what the message says.
set(faults
    "ciae k X9|line 1: the phoneme table has no SAMPA name 'X9'"
    "# c\nCiae k|line 2: 'Ciae' is not a word of the letters a to z"
    "ci-ae k|'ci-ae' is not a word of the letters a to z"
    "ciae|line 1: 'ciae' has no phonemes"
    "ciae k\nciae s|line 2: 'ciae' is given twice"
    "abcdefghijklmnopqrstuvwxyzabcdefg k|line 1: a word longer than 32 letters"
    "ab k k k k k|the phonemes of 'ab' cannot be spread over its letters"
    "cabcdefg k { b k d e f g\ncabcdefh s { b k d e f h|'cabcdefg' and 'cabcdefh' say one letter in one context differently")
set(index 0)
foreach(fault IN LISTS faults)
  string(FIND "${fault}" "|" bar)
  string(SUBSTRING "${fault}" 0 ${bar} content)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${fault}" ${start} -1 reason)
  string(REPLACE "\\n" "\n" content "${content}")
  file(WRITE "${OUT}/fault-${index}.txt" "${content}\n")
  execute_process(COMMAND "${TOOL}" rules --english "${FIXTURES}/regular.out" --table "${FIXTURES}/english.sam"
                          --words "${OUT}/fault-${index}.txt" "${OUT}/fault-${index}.dic"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  string(FIND "${err}" "${reason}" found)
  if(NOT status EQUAL 1 OR found EQUAL -1)
    message(FATAL_ERROR "the list \"${content}\": status ${status}, ${err} (expected ${reason})")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
execute_process(COMMAND "${TOOL}" rules --english "${FIXTURES}/regular.out" --table "${FIXTURES}/english.sam"
                        --words "${OUT}/missing-words.txt" "${OUT}/missing-words.dic"
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "cannot read .*missing-words.txt")
  message(FATAL_ERROR "a missing list: status ${status}, ${err}")
endif()
