# Runs a check that must refuse its input and passes only when it fails saying what it should:
# a check that stops failing, or fails for some other reason, fails this test.
#
#   cmake -DEXPECT=<regular expression the output must match> -P ExpectFailure.cmake -- <command...>
set(command)
set(seen_separator FALSE)
foreach(i RANGE ${CMAKE_ARGC})
  if(seen_separator AND DEFINED CMAKE_ARGV${i})
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(seen_separator TRUE)
  endif()
endforeach()
if(NOT command OR NOT DEFINED EXPECT)
  message(FATAL_ERROR "usage: cmake -DEXPECT=<regex> -P ExpectFailure.cmake -- <command...>")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(status EQUAL 0)
  message(FATAL_ERROR "The check passed where it must fail:\n${out}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "The check failed (${status}) without saying \"${EXPECT}\":\n${out}")
endif()
message(STATUS "Refused as expected (${status})")
