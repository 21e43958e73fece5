# Runs a layer check over a fixture folder and compares the includes it refuses with the lines
# the fixture expects, so that the check's test fails when it stops seeing a crossing or starts
# refusing an allowed include.
#
#     cmake -DCHECK=<CheckAppLayers.cmake> -DDIR_VARIABLE=APP_DIR -DDIR=<fixture>/Quendal
#           -DEXPECTED=<fixture>/expected.txt -DSCRATCH=<file> [-DEXTRA=-D<NAME>=<value>]
#           -P cmake/ExpectLayerProblems.cmake
#
# EXTRA hands the check one more definition (the tree check's plug-in folder).

cmake_minimum_required(VERSION 3.25)

file(REMOVE "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" "-D${DIR_VARIABLE}=${DIR}" ${EXTRA} "-DPROBLEMS_FILE=${SCRATCH}" -P "${CHECK}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(status EQUAL 0 OR NOT EXISTS "${SCRATCH}")
  message(FATAL_ERROR "The check passed ${DIR}, whose crossings it should refuse:\n${errors}")
endif()
file(STRINGS "${SCRATCH}" found)
file(STRINGS "${EXPECTED}" expected)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  list(JOIN missing "\n  " missing)
  list(JOIN extra "\n  " extra)
  message(FATAL_ERROR "The check's refusals differ from ${EXPECTED}.\nExpected, not refused:\n  ${missing}\nRefused, not expected:\n  ${extra}")
endif()
list(LENGTH found count)
message(STATUS "The check refused the ${count} expected includes of ${DIR}")
