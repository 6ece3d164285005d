#pragma once
// The least of the editors that a section change hands its stored view to: the zoom level and
// step, the time scale, the scroll origin and the selection-follows option. The editors proper
// replace this file.

#include "platform/toolbox/MacTypes.h"

extern SInt8 gEditorZoomLevel;
extern float gEditorTimeScale;
extern UInt8 gEditorZoomStep;
extern SInt32 gEditorScrollOrigin[2];
extern bool gSelectionFollowsPlay;
void RefreshEditorViews();
