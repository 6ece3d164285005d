#include "editors/sequence/KeyCommands.h"
#include "editors/tracks/TracksWindow.h"
#include "compose/GeneratorRecord.h"
#include "compose/PulsewrightWindow.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "editors/edit_services.h"
#include "editors/import_services.h"
#include "editors/markers/MarkerDialogs.h"
#include "editors/markers/MarkersWindow.h"
#include "editors/options/NoteOps.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/Tools.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/TransportEntry.h"
#include "media/AudioEdits.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/transport/TransportWindow.h"
#include "platform/win32/Windows.h"
#include "shell/HelpTags.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

void ReturnToStart()
{
    IssueTransportCommand(3);
    // Editing Mode keeps the editors where they are.
    if (gEditingMode)
        LocatePlayPosition(1);
    else
        RefreshEditorWindows(kAllEditorKindsMask, 1);
}

void PlayOrStop()
{
    gClockFlags.fetch_and(static_cast<UInt8>(~kClockRecordBit));
    gPunchFlags &= static_cast<UInt8>(~kPunchHold);
    TransportCommand(gTransportRunning ? 1 : 0, 0);
    ReconcileTransport();
}

void Cue()
{
    if (gTransportRunning) {
        gClockFlags.fetch_and(static_cast<UInt8>(~kClockRecordBit));
        TransportCommand(1, 0);
        ReconcileTransport();
    }
    IssueTransportCommand(4);
}

void BarEntry()
{
    if (gTransportWindow) SelectWindowRecord(gTransportWindow);
    LocateBarAndEditBar();
}

// The play position now: the running clock's tick, else the locate position.
SInt32 PlayTickNow() { return gTransportRunning ? gCurrentTick.load() : SInt32(gPlayPosition.tick); }

// The next (+1) or previous (-1) bar line from the play position.
void StepBar(int direction)
{
    SInt32 bar = 0, intoBar = 0;
    TicksToBarAndRemainder(PlayTickNow(), &bar, &intoBar);
    if (direction > 0)
        ++bar;
    else if (intoBar == 0 && bar > 0)
        --bar;
    LocatePlayPosition(BarToTicks(bar));
}

}  // namespace

void GoToAdjacentMarker(bool backwards)
{
    // Only the plain and text markers are stops: lyrics and copyright lines would crowd them.
    // With none to go to the play position returns to the start.
    const SInt32 now = PlayTickNow();
    SInt32 target = 1;
    bool found = false;
    for (UInt32 i = 0, n = GetMarkerCount(); i < n; ++i) {
        SInt32 tick = 0;
        UInt8 kind = 0;
        Str255 name;
        if (!GetMarkerInfo(i, &tick, &kind, name)) break;
        if (kind >= 2) continue;
        if (backwards && tick < now) {
            target = tick;
            found = true;
        }
        if (!backwards && tick > now && !found) {
            target = tick;
            found = true;
        }
    }
    RefreshEditorWindows(kAllEditorKindsMask, std::max<SInt32>(target, 1));
}

namespace {

// Scroll codes 20 to 23 (a line back, a line on, a page back, a page on) to a document window: a
// vertical scroll, or a horizontal one for a window that does not scroll vertically.
bool ScrollDocumentWindow(const WindowRecord* w, int code)
{
    if (!w || !w->window || !IsWindowVisible(w->window)) return false;
    static const WORD kParts[4] = {SB_LINEUP, SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN};
    const bool vertical = w->verticalScrollBar || (GetWindowLongA(w->window, GWL_STYLE) & WS_VSCROLL);
    const bool horizontal = w->horizontalScrollBar || (GetWindowLongA(w->window, GWL_STYLE) & WS_HSCROLL);
    if (!vertical && !horizontal) return false;
    SendMessageA(w->window, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(kParts[code - 20], 0),
                 reinterpret_cast<LPARAM>(vertical ? w->verticalScrollBar : w->horizontalScrollBar));
    return true;
}

bool ScrollFrontWindow(int code)
{
    const WindowRecord* front = FrontWindowRecord();
    if (!front || front->kind == kGraphicEditorKind) return false;
    return ScrollDocumentWindow(front, code);
}

bool SequenceWindowIsFront()
{
    const WindowRecord* front = FrontWindowRecord();
    return front && front->kind == kGraphicEditorKind;
}

// Up and down move the selected notes of the edit tracks a key, as one undoable edit.
void MoveSelectedNotesByKeys(int keys)
{
    static int amount;
    amount = keys;
    SetEditTarget(false);
    const TrackSet set = CollectEditTracks();
    if (!DoUndoableTrackEditWithSet([] { BeginUndoTask(6); }, set)) return;
    const UInt32 current = gCurrentTrack ? gCurrentTrack->number : 0;
    ForEachEditTrack(set, [](unsigned) {
        Handle h = gCurrentTrack->events.get();
        if (!h) return;
        auto* bytes = reinterpret_cast<UInt8*>(*h);
        const UInt32 used = ValidateEventList(bytes, static_cast<UInt32>(GetHandleSize(h)));
        for (UInt32 at = 0; at < used;) {
            auto* e = reinterpret_cast<SeqEvent*>(bytes + at);
            if (e->tick == 0) break;
            if ((e->status & 0xF0) == 0x90 && IsEventSelectedEditable(e))
                e->data[0] = static_cast<UInt8>(std::clamp(e->data[0] + amount, 0, 127));
            at += EventSize(e);
        }
        NotifyTrackEventsEdited();
    });
    SelectEditTrack(current);
    MarkDocumentDirty();
    RedrawSequenceWindow();
}

}  // namespace

