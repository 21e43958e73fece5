# Fuzz targets: one per parser of outside input, each with a seed corpus.
#
# quendal_fuzz(<Name> DEPS target...)
# The target's harness is <Name>.cpp in the calling folder; its seeds are in corpus/<Name>/.
# With QUENDAL_FUZZ_DRIVER (the path of an engine's driver library, such as AFL++'s
# libAFLDriver.a; see scripts/fuzz.sh) each target is an executable Fuzz<Name> linked with that
# driver. Without one, the targets are entries of the replay executable, which feeds a target
# every file named on its command line (or found in a folder named there), and CTest replays
# every corpus on every run.

set(QUENDAL_FUZZ_DRIVER "" CACHE STRING "Fuzzing engine driver library linked into the fuzz targets (empty: replay main)")

# Without an engine, every target is an entry of one replay executable: each harness is
# compiled under a name of its own (Fuzz/Entries/<Name>.cpp in the build folder), so that
# batched builds compile the harnesses together and the headers they share once, not once per
# target. CTest replays each target's corpus through it: QuendalFuzzReplays <Name> <corpus>.
if(NOT QUENDAL_FUZZ_DRIVER)
  add_executable(QuendalFuzzReplays ${PROJECT_SOURCE_DIR}/Fuzz/Replay.cpp)
  target_include_directories(QuendalFuzzReplays PRIVATE ${PROJECT_SOURCE_DIR}/Fuzz
                                                        ${CMAKE_BINARY_DIR}/Fuzz)
  target_compile_options(QuendalFuzzReplays PRIVATE ${QUENDAL_WARNINGS})
endif()

function(quendal_fuzz name)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  set(exe Fuzz${name})
  if(QUENDAL_FUZZ_DRIVER)
    add_executable(${exe} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/Fuzz)
    target_compile_options(${exe} PRIVATE ${QUENDAL_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${F_DEPS} ${QUENDAL_FUZZ_DRIVER})
    set_property(GLOBAL APPEND PROPERTY QUENDAL_FUZZ_TARGETS ${exe})
    return()
  endif()
  get_property(taken GLOBAL PROPERTY QUENDAL_FUZZ_ENTRIES)
  if(name IN_LIST taken)
    message(FATAL_ERROR "two fuzz targets are named ${name}")
  endif()
  set(entry ${CMAKE_BINARY_DIR}/Fuzz/Entries/${name}.cpp)
  file(CONFIGURE OUTPUT ${entry} CONTENT
"#define LLVMFuzzerTestOneInput quendalFuzz${name}
#include \"${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp\"
#undef LLVMFuzzerTestOneInput
")
  target_sources(QuendalFuzzReplays PRIVATE ${entry})
  target_link_libraries(QuendalFuzzReplays PRIVATE ${F_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUENDAL_FUZZ_ENTRIES ${name})
  if(QUENDAL_TESTS)
    add_test(NAME ${exe}Replay COMMAND QuendalFuzzReplays ${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    # A corpus replays in a second or two; an input that takes far longer is a hang.
    set_tests_properties(${exe}Replay PROPERTIES TIMEOUT 30)
  endif()
endfunction()

# Once every folder has added its targets: the replay executable's table of entries.
function(quendal_fuzz_entries)
  if(QUENDAL_FUZZ_DRIVER)
    return()
  endif()
  get_property(names GLOBAL PROPERTY QUENDAL_FUZZ_ENTRIES)
  set(declared "")
  set(listed "")
  foreach(name IN LISTS names)
    string(APPEND declared "extern \"C\" int quendalFuzz${name}(const std::uint8_t*, std::size_t);\n")
    string(APPEND listed "    {\"${name}\", quendalFuzz${name}},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/Fuzz/FuzzEntries.inc CONTENT
"${declared}
constexpr FuzzEntry fuzzEntries[] = {
${listed}};
")
endfunction()
