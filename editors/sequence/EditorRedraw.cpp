/*
 * Brings editor windows to a play position and runs the periodic display pass. A locate moves the
 * play position first; each wanted, visible window is then shown it through the routine registered
 * for its kind, while the sequence window scrolls or redraws its cursor directly. In the idle pass
 * the Sections row and the play cursor are each held back by a time stamp of their own. The pass
 * ends with the time-code watchdog, which stops playback when the incoming position stands still
 * too long.
 */
#include "editors/sequence/EditorRedraw.h"

#include <array>

#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/TransportEntry.h"
#include "editors/undo_services.h"
#include "midi/Engine.h"
#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/transport/TransportDisplays.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/PStrings.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Resolution.h"
#include "songdb/SectionsWindow.h"
#include "songdb/SongModel.h"

UInt32 gLastManualLocate = 0;
bool gWarnTimeCodeRate = true;
UInt16 gTimeCodeDropoutTicks = 15;

namespace {

// Indexed by window kind; a null entry means that no routine was registered for the kind.
std::array<ShowPositionRoutine, 32> gShowPosition{};

bool Visible(const WindowRecord* w) { return w && w->window && IsWindowVisible(w->window); }

// The sequence window brought to P: the cursor moves when P is in view, else the view pages.
void ShowInSequenceWindow(SInt32 p, bool keepInView)
{
    if (!Visible(gGraphicEditorWindow)) return;
    if (!IsTickInView(p)) {
        ScrollToTick(p);
        return;
    }
    if (keepInView) return;
    UpdatePlayCursors(true);
}

UInt32 gSectionsRefreshTick = 0;
// In milliseconds from GetTickCount, unlike the tick stamps around it; 0 means not stamped yet.
DWORD gLiveDisplayTime = 0;

// lastFrameTick is the tick at which lastFrame last changed, so the difference from now is how
// long time code has stood still.
struct Watchdog {
    UInt8 passes = 0;
    bool warned = false;
    SInt64 lastFrame = -1;
    UInt32 lastFrameTick = 0;
} gWatchdog;

bool TimeCodeRunActive()
{
    const UInt8 mode = GetSyncMode();
    return (mode == 2 || mode == 4) && gTransportRunning && gSyncState.running.load() && gSyncState.timeCodeSeen.load();
}

void RunTimeCodeWatchdog()
{
    if (!TimeCodeRunActive()) return;
    const UInt32 now = TickCount();
    // The 8-bit count comes back to 0 on every 256th pass, so the rates are compared only then;
    // warned limits the alert to one until the next reset.
    if (++gWatchdog.passes == 0) {
        const int incoming = IncomingTimeCodeRate();
        const int song = gSmpteRateIndex & 3;
        if (incoming >= 0 && incoming != song && !gWatchdog.warned && gWarnTimeCodeRate) {
            gWatchdog.warned = true;
            Str255 a, b;
            CToPString(FrameRateName(incoming), a);
            CToPString(FrameRateName(song), b);
            SetParamText(a, b, nullptr, nullptr);
            RunAlert(536, 0);
        }
    }
    const SInt64 frame = LastMtcPosition();
    if (frame != gWatchdog.lastFrame) {
        gWatchdog.lastFrame = frame;
        gWatchdog.lastFrameTick = now;
    }
    // A setting below 15 counts as 15, a quarter of a second; with 30, playback stops once the
    // position has not changed for 30 ticks.
    const UInt32 dropout = gTimeCodeDropoutTicks < 15 ? 15 : gTimeCodeDropoutTicks;
    if (now >= gWatchdog.lastFrameTick + dropout) {
        RequestPlaybackStop();
        StopTransport();
        gSyncState.timeCodeSeen.store(false);
        gSyncState.running.store(false);
        gSyncState.started.store(false);
        ResetTimeCodeWatchdog();
    }
}

}  // namespace

