#include "notation/framework/notation_services.h"

UInt32 gScoreInvalidations = 0;

void InvalidateScoreWindows(UInt8 reason)
{
    (void)reason;
    ++gScoreInvalidations;
}

Handle gNotationDocumentData = nullptr;
