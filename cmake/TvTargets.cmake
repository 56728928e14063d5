# One static library per source folder. Sources are found by glob so that a new
# file needs no build edit; CONFIGURE_DEPENDS re-runs the glob on every build.
#
#   tv_library(<target> FOLDERS <dir>... [DEPS <target>...])
#   tv_tests(<target> [FOLDERS <dir>...] [FILES <file>...] [DEPS <target>...]
#            [DEFINITIONS <name=value>...] [NEEDS <target built first>...])
#   tv_link_whole(<target>)
#   tv_test_cost(<seconds> <test>...)
# A target that only precompiles <header>, for other targets to reuse: one
# header built once instead of once per target. Targets that reuse it may add
# definitions of their own (the compiler accepts a command line that defines
# more than the header was built with), but no other flags.
function(tv_shared_pch target header)
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "")
  endif()
  add_library(${target} OBJECT ${stub})
  target_precompile_headers(${target} PRIVATE ${header})
endfunction()

# The sanitizer trees compile without optimisation, where parsing the
# standard headers is a good part of a library file's time.
if(TV_SANITIZE OR TV_TSAN)
  tv_shared_pch(tv_library_pch ${CMAKE_SOURCE_DIR}/cmake/library_pch.h)
endif()

# Test files leave out UndefinedBehaviorSanitizer's checks on every access
# (null, alignment, pointer overflow, dynamic type): they are a third of a
# sanitized test file's compile time, and the code under test keeps them.
# AddressSanitizer stays, so a library's overrun of a test's stack buffer is
# still seen. The shared test header is built the same way.
function(tv_test_sanitizer_options target)
  if(TV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr,alignment,null,pointer-overflow)
  endif()
endfunction()

function(tv_library target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY TV_LIBRARIES ${target})
  if(TARGET tv_library_pch)
    target_precompile_headers(${target} REUSE_FROM tv_library_pch)
  endif()
  # Batches of sources per compiler run: each run starts a process and
  # instruments every inline function its files use once, not once per file.
  # Every tree builds the same way, so the tests run the code as shipped;
  # file-local names are therefore unique within their library.
  if(TV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # gcc warns of a class whose member has a file-local type unless the class
    # is in the main file, and in a batch no source is; -DTV_UNITY=OFF still
    # shows the warning where it matters, in headers.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Links every library of ours into a program whole. Lua classes register
# through static objects (paLuaRegistration) that nothing else references, and
# a linker drops such an object file from a static library; whole archives
# keep every registration, whoever adds one. The overrides are set once every
# folder has been read, so libraries defined after the program count too.
function(tv_link_whole target)
  set_property(GLOBAL APPEND PROPERTY TV_WHOLE_ARCHIVE_PROGRAMS ${target})
endfunction()

function(tv_apply_whole_archives)
  get_property(programs GLOBAL PROPERTY TV_WHOLE_ARCHIVE_PROGRAMS)
  get_property(libraries GLOBAL PROPERTY TV_LIBRARIES)
  foreach(program ${programs})
    foreach(library ${libraries})
      set_property(TARGET ${program} PROPERTY LINK_LIBRARY_OVERRIDE_${library} WHOLE_ARCHIVE)
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tv_apply_whole_archives)

# The ThreadSanitizer tree builds only the threaded test files: those that
# define a suite listed in tests/threaded_suites.txt, and the helper files
# beside them, which define no tests. Sets <out> to the files kept, or to
# nothing when none defines a threaded suite. Each test file is a configure
# dependency there, so a suite added to a file is seen.
function(tv_threaded_sources out)
  tv_threaded_suites(suites)
  string(REPLACE ";" "|" suites "${suites}")
  set(test_macro "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
  set(kept)
  set(threaded FALSE)
  foreach(source ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} defined REGEX "^${test_macro}")
    if(NOT defined)
      list(APPEND kept ${source})
    elseif(defined MATCHES "(^|;)${test_macro}(${suites}),")
      list(APPEND kept ${source})
      set(threaded TRUE)
    endif()
  endforeach()
  if(NOT threaded)
    set(kept)
  endif()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# Every test program, and what they need built first, without the programs
# and tools no test runs: the ThreadSanitizer tree builds this target
# (test.sh), not all.
if(TV_TESTS)
  add_custom_target(tv_test_programs)
endif()

