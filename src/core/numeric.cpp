// The shared utility unit. The routines live in numeric.h so perform routines can expand them;
// this unit guarantees that the library always emits and exports each of them.
#include "numeric.h"
