# What the layer checks share: each #include line resolved to the file the compiler would read,
# and the folder a path falls in.

# Sets <out> to one "<line>|<path>" entry per #include line of <source>. A quoted name is looked
# for beside the including file first; when no such file is there, or the name is in angle
# brackets, it is taken from <root>, the folder the build puts on the include path (Sources).
# The path is absolute and normalised ("a/../b" is "b"), whether or not the file exists.
function(layer_resolved_includes source root out)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  cmake_path(GET source PARENT_PATH here)
  set(result "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "([\"<])([^\">]+)[\">]" found "${line}")
    set(name "${CMAKE_MATCH_2}")
    set(path "")
    if(CMAKE_MATCH_1 STREQUAL "\"")
      cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY "${here}" NORMALIZE OUTPUT_VARIABLE beside)
      if(EXISTS "${beside}" AND NOT IS_DIRECTORY "${beside}")
        set(path "${beside}")
      endif()
    endif()
    if(path STREQUAL "")
      cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY "${root}" NORMALIZE OUTPUT_VARIABLE path)
    endif()
    string(STRIP "${line}" line)
    list(APPEND result "${line}|${path}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Sets <out> to the first folder of <path> below <dir>: "" for a file directly in <dir>, and
# "-" for a path outside it.
function(layer_folder_of path dir out)
  string(LENGTH "${dir}/" prefixLength)
  string(SUBSTRING "${path}" 0 ${prefixLength} prefix)
  if(NOT prefix STREQUAL "${dir}/")
    set(${out} "-" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${path}" ${prefixLength} -1 rest)
  string(FIND "${rest}" "/" slash)
  if(slash EQUAL -1)
    set(${out} "" PARENT_SCOPE)
  else()
    string(SUBSTRING "${rest}" 0 ${slash} folder)
    set(${out} "${folder}" PARENT_SCOPE)
  endif()
endfunction()

# Ends a check that found <problems>: writes them one a line to PROBLEMS_FILE when the caller
# set it (the fixtures' tests compare them with what they expect), then fails with them listed
# as "<check>: N include(s) cross the <layers>:", and <advice> below them.
function(layer_check_fail problems check layers advice)
  list(LENGTH problems count)
  if(PROBLEMS_FILE)
    list(JOIN problems "\n" text)
    file(WRITE "${PROBLEMS_FILE}" "${text}\n")
  endif()
  list(TRANSFORM problems PREPEND "  ")
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${check}: ${count} include(s) cross the ${layers}:\n${text}\n${advice}")
endfunction()
