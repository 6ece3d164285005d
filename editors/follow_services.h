#pragma once
// The least of the editors that a section change hands its stored view to: the zoom level and
// step, the time scale, the scroll origin and the selection-follows option. The editors proper
// replace this file.

#include "editors/sequence/EditorCoords.h"
#include "platform/toolbox/MacTypes.h"

extern UInt8 gEditorZoomStep;
extern SInt32 gEditorScrollOrigin[2];
extern bool gSelectionFollowsPlay;

// Locates the song to a tick and brings the editor windows of the kinds in the mask (bit n for
// window kind n) to it: the windows that stand show the play cursor there.
void RefreshEditorWindows(UInt32 mask, SInt32 tick);
extern UInt32 gEditorWindowRefreshes;
extern SInt32 gEditorWindowRefreshTick;

// The periodic display pass while the song plays (and from the idle routine): the play cursor
// follows at most every 20 ms, and unless quick the Transport counters are brought up to date.
void IdleUpdateDisplays(bool quick);
