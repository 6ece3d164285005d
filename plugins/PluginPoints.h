#pragma once
// The plug-in points (type 3) of an audio state's automation list name their plug-in by its
// place in the state's chain; when the chain changes they follow their plug-ins: the points of a
// plug-in that goes go with it, the later places move down, a plug-in moved in its chain takes
// its points to its new place, and one moved to another chain takes them into that state's
// list.

#include <functional>

#include "platform/toolbox/MacTypes.h"

// The new place of the plug-in at `place` after the one at `removed` left the chain (-1 for
// that one), and after the one at `from` moved to `to` (the plug-ins between close up).
SInt32 PlaceAfterRemoval(SInt32 place, SInt32 removed);
SInt32 PlaceAfterMove(SInt32 place, SInt32 from, SInt32 to);
// Each plug-in point takes the new place of its plug-in; the points of places that answer -1
// go.
using ChainPlaces = std::function<SInt32(SInt32 oldPlace)>;
void RenumberPluginPoints(Handle audioState, const ChainPlaces& place);
// The plug-in at `slot` of one state's chain went to place `toSlot` of another's: its points go
// into that state's list in time order (their times turned from the source's sample rate to the
// destination's), and those of the source's later places move down one. When memory runs out
// the destination's list stays as it was and the moved points are lost (the error is given).
OSErr HandPluginPoints(Handle from, SInt32 slot, Handle to, SInt32 toSlot);
