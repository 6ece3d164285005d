#include "songdb/programnames_services.h"

Handle gProgramNameTable = nullptr;
