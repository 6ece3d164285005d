#pragma once
// Least form of the sequence editors' bar limit that the dialog helpers use for bar fields.

#include "platform/toolbox/MacTypes.h"

// The largest bar number a bar field takes.
SInt32 MaxBarNumber();
