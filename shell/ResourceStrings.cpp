// String-list lookups in the resource fork.

#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "shell/PStrings.h"
#include "shell/ResultCodes.h"

#include <cstring>

// Reads 'STR#' lists by 0-based index, adding one for GetIndString, which counts from 1; the
// number of strings is the list's leading 16-bit word, or 0 when the list is absent or too short
// to hold it.
SInt16 CountIndStrings(SInt16 listId)
{
    Handle h = GetResource(FourCharCode("STR#"), listId);
    if (!h || !*h || GetHandleSize(h) < 2)
        return 0;
    SInt16 count;
    std::memcpy(&count, *h, 2);
    return count;
}

StringPtr AppendIndString(StringPtr destination, SInt16 listId, SInt16 index)
{
    Str255 item;
    GetIndString(item, listId, static_cast<SInt16>(index + 1));
    AppendPString(destination, item);
    return destination;
}

void GetMiscString(SInt16 index, StringPtr out)
{
    GetIndString(out, kMiscStringListId, static_cast<SInt16>(index + 1));
}

void DrawMiscString(SInt16 index)
{
    // Whatever the shared scratch string held before is lost.
    GetMiscString(index, gScratchString);
    DrawString(gScratchString);
}
