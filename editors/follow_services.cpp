/*
 * Paces the play cursor's follow and the Transport counter's refresh, and locates the song when
 * the editor windows are to be refreshed. The idle pass saves the current port and restores it
 * after both steps. Each refresh request also leaves its count and tick in globals.
 */
#include "editors/follow_services.h"

#include "editors/sequence/PlayCursorFollow.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/transport/TransportDisplays.h"
#include "platform/win32/Windows.h"
#include "shell/WindowKinds.h"

UInt8 gEditorZoomStep = 4;
SInt32 gEditorScrollOrigin[2] = {0, 0};
bool gSelectionFollowsPlay = false;

UInt32 gEditorWindowRefreshes = 0;
SInt32 gEditorWindowRefreshTick = 0;

void RefreshEditorWindows(UInt32, SInt32 tick)
{
    ++gEditorWindowRefreshes;
    gEditorWindowRefreshTick = tick;
    // Locating while stopped moves the counters and the play cursors already.
    LocatePlayPosition(tick);
}

namespace {
DWORD gLastFollowCall = 0;
bool gFollowCalled = false;
}  // namespace

void IdleUpdateDisplays(bool quick)
{
    GrafPtr saved = CurrentPort();
    if (gPlaybackScrollOption && ChosenFollowRoutine()) {
        const DWORD now = GetTickCount();
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF8 to
        // 0x0000000E is 22 ms, so the follow runs.
        if (!gFollowCalled || now - gLastFollowCall >= 20) {
            gFollowCalled = true;
            gLastFollowCall = now;
            RunPlayCursorFollow();
        }
    }
    if (!quick) RefreshTransportCounter(gTransportRunning ? gCurrentTick.load() : gPlayPosition.tick);
    SetPort(saved);
}
