/*
 * Moves the play cursors of the editor windows while the song plays and pages the current lane
 * when its cursor leaves the view. SelectPlayCursorWindow picks one routine from the scroll option
 * and the window order, and RunPlayCursorFollow calls it for as long as playback is active. Other
 * windows join through SetWindowFollower with a follow and a reset routine. The choice is kept in
 * shared state that the erasing code reads too, so old cursors must be erased before that state
 * changes.
 */
#include "editors/sequence/PlayCursorFollow.h"

#include <algorithm>

#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/LoopMarkers.h"
#include "editors/sequence/PianoStrip.h"
#include "midi/Engine.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/transport/PlayCursor.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "editors/conductor/ConductorList.h"
#include "shell/DrawingUtilities.h"
#include "shell/MenuBar.h"
#include "shell/Preferences.h"
#include "shell/EditorPanes.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

// The scrolling menu's item less one: 2 follows all windows, the other values a single one.
UInt8 gPlaybackScrollOption = 1;
bool gEditingMode = false;
// Either this or gFollowDisabled stops the paging; the cursor itself still moves.
bool gFollowHold = false;
bool gFollowDisabled = false;
SInt16 (*gLaneTickToX)(int row, SInt32 tick) = nullptr;
void (*gLaneScrollToTick)(int row, SInt32 tick) = nullptr;

namespace {

struct Follower {
    SInt16 kind;
    FollowRoutine follow;
    ResetRoutine reset;
};
constexpr int kMaxFollowers = 8;
Follower gFollowers[kMaxFollowers] = {};
int gFollowerCount = 0;

FollowRoutine gChosenRoutine = nullptr;
bool gSequenceFollows = false;
// The routine of the window that follows on its own (not the sequence window).
FollowRoutine gFrontFollower = nullptr;

constexpr UInt8 kConductorLaneKind = 8;

const Follower* FollowerOfKind(SInt16 kind)
{
    for (int i = 0; i < gFollowerCount; ++i)
        if (gFollowers[i].kind == kind) return &gFollowers[i];
    return nullptr;
}

bool IsPlaybackActive() { return gTransportRunning && IsSequencerRunning(); }

SectionHeader* PlayingSection() { return gEnginePlaySection ? gEnginePlaySection : gCurrentSection; }

// Track records lie one after another behind the section header. Each step is at least 384 bytes,
// so a record with length 0 cannot hold the walk in place.
TrackRecord* TrackOfNumber(SectionHeader* s, UInt8 number)
{
    if (!s) return nullptr;
    auto* first = reinterpret_cast<UInt8*>(s) + kSectionHeaderSize;
    for (UInt16 i = 0; i < s->trackCount; ++i) {
        auto* t = reinterpret_cast<TrackRecord*>(first);
        if (t->number == number) return t;
        first += std::max<SInt16>(SInt16(t->length), 384);
    }
    return nullptr;
}

// With option 2 each existing window that has a reset routine is reset, otherwise just the one
// following on its own.
void ResetAllWindows()
{
    for (int i = 0; i < gFollowerCount; ++i) {
        const Follower& f = gFollowers[i];
        WindowRecord* r = WindowForKind(f.kind);
        if (f.reset && (gPlaybackScrollOption == 2 || f.follow == gFrontFollower) && r) f.reset();
    }
}

}  // namespace

void SetWindowFollower(SInt16 kind, FollowRoutine follow, ResetRoutine reset)
{
    for (int i = 0; i < gFollowerCount; ++i)
        if (gFollowers[i].kind == kind) {
            gFollowers[i].follow = follow;
            gFollowers[i].reset = reset;
            return;
        }
    // A kind already listed was updated above, even with a full table; a new kind beyond the
    // eighth is dropped and the caller is not told.
    if (gFollowerCount < kMaxFollowers) gFollowers[gFollowerCount++] = Follower{kind, follow, reset};
}

FollowRoutine ChosenFollowRoutine() { return gChosenRoutine; }
bool SequenceWindowFollows() { return gSequenceFollows; }

void UpdatePlayCursors(bool flush)
{
    if (gSequenceFollows) {
        for (int row = 0; row < kLaneCursorRows; ++row) ErasePlayCursor(row);
    }
    ResetAllWindows();
    if (flush) GdiFlush();
}

