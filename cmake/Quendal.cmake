# Shared build rules: warnings, sanitizers and the three kinds of target.

set(QUENDAL_WARNINGS -Wall -Wextra)
option(QUENDAL_WERROR "Fail the build on any warning (on in the presets CI builds)" OFF)
if(QUENDAL_WERROR)
  list(APPEND QUENDAL_WARNINGS -Werror)
endif()
if(QUENDAL_UNITY)
  # In a batch every file but the first counts as included, so file-local types held by a
  # file's own classes would be reported as if a header used them.
  list(APPEND QUENDAL_WARNINGS $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
if(QUENDAL_SANITIZE)
  set(QUENDAL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${QUENDAL_SANITIZER_FLAGS})
  add_link_options(${QUENDAL_SANITIZER_FLAGS})
  # The suites and benchmarks run under AddressSanitizer, but their own code is not instrumented
  # for undefined behaviour, nor for a local read after its scope ended: the app's and the
  # modules' code is, wherever a suite calls it. The undefined-behaviour checks made a third of a
  # test batch's compile time, the scope checks (on every temporary of every test macro) a tenth
  # of what was left, and the test code's own arithmetic and locals are not what ships.
  set(QUENDAL_TEST_CODE_FLAGS -fno-sanitize=undefined -fno-sanitize-address-use-after-scope)
endif()
option(QUENDAL_TSAN "Build with ThreadSanitizer (the tsan preset: the threaded modules' tests)" OFF)
if(QUENDAL_TSAN)
  if(QUENDAL_SANITIZE)
    message(FATAL_ERROR "QUENDAL_TSAN and QUENDAL_SANITIZE cannot be combined")
  endif()
  set(QUENDAL_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${QUENDAL_SANITIZER_FLAGS})
  add_link_options(${QUENDAL_SANITIZER_FLAGS})
endif()

# The sanitizer builds are large: compilers hand their output to the assembler through a pipe
# instead of temporary files, debug sections are stored compressed (the sanitizers' symbolizer
# and gdb read them as they are), and static libraries only point at their objects instead of
# holding a second copy.
add_compile_options(-pipe)
if(QUENDAL_SANITIZE OR QUENDAL_TSAN)
  add_compile_options(-gz)
  add_link_options(-gz)
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()
# Under ASan and UBSan every test suite that links the app would carry its own copy of it, some
# 500 MB each; there the modules are shared libraries, built once and loaded by each suite.
if(QUENDAL_SANITIZE)
  set(QUENDAL_LIBRARY_KIND SHARED)
else()
  set(QUENDAL_LIBRARY_KIND STATIC)
endif()

# LLVM's linker, where present, links the large sanitizer test executables several times
# faster than the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QUENDAL_HAVE_LLD)
if(QUENDAL_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# quendal_module(<Name> [SOURCES_DIRS dir...] [DEPS target...] [PRIVATE_DEPS target...])
# A static library made of the .cpp/.c files in the calling folder (and any
# extra folders named). Headers are included as "<Module>/<File>.h" from Sources/.
function(quendal_module name)
  cmake_parse_arguments(M "" "" "SOURCES_DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(d IN LISTS M_SOURCES_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${more})
  endforeach()
  add_library(${name} ${QUENDAL_LIBRARY_KIND} ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_compile_options(${name} PRIVATE ${QUENDAL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# The suites whose files clash in batches larger than 8 (see quendal_test).
set(QUENDAL_SUITES_IN_BATCHES_OF_8 AudioCoreTests DisplayCoreTests InputCoreTests QuendalKitTests QuendalRecipesTests)

# quendal_test(<Module> [SHARDS n] [SOURCES_DIRS dir...] [DEPS target...])
# One GoogleTest executable <Module>Tests from the .cpp files of the calling
# folder (and any extra folders named), registered with CTest. Fixture files
# live in Fixtures/ beside them. A long suite is given SHARDS: CTest then runs it as n tests,
# <Module>Tests.1 to <Module>Tests.n, each running every n-th case (GoogleTest's sharding), so
# that it spreads over the cores instead of running alone at the end. The variable
# <Module>Tests_TESTS names the suite's CTest tests, for the caller's properties.
function(quendal_test module)
  cmake_parse_arguments(T "" "SHARDS" "SOURCES_DIRS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d IN LISTS T_SOURCES_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  string(REPLACE "/" "" exe "${module}Tests")
  add_executable(${exe} ${srcs})
  target_compile_options(${exe} PRIVATE ${QUENDAL_WARNINGS} ${QUENDAL_TEST_CODE_FLAGS})
  target_compile_definitions(${exe} PRIVATE QUENDAL_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/Fixtures")
  target_link_libraries(${exe} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Some suites' files each define a file-local helper or alias of the same name; in one batch
  # they would clash, so these suites keep batches of 8.
  if(QUENDAL_UNITY AND exe IN_LIST QUENDAL_SUITES_IN_BATCHES_OF_8
     AND (QUENDAL_UNITY_BATCH_SIZE EQUAL 0 OR QUENDAL_UNITY_BATCH_SIZE GREATER 8))
    set_target_properties(${exe} PROPERTIES UNITY_BUILD_BATCH_SIZE 8)
  endif()
  # Every test file includes these; parsing them once per suite instead of once per file
  # takes minutes off a build on a small machine. A batched build parses them once per batch
  # already, and a header of its own would cost more than it saves: there the suites share
  # one header per kind of suite (see quendal_share_test_headers).
  if(NOT QUENDAL_UNITY)
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  elseif(QUENDAL_SHARED_PCH)
    # A deferred call reads its arguments when it runs; the name is written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL quendal_share_test_headers [[${exe}]])")
  endif()
  # A suite takes at most a few minutes even on two cores; one far past that is hung, and is
  # better ended and reported than left to run out CI's time. What a suite (or a start of the
  # app it makes) writes to the user defaults stays in the build folder, not in the user's own;
  # each shard has folders of its own, as shards run side by side.
  set(data "${CMAKE_CURRENT_BINARY_DIR}/unused-data-dir")
  set(config "${CMAKE_CURRENT_BINARY_DIR}/config")
  if(NOT T_SHARDS OR T_SHARDS LESS 2)
    add_test(NAME ${exe} COMMAND ${exe} --gtest_brief=1)
    set_tests_properties(${exe} PROPERTIES ENVIRONMENT "QUENDAL_DATA_DIR=${data};XDG_CONFIG_HOME=${config}" TIMEOUT 1200)
    set(${exe}_TESTS ${exe} PARENT_SCOPE)
    return()
  endif()
  set(names "")
  foreach(shard RANGE 1 ${T_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${exe}.${shard} COMMAND ${exe} --gtest_brief=1)
    # CTest starts the costliest tests first when it has no times of its own yet (a fresh
    # build folder, as in CI): the long suite's parts start first.
    set_tests_properties(${exe}.${shard} PROPERTIES ENVIRONMENT
                         "GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${index};QUENDAL_DATA_DIR=${data}/${shard};XDG_CONFIG_HOME=${config}/${shard}"
                         TIMEOUT 1200 COST 1000)
    list(APPEND names ${exe}.${shard})
  endforeach()
  set(${exe}_TESTS ${names} PARENT_SCOPE)
endfunction()

# quendal_benchmark(<Module> [SOURCES_DIRS dir...] [DEPS target...])
# A Google Benchmark executable <Module>Benchmarks from the .cpp files of the
# calling folder (and any extra folders named). Its figures are never a test's verdict; in a
# build with the tests it is also run once as the test <Module>Benchmarks, the smoke run: every
# benchmark once with a tiny minimum time (the few that would take long at their real size
# under the sanitizers take a smaller one there, Benchmarks/BenchmarkSmoke.h), failing when the
# executable fails or a benchmark reports an error.
function(quendal_benchmark module)
  cmake_parse_arguments(B "" "" "SOURCES_DIRS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(d IN LISTS B_SOURCES_DIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  set(exe ${module}Benchmarks)
  add_executable(${exe} ${srcs})
  target_compile_options(${exe} PRIVATE ${QUENDAL_WARNINGS} ${QUENDAL_TEST_CODE_FLAGS})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/Benchmarks)
  target_link_libraries(${exe} PRIVATE ${B_DEPS} benchmark::benchmark)
  if(QUENDAL_TESTS)
    add_test(NAME ${exe} COMMAND ${exe} --benchmark_min_time=0.000001)
    # A benchmark that ends in an error is reported as such and the run goes on with status 0.
    # The Qt ones draw offscreen; leaks inside fontconfig's caches are not ours.
    set_tests_properties(${exe} PROPERTIES
      FAIL_REGULAR_EXPRESSION "ERROR OCCURRED"
      ENVIRONMENT "QUENDAL_BENCHMARK_SMOKE=1;QT_QPA_PLATFORM=offscreen;QUENDAL_DATA_DIR=${CMAKE_CURRENT_BINARY_DIR}/unused-data-dir;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/config;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/ViewKitQt/lsan.supp:print_suppressions=0"
      LABELS benchmark
      TIMEOUT 600)
  endif()
endfunction()

# In a batched build most suites are a single batch, each parsing GoogleTest, GoogleMock, the
# standard library and, for the Qt suites, Qt's widget headers: some 7 s of a 60 s batch. GCC
# takes a precompiled header only where the options that matter match those it was made with,
# every macro then defined is defined the same way, and any macro defined since is not tested
# by it. So the suites are grouped by their own compile options, the plain macros they define
# (QT_NO_KEYWORDS, NDEBUG) and the Qt libraries they link; the quoted paths handed to a suite
# are left out of the header. Each group's header is made once, by a small program of the same
# kind and flags, and every suite of the group reuses it (four headers in the sanitizer build).
# Only suites that link Qt themselves are given Qt's headers. Run at the end of each suite's folder, once the
# suite's own definitions are set. The ThreadSanitizer build (nine suites, three kinds) turns
# this off: there making the headers cost more than they saved (311 s of processor time
# without, 337 s with).
option(QUENDAL_SHARED_PCH "Batched builds: the test suites share precompiled headers" ON)
set(QUENDAL_TEST_PCH_HEADERS
    <gtest/gtest.h> <gmock/gmock.h> <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstdlib>
    <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional>
    <set> <sstream> <stdexcept> <string> <string_view> <thread> <utility> <vector>)
set(QUENDAL_TEST_PCH_QT_HEADERS <QApplication> <QLineEdit> <QWidget> <QWindow>)
function(quendal_share_test_headers exe)
  get_target_property(options ${exe} COMPILE_OPTIONS)
  get_target_property(definitions ${exe} COMPILE_DEFINITIONS)
  get_target_property(links ${exe} LINK_LIBRARIES)
  list(FILTER definitions EXCLUDE REGEX "=")
  list(FILTER definitions EXCLUDE REGEX "-NOTFOUND$")
  list(FILTER links INCLUDE REGEX "^Qt6::")
  list(SORT definitions)
  list(SORT links)
  string(SHA1 key "${options}|${definitions}|${links}")
  string(SUBSTRING ${key} 0 8 key)
  set(host QuendalTestHeaders_${key})
  if(NOT TARGET ${host})
    set(source ${PROJECT_BINARY_DIR}/TestHeaders/${key}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    add_executable(${host} EXCLUDE_FROM_ALL ${source})
    set_target_properties(${host} PROPERTIES UNITY_BUILD OFF)
    target_compile_options(${host} PRIVATE ${options})
    target_compile_definitions(${host} PRIVATE ${definitions})
    # Qt's test library defines each suite's own folder (QT_TESTCASE_BUILDDIR), and GCC takes
    # a header only where every macro defined when it was made is defined the same way; the
    # header is made without that library, whose headers it leaves out.
    list(REMOVE_ITEM links Qt6::Test)
    target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock ${links})
    target_precompile_headers(${host} PRIVATE ${QUENDAL_TEST_PCH_HEADERS})
    if(links)
      target_precompile_headers(${host} PRIVATE ${QUENDAL_TEST_PCH_QT_HEADERS})
    endif()
  endif()
  target_precompile_headers(${exe} REUSE_FROM ${host})
endfunction()
