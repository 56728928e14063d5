# One static library per source folder. Sources are found by glob so that a new
# file needs no build edit; CONFIGURE_DEPENDS re-runs the glob on every build.
#
#   tv_library(<target> FOLDERS <dir>... [DEPS <target>...])
#   tv_tests(<target> FOLDERS <dir>... [DEPS <target>...])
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
endfunction()

function(tv_tests target)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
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
