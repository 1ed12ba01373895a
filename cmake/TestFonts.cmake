# The tests' own fontconfig file: the pages, texts and pictures the tests
# compare were drawn with the fonts scripts/install-deps installs, so every
# test sees those fonts and no other. Another font package (fonts-urw-base35
# names itself "Helvetica") must change no picture.
#
# CAVELO_TEST_FONTCONFIG: the file, in the build folder.
# CAVELO_TEST_FONT_PROPERTIES: for gtest_discover_tests' PROPERTIES (its
#   ENVIRONMENT takes one variable only, so this one rides beside it).
# cavelo_pin_test_fonts(): every add_test of the calling folder gets
#   FONTCONFIG_FILE, whenever it is added there.

if(NOT CAVELO_BUILD_TESTS)
  macro(cavelo_pin_test_fonts)
  endmacro()
  return()
endif()

set(_test_fonts_dir "${CMAKE_BINARY_DIR}/test-fonts")
set(CAVELO_TEST_FONTCONFIG "${_test_fonts_dir}/fonts.conf")

# The font folders of fonts-dejavu-core and -extra, fonts-liberation and
# fonts-liberation2, each found by a file it holds.
set(_test_font_folders
    "truetype/dejavu|DejaVuSans.ttf"
    "truetype/liberation|LiberationSans-Regular.ttf"
    "truetype/liberation2|LiberationSans-Regular.ttf")
set(CAVELO_TEST_FONT_DIRS_XML "")
set(CAVELO_TEST_FONT_FOLDERS "")
foreach(entry IN LISTS _test_font_folders)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 marker)
  string(MAKE_C_IDENTIFIER "CAVELO_TEST_FONTS_${folder}" var)
  find_path(${var} NAMES "${marker}" PATHS /usr/share/fonts /usr/local/share/fonts
            PATH_SUFFIXES "${folder}" NO_DEFAULT_PATH)
  if(${var})
    string(APPEND CAVELO_TEST_FONT_DIRS_XML "  <dir>${${var}}</dir>\n")
    list(APPEND CAVELO_TEST_FONT_FOLDERS "${${var}}")
  else()
    message(WARNING "Test fonts: no ${folder} folder (scripts/install-deps installs it); "
                    "the tests that compare pictures will fail")
  endif()
endforeach()

# fontconfig's stock rules as Debian enables them, and those of the fonts
# above; not the user's (50-user), the machine's (51-local) nor the rules
# another font package drops into conf.d.
set(_test_font_rules
    10-hinting-slight 10-scale-bitmap-fonts 10-yes-antialias 11-lcdfilter-default
    20-unhint-small-dejavu-lgc-sans-mono 20-unhint-small-dejavu-lgc-sans 20-unhint-small-dejavu-lgc-serif
    20-unhint-small-dejavu-sans-mono 20-unhint-small-dejavu-sans 20-unhint-small-dejavu-serif
    20-unhint-small-vera 30-metric-aliases 40-nonlatin 45-generic 45-latin 48-spacing 49-sansserif
    57-dejavu-sans-mono 57-dejavu-sans 57-dejavu-serif
    58-dejavu-lgc-sans-mono 58-dejavu-lgc-sans 58-dejavu-lgc-serif
    60-generic 60-latin 65-fonts-persian 65-nonlatin 69-unifont 70-no-bitmaps 80-delicious 90-synthetic)
set(CAVELO_TEST_FONT_RULES_XML "")
foreach(rule IN LISTS _test_font_rules)
  foreach(avail /usr/share/fontconfig/conf.avail /etc/fonts/conf.avail)
    if(EXISTS "${avail}/${rule}.conf")
      string(APPEND CAVELO_TEST_FONT_RULES_XML "  <include>${avail}/${rule}.conf</include>\n")
      break()
    endif()
  endforeach()
endforeach()

# The cache stays in the build folder, never beside the sources.
set(CAVELO_TEST_FONT_CACHE "${_test_fonts_dir}/cache")
file(MAKE_DIRECTORY "${CAVELO_TEST_FONT_CACHE}")
configure_file("${PROJECT_SOURCE_DIR}/tests/support/fonts.conf.in" "${CAVELO_TEST_FONTCONFIG}" @ONLY)

set(CAVELO_TEST_FONT_PROPERTIES ENVIRONMENT_MODIFICATION "FONTCONFIG_FILE=set:${CAVELO_TEST_FONTCONFIG}")

function(_cavelo_pin_test_fonts_now)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT "FONTCONFIG_FILE=${CAVELO_TEST_FONTCONFIG}")
  endif()
endfunction()

# At the end of the calling folder, so that a later set_tests_properties
# (ENVIRONMENT ...) cannot drop it.
macro(cavelo_pin_test_fonts)
  cmake_language(DEFER CALL _cavelo_pin_test_fonts_now)
endmacro()

# The file itself: only the pinned folders' fonts, the references' names
# resolved as they were drawn, the cache in the build folder, and every
# test of the build given the file.
find_program(CAVELO_FC_LIST fc-list)
find_program(CAVELO_FC_MATCH fc-match)
if(CAVELO_FC_LIST AND CAVELO_FC_MATCH)
  string(JOIN "|" _test_font_folder_arg ${CAVELO_TEST_FONT_FOLDERS})
  add_test(NAME test_fonts.pinned
           COMMAND python3 "${CMAKE_CURRENT_LIST_DIR}/check_test_fonts.py" "${CMAKE_CTEST_COMMAND}"
                   "${CMAKE_BINARY_DIR}" "${_test_font_folder_arg}" "${CAVELO_TEST_FONT_CACHE}")
  set_tests_properties(test_fonts.pinned PROPERTIES ENVIRONMENT "FONTCONFIG_FILE=${CAVELO_TEST_FONTCONFIG}")
endif()
