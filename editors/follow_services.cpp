#include "editors/follow_services.h"

SInt8 gEditorZoomLevel = 0;
float gEditorTimeScale = 1.0f;
UInt8 gEditorZoomStep = 4;
SInt32 gEditorScrollOrigin[2] = {0, 0};
bool gSelectionFollowsPlay = false;

void RefreshEditorViews() {}

UInt32 gEditorWindowRefreshes = 0;
SInt32 gEditorWindowRefreshTick = 0;

void RefreshEditorWindows(UInt32, SInt32 tick)
{
    ++gEditorWindowRefreshes;
    gEditorWindowRefreshTick = tick;
}
