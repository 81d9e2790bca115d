// Parameter identification, autotuning and the signal generator: what the
// rest of the firmware calls of them.
#pragma once

#include "drive/ident/pident.h"
#include "drive/ident/siggen.h"
