// The test build's seams: empty in the program people run.
#include "host/seams.h"

HostSeams hostSeams;
