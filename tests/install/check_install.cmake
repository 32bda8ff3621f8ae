# Installs the build into a prefix under WORK, builds the README's example
# (examples/) against it with find_package(reelcast), runs it, and removes
# WORK, whatever the outcome. Run with cmake -P and -DBUILD=, -DSOURCE=,
# -DWORK=, -DCXX= (and -DTOOLCHAIN= where the build used a toolchain file).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE ${WORK})
    message(FATAL_ERROR "${ARGN}\nfailed (${result}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
# The README shows the example as it is built here.
file(READ ${SOURCE}/examples/example.cpp example)
file(READ ${SOURCE}/README.md readme)
string(FIND "${readme}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show examples/example.cpp as it is")
endif()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
# The example is built with the library's compiler and toolchain (a
# library built against libc++ links only with libc++).
set(toolchain)
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${CMAKE_COMMAND} -S ${SOURCE}/examples -B ${WORK}/build -DCMAKE_CXX_COMPILER=${CXX}
    ${toolchain} -DCMAKE_PREFIX_PATH=${WORK}/prefix -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/example ${WORK}/out.mpg)
if(NOT last_output MATCHES "wrote 50 frames" OR NOT last_output MATCHES "refused as expected: reelcast:writerQScale")
  file(REMOVE_RECURSE ${WORK})
  message(FATAL_ERROR "the example said:\n${last_output}")
endif()
# A system stream: a pack header first.
file(READ ${WORK}/out.mpg head LIMIT 4 HEX)
file(REMOVE_RECURSE ${WORK})
if(NOT head STREQUAL "000001ba")
  message(FATAL_ERROR "the example's file starts with ${head}, not a pack header")
endif()
