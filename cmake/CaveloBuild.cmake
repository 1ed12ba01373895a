# Shared build settings and the helpers every subsystem uses.

set(CAVELO_WARNINGS -Wall -Wextra -Wformat=2 -Wformat-security -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12's middle-end reports false overlaps and bounds inside std::string
  # and std::vector once it inlines them (GCC bugs 105329, 105651): a clean
  # optimised build must not print them. The sanitizer builds and the clang
  # build still check every access.
  list(APPEND CAVELO_WARNINGS -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# lld links the sanitizer builds' programs in about half the time of the
# default linker; it is used wherever the compiler accepts it.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" CAVELO_HAVE_LLD)
if(CAVELO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Products and sums are rounded as written: left to contraction, GCC fuses
# some into multiply-adds only where a function may use FMA and only when
# optimising, so the optimised program would make other samples than the
# tested debug build. Fused forms call the multiply-adds explicitly.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffp-contract=off)
endif()

# A libFuzzer build instruments every library for coverage, so that the
# fuzzer is guided by the code under test and not only by its harness.
if(CAVELO_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "CAVELO_LIBFUZZER needs clang (CXX=clang++)")
  endif()
  if(NOT CAVELO_SANITIZE)
    message(STATUS "CAVELO_LIBFUZZER turns on CAVELO_SANITIZE")
    set(CAVELO_SANITIZE ON)
  endif()
  set(CAVELO_FUZZ_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
endif()

# A ThreadSanitizer build, for the tests that run threads. It optimises as
# the release build does, so that the test command's build of it (every
# library, program and tool) also stops at a warning only optimisation shows,
# such as GCC's maybe-uninitialized.
option(CAVELO_TSAN "Build with ThreadSanitizer" OFF)
option(CAVELO_TSAN_ALL_TESTS "Under ThreadSanitizer, build every test program too" OFF)
if(CAVELO_TSAN)
  if(CAVELO_SANITIZE)
    message(FATAL_ERROR "CAVELO_TSAN and CAVELO_SANITIZE cannot be combined")
  endif()
  add_compile_options(-fsanitize=thread -g1 -O2)
  add_link_options(-fsanitize=thread)
endif()

if(CAVELO_SANITIZE)
  # Floating-point values out of their integer type's range are checked too:
  # GCC leaves that check out of "undefined", and damaged files reach it.
  set(CAVELO_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow
      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  add_compile_options(${CAVELO_SANITIZER_FLAGS})
  add_link_options(${CAVELO_SANITIZER_FLAGS})
  # The test command starts a sanitized program for every test: linked at a
  # fixed address, it has no relocations to apply to its large instrumented
  # data first, which is about a third of each start.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
  # The sanitizers' reports need only file and line; full debug information
  # is a large share of this build's compile and link time.
  option(CAVELO_FULL_DEBUG_INFO "Full debug information in a sanitizer build" OFF)
  if(NOT CAVELO_FULL_DEBUG_INFO)
    add_compile_options(-g1)
  endif()
  # The test programs' own files are checked by AddressSanitizer only: the
  # undefined-behaviour checks are for the code under test, and on GoogleTest's
  # macros they cost about a third of each test file's compile time.
  set(CAVELO_TEST_CODE_FLAGS -fno-sanitize=undefined,float-cast-overflow)
else()
  set(CAVELO_TEST_CODE_FLAGS "")
endif()

# The layering: a subsystem may link only subsystems declared before it, and
# only those it names. The table is written out for the layering check.
set_property(GLOBAL PROPERTY CAVELO_LAYERS "")
set(CAVELO_LAYER_TABLE "${CMAKE_BINARY_DIR}/layering.txt")
file(WRITE "${CAVELO_LAYER_TABLE}" "")

function(cavelo_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE_LIBS;PUBLIC_LIBS;EXCLUDE" ${ARGN})
  get_property(layers GLOBAL PROPERTY CAVELO_LAYERS)
  foreach(dep IN LISTS ARG_DEPENDS)
    if(NOT dep IN_LIST layers)
      message(FATAL_ERROR "${name} depends on ${dep}, which is not below it")
    endif()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  # Folders built into a target of their own.
  foreach(folder IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${folder}/")
  endforeach()
  if(CAVELO_UNITY_LIBS)
    set(cpp_sources ${sources})
    list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
    list(FILTER sources EXCLUDE REGEX "\\.cpp$")
    if(cpp_sources)
      cavelo_unity_batches(${name} cpp_sources ${cpp_sources})
      list(APPEND sources ${cpp_sources})
    endif()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${CAVELO_WARNINGS} ${CAVELO_FUZZ_COVERAGE_FLAGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY CAVELO_LAYERS ${name})
  string(REPLACE ";" " " deps "${ARG_DEPENDS}")
  file(APPEND "${CAVELO_LAYER_TABLE}" "${name}: ${deps}\n")
endfunction()

# A test program's files share GoogleTest, the standard headers and most of
# their product headers, and each costs more to parse and to instantiate than
# its own tests cost to compile; a library's files share the standard headers
# and their layer's headers. So both are compiled in batches, a few files to a
# translation unit, which cmake/unity_batches.py chooses afresh whenever a
# source or a project header it includes changes: two files share a batch
# only when neither uses a name the other declares for itself. Each file still
# compiles on its own (CAVELO_UNITY_TESTS=OFF and CAVELO_UNITY_LIBS=OFF, which
# scripts/test-clang uses).
option(CAVELO_UNITY_TESTS "Compile each test program's files in a few batches" ON)
option(CAVELO_UNITY_LIBS "Compile each library's files in a few batches" ON)
if(CAVELO_UNITY_TESTS OR CAVELO_UNITY_LIBS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
endif()

function(cavelo_unity_batches target out_var)
  set(script "${PROJECT_SOURCE_DIR}/cmake/unity_batches.py")
  execute_process(
      COMMAND "${Python3_EXECUTABLE}" "${script}" --out "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches"
              --include "${PROJECT_SOURCE_DIR}/tests" --include "${PROJECT_SOURCE_DIR}/src" ${ARGN}
      OUTPUT_VARIABLE listing OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${target}: cmake/unity_batches.py failed")
  endif()
  string(REPLACE "\n" ";" listing "${listing}")
  list(FIND listing "--" cut)
  list(SUBLIST listing 0 ${cut} compiled)
  math(EXPR cut "${cut} + 1")
  list(SUBLIST listing ${cut} -1 headers)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}" ${ARGN} ${headers})
  set(${out_var} ${compiled} PARENT_SCOPE)
endfunction()

# One test program per subsystem, from every .cpp under tests/<subsystem>/
# (its fixtures folder aside).
function(cavelo_tests subsystem dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/fixtures/")
  # Tests that need an X server are a program of their own (tests/CMakeLists.txt).
  list(FILTER sources EXCLUDE REGEX "/xvfb/")
  if(NOT sources)
    return()
  endif()
  set(target ${subsystem}_tests)
  if(CAVELO_UNITY_TESTS)
    cavelo_unity_batches(${target} sources ${sources})
  endif()
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${CAVELO_WARNINGS} ${CAVELO_TEST_CODE_FLAGS})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PRIVATE ${subsystem} ${ARG_LIBS} test_support GTest::gtest)
  # GoogleTest is most of every test file's compile time: every test program
  # takes the header the test support precompiles (tests/CMakeLists.txt).
  target_precompile_headers(${target} REUSE_FROM test_support)
  target_compile_definitions(${target} PRIVATE
      CAVELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      CAVELO_TEST_FIXTURES="${dir}/fixtures"
      CAVELO_APP_DIR="${CAVELO_APP_DIR}")
  # The test main ends a test that outlives its own bound (240 s) with a
  # message; ctest's stop comes after it.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "CAVELO_APP_DIR=${CAVELO_APP_DIR}" TIMEOUT 300 ${CAVELO_TEST_FONT_PROPERTIES})
endfunction()

# A fuzz target: a source defining LLVMFuzzerTestOneInput.
# Without libFuzzer it links our own mutation driver. ctest replays the seed
# corpus and every damaged fixture named, then fuzzes for what is left of
# CAVELO_FUZZ_SECONDS (at least a second), as libFuzzer counts its time.
# With libFuzzer (the libraries carry coverage, see above) the inputs it finds
# go to a folder of the build, never to the committed corpus; scripts/fuzz
# grows that, from the folders listed for it in fuzz_targets.txt of the build
# (one line a target: its name, then its folders, separated by tabs).
function(cavelo_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS;CORPUS" ${ARGN})
  set(target fuzz_${name})
  string(REPLACE ";" "\t" folders "${ARG_CORPUS}")
  file(APPEND "${CMAKE_BINARY_DIR}/fuzz_targets.txt" "${name}\t${folders}\n")
  set_property(GLOBAL APPEND PROPERTY CAVELO_FUZZ_SOURCES "${ARG_SOURCE}")
  add_executable(${target} "${ARG_SOURCE}")
  target_compile_options(${target} PRIVATE ${CAVELO_WARNINGS})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  if(CAVELO_LIBFUZZER)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    set(found "${CMAKE_CURRENT_BINARY_DIR}/found/${name}")
    file(MAKE_DIRECTORY "${found}")
    add_test(NAME fuzz.${name}
             COMMAND ${target} -max_total_time=${CAVELO_FUZZ_SECONDS} -timeout=25
                     -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/crash-${name}- "${found}" ${ARG_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/fuzz/lsan-suppressions.txt")
  else()
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} fuzz_driver)
    add_test(NAME fuzz.${name} COMMAND ${target} --seconds=${CAVELO_FUZZ_SECONDS} ${ARG_CORPUS})
  endif()
  # Each runs for its seconds whatever the machine: started before the short
  # tests, they leave those to fill the end of a parallel run.
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300 COST ${CAVELO_FUZZ_SECONDS})
endfunction()

# A benchmark program.
function(cavelo_bench name)
  cmake_parse_arguments(ARG "" "SOURCE" "LIBS" ${ARGN})
  add_executable(bench_${name} "${ARG_SOURCE}")
  target_compile_options(bench_${name} PRIVATE ${CAVELO_WARNINGS})
  target_include_directories(bench_${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(bench_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()