void SelectPlayCursorWindow()
{
    // Must run before the choice is cleared: it reads gSequenceFollows and gFrontFollower to find
    // the cursors still on screen.
    if (IsPlaybackActive()) UpdatePlayCursors(false);
    gSequenceFollows = false;
    gFrontFollower = nullptr;
    gChosenRoutine = nullptr;
    if (gPlaybackScrollOption == 2) {
        gSequenceFollows = true;
        gChosenRoutine = FollowAllWindows;
    } else if (gMainWindow) {
        // The first visible window from the front that can follow decides.
        for (HWND w = GetWindow(gMainWindow, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            if (!IsWindowVisible(w)) continue;
            WindowRecord* r = WindowRecordForWindow(w);
            if (!r) continue;
            if (r->kind == kGraphicEditorKind) {
                gSequenceFollows = true;
                gChosenRoutine = FollowSequenceWindow;
                break;
            }
            // Windows without a follow routine are passed over, so the search goes on behind them.
            if (const Follower* f = FollowerOfKind(r->kind); f && f->follow) {
                gFrontFollower = f->follow;
                gChosenRoutine = f->follow;
                break;
            }
        }
    }
    if (gSequenceFollows) UpdatePlayCursorWidth(gEditorZoomLevel);
}

// A playTick of 479 gives 480. Without a track the song's current tick counts, and the result is
// at least 1 either way.
SInt32 TrackPlayPosition(const TrackRecord* track, SInt64* frames)
{
    if (frames) *frames = 0;
    if (!track) return std::max<SInt32>(1, gCurrentTick.load());
    // A track's own position: the engine keeps it one tick behind the tick it plays next.
    return std::max<SInt32>(1, SInt32(track->playTick) + 1);
}

bool FollowLaneRow(int row)
{
    if (!IsPlaybackActive() || row < 0 || row >= gLaneRowCount || row >= kLaneCursorRows) return false;
    const UInt8* laneRow = PaneRow(row);
    if (laneRow[kPaneFlags] & kPaneCollapsed) return false;
    SectionHeader* s = PlayingSection();
    SInt32 position = std::max<SInt32>(1, gCurrentTick.load());
    if (PaneKind(row) != kConductorLaneKind) {
        const TrackRecord* t = TrackOfNumber(s, laneRow[kPaneTrack]);
        if (!t || !(t->playFlags & kTrackAudible)) return false;
        // A looped track is heard inside its loop while the song goes on; its loop markers
        // show the pass being played.
        if (t->playFlags & kTrackLooped) {
            // The loop markers need the song's position, so this comes before `position` becomes
            // the track's own.
            FollowLoopPass(row, t, position);
            position = TrackPlayPosition(t, nullptr);
        }
    }
    // Paging: the current row's view moves on when the cursor leaves it.
    SInt16 x = gLaneTickToX ? gLaneTickToX(row, position) : 0;
    // An x of 0 stands for a position outside the view.
    if (x == 0 && gLaneScrollToTick && !gFollowDisabled && row == gCurrentLaneRow && !gFollowHold) {
        SInt32 left = position;
        if (s) {
            SInt32 bar = 0, intoBar = 0;
            ConductorState state;
            // Past the middle of a bar the view is sent to the next bar's start: with 1920 ticks
            // per bar, 1200 ticks in does so (2400 > 1920), while 900 ticks in keeps the position
            // itself. The section's length caps the result.
            TicksToBarAndRemainderIn(position, s, &state, &bar, &intoBar);
            if (state.ticksPerBar && intoBar * 2 > static_cast<SInt32>(state.ticksPerBar))
                left = BarsToTicksIn(s, &state, bar + 1);
            left = std::min<SInt32>(left, std::max<SInt32>(1, s->lengthTicks));
        }
        gLaneScrollToTick(row, left);
        // Scrolling changes where a tick falls, so the x from before no longer holds.
        x = gLaneTickToX ? gLaneTickToX(row, position) : 0;
    }
    // An unchanged x draws nothing and reports no move, which also spares the flush in
    // RunPlayCursorFollow.
    if (x == PlayCursorX(row)) return false;
    ErasePlayCursor(row);
    if (x > gLaneAreaLeft) DrawPlayCursor(row, x);
    return true;
}

bool FollowSequenceWindow()
{
    if (!gGraphicEditorWindow || !IsWindowRecordVisible(gGraphicEditorWindow)) return false;
    bool moved = false;
    // The call stands left of the || so that later rows are still followed once one has moved.
    for (int row = 0; row < gLaneRowCount && row < kLaneCursorRows; ++row) moved = FollowLaneRow(row) || moved;
    return moved;
}

bool FollowAllWindows()
{
    bool moved = FollowSequenceWindow();
    for (int i = 0; i < gFollowerCount; ++i) {
        WindowRecord* r = WindowForKind(gFollowers[i].kind);
        if (gFollowers[i].follow && r && IsWindowRecordVisible(r)) moved = gFollowers[i].follow() || moved;
    }
    return moved;
}

void RefreshPlayCursorWindow()
{
    if (IsPlaybackActive()) UpdatePlayCursors(true);
}

bool RunPlayCursorFollow()
{
    if (!gChosenRoutine || !IsPlaybackActive()) return false;
    const bool moved = gChosenRoutine();
    if (moved) GdiFlush();
    return moved;
}

void DoPlaybackScrollingCommand(SInt16 item)
{
    if (item >= 1 && item <= 3) {
        // Erases under the old option: after a change from 2 to another value, ResetAllWindows
        // would skip the windows that no longer follow.
        UpdatePlayCursors(false);
        gPlaybackScrollOption = static_cast<UInt8>(item - 1);
        SetPrefU8(kPrefScrollMode, gPlaybackScrollOption);
        SelectPlayCursorWindow();
    } else if (item == 5) {
        // With the other bits at 0x05, the byte becomes 0x05 when editing mode goes on and 0x85
        // when it goes off.
        gEditingMode = !gEditingMode;
        // Its inverse is kept in the display option byte's top bit, the other bits as they are.
        gDisplayOptionByte = static_cast<UInt8>((gDisplayOptionByte & 0x7F) | (gEditingMode ? 0 : 0x80));
    }
    UpdateSwitchesMenuMarks();
}

void UpdateSwitchesMenuMarks()
{
    HMENU menu = MenuHandleForId(kPlaybackScrollingMenuId);
    if (!menu) return;
    for (SInt16 item = 1; item <= 3; ++item) SetMenuItemChecked(menu, item, gPlaybackScrollOption == item - 1);
    SetMenuItemChecked(menu, 5, gEditingMode);
    UpdateSmpteDisplayItem();
    UpdateNoteEditorGridMarks();
}
