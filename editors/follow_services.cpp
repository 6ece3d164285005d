#include "editors/follow_services.h"

SInt8 gEditorZoomLevel = 0;
float gEditorTimeScale = 1.0f;
UInt8 gEditorZoomStep = 4;
SInt32 gEditorScrollOrigin[2] = {0, 0};
bool gSelectionFollowsPlay = false;

void RefreshEditorViews() {}
