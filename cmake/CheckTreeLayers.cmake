# Checks the whole source tree against the README's map of folders, from the top layer down:
# a folder includes its own files, the folders on a lower line of the map, and the folders of its
# own line that do not include it back (no cycle within a line); the plug-in (Driver) includes only
# the audio server plug-in interface; a Qt header is included only by the Qt backend (ViewKitQt)
# and the app, whose own check says where in the app. The app's and the kit's folders have checks
# of their own (CheckAppLayers.cmake, CheckKitLayers.cmake). Fails with every offending line.
#
#     cmake -DSOURCES_DIR=<repo>/Sources [-DDRIVER_DIR=<repo>/Driver] -P cmake/CheckTreeLayers.cmake
#
# A folder the map does not name fails the check: add it to MAP, on the line of its layer.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/LayerIncludes.cmake")

# The map, top line first; "Platform/*" is every service folder of the simulated Mac.
set(MAP
  "Quendal"
  "SimulatedWeb"
  "QuendalKit"
  "AudioCore CMixerDSP DisplayCore CDDC InputCore LogitechCore WindowCore ClipboardCore Shortcuts"
  "ViewKit ViewKitQt"
  "Platform/*"
  "Runtime"
  "Support")
# What the plug-in may include, and who may include a Qt header.
set(DRIVER_ALLOWED "Platform/AudioServerPlugIn")
set(QT_ALLOWED "ViewKitQt" "Quendal")

if(NOT SOURCES_DIR OR NOT IS_DIRECTORY "${SOURCES_DIR}")
  message(FATAL_ERROR "CheckTreeLayers: SOURCES_DIR must name the source folder (Sources)")
endif()
cmake_path(ABSOLUTE_PATH SOURCES_DIR NORMALIZE)
string(REGEX REPLACE "/$" "" SOURCES_DIR "${SOURCES_DIR}")

# Sets <out> to the map's folder of <rel>, a path below Sources: its first folder, or
# "Platform/<Service>" for a service of the simulated Mac; "" for a file at the top.
function(tree_folder_of rel out)
  string(REPLACE "/" ";" parts "${rel}")
  list(LENGTH parts count)
  if(count LESS 2)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  list(GET parts 0 first)
  if(first STREQUAL "Platform" AND count GREATER 2)
    list(GET parts 1 second)
    set(first "Platform/${second}")
  endif()
  set(${out} "${first}" PARENT_SCOPE)
endfunction()

# Sets <out> to the line of the map that names <folder>, or -1.
function(tree_line_of folder out)
  set(index 0)
  foreach(line IN LISTS MAP)
    string(REPLACE " " ";" names "${line}")
    foreach(name IN LISTS names)
      if(name STREQUAL folder OR (name STREQUAL "Platform/*" AND folder MATCHES "^Platform/[^/]+$"))
        set(${out} ${index} PARENT_SCOPE)
        return()
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} -1 PARENT_SCOPE)
endfunction()

set(problems "")
set(checked 0)
set(folders "")
set(edges "")
set(unmapped "")

file(GLOB_RECURSE sources RELATIVE "${SOURCES_DIR}" "${SOURCES_DIR}/*.h" "${SOURCES_DIR}/*.hpp" "${SOURCES_DIR}/*.c"
     "${SOURCES_DIR}/*.cpp")
list(SORT sources)
foreach(shown IN LISTS sources)
  math(EXPR checked "${checked} + 1")
  tree_folder_of("${shown}" folder)
  tree_line_of("${folder}" line)
  if(line EQUAL -1)
    if(NOT folder IN_LIST unmapped)
      list(APPEND unmapped "${folder}")
      list(APPEND problems "${folder}/: not on the map of layers  (add it to the map in cmake/CheckTreeLayers.cmake and the README)")
    endif()
    continue()
  endif()
  list(APPEND folders "${folder}")
  layer_resolved_includes("${SOURCES_DIR}/${shown}" "${SOURCES_DIR}" includes)
  foreach(entry IN LISTS includes)
    string(REGEX REPLACE "\\|[^|]*$" "" text "${entry}")
    string(REGEX REPLACE "^.*\\|" "" path "${entry}")
    if(text MATCHES "<Qt?[A-Z][A-Za-z]*(/|>)" AND NOT folder IN_LIST QT_ALLOWED)
      list(APPEND problems "${shown}: ${text}  (only the Qt backend, ViewKitQt, and the app include Qt)")
      continue()
    endif()
    layer_folder_of("${path}" "${SOURCES_DIR}" top)
    if(top STREQUAL "-" OR top STREQUAL "")
      continue()
    endif()
    file(RELATIVE_PATH rel "${SOURCES_DIR}" "${path}")
    tree_folder_of("${rel}" target)
    tree_line_of("${target}" targetLine)
    if(targetLine EQUAL -1 OR target STREQUAL folder)
      continue()
    endif()
    if(targetLine LESS line)
      list(APPEND problems "${shown}: ${text}  (${folder} is below ${target} on the map and includes only lower folders)")
    elseif(targetLine EQUAL line)
      set(edge "${folder}>${target}")
      list(APPEND edges "${edge}")
      string(MAKE_C_IDENTIFIER "${edge}" key)
      list(APPEND lines_${key} "${shown}: ${text}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES folders)
list(REMOVE_DUPLICATES edges)

layer_cycle_problems("${folders}" "${edges}" "a cycle between folders of one layer" problems)

# The plug-in is loaded by the audio service and links against nothing of the app.
if(DRIVER_DIR)
  cmake_path(ABSOLUTE_PATH DRIVER_DIR NORMALIZE)
  string(REGEX REPLACE "/$" "" DRIVER_DIR "${DRIVER_DIR}")
  cmake_path(GET DRIVER_DIR FILENAME driverName)
  file(GLOB_RECURSE driverSources RELATIVE "${DRIVER_DIR}" "${DRIVER_DIR}/*.h" "${DRIVER_DIR}/*.hpp" "${DRIVER_DIR}/*.c"
       "${DRIVER_DIR}/*.cpp")
  list(SORT driverSources)
  foreach(rel IN LISTS driverSources)
    math(EXPR checked "${checked} + 1")
    set(shown "${driverName}/${rel}")
    layer_resolved_includes("${DRIVER_DIR}/${rel}" "${SOURCES_DIR}" includes)
    foreach(entry IN LISTS includes)
      string(REGEX REPLACE "\\|[^|]*$" "" text "${entry}")
      string(REGEX REPLACE "^.*\\|" "" path "${entry}")
      if(text MATCHES "<Qt?[A-Z][A-Za-z]*(/|>)")
        list(APPEND problems "${shown}: ${text}  (only the Qt backend, ViewKitQt, and the app include Qt)")
        continue()
      endif()
      layer_folder_of("${path}" "${SOURCES_DIR}" top)
      if(top STREQUAL "-" OR top STREQUAL "")
        continue()
      endif()
      file(RELATIVE_PATH relPath "${SOURCES_DIR}" "${path}")
      tree_folder_of("${relPath}" target)
      tree_line_of("${target}" targetLine)
      if(targetLine EQUAL -1 OR target IN_LIST DRIVER_ALLOWED)
        continue()
      endif()
      list(APPEND problems "${shown}: ${text}  (the plug-in includes only ${DRIVER_ALLOWED})")
    endforeach()
  endforeach()
endif()

if(problems)
  layer_check_fail("${problems}" CheckTreeLayers "map of layers"
                   "Move what both sides need to a lower folder, or hand it down from above (the README's map is the rule).")
endif()
message(STATUS "CheckTreeLayers: ${checked} files keep to the map of layers")
