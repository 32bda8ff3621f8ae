# Fails when PROGRAM defines a function of the host interface (mx*, mex*):
# the command line links the library alone, none of the plug-ins' host
# code nor the stand-in host.
#   cmake -DNM=nm -DPROGRAM=reelcast-encode -P no_host_symbols.cmake
execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[ \t][TtWw] _?(mx|mex)[A-Za-z0-9_]*" found "${symbols}")
if(found)
  list(LENGTH found count)
  message(FATAL_ERROR "${PROGRAM} defines ${count} host functions:${found}")
endif()
message(STATUS "${PROGRAM}: no host functions")