void IssueTransportCommand(int n)
{
    if (gTransportRunning) TransportCommand(1, 0);
    TransportCommand(n, 0);
    ReconcileTransport();
}

int TransportKeyCommand(UInt8 character)
{
    switch (character) {
    case 0xBD: ReturnToStart(); return 1;
    case 0xCA: PlayOrStop(); return 1;
    case 0x8D: Cue(); return 1;
    case 0xA8: IssueTransportCommand(2); return 1;
    case 0xA9: BarEntry(); return 1;
    case 0xA7:
    case 0xEA:
    case 0xB5:
    case 0xE5: {
        // Solo or mute of the current track and its group; with Command of the selected tracks.
        if (!gCurrentSection || !gCurrentTrack) return 1;
        const bool command = GetKeyState(VK_CONTROL) < 0;
        if (character == 0xA7 || character == 0xEA)
            ToggleTrackSolo(static_cast<int>(gCurrentTrack->number), false, command);
        else
            ToggleTrackMute(static_cast<int>(gCurrentTrack->number), false, command);
        return 1;
    }
    case 0xB9: return 1;
    default: return 0;
    }
}

UInt8 KeyCommand(UInt8 character, UInt16 keyCode, SInt8 flags, const EventRecord* event)
{
    const UInt8 c = character < 0x80 ? static_cast<UInt8>(std::toupper(character)) : character;
    // With takes of the generator in hand on the current track the digits recall them: 1 to 8
    // the takes, 0 the track's own list (Shift plays it from the start).
    if (c >= '0' && c <= '8') {
        if (const TrackGeneratorRecord* r = CurrentGeneratorRecord(); r && r->sourceList) {
            const bool shift = event && (event->modifiers & shiftKey);
            TakePanelCommand(c == '0' ? SInt16(kPwCentreOn) : static_cast<SInt16>(kPwFirstPanel + (c - '1')),
                             shift ? kSelectPlayFromStart : 0);
            return c;
        }
    }
    // J switches the Pulsewright window's Jam while the window shows.
    if (c == 'J' && gPulsewrightWindow && gPulsewrightWindow->window && IsWindowVisible(gPulsewrightWindow->window)) {
        if (HWND jam = GetDlgItem(gPulsewrightWindow->window, kPwJam)) SendMessageA(jam, BM_CLICK, 0, 0);
        return c;
    }
    if (SequenceWindowKey(character, event && (event->modifiers & kCommandModifier), event && (event->modifiers & shiftKey)))
        return c;
    switch (c) {
    case 1: RefreshEditorWindows(kAllEditorKindsMask, 1); return c;
    case 4: {
        const SInt32 length = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 1;
        RefreshEditorWindows(kAllEditorKindsMask, length > 1 ? length - 1 : 1);
        return c;
    }
    case 13:
        if (keyCode == kKeypadEnterCode) {
            PlayOrStop();
            return c;
        }
        ReturnToStart();
        return c;
    case 3:
    case ' ':
    case '`': PlayOrStop(); return c;
    case '*':
        if (keyCode != kKeypadMultiplyCode) return 0;
        IssueTransportCommand(2);
        return c;
    case 5:
    case '?': OpenContextHelp(); return c;
    case '+': StepBar(1); return c;
    case '-': StepBar(-1); return c;
    case '.':
        // The keypad's point opens the bar entry; the other one toggles the dotted modifier.
        if (keyCode != kKeypadDecimalCode) {
            ToggleDurationModifier(kDottedCode, 0);
            return c;
        }
        TransportKeyCommand(0xA9);
        return c;
    case '1': case '2': case '4': case '8': case '6': {
        // The note duration by its denominator: whole, half, quarter, eighth, sixteenth.
        static const char kValues[] = "12486";
        SetNoteValue(static_cast<int>(std::strchr(kValues, c) - kValues), 0, false);
        return c;
    }
    case '3': ToggleDurationModifier(kTripletCode, 0); return c;
    case '5': ToggleDurationModifier(kQuintupletCode, 0); return c;
    case '7': ToggleDurationModifier(kSeptupletCode, 0); return c;
    case 'C': Cue(); return c;
    case 8: {
        // Backspace clears a selection (where the caller allows it).
        if (!(flags & 1)) return 0;
        if (!IsSelectionNonEmpty()) {
            // Without a selection the sequence window takes back the last step entered.
            return SequenceWindowIsFront() && StepEntryBackspace() ? c : 0;
        }
        DoEditMenuCommand(8);
        return c;
    }
    case 27:
        DeselectAllEventsInPanes();
        RefreshSongViews(false);
        RedrawSequenceWindow();
        return c;
    case 28:
    case 29: {
        // With Command left and right step the current track, as up and down do in the Tracks
        // window; otherwise they nudge the selection in the editors of the song's time by the
        // amount of Setup > Nudging (clocks, or a pixel of the zoom).
        if (event && (event->modifiers & kCommandModifier)) {
            StepCurrentTrack(c == 28 ? -1 : 1, (event->modifiers & shiftKey) != 0);
            return c;
        }
        const WindowRecord* front = FrontWindowRecord();
        if (!front || (front->kind != kGraphicEditorKind && front->kind != kTracksKind && front->kind != kEventEditorKind))
            return 0;
        // Alt steps the selection window itself by its length.
        SetEditTarget(true);
        NudgeSelection(c == 28 ? -1 : 1, event && (event->modifiers & optionKey));
        FinishEditCommand();
        return c;
    }
    case 30:
    case 31: {
        const int amount = c == 30 ? -1 : 1;
        const UInt16 mods = event ? event->modifiers : 0;
        const bool command = mods & kCommandModifier, shift = mods & shiftKey, option = mods & optionKey;
        if (!(mods & kControlModifier) && command) {
            // Command and Shift scroll the track list a row; Command alone transposes the
            // selection (up raises it).
            if (shift) return ScrollDocumentWindow(gTracksWindow, amount < 0 ? 20 : 21) ? c : 0;
            DoOptionsMenuCommand(kOptionsTransposeEntry, -amount);
            return c;
        }
        const WindowRecord* front = FrontWindowRecord();
        if (!(mods & kControlModifier) && !shift && !option && front && front->kind == kGraphicEditorKind) {
            MoveSelectedNotesByKeys(-amount);
            return c;
        }
        // Anywhere else (and with Shift, Option or Control) the current track steps.
        StepCurrentTrack(amount, shift);
        return c;
    }
    case '[':
    case '{':
    case ']':
    case '}':
        StepToAdjacentNote(c == '[' || c == '{' ? -1 : 1, event && (event->modifiers & shiftKey));
        return c;
    case 11:
    case 12: {
        // The other document windows scroll: Page Up and Down by a page, with Shift by a line.
        const bool shift = event && (event->modifiers & shiftKey);
        return ScrollFrontWindow(c == 11 ? (shift ? 20 : 22) : (shift ? 21 : 23)) ? c : 0;
    }
    case '<':
    case '>': return ScrollFrontWindow(c == '<' ? 20 : 21) ? c : 0;
    case 9:
        // Tab steps through the markers, back with Shift (where the window leaves Tab to us).
        if (!(flags & 2)) return 0;
        GoToAdjacentMarker(event && (event->modifiers & shiftKey));
        return c;
    case '\'': {
        // The audio Fade command on the selected audio tracks' selection; not again while one
        // of the audio edits runs (its progress window lets keys through).
        static bool running = false;
        if (running) return c;
        running = true;
        AudioMenuCommand(kAudioFadeItem);
        running = false;
        return c;
    }
    case 'M': RunNewMarkerDialog(MarkerCommandTick()); return c;
    case 'R': StepEntryRest(); return c;
    case 'E': SetCurrentTool(kVelocityTool); return c;
    case 'Q': SetCurrentTool(kArrowTool); return c;
    case 'S': SetCurrentTool(kStepEntryTool); return c;
    case 'W': SetCurrentTool(kPencilTool); return c;
    default: return TransportKeyCommand(c) ? c : 0;
    }
}