const char* FrameRateName(int code)
{
    static const char* const kNames[4] = {"24", "25", "30 Drop-Frame", "30"};
    // The mask keeps any code inside the table: 6 gives entry 2, "30 Drop-Frame".
    return kNames[code & 3];
}

// Stamping the current tick gives a new run the full dropout time; a stamp of 0 could end it on
// its first pass.
void ResetTimeCodeWatchdog() { gWatchdog = Watchdog{0, false, -1, TickCount()}; }

void SetShowPositionRoutine(SInt16 kind, ShowPositionRoutine routine)
{
    if (kind >= 0 && kind < 32) gShowPosition[static_cast<size_t>(kind)] = routine;
}

void RefreshEditorWindows(UInt32 mask, SInt32 tick)
{
    gLastManualLocate = TickCount();
    LocatePlayPosition(tick);
    // Read back after the locate, because the position reached can differ from tick: 0 stands for
    // the selection start.
    const SInt32 p = gPlayPosition.tick;
    if ((mask & ~kKeepInViewBit) == 0) {
        const WindowRecord* front = GetFrontWindowRecord();
        const SInt16 kind = front ? front->kind : 0;
        // Kinds from 24 up are refused because bit 24 is the keep-in-view flag; front kind 5 gives
        // mask 0x20.
        if (kind <= 0 || kind >= 24) return;
        mask = (mask & kKeepInViewBit) | (1u << kind);
    }
    auto wants = [&](SInt16 kind, const WindowRecord* w) {
        return (mask & (1u << kind)) && Visible(w);
    };
    if (mask & (1u << kGraphicEditorKind)) ShowInSequenceWindow(p, (mask & kKeepInViewBit) != 0);
    static constexpr SInt16 kOthers[] = {kTracksKind, kEventEditorKind, kSectionEventKind, kMarkersKind, kNotationKind};
    for (SInt16 kind : kOthers) {
        if (!wants(kind, WindowForKind(kind))) continue;
        if (ShowPositionRoutine show = gShowPosition[static_cast<size_t>(kind)]) show(p);
        else if (kind == kSectionEventKind) RefreshSectionEventEditor();
    }
}

void SetFollowHold(bool release)
{
    if (!release) {
        gLastManualLocate = TickCount();
        gFollowHold = true;
    } else if (gFollowHold) {
        // Only a hold in force clears the stamp; releasing twice changes nothing.
        gLastManualLocate = 0;
        gFollowHold = false;
    }
}

void ReleaseFollowHoldWhenDue(bool buttonDown)
{
    // 240 ticks are four seconds; the unsigned difference stays right when the tick count wraps.
    if (gFollowHold && !buttonDown && TickCount() - gLastManualLocate >= 240) SetFollowHold(true);
}

void IdleUpdateDisplays(bool quick)
{
    GrafPtr saved = CurrentPort();
    if (!quick && gTransportRunning) {
        const UInt32 now = TickCount();
        if (now - gSectionsRefreshTick >= 59 && Visible(gSectionsWindow) && gCurrentSection) {
            gSectionsRefreshTick = now;
            RedrawSectionRow(gCurrentSectionIndex);
        }
    }
    if (gPlaybackScrollOption && ChosenFollowRoutine()) {
        const DWORD now = GetTickCount();
        if (gLiveDisplayTime == 0 || now - gLiveDisplayTime >= 20) {
            // The stamp moves on only when the routine had work or 60 ms have passed.
            const bool worked = RunPlayCursorFollow();
            // A clock reading of 0 is stored as 1, since 0 would count as unstamped.
            if (worked || gLiveDisplayTime == 0 || now - gLiveDisplayTime > 60) gLiveDisplayTime = now ? now : 1;
        }
    }
    if (!quick) {
        BlinkRecordLight();
        RefreshTransportCounter(gTransportRunning ? gCurrentTick.load() : gPlayPosition.tick);
        RunTimeCodeWatchdog();
    }
    // The displays may leave another port current, so the caller's is put back.
    SetPort(saved);
}
