# Checks the layers of the application's folders (Sources/Quendal): a feature folder includes
# its own files and the lower folders only, never another feature's folder, onboarding nor the
# shell; onboarding, which checks across the features, includes its own files, the feature
# folders and the lower folders, never the shell; a lower folder includes lower folders only.
# The shell, the composition root, and main.cpp may include any folder, except that a page of
# the shell (a file named *Page.h or *Page.cpp) does not include the run (Shell/Run.h, its face
# Shell/Shared.h, or Shell/Wiring/): a page is handed what it uses. Outside the shell only a
# feature's own Qt backend, a file named Qt*, includes a Qt header or the view layer's Qt backend
# (ViewKitQt): a page asks the view layer and its desktop (ViewKit/Desktop.h).
# Fails with every offending line listed.
#
#     cmake -DAPP_DIR=<repo>/Sources/Quendal -P cmake/CheckAppLayers.cmake
#
# A new folder under Sources/Quendal is a feature folder unless it is named in LOWER, ACROSS or
# ROOT.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/LayerIncludes.cmake")

set(ROOT Shell)
set(ACROSS Onboarding)
set(LOWER Seams Controls)

if(NOT APP_DIR OR NOT IS_DIRECTORY "${APP_DIR}")
  message(FATAL_ERROR "CheckAppLayers: APP_DIR must name the application's source folder (Sources/Quendal)")
endif()
# The folder above the application's is the one on the include path ("Quendal/…" names).
cmake_path(ABSOLUTE_PATH APP_DIR NORMALIZE)
string(REGEX REPLACE "/$" "" APP_DIR "${APP_DIR}")
cmake_path(GET APP_DIR PARENT_PATH INCLUDE_ROOT)

file(GLOB entries LIST_DIRECTORIES true RELATIVE "${APP_DIR}" "${APP_DIR}/*")
set(folders "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${APP_DIR}/${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
foreach(name IN LISTS ROOT ACROSS LOWER)
  if(NOT name IN_LIST folders)
    message(FATAL_ERROR "CheckAppLayers: ${APP_DIR}/${name} is missing; update the folder lists in this script")
  endif()
endforeach()

list(JOIN LOWER " and " lowerText)
set(problems "")
set(checked 0)
# The run's own files, which no page includes.
set(RUN_FILES "${APP_DIR}/Shell/Run.h" "${APP_DIR}/Shell/Shared.h")
foreach(root IN LISTS ROOT)
  file(GLOB_RECURSE pages "${APP_DIR}/${root}/*Page.h" "${APP_DIR}/${root}/*Page.cpp")
  foreach(source IN LISTS pages)
    math(EXPR checked "${checked} + 1")
    layer_resolved_includes("${source}" "${INCLUDE_ROOT}" includes)
    foreach(entry IN LISTS includes)
      string(REGEX REPLACE "\\|[^|]*$" "" line "${entry}")
      string(REGEX REPLACE "^.*\\|" "" path "${entry}")
      string(FIND "${path}" "${APP_DIR}/Shell/Wiring/" inWiring)
      if(path IN_LIST RUN_FILES OR inWiring EQUAL 0)
        file(RELATIVE_PATH shown "${APP_DIR}" "${source}")
        list(APPEND problems "${shown}: ${line}  (a page does not include the run: it is handed what it uses)")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(folder IN LISTS folders)
  if(folder IN_LIST ROOT)
    continue()
  endif()
  if(folder IN_LIST LOWER)
    set(allowed ${LOWER})
  elseif(folder IN_LIST ACROSS)
    # Every folder but the shell and the other across folders: its own, the features, the lower.
    set(allowed ${folders})
    list(REMOVE_ITEM allowed ${ROOT} ${ACROSS})
    list(APPEND allowed ${folder})
  else()
    set(allowed ${folder} ${LOWER})
  endif()
  file(GLOB_RECURSE sources "${APP_DIR}/${folder}/*.h" "${APP_DIR}/${folder}/*.hpp" "${APP_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    # Each include as the compiler finds it ("Quendal/<Folder>/…", or a relative name beside the
    # file), and the application folder it lands in.
    layer_resolved_includes("${source}" "${INCLUDE_ROOT}" includes)
    cmake_path(GET source FILENAME fileName)
    foreach(entry IN LISTS includes)
      string(REGEX REPLACE "\\|[^|]*$" "" line "${entry}")
      string(REGEX REPLACE "^.*\\|" "" path "${entry}")
      if(line MATCHES "<Qt?[A-Z][A-Za-z]*(/|>)" AND NOT fileName MATCHES "^Qt")
        file(RELATIVE_PATH shown "${APP_DIR}" "${source}")
        list(APPEND problems "${shown}: ${line}  (outside the shell only a Qt* file includes Qt: a page asks the view layer)")
        continue()
      endif()
      string(FIND "${path}" "${INCLUDE_ROOT}/ViewKitQt/" inQtBackend)
      if(inQtBackend EQUAL 0 AND NOT fileName MATCHES "^Qt")
        file(RELATIVE_PATH shown "${APP_DIR}" "${source}")
        list(APPEND problems "${shown}: ${line}  (outside the shell only a Qt* file includes ViewKitQt: a page asks the view layer's desktop)")
        continue()
      endif()
      layer_folder_of("${path}" "${APP_DIR}" target)
      if(NOT target IN_LIST folders OR target IN_LIST allowed)
        continue()
      endif()
      file(RELATIVE_PATH shown "${APP_DIR}" "${source}")
      if(folder IN_LIST LOWER)
        set(why "a lower folder includes only ${lowerText}")
      elseif(folder IN_LIST ACROSS)
        set(why "onboarding does not include the shell")
      elseif(target IN_LIST ROOT)
        set(why "a feature folder does not include the shell")
      elseif(target IN_LIST ACROSS)
        set(why "a feature folder does not include onboarding")
      else()
        set(why "a feature folder does not include another feature's folder")
      endif()
      list(APPEND problems "${shown}: ${line}  (${why})")
    endforeach()
  endforeach()
endforeach()

if(problems)
  layer_check_fail("${problems}" CheckAppLayers "application's layers"
                   "Hand the page what it needs through the environment or a lower folder (${lowerText}); the shell wires it.")
endif()
message(STATUS "CheckAppLayers: ${checked} files in ${APP_DIR} keep to their layers")