function(tv_tests target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;FILES;DEPS;DEFINITIONS;NEEDS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(TRANSFORM ARG_FILES PREPEND ${CMAKE_SOURCE_DIR}/)
  list(APPEND sources ${ARG_FILES})
  if(TV_TSAN)
    tv_threaded_sources(sources ${sources})
    if(NOT sources)
      return()
    endif()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  if(ARG_NEEDS)
    add_dependencies(${target} ${ARG_NEEDS})
  endif()
  # GoogleTest and the standard library are most of what a test file parses;
  # every program reuses the one header tests/CMakeLists.txt precompiles.
  target_precompile_headers(${target} REUSE_FROM tv_test_pch)
  tv_test_sanitizer_options(${target})
  # Batches of test files compile as one: each clang start and each
  # re-instrumented inline function is paid once per batch, not per file.
  # File-local names must therefore be unique within the program.
  # TV_UNITY=OFF builds file by file, to check each includes what it uses.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${TV_UNITY} UNITY_BUILD_BATCH_SIZE 16)
  # As for the libraries: in a batch no test file is gcc's main file.
  if(TV_UNITY)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  tv_link_whole(${target})
  add_dependencies(tv_test_programs ${target})
  # One ctest entry per program, run whole in shuffled order: a sanitized
  # program's start costs more than most of its cases, and faults that
  # depend on what ran before only show when cases share a process. The
  # seed is fixed (TV_TEST_SEED) and printed, so an order that fails can be
  # run again; run one case with the program's --gtest_filter.
  # The ThreadSanitizer tree runs only the threaded suites; the cases of
  # tests/slow_tests.txt run in an entry of their own, labelled "slow"
  # (./test.sh --all runs them).
  set(filter "")
  if(TV_TSAN)
    tv_threaded_filter(filter)
  endif()
  tv_slow_cases(${target} slow)
  if(slow)
    string(APPEND filter "-${slow}")
    add_test(NAME ${target}.slow COMMAND ${target} --gtest_shuffle --gtest_random_seed=${TV_TEST_SEED} --gtest_filter=${slow})
    set_tests_properties(${target}.slow PROPERTIES TIMEOUT 1200 LABELS slow)
  endif()
  set(args --gtest_shuffle --gtest_random_seed=${TV_TEST_SEED})
  if(filter)
    list(APPEND args --gtest_filter=${filter})
  endif()
  add_test(NAME ${target} COMMAND ${target} ${args})
  set_tests_properties(${target} PROPERTIES TIMEOUT 1200)
endfunction()

# The suites of tests/threaded_suites.txt as a gtest filter, parameterised
# instances included ("Prefix/Suite.Case/0").
function(tv_threaded_suites out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/threaded_suites.txt)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tests/threaded_suites.txt lines REGEX "^[^#]")
  string(REPLACE ";" " " suites "${lines}")
  string(REGEX MATCHALL "[A-Za-z0-9_]+" suites "${suites}")
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

function(tv_threaded_filter out)
  tv_threaded_suites(suites)
  set(patterns)
  foreach(suite ${suites})
    list(APPEND patterns "${suite}.*" "*/${suite}.*")
  endforeach()
  string(REPLACE ";" ":" patterns "${patterns}")
  set(${out} "${patterns}" PARENT_SCOPE)
endfunction()

# The gtest patterns tests/slow_tests.txt lists for <target>, joined by ":"
# (empty when none); under ThreadSanitizer only those of a threaded suite.
function(tv_slow_cases target out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/slow_tests.txt)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tests/slow_tests.txt lines REGEX "^${target} ")
  if(TV_TSAN)
    tv_threaded_suites(threaded)
  endif()
  set(patterns)
  foreach(line ${lines})
    string(REGEX REPLACE "^${target} +" "" pattern "${line}")
    string(STRIP "${pattern}" pattern)
    string(REGEX REPLACE "^(\\*/)?([A-Za-z0-9_]+)\\..*$" "\\2" suite "${pattern}")
    if(TV_TSAN AND NOT suite IN_LIST threaded)
      continue()
    endif()
    list(APPEND patterns "${pattern}")
  endforeach()
  string(REPLACE ";" ":" patterns "${patterns}")
  set(${out} "${patterns}" PARENT_SCOPE)
endfunction()

# ctest -j starts the tests of the highest COST first. A fresh tree has no
# timings of its own yet (Testing/Temporary/CTestCostData.txt) and starts
# tests in the order they were added, so a long program added late runs
# alone on one core at the end. The longest programs are named with about
# their seconds in build/test; tests a tree does not define are skipped (the
# ThreadSanitizer tree has only the threaded programs). A COST set here is
# kept over the tree's own timings; the other tests follow those.
#
#   tv_test_cost(<seconds> <test>...)
function(tv_test_cost seconds)
  foreach(test ${ARGN})
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST ${seconds})
    endif()
  endforeach()
endfunction()

# Packs a data folder into a blob set with the blobpack tool at build time.
#
#   tv_pack_blobs(<target> INPUT <folder> FORMAT <path with %i> [VOLUMES n] [RAW_EXT <ending>...])
function(tv_pack_blobs target)
  cmake_parse_arguments(ARG "" "INPUT;FORMAT;VOLUMES" "RAW_EXT" ${ARGN})
  if(NOT ARG_VOLUMES)
    set(ARG_VOLUMES 1)
  endif()
  set(options --volumes ${ARG_VOLUMES})
  foreach(ext ${ARG_RAW_EXT})
    list(APPEND options --raw-ext ${ext})
  endforeach()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${ARG_INPUT}/*)
  string(REPLACE "%i" "0" first ${ARG_FORMAT})
  add_custom_command(OUTPUT ${first}.pc
    COMMAND blobpack ${options} ${ARG_INPUT} ${ARG_FORMAT}
    DEPENDS blobpack ${inputs}
    COMMENT "Packing ${ARG_INPUT}")
  add_custom_target(${target} ALL DEPENDS ${first}.pc)
endfunction()

# Writes every sequencer description (*.seqtxt) of a folder as a sequencer
# file (*.seq) of the same name with the seqpack tool at build time.
#
#   tv_pack_sequencers(<target> INPUT <folder> OUTPUT <folder>)
function(tv_pack_sequencers target)
  cmake_parse_arguments(ARG "" "INPUT;OUTPUT" "" ${ARGN})
  file(GLOB descriptions CONFIGURE_DEPENDS ${ARG_INPUT}/*.seqtxt)
  set(outputs)
  foreach(description ${descriptions})
    get_filename_component(stem ${description} NAME_WE)
    add_custom_command(OUTPUT ${ARG_OUTPUT}/${stem}.seq
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT}
      COMMAND seqpack ${description} ${ARG_OUTPUT}/${stem}.seq
      DEPENDS seqpack ${description}
      COMMENT "Writing the sequencer file ${stem}.seq")
    list(APPEND outputs ${ARG_OUTPUT}/${stem}.seq)
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
