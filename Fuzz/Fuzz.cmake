# Fuzz targets: one executable per parser of outside input, each with a seed corpus.
#
# quendal_fuzz(<Name> DEPS target...)
# Builds Fuzz<Name> from <Name>.cpp in the calling folder; its seeds are in corpus/<Name>/.
# Without a fuzzing engine the executable carries a replay main that feeds it every file
# named on its command line (or found in a folder named there), and CTest replays the corpus
# on every run. With QUENDAL_FUZZ_DRIVER (the path of an engine's driver library, such as
# AFL++'s libAFLDriver.a; see scripts/fuzz.sh) it links that driver instead.

set(QUENDAL_FUZZ_DRIVER "" CACHE STRING "Fuzzing engine driver library linked into the fuzz targets (empty: replay main)")

# The replay main is the same for every target: it is compiled once and linked into each.
if(NOT QUENDAL_FUZZ_DRIVER)
  add_library(QuendalFuzzReplay OBJECT ${PROJECT_SOURCE_DIR}/Fuzz/Replay.cpp)
  target_compile_options(QuendalFuzzReplay PRIVATE ${QUENDAL_WARNINGS})
endif()

function(quendal_fuzz name)
  cmake_parse_arguments(F "" "" "DEPS" ${ARGN})
  set(exe Fuzz${name})
  add_executable(${exe} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/Fuzz)
  target_compile_options(${exe} PRIVATE ${QUENDAL_WARNINGS})
  target_link_libraries(${exe} PRIVATE ${F_DEPS})
  if(QUENDAL_FUZZ_DRIVER)
    target_link_libraries(${exe} PRIVATE ${QUENDAL_FUZZ_DRIVER})
  else()
    target_link_libraries(${exe} PRIVATE QuendalFuzzReplay)
    if(QUENDAL_TESTS)
      add_test(NAME ${exe}Replay COMMAND ${exe} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
      # A corpus replays in a second or two; an input that takes far longer is a hang.
      set_tests_properties(${exe}Replay PROPERTIES TIMEOUT 30)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QUENDAL_FUZZ_TARGETS ${exe})
endfunction()
