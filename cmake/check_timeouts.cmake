# Fails when a test of the build BUILD has no TIMEOUT property: a test that
# hangs must end itself, not the whole run.
#
#   cmake -DCTEST=ctest -DBUILD=build -P cmake/check_timeouts.cmake
#
# ctest writes its log even when it only lists, and the ctest running this
# has that file open (its tests inherit the descriptor): so the listing
# comes from a copy of the build's test files (they include the discovered
# tests' files by absolute path), in a directory removed afterwards.
set(scratch ${BUILD}/Testing/check_timeouts)
file(REMOVE_RECURSE ${scratch})
file(GLOB_RECURSE testfiles RELATIVE ${BUILD} ${BUILD}/CTestTestfile.cmake
     ${BUILD}/*/CTestTestfile.cmake)
foreach(testfile ${testfiles})
  if(NOT testfile MATCHES "^Testing/")
    get_filename_component(dir ${testfile} DIRECTORY)
    file(COPY ${BUILD}/${testfile} DESTINATION ${scratch}/${dir})
  endif()
endforeach()
execute_process(COMMAND ${CTEST} --test-dir ${scratch} --show-only=json-v1
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
file(REMOVE_RECURSE ${scratch})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed (${status}): ${errors}")
endif()
string(JSON count LENGTH "${listing}" tests)
if(count EQUAL 0)
  message(FATAL_ERROR "ctest lists no tests in ${BUILD}")
endif()
math(EXPR last "${count} - 1")
set(without "")
foreach(i RANGE ${last})
  # One parse of the whole listing a test; the rest reads its own entry.
  string(JSON test GET "${listing}" tests ${i})
  string(JSON name GET "${test}" name)
  set(timeout "")
  string(JSON properties ERROR_VARIABLE no_properties GET "${test}" properties)
  if(NOT no_properties)
    string(JSON nprops LENGTH "${properties}")
    if(nprops GREATER 0)
      math(EXPR plast "${nprops} - 1")
      foreach(j RANGE ${plast})
        string(JSON property GET "${properties}" ${j} name)
        if(property STREQUAL "TIMEOUT")
          string(JSON timeout GET "${properties}" ${j} value)
        endif()
      endforeach()
    endif()
  endif()
  if(NOT timeout OR timeout LESS_EQUAL 0)
    list(APPEND without "${name}")
  endif()
endforeach()
if(without)
  list(LENGTH without missing)
  list(JOIN without "\n  " names)
  message(FATAL_ERROR "${missing} of ${count} tests have no TIMEOUT property (set one a few "
                      "times the test's length on a loaded two-core machine):\n  ${names}")
endif()
message(STATUS "all ${count} tests have a TIMEOUT")
