# Checks the layers of the kit's folders (Sources/QuendalKit): the kit includes nothing of the
# application (Sources/Quendal); the files at the kit's root hold what every feature shares, so
# they include no feature folder of the kit; and no feature folders include each other in a
# cycle. Fails with every offending line listed.
#
#     cmake -DKIT_DIR=<repo>/Sources/QuendalKit -P cmake/CheckKitLayers.cmake
#
# Every folder under Sources/QuendalKit is a feature folder.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/LayerIncludes.cmake")

if(NOT KIT_DIR OR NOT IS_DIRECTORY "${KIT_DIR}")
  message(FATAL_ERROR "CheckKitLayers: KIT_DIR must name the kit's source folder (Sources/QuendalKit)")
endif()
# The folder above the kit's is the one on the include path ("QuendalKit/…" and the
# application's "Quendal/…" names).
cmake_path(ABSOLUTE_PATH KIT_DIR NORMALIZE)
string(REGEX REPLACE "/$" "" KIT_DIR "${KIT_DIR}")
cmake_path(GET KIT_DIR PARENT_PATH INCLUDE_ROOT)
set(APP_DIR "${INCLUDE_ROOT}/Quendal")

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${KIT_DIR}" "${KIT_DIR}/*")
set(folders "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${KIT_DIR}/${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()

set(problems "")
set(checked 0)
# The include lines between feature folders, kept per edge ("From>To") for the cycle search.
set(edges "")
file(GLOB_RECURSE sources RELATIVE "${KIT_DIR}" "${KIT_DIR}/*.h" "${KIT_DIR}/*.hpp" "${KIT_DIR}/*.cpp")
foreach(shown IN LISTS sources)
  math(EXPR checked "${checked} + 1")
  string(FIND "${shown}" "/" slash)
  if(slash EQUAL -1)
    set(folder "")
  else()
    string(SUBSTRING "${shown}" 0 ${slash} folder)
  endif()
  # Each include as the compiler finds it: "QuendalKit/<Folder>/…" or a name beside the file.
  layer_resolved_includes("${KIT_DIR}/${shown}" "${INCLUDE_ROOT}" includes)
  foreach(entry IN LISTS includes)
    string(REGEX REPLACE "\\|[^|]*$" "" line "${entry}")
    string(REGEX REPLACE "^.*\\|" "" path "${entry}")
    layer_folder_of("${path}" "${APP_DIR}" inApp)
    if(NOT inApp STREQUAL "-")
      list(APPEND problems "${shown}: ${line}  (the kit includes nothing of the application)")
      continue()
    endif()
    layer_folder_of("${path}" "${KIT_DIR}" target)
    if(NOT target IN_LIST folders OR target STREQUAL folder)
      continue()
    endif()
    if(folder STREQUAL "")
      list(APPEND problems "${shown}: ${line}  (the kit's root holds what every feature shares and includes no feature folder)")
    else()
      set(edge "${folder}>${target}")
      list(APPEND edges "${edge}")
      string(MAKE_C_IDENTIFIER "${edge}" key)
      list(APPEND lines_${key} "${shown}: ${line}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES edges)

layer_cycle_problems("${folders}" "${edges}" "a cycle of the kit's feature folders" problems)

if(problems)
  layer_check_fail("${problems}" CheckKitLayers "kit's layers"
                   "Move what two features share to the kit's root, or let one feature folder include the other only.")
endif()
message(STATUS "CheckKitLayers: ${checked} files in ${KIT_DIR} keep to their layers")
