#pragma once
// Least form the sequence editors use: the bar limit of the dialog helpers' bar fields.

#include "platform/toolbox/MacTypes.h"

// The largest bar number a bar field takes.
SInt32 MaxBarNumber();
