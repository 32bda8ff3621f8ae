// The stamp of the host interface the plug-in is built for, which the host
// queries when it loads the plug-in.
#include "mex.h"

extern "C" const char* mexVersion(void) { return "MATLAB R14 native"; }
