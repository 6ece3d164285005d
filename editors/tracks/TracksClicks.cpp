// What the mouse does in the Tracks window: column dividers, the display-columns pop-up, the
// cells of a row (solo, mute, record, loop, outputs, typed transposition, velocity and length,
// the quantize pop-up), renaming, moving a block of tracks by its number cell, the context menu,
// and the time-and-track selection in the overview.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/RecordInput.h"
#include "audio/RunBuild.h"
#include "audio/RunControl.h"
#include "editors/edit_services.h"
#include "editors/events/EventEditor.h"
#include "editors/markers/MarkerList.h"
#include "editors/markers/MarkersWindow.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditorDrawing.h"
#include "editors/tracks/TrackMeters.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/Arpeggiator.h"
#include "midi/InputPorts.h"
#include "midi/MidiDevices.h"
#include "midi/OutputDialogs.h"
#include "midi/ThruRouting.h"
#include "midi/MidiMessages.h"
#include "midi/Transport.h"
#include "plugins/MixerOperations.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/CurrentDocument.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/DrawingUtilities.h"
#include "shell/EditorPanes.h"
#include "shell/FieldEntry.h"
#include "shell/MenuState.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/ScrollBars.h"
#include "shell/SwitchesMenu.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"
#include "songdb/SectionFollow.h"
#include "shell/ErrorReporter.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/EventClipboard.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/SongRefresh.h"
#include "plugins/PluginChooser.h"

namespace {

// The arming of audio tracks reports only the shared input: the rest (no device, no input) shows
// when recording starts.
void ReportRearmError(OSErr e)
{
    if (e == kDuplicateRecordInputsErr) ReportError(e);
}

// Reads the global afresh on each call, so it follows the window as it opens and closes. Redraw,
// StepCurrentTrack and TracksContentClick test the result for null; MouseInWindow, ToScreen and
// BeginCellEntry use it directly and so need an open Tracks window.
WindowRecord* Window() { return gTracksWindow; }

// Asks the system for the cursor's present position instead of taking it from an event, because
// the drag loops below poll it without returning to the message loop. Point holds the vertical
// coordinate first, hence y before x.
Point MouseInWindow()
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(Window()->window, &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

// Takes the horizontal value first, the reverse of Point's order. Callers pass a corner of a cell
// or button in window coordinates and hand the result to a pop-up, which is placed in screen
// coordinates.
POINT ToScreen(SInt16 x, SInt16 y)
{
    POINT p{x, y};
    ClientToScreen(Window()->window, &p);
    return p;
}

// Paints before returning: UpdateWindow sends the paint message at once. The drag and rename loops
// need this, since a mere invalidation would wait until the message loop runs again, after the
// drag.
void Redraw()
{
    InvalidateTracksWindow();
    if (Window() && Window()->window) UpdateWindow(Window()->window);
}

// Marks the three song views for repainting but paints none of them yet; that happens when the
// message loop next runs. The FALSE keeps the old background in place until then.
void RedrawSongViews()
{
    InvalidateTracksWindow();
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    if (gEventEditorWindow && gEventEditorWindow->window) InvalidateRect(gEventEditorWindow->window, nullptr, FALSE);
}

// A track's number is its row; its index is its place among the section's records. gTrackNumberMap
// turns one into the other, and the comparison at the end turns down a map entry that no longer
// fits the record. Null means the row has no record. Code that has run a pop-up calls this again
// instead of keeping the old pointer.
TrackRecord* RecordOfNumber(int number)
{
    if (!gCurrentSection || number < 0 || number >= kMaxTrackRecords) return nullptr;
    const UInt8 index = gTrackNumberMap[number];
    if (index >= gCurrentSection->trackCount) return nullptr;
    TrackRecord* t = GetNthTrackRecord(index);
    return t && t->number == number ? t : nullptr;
}

// Makes the track of a number current, creating its record when it has none.
bool MakeTrackCurrent(int number)
{
    if (!gCurrentSection || number < 0 || number >= kMaxTrackRecords) return false;
    SelectTrackNumber(static_cast<UInt32>(number));
    if (!EnsureTrackRecord()) return false;
    // RecordOfNumber finds records through the map, so the map is rebuilt in case
    // EnsureTrackRecord has just added a record. The number is then selected again against the
    // rebuilt map, and the last line confirms that the record can be found.
    RebuildTrackNumberMap();
    SelectTrackNumber(static_cast<UInt32>(number));
    return RecordOfNumber(number) != nullptr;
}

// Sets the bounds along with the set itself: DragTrackNumber, InvertSelectionFrame and
// StepCurrentTrack read first and last directly and would work on the old range if these were left
// alone. The number has to lie within 0 to kMaxTrackRecords - 1.
void SelectOnlyTrack(int number)
{
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, static_cast<unsigned>(number));
    gTrackSelection.first = gTrackSelection.last = static_cast<UInt8>(number);
}

// Works out the audible bit of every record again after a solo or mute change, since the switch of
// one track can decide whether others are heard. Callers change their flags first, then call this,
// then copy the switches to the mixer.
void RederiveAudible()
{
    RebuildTrackNumberMap();
    // DeriveTrackAudible works on the current record, so the loop has to select each one in turn;
    // the caller's selection is put back at the end.
    const UInt16 saved = GetCurrentRecordIndex();
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        SelectTrackRecord(i);
        const UInt8 before = gCurrentTrack->playFlags & kTrackAudible;
        DeriveTrackAudible();
        // Marks just the records whose bit really differs from before. The mark is set here and
        // not cleared here, so one left from an earlier change stays.
        if ((gCurrentTrack->playFlags & kTrackAudible) != before) gCurrentTrack->playFlags |= kTrackAudibleChanged;
    }
    SelectTrackRecord(saved);
}

// The tracks a toggle applies to: with Command on a selected track every selected track,
// otherwise the track and the tracks grouped with it.
template <typename F>
void ForToggledTracks(int number, bool command, F f)
{
    TrackRecord* clicked = RecordOfNumber(number);
    if (!clicked) return;
    const UInt8 group = clicked->group;
    // Command counts only when the clicked track is itself selected; then the selection replaces
    // the group. Example: tracks 2 and 5 are selected and 5 shares a group with 7. Command on 5
    // takes 2 and 5; a plain click on 5 takes 5 and 7. Group 0 means ungrouped, so such tracks are
    // not tied to one another.
    const bool selection = command && TrackSetContains(gTrackSelection, static_cast<unsigned>(number));
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->number >= kMaxTrackRecords) continue;
        const bool take = t == clicked || (selection ? TrackSetContains(gTrackSelection, t->number)
                                                      : (group != 0 && t->group == group));
        if (take) f(t);
    }
}

void ToggleSolo(int number, bool option, bool command)
{
    TrackRecord* clicked = RecordOfNumber(number);
    if (!clicked) return;
    // The new state comes from the clicked track alone and is given to every track the toggle
    // reaches, so a group with mixed states ends up uniform. It has to be read before Option
    // clears the solo flags: read afterwards, a soloed track would look unsoloed, and an Option
    // click on it would switch its solo on again instead of leaving no solo at all.
    const bool on = !(clicked->playFlags & kTrackSolo);
    if (option) {
        // This track alone.
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i)) t->playFlags &= static_cast<UInt8>(~kTrackSolo);
    }
    ForToggledTracks(number, command, [&](TrackRecord* t) {
        if (on) t->playFlags |= kTrackSolo;
        else t->playFlags &= static_cast<UInt8>(~kTrackSolo);
    });
    RederiveAudible();
    MirrorTrackSwitchesOnMixer();
    MarkDocumentDirty();
}

// While any track is soloed, a click meant for the mute switch toggles solo instead, with the same
// modifiers. Otherwise the clicked track's opposite state is applied the way ToggleSolo does it.
void TogglePlayState(int number, bool option, bool command)
{
    if (gCurrentSection->soloCount > 0) return ToggleSolo(number, option, command);
    TrackRecord* clicked = RecordOfNumber(number);
    if (!clicked) return;
    const bool mute = !(clicked->playFlags & kTrackMute);
    if (option) {
        // Every other track takes the opposite state.
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i); t && t != clicked) {
                // Example: Option on unmuted track 3 mutes it and unmutes all others; Option again
                // unmutes track 3 and mutes all others, which leaves it playing alone without
                // using solo.
                if (mute) t->playFlags &= static_cast<UInt8>(~kTrackMute);
                else t->playFlags |= kTrackMute;
            }
    }
    // Runs after the Option pass, so tracks grouped with the clicked one end in its state and not
    // in the opposite one they were just given.
    ForToggledTracks(number, command, [&](TrackRecord* t) {
        if (mute) t->playFlags |= kTrackMute;
        else t->playFlags &= static_cast<UInt8>(~kTrackMute);
    });
    RederiveAudible();
    MirrorTrackSwitchesOnMixer();
    MarkDocumentDirty();
}

// Creates the record if the row has none, then opens the undo step before any flag is touched;
// when that step is refused, the arming stays as it was. A click in the window passes Shift as
// `all`, which goes on to ArmTrackForRecording.
void ToggleRecordArm(int number, bool all)
{
    if (!MakeTrackCurrent(number)) return;
    if (!DoUndoableTrackEdit(BeginRecordUndo)) return;
    if (gCurrentTrack->flags & kTrackArmed) {
        // The armed count is counted afresh from the flags instead of being lowered by one, so it
        // agrees with the records whatever it held before. The flag must therefore be cleared
        // ahead of the loop, or this track would still be counted.
        gCurrentTrack->flags &= static_cast<UInt8>(~kTrackArmed);
        UInt8 armed = 0;
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
            if (TrackRecord* t = GetNthTrackRecord(i); t && (t->flags & kTrackArmed)) ++armed;
        gCurrentSection->recordArmed = armed;
        // recordTrack is a signed byte with -1 for no track. It is reset just when it names the
        // track being disarmed; another track recorded there keeps its place.
        if (gCurrentSection->recordTrack == static_cast<SInt8>(number)) gCurrentSection->recordTrack = -1;
        RouteThruToArmedTracks();
    } else {
        ArmTrackForRecording(all, true);
        gCurrentSection->recordTrack = static_cast<SInt8>(number);
    }
    // Armed audio tracks listen to their inputs from now on (the meters show them).
    if (gCurrentTrack->kind == 1) ReportRearmError(RearmAudioInputs());
    MarkDocumentDirty();
}

// Passes false for Command, so the toggle reaches the track and its group but not the selection.
// The section's length is worked out again because the loop flags have changed.
void ToggleLoop(int number)
{
    TrackRecord* clicked = RecordOfNumber(number);
    if (!clicked) return;
    const bool on = !(clicked->playFlags & kTrackLooped);
    ForToggledTracks(number, false, [&](TrackRecord* t) {
        if (on) t->playFlags |= kTrackLooped;
        else t->playFlags &= static_cast<UInt8>(~kTrackLooped);
    });
    RecalcSectionLength();
    MarkDocumentDirty();
}

// ---- Typed values --------------------------------------------------------------------------------

struct EntryState {
    // Which cell the open number field belongs to. A track of -1 means no entry is pending.
    int track = -1;
    TrackCell cell = kCellNumber;
};
EntryState gEntry;

// Called by the number field when the entry is accepted. The pending state is copied and cleared
// first, so a second call finds track -1, gets a null record and changes nothing. The track is
// found again by its number, as its record may have gone or moved while the field was open.
void CommitCellEntry(FieldEntry* entry)
{
    const EntryState e = gEntry;
    gEntry = EntryState{};
    TrackRecord* t = RecordOfNumber(e.track);
    if (!t) return;
    const SInt32 value = entry->value;
    switch (e.cell) {
    case kCellTranspose:
        // Limited here too, apart from the range given to the field, so that what is stored fits
        // the signed 16-bit member and the allowed range: a typed 60 is stored as 48.
        t->transpose = static_cast<SInt16>(std::clamp<SInt32>(value, -48, 48));
        // The port that follows the armed track plays thru with its new transposition.
        if (t->flags & kTrackArmed) RouteThruToArmedTracks();
        break;
    case kCellVelocity: t->velocityOffset = static_cast<SInt16>(std::clamp<SInt32>(value, -127, 127)); break;
    case kCellBars: SetTrackLengthInBars(e.track, value); break;
    default: break;
    }
    MarkDocumentDirty();
    InvalidateTracksWindow();
}

void BeginCellEntry(int track, TrackCell cell, SInt32 value, SInt32 minimum, SInt32 maximum, UInt8 chars)
{
    const Rect r = TrackCellRect(track, cell);
    // gEntry is filled in after this call and not before: should an earlier field be committed
    // while the new one is being set up, CommitCellEntry would still read that earlier cell and
    // then clear the state, and the new cell's state is written over it afterwards.
    BeginNumberField(Window()->port, r, 1, value, minimum, maximum, chars, kNumberRight, CommitCellEntry, &gEntry);
    gEntry = EntryState{track, cell};
    // The field's colours are set between its creation and its first drawing. Black stands in as
    // the text colour should SchemeColor leave the value untouched.
    RGBColor fore{0, 0, 0}, back{0xFFFF, 0xFFFF, 0xFFFF};
    SchemeColor(36, &fore);
    gFieldEntry.fore = fore;
    gFieldEntry.back = back;
    DrawFieldEntry();
    SetFocus(Window()->window);
}

// ---- Pop-ups -------------------------------------------------------------------------------------

void ChooseDisplayColumns(Point at)
{
    // The order of these names has to match the column indexes from kColumnBank upward, because
    // item i stands for widths[kColumnBank + i] both when the check marks are set and when the
    // choice is applied.
    static const char* const kItems[] = {"Bank", "Pgm", "Quantize", "Transpose", "Velocity", "Record Input Select",
                                         "Plug-ins", "Levels"};
    SInt16 widths[kTrackColumnWidths];
    GetTracksColumnWidths(widths);
    BeginPopupMenu();
    for (int i = 0; i < 8; ++i) {
        AppendPopupItemC(kItems[i]);
        if (widths[kColumnBank + i] > 0) CheckPopupItem(i);
    }
    const POINT p = ToScreen(at.h, at.v);
    if (!RunPopupMenu(static_cast<short>(p.x), static_cast<short>(p.y), 0, true)) return;
    const int column = kColumnBank + std::clamp(gPopupChoice, 0, 7);
    // A width of 0 means hidden. The old width is not remembered: a Levels column dragged to 90
    // pixels, hidden and shown again comes back at 60, any other column at 30.
    widths[column] = widths[column] > 0 ? 0 : (column == kColumnLevels ? 60 : 30);
    SetTracksColumnWidths(widths);
}

void ChooseQuantize(int track, const Rect& cell)
{
    TrackRecord* t = RecordOfNumber(track);
    if (!t) return;
    // Grid values are worked out from the resolution, with 480 ticks a quarter when none is set.
    // At 480, "1/16" is 120 ticks, "1/8 T" is 160 and "1/32 T" is 40. The divisions drop any
    // remainder.
    const SInt32 q = gPPQ > 0 ? gPPQ : 480;
    const struct {
        const char* name;
        SInt32 ticks;
    } kValues[] = {{"1/1", 4 * q},     {"1/2", 2 * q},      {"1/4", q},          {"1/4 T", 2 * q / 3}, {"1/8", q / 2},
                   {"1/8 T", q / 3},   {"1/16", q / 4},     {"1/16 T", q / 6},   {"1/32", q / 8},      {"1/32 T", q / 12},
                   {"1/64", q / 16},   {"Off", 0}};
    constexpr int n = sizeof kValues / sizeof kValues[0];
    BeginPopupMenu();
    // Starts at "Off", the last entry, so a stored value that matches none of the ticks, such as
    // one set under a different resolution, shows as "Off" until something is chosen.
    int current = n - 1;
    for (int i = 0; i < n; ++i) {
        AppendPopupItemC(kValues[i].name);
        if (kValues[i].ticks == SInt16(t->playQuantize)) current = i;
    }
    CheckPopupItem(current);
    const POINT p = ToScreen(cell.left, cell.top);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), current)) return;
    t->playQuantize = static_cast<SInt16>(kValues[std::clamp(gPopupChoice, 0, n - 1)].ticks);
    MarkDocumentDirty();
}

// The Outputs cell: the track's own port, the main mixer channels (Shift adds or removes one as
// a layer), "Edit Port...", "New Output..." and "Multichannel Output...".
void ChooseTrackOutput(int track, const Rect& cell, bool shift, bool option)
{
    const POINT p = ToScreen(cell.left, cell.bottom);
    ChooseTrackOutputAt(track, static_cast<short>(p.x), static_cast<short>(p.y), shift, option);
}

// The InpSel cell and the context menu's "Input Select": an audio track's input side; a MIDI
// track's record input ("None", the record inputs of the MIDI setup, each followed by its
// channels, "All"), then the MIDI output of every track a plug-in renders.
void ChooseTrackInput(int track, short h, short v)
{
    TrackRecord* t = RecordOfNumber(track);
    if (!t) return;
    // What a menu item stands for. choices[n] describes menu item n, so the list and the menu must
    // grow together.
    struct Choice {
        UInt8 source;
        UInt8 side;
    };
    std::vector<Choice> choices;
    BeginPopupMenu();
    int current = -1;
    // Every line of the menu goes through here, separators and titles included; one appended
    // directly would shift all later choices against their items. Returns the item's index for the
    // check mark and the italic style.
    auto add = [&](const char* text, UInt8 source, UInt8 side, bool enabled = true) {
        AppendPopupItemC(text);
        const int n = static_cast<int>(choices.size());
        if (!enabled) DisablePopupItem(n);
        choices.push_back({source, side});
        return n;
    };
    if (t->kind == 1) {
        // The default input's sides, then three items per input pair of the current driver (its
        // names of the left, right and both inputs), then none. A source of 0 is the default
        // input, 1 + n the driver's pair n, kInputNone no input.
        static const char* const kSides[] = {"L", "R", "L+R"};
        // The side is kept in a bit field: 0 left, 1 right, 2 both. A larger stored value is read
        // as both, which keeps the index within kSides.
        const int side = std::min((t->flags & kTrackInputSideMask) >> kTrackInputSideShift, 2);
        const AudioDriver* d = CurrentAudioDriver();
        const SInt32 inputs = d && d->CountInputChannels ? d->CountInputChannels() : 0;
        const bool masterDirect = (t->inputOptions & kTrackInputMasterDirect) != 0;
        // The call to add stands first in the condition on purpose: it appends the item, and the
        // tests after it are skipped once one fails. Moved behind them, items would go missing
        // from the menu. With exactly one input, the right side and both are greyed.
        for (UInt8 i = 0; i < 3; ++i)
            if (add(kSides[i], 0, i, i == 0 || inputs != 1) == side && t->inputDriver == 0 && !masterDirect)
                current = static_cast<int>(i);
        // Stops at the last pair that has at least a left input, and at 64 pairs. With 5 inputs
        // there are pairs 0, 1 and 2; pair 2 has input 4 but no input 5, so its right and both
        // items are greyed.
        for (SInt32 pair = 0; d && d->GetInputName && 2 * pair < inputs && pair < 64; ++pair) {
            for (UInt8 i = 0; i < 3; ++i) {
                Str255 name;
                // One side is asked for by its channel number with a count of 1, both sides by the
                // pair's number with a count of 2. For pair 1 that gives channel 2, channel 3,
                // then pair 1.
                d->GetInputName(i == 2 ? pair : 2 * pair + i, i == 2 ? 2 : 1, name);
                char text[64];
                // A Pascal string has its length in the first byte and no terminator, so the
                // length is passed as the precision. Names longer than 63 characters are cut.
                std::snprintf(text, sizeof text, "%.*s", name[0], reinterpret_cast<const char*>(name + 1));
                // An odd last input has no right side, nor both.
                const int n = add(text, static_cast<UInt8>(1 + pair), i, i == 0 || 2 * pair + 1 < inputs);
                if (t->inputDriver == d->id && t->inputPair == pair && i == side && !masterDirect) current = n;
            }
        }
        // The mix the track's output pair plays, for the drivers that hand their output back.
        if (d && (d->id == kAsioDriverId || d->id == kPortAudioDriverId || d->id == 19)) {
            // The same three sides once more, under a source value of their own, because what is
            // recorded is the driver's output and not one of its inputs.
            for (UInt8 i = 0; i < 3; ++i) {
                std::string text = "Output Master Direct ";
                text.append(kSides[i]);
                const int n = add(text.c_str(), kInputMasterDirect, i);
                if (masterDirect && i == side) current = n;
            }
        } else {
            // Under any other driver the track gives up its master-direct flag here, while the
            // menu is being built and before a choice is made. `masterDirect` above still holds
            // the earlier value for the rest of this call.
            t->inputOptions = static_cast<UInt8>(t->inputOptions & ~kTrackInputMasterDirect);
        }
        const int none = add("None", kInputNone, 0);
        if (t->inputDriver == kNoAudioInput) current = none;
    } else {
        if (t->input == kInputNone) current = 0;
        add("None", kInputNone, 0);
        for (int i = 0; i < kRecordInputSlots; ++i) {
            const MidiDeviceSlot& slot = gMidiSetup.inputs[i];
            // Empty slots are left out of the menu, but the stored source stays the slot's own
            // number plus one. With slots 0 and 2 in use, the items after "None" carry sources 1
            // and 3, so a track's input does not change its meaning when another slot is filled.
            if (SlotIdentity(slot) == 0) continue;
            char name[33];
            // The slot's name is copied as 32 fixed bytes and closed with a zero, since a name
            // that fills the slot may have no terminator of its own.
            std::memcpy(name, slot.name, 32);
            name[32] = 0;
            const int n = add(name[0] ? name : "Input", static_cast<UInt8>(i + 1), 0);
            if (SlotDeviceNumber(slot) == 0) SetPopupItemItalic(n);
            if (t->input == i + 1) current = n;
        }
        const int all = add("All", kInputAll, 0);
        if (t->input == kInputAll) current = all;
        bool header = false;
        for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
            const TrackRecord* r = GetNthTrackRecord(i);
            // Offers just the tracks of kind 3 and leaves out the track itself, which could
            // otherwise take its own output as its input.
            if (!r || r->kind != 3 || r->number >= kMaxTrackRecords || r == t) continue;
            if (!header) {
                // The separator and title are added at the first track that qualifies, so a song
                // without such tracks gets neither. Both are disabled and carry source 0.
                add("-", 0, 0, false);
                const int title = add("MIDI From Track Output", 0, 0, false);
                SetPopupItemItalic(title);
                header = true;
            }
            char name[33], text[48];
            // Track names are 32 bytes padded with spaces or zeros; the padding is trimmed from
            // the end, and an empty name gives length 0.
            int len = 32;
            while (len > 0 && (r->name[len - 1] == ' ' || r->name[len - 1] == 0)) --len;
            std::memcpy(name, r->name, static_cast<size_t>(len));
            name[len] = 0;
            // The menu counts tracks from 1 while the source holds the number counted from 0:
            // number 4 reads "5: name" and is stored as kInputFromTrack + 4.
            std::snprintf(text, sizeof text, "%d: %s", r->number + 1, name);
            const int n = add(text, static_cast<UInt8>(kInputFromTrack + r->number), 0);
            if (t->input == kInputFromTrack + r->number) current = n;
        }
    }
    // When the track's input matches no item, for example a slot that has since been emptied,
    // nothing is checked and the menu opens at its first item.
    if (current >= 0) CheckPopupItem(current);
    if (!PopUpChoice(h, v, std::max(current, 0))) return;
    if (gPopupChoice < 0 || gPopupChoice >= static_cast<int>(choices.size())) return;
    const Choice c = choices[static_cast<size_t>(gPopupChoice)];
    // The menu ran a loop of its own in the meantime, so the record is looked up again by number
    // before it is written to.
    t = RecordOfNumber(track);
    if (!t) return;
    if (t->kind == 1) {
        if (c.source == kInputMasterDirect) return SetTrackMasterDirectInput(t, c.side);
        const AudioDriver* d = CurrentAudioDriver();
        // Source 3 means pair 2 of the current driver. Source 0, or a pair chosen when there is no
        // longer a driver, falls to driver 0 and pair 0, the default input. "None" passes
        // kNoAudioInput, and the pair is again 0.
        const bool pair = c.source >= 1 && c.source != kInputNone && d;
        SetTrackAudioInput(t, c.source == kInputNone ? kNoAudioInput : pair ? d->id : 0,
                           pair ? static_cast<UInt8>(c.source - 1) : 0, c.side);
        return;
    }
    UInt8 channel = 0;
    if (c.source >= 1 && c.source <= kRecordInputSlots) {
        // A record input takes its channel next: every channel, or one of 1 to 16.
        BeginPopupMenu();
        AppendPopupItemC("All Channels");
        for (int ch = 1; ch <= 16; ++ch) {
            char text[8];
            std::snprintf(text, sizeof text, "%d", ch);
            AppendPopupItemC(text);
        }
        // input2 is 0 for every channel or 1 to 16 for one, the same as the item's index in this
        // second menu. The present channel is preset just when the same input was picked again; a
        // different input starts at "All Channels". Leaving this menu without a choice leaves the
        // input as it was too.
        const int was = t->input == c.source ? std::min<int>(t->input2, 16) : 0;
        CheckPopupItem(was);
        // Seventeen rows hold "All Channels" and the 16 channels in a single column.
        SetPopupItemsPerColumn(17);
        if (!PopUpChoice(h, v, was) || gPopupChoice < 0 || gPopupChoice > 16) return;
        channel = static_cast<UInt8>(gPopupChoice);
        t = RecordOfNumber(track);
        if (!t) return;
    }
    // "None", "All" and the track outputs skip the channel menu and arrive here with channel 0.
    SetTrackInput(t, c.source, channel);
}

// The colour strip: the palette's colours as swatches, "Default" (the colour of the track's
// number) first.
constexpr int kSwatchColours = 44;

void DrawSwatch(void*, StringPtr text, const Rect* item, Point at, int phase, bool)
{
    // Swatch items are told apart by the space that starts their label (" 12"); "Default" has
    // none, so this leaves it alone and it is drawn as text.
    if (phase != 1 || !item || text[0] == 0 || text[1] != ' ') return;
    // The colour's number is read back from the label: " 12" gives 12, which is palette entry 11,
    // since labels count from 1.
    int n = 0;
    for (int i = 1; i <= text[0]; ++i)
        if (text[i] >= '0' && text[i] <= '9') n = n * 10 + (text[i] - '0');
    UInt8 c[4];
    PaletteColor(c, n - 1);
    // Multiplying by 257 spreads an 8-bit component over the full 16-bit range: 0 stays 0 and 255
    // becomes 65535.
    const RGBColor colour{static_cast<UInt16>(c[0] * 257), static_cast<UInt16>(c[1] * 257), static_cast<UInt16>(c[2] * 257)};
    const Rect swatch{static_cast<SInt16>(item->top + 2), at.h, static_cast<SInt16>(item->bottom - 2),
                      static_cast<SInt16>(at.h + 40)};
    RGBForeColor(&colour);
    PaintRect(&swatch);
    const RGBColor frame{0x4000, 0x4000, 0x4000};
    RGBForeColor(&frame);
    FrameRect(&swatch);
    // Empties the label once the swatch is painted, so no number is left to be written over the
    // colour.
    text[0] = 0;
}

// The swatches of the palette (after a "Default" item when asked): the swatch chosen, -1 for
// "Default", -2 when nothing was.
int ChooseSwatch(short h, short v, bool withDefault)
{
    BeginPopupMenu();
    if (withDefault) AppendPopupItemC("Default");
    for (int n = 1; n <= kSwatchColours; ++n) {
        char text[16];
        std::snprintf(text, sizeof text, " %d", n);
        AppendPopupItemC(text);
    }
    SetPopupItemsPerColumn(22);
    SetPopupDrawCallback(DrawSwatch, nullptr);
    // Turns the item into a palette index by taking off the "Default" line. With it, item 0 gives
    // -1 and item 5 gives 4; without it, item 5 gives 5. A cancelled menu has to give -2, because
    // -1 is already a valid answer.
    const int first = withDefault ? 1 : 0;
    if (!PopUpChoice(h, v, 0) || gPopupChoice < 0 || gPopupChoice >= kSwatchColours + first) return -2;
    return gPopupChoice - first;
}

void ChooseTrackColour(int track, short h, short v)
{
    if (!RecordOfNumber(track)) return;
    const int swatch = ChooseSwatch(h, v, true);
    TrackRecord* t = RecordOfNumber(track);
    if (!t || swatch == -2) return;
    if (swatch == -1) {
        // A derived colour keeps the marker kTrackColourDerived in its top byte and the track's
        // number in its low byte. Setting a colour by hand goes through SetTrackColour, which
        // zeroes the fourth byte and with it the marker.
        t->colour = (UInt32(kTrackColourDerived) << 24) | t->number;
        MarkDocumentDirty();
    } else {
        UInt8 c[4];
        PaletteColor(c, swatch);
        SetTrackColour(t, c[0], c[1], c[2]);
    }
    RedrawSongViews();
}

// The Levels cell: the zone under the mouse takes a colour of the palette for every meter.
void PickMeterColor(int track, Point where, short h, short v)
{
    // The answer is an entry of the colour scheme (101 to 103) and not something held by the
    // track, which is why the new colour shows on every meter. Meters that are off give 0 and no
    // menu opens.
    const int colour = MeterColourAt(track, where);
    if (!colour) return;
    const int swatch = ChooseSwatch(h, v, false);
    if (swatch < 0) return;
    UInt8 c[4];
    PaletteColor(c, swatch);
    if (SetSchemeColorEntry(colour, c[0], c[1], c[2])) InvalidateTracksWindow();
}

// The Plugs cell: the plug-in chooser for the track (Shift adds a plug-in after its others).
void ChooseTrackPlugins(int track, short h, short v, bool shift)
{
    TrackRecord* t = RecordOfNumber(track);
    if (!t) return;
    ChooserRequest request;
    request.add = shift;
    ShowPluginChooser(h, v, t, request);
    RedrawSongViews();
}

// The section caption: a pop-up of the current section (checked) and its sub-sections, the
// chosen one entered; a sub-section without sub-sections of its own goes back to its parent.
void SectionsChanged()
{
    SetSectionWindowTitle();
    RedrawSongViews();
}

// Works in two directions. If any track of the section holds sub-sections, a menu lists them and
// the chosen one is entered; if none does and this is itself a sub-section, its parent is entered
// without a menu. At the top level with no sub-sections the click does nothing.
void ChooseSubSection(Point at)
{
    struct Sub {
        UInt16 record;
        UInt8 entry;
    };
    std::vector<Sub> subs;
    std::vector<std::string> names;
    const UInt16 saved = GetCurrentRecordIndex();
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        SelectTrackRecord(i);
        for (UInt8 j = 0; j < gCurrentTrack->subCount; ++j) {
            Handle h = GetSubSectionHandle(j);
            // An entry whose handle or block is missing is left out, so a menu position is not the
            // entry's number. That is why both the record and the entry are kept for every line.
            const SectionHeader* s = h && *h ? reinterpret_cast<const SectionHeader*>(*h) : nullptr;
            if (!s) continue;
            subs.push_back({i, j});
            // The name is a Pascal string, length byte first; at most 31 characters of it are
            // used.
            names.emplace_back(reinterpret_cast<const char*>(s->name + 1), std::min<int>(s->name[0], 31));
        }
    }
    SelectTrackRecord(saved);
    if (subs.empty()) {
        if (!HasCurrentSubSection()) return;
        Handle parent = gSubSectionPlace.parent;
        // Looks for the parent among the section slots. Found, it is entered by its slot's index;
        // not found, it is itself a sub-section and has no slot, so it is entered through its
        // handle.
        SInt32 index = -1;
        for (UInt32 i = 0; i < GetSectionSlotCount(); ++i)
            if (parent && gSectionTable[i] == parent) index = static_cast<SInt32>(i);
        if (!parent) return ReportError(38);
        // The lane rows are stored in the section being left, so this has to come before the
        // current section changes. The same holds for the call further down.
        SaveLaneRowsToSection();
        if (index >= 0) {
            SelectSectionAndRefresh(index);
        } else {
            // A sub-section of a sub-section: its parent is entered as it stands.
            SelectSectionByHandle(parent);
            ReselectCurrentTrack();
            RefreshAfterSectionChange(true);
        }
        return SectionsChanged();
    }
    BeginPopupMenu();
    {
        char name[40];
        const int n = std::min<int>(gCurrentSection->name[0], 31);
        std::memcpy(name, gCurrentSection->name + 1, static_cast<size_t>(n));
        name[n] = 0;
        AppendPopupItemC(n ? name : "Untitled");
    }
    CheckPopupItem(0);
    // Item 0 is the caption for the section already open, so it cannot be chosen. The sub-sections
    // begin at item 1, and item 1 is subs[0].
    DisablePopupItem(0);
    for (const std::string& n : names) AppendPopupItemC(n.empty() ? "Untitled" : n.c_str());
    const POINT p = ToScreen(at.h, at.v);
    if (!PopUpChoice(static_cast<short>(p.x), static_cast<short>(p.y), 0) || gPopupChoice < 1 ||
        gPopupChoice > static_cast<int>(subs.size()))
        return;
    const Sub chosen = subs[static_cast<size_t>(gPopupChoice - 1)];
    SaveLaneRowsToSection();
    // EnterSubSection takes an entry of the current record, so the record that holds the chosen
    // one is selected first; the loop above had put the old selection back.
    SelectTrackRecord(chosen.record);
    // Bit 0 tells whether the sub-section could be entered. It is cleared first so that a value
    // left by an earlier attempt cannot be taken for the result of this one.
    gMissingMasterFlags = static_cast<UInt8>(gMissingMasterFlags & ~1u);
    EnterSubSection(chosen.entry);
    if (gMissingMasterFlags & 1) ReportError(38);
    ReselectCurrentTrack();
    RefreshAfterSectionChange(true);
    SectionsChanged();
}

// ---- Renaming ------------------------------------------------------------------------------------

void RenameLoop(int track)
{
    // One pass renames one track. The loop goes on to the next or previous row as long as the edit
    // ends with bit 0x08 of gInlineEditFlags set; an edit that is not accepted ends it with that
    // name unchanged. MakeTrackCurrent gives a record to each row it comes to.
    for (;;) {
        if (!MakeTrackCurrent(track)) return;
        Rect cell = TrackCellRect(track, kCellName);
        // At least 150 pixels wide, so a narrow Name column still leaves room to type.
        if (cell.right - cell.left < 150) cell.right = static_cast<SInt16>(cell.left + 150);
        gScratchRect = cell;
        InlineEditRecord record;
        char name[33];
        int n = 32;
        while (n > 0 && (gCurrentTrack->name[n - 1] == ' ' || gCurrentTrack->name[n - 1] == 0)) --n;
        std::memcpy(name, gCurrentTrack->name, static_cast<size_t>(n));
        name[n] = 0;
        CToPString(name, record.text);
        record.maxLength = 32;
        record.window = Window()->window;
        InlineEditPStringDefault(&record);
        if (!record.accepted) return;
        char typed[256];
        PToCString(record.text, typed);
        // The inline edit has run its own loop, so the track is selected again; RenameCurrentTrack
        // works on whichever track is current.
        SelectTrackNumber(static_cast<UInt32>(track));
        RenameCurrentTrack(typed);
        if (!(gInlineEditFlags & 0x08)) return;
        // Bit 0x04 picks the direction, and the rows wrap at both ends. Adding kMaxTrackRecords -
        // 1 stands for stepping back by one without going negative: from row 0 it gives the last
        // row.
        const bool back = (gInlineEditFlags & 0x04) != 0;
        track = back ? (track + kMaxTrackRecords - 1) % kMaxTrackRecords : (track + 1) % kMaxTrackRecords;
        SelectOnlyTrack(track);
        Redraw();
    }
}

// ---- Dragging ------------------------------------------------------------------------------------

void DragDivider(int edge, Point start)
{
    const SInt16* e = TracksColumnEdges();
    SInt16 widths[kTrackColumnWidths];
    GetTracksColumnWidths(widths);
    // Edge i is the right side of column i. The space kept to its left is 20 pixels, 60 for column
    // 1, and for edge 0 it is 30 from the start of the name.
    const SInt16 minimum = edge == 1 ? 60 : 20;
    const SInt16 leftLimit = edge == 0 ? static_cast<SInt16>(kNameLeft + 30) : static_cast<SInt16>(e[edge - 1] + minimum);
    SInt16 x = start.h;
    // Only the mouse's last position is kept; nothing is drawn while the button is down, and the
    // columns change once on release.
    while (IsMouseStillDown()) {
        x = MouseInWindow().h;
        Sleep(10);
    }
    // The upper limit is at least 8 pixels beyond the lower one, since std::clamp requires its
    // bounds in order. With a lower limit of 300 and the right edge at 281, the divider may go to
    // 308 and not to 280.
    x = std::clamp<SInt16>(x, leftLimit, static_cast<SInt16>(std::max<int>(leftLimit + 8, e[10] - 1)));
    const SInt16 distance = static_cast<SInt16>(x - e[edge]);
    if (distance == 0) return;
    int column = edge;
    // Shrinking over a hidden column takes from the nearest shown one on its left.
    if (distance < 0)
        while (column > 0 && widths[column] <= 0) --column;
    // Does not go below 0, the width that ChooseDisplayColumns takes as hidden.
    widths[column] = static_cast<SInt16>(std::max(0, widths[column] + distance));
    SetTracksColumnWidths(widths);
}

void DragTrackNumber(int track)
{
    const bool selected = TrackSetContains(gTrackSelection, static_cast<unsigned>(track));
    int from = track, count = 1;
    // Grabbing a selected track moves everything between the selection's first and last track,
    // including unselected tracks in between; an unselected one moves alone.
    if (selected && gTrackSelection.first < kMaxTrackRecords && gTrackSelection.last < kMaxTrackRecords) {
        from = gTrackSelection.first;
        count = gTrackSelection.last - gTrackSelection.first + 1;
    }
    int drop = track;
    while (IsMouseStillDown()) {
        drop = TrackRowAtY(MouseInWindow().v);
        Sleep(10);
    }
    // Read once more after the button is up, so the release point decides. Example: block 4 to 6
    // grabbed at 5 and dropped on row 9 goes to 4 + (9 - 5) = 8. The limits keep the whole block,
    // not just its first track, within the track numbers.
    drop = TrackRowAtY(MouseInWindow().v);
    // The row under the drop point becomes the block's first number, keeping its offset from
    // the grabbed track.
    const int to = std::clamp(from + (drop - track), 0, kMaxTrackRecords - count);
    if (to == from) return;
    MoveTrackBlock(from, count, to);
}

// A second click on the same track, at the same selection start, within the double-click time
// opens the track.
struct ClickMemory {
    int track = -1;
    SInt32 start = -1;
    DWORD when = 0;
};
// Shared by the overview and the list part. A click in the list is recorded with start 1, an
// overview press with the start of the time selection.
ClickMemory gLastClick;

bool IsTracksDoubleClick(int track, SInt32 start)
{
    const DWORD now = GetTickCount();
    // The subtraction is unsigned, so the interval comes out right even when the system's
    // millisecond counter wraps round between the two clicks.
    const bool twice = gLastClick.track == track && gLastClick.start == start && now - gLastClick.when <= GetDoubleClickTime();
    // A recognised double click empties the memory, so a third quick click counts as a first one
    // and does not open the track again.
    gLastClick = twice ? ClickMemory{} : ClickMemory{track, start, now};
    return twice;
}

// The selection's frame in the overview, grown by `grow` pixels and moved by dx, drawn by
// inversion so that drawing it again takes it away.
void InvertSelectionFrame(int rows, SInt16 dx, int grow)
{
    // Both the rows and the ticks come from the current selection. To erase a frame, the call
    // needs the same rows, dx and grow, with the selection unchanged since it was drawn.
    const int first = gTrackSelection.first + rows, last = gTrackSelection.last + rows;
    const Rect r{static_cast<SInt16>(TrackRowTop(first) - 1 - grow),
                 static_cast<SInt16>(OverviewTickToX(gSelectionStart.tick) + dx - grow),
                 static_cast<SInt16>(TrackRowTop(last) + TracksRowHeight() - 1 + grow),
                 static_cast<SInt16>(OverviewTickToX(gSelectionEnd.tick) + dx + grow)};
    PenMode(patXor);
    PenSize(2, 2);
    FrameRect(&r);
    PenSize(1, 1);
    PenMode(patCopy);
}

// A press inside the selection: dragged, the block moves to the row and time it is dropped at;
// released where it was pressed, it is a click. True when it was dragged.
bool DragSelectionBlock(Point start)
{
    const int startRow = TrackRowAtY(start.v);
    const SInt32 startTick = OverviewXToTick(start.h);
    int rows = 0;
    SInt16 dx = 0;
    bool dragged = false, drawn = false;
    // Gives the offset for a mouse position, limited so that the block stays within the tracks and
    // starts at tick 1 or later. With tracks 2 to 4 selected, the row offset cannot go below -2.
    // The new start is snapped and the offset derived from it, so a block that began off the grid
    // lands on it; the limit of 1 is applied again after snapping.
    auto offsets = [&](Point m, int* r, SInt32* ticks) {
        *r = std::clamp(TrackRowAtY(m.v) - startRow, -int(gTrackSelection.first),
                        kMaxTrackRecords - 1 - int(gTrackSelection.last));
        // The block's start lands on the cursor grid.
        const SInt32 from = gSelectionStart.tick;
        const SInt32 to = SnapCursorTick(std::max<SInt32>(1, from + OverviewXToTick(m.h) - startTick), gTracksCursorQuantize);
        *ticks = std::max<SInt32>(1, to) - from;
    };
    while (IsMouseStillDown()) {
        const Point m = MouseInWindow();
        // Under 4 pixels of movement in total counts as holding still. Once passed, the threshold
        // is not tested again, so dragging back to the starting point is still a drag and not a
        // click.
        if (!dragged && std::abs(m.h - start.h) + std::abs(m.v - start.v) < 4) {
            Sleep(10);
            continue;
        }
        dragged = true;
        int r;
        SInt32 ticks;
        offsets(m, &r, &ticks);
        const SInt16 x = static_cast<SInt16>(OverviewTickToX(gSelectionStart.tick + ticks) - OverviewTickToX(gSelectionStart.tick));
        // The frame is redrawn when the offset has really changed. The old one is inverted away
        // with the old values before they are replaced; the other order would leave its trace on
        // the screen.
        if (!drawn || r != rows || x != dx) {
            if (drawn) InvertSelectionFrame(rows, dx, 0);
            rows = r;
            dx = x;
            InvertSelectionFrame(rows, dx, 0);
            drawn = true;
            // GDI collects drawing calls in a batch; flushing it makes the frame appear while this
            // loop holds the thread.
            GdiFlush();
        }
        Sleep(10);
    }
    // The frame has to go before the move, since MoveTracksSelectionBlock changes the selection it
    // is worked out from.
    if (drawn) InvertSelectionFrame(rows, dx, 0);
    if (!dragged) return false;
    int r;
    SInt32 ticks;
    offsets(MouseInWindow(), &r, &ticks);
    if (r != 0 || ticks != 0) MoveTracksSelectionBlock(r, ticks);
    return true;
}

void DragOverviewSelection(Point start, bool shift, bool option)
{
    const int track = std::clamp(TrackRowAtY(start.v), 0, kMaxTrackRecords - 1);
    const SInt32 anchorTick = SnapCursorTick(OverviewXToTick(start.h), gTracksCursorQuantize);
    int anchorTrack = track;
    SInt32 anchor = anchorTick;
    if (shift && gTrackSelection.first < kMaxTrackRecords) {
        // Shift keeps the end farther from the press fixed and moves the nearer one. With tracks 2
        // to 6 selected and a press on 5, the distances are 3 and 1, so 2 stays and the range
        // becomes 2 to 5. The time range follows the same rule on its own.
        anchorTrack = std::abs(track - gTrackSelection.first) > std::abs(track - gTrackSelection.last) ? gTrackSelection.first
                                                                                                       : gTrackSelection.last;
        anchor = std::abs(anchorTick - SInt32(gSelectionStart.tick)) > std::abs(anchorTick - SInt32(gSelectionEnd.tick))
                     ? SInt32(gSelectionStart.tick)
                     : SInt32(gSelectionEnd.tick);
    }
    // Builds the selection anew from the anchor to the given row, so it can shrink as well as grow
    // during a drag and may run either way from the anchor. With Option the tracks change and the
    // time range stays.
    auto apply = [&](int row, SInt32 tick) {
        const int a = std::min(anchorTrack, row), b = std::max(anchorTrack, row);
        TrackSetClear(gTrackSelection);
        for (int n = a; n <= b; ++n) TrackSetAdd(gTrackSelection, static_cast<unsigned>(n));
        gTrackSelection.first = static_cast<UInt8>(a);
        gTrackSelection.last = static_cast<UInt8>(b);
        if (!option) SetTimeSelection(std::min(anchor, tick), std::max(anchor, tick));
        Redraw();
    };
    apply(track, anchorTick);
    int lastRow = track;
    SInt32 lastTick = anchorTick;
    AutoScrollDelay across, down;
    while (IsMouseStillDown()) {
        const Point m = MouseInWindow();
        // Past the overview's sides or the rows, the view scrolls a bar or a track at a time,
        // faster and faster.
        const SInt16* edges = TracksColumnEdges();
        const SInt32 bar = GetTracksHScroll(), first = FirstVisibleTrack();
        // The bar count is stored as two 16-bit halves. Going through UInt16 keeps a low half of
        // 0x8000 or more from being sign-extended over the high half.
        const SInt32 bars = SInt32(UInt32(UInt16(gCurrentSection->barsHigh)) << 16 | UInt16(gCurrentSection->barsLow));
        const int dx = m.h >= edges[10] && bar + 1 < bars ? 1 : m.h < edges[9] && bar > 0 ? -1 : 0;
        const int rowsBottom = TrackRowTop(first + VisibleTrackRows());
        const int dy = m.v >= rowsBottom && first + VisibleTrackRows() < kMaxTrackRecords ? 1
                       : m.v < TracksRowsTop() && first > 0                            ? -1
                                                                                       : 0;
        const UInt32 now = TickCount();
        bool scrolled = false;
        if (AutoScrollDue(across, dx != 0, now)) {
            SetScrollBarValue(Window(), nullptr, true, bar + dx);
            scrolled = true;
        }
        if (AutoScrollDue(down, dy != 0, now)) {
            SetScrollBarValue(Window(), nullptr, false, first + dy);
            scrolled = true;
        }
        if (scrolled) {
            // -1 is no row, so the next comparison is bound to differ and the selection is
            // extended: after a scroll the resting mouse lies over another bar or track.
            lastRow = -1;
            Redraw();
        }
        const int row = std::clamp(TrackRowAtY(m.v), 0, kMaxTrackRecords - 1);
        // Limited to the last tick the overview shows, so with the mouse far past the right side
        // the selection grows with the scrolling instead of running ahead of it.
        const SInt32 tick = SnapCursorTick(std::min(OverviewXToTick(m.h), OverviewLastTick()), gTracksCursorQuantize);
        if (row != lastRow || tick != lastTick) {
            lastRow = row;
            lastTick = tick;
            apply(row, tick);
        }
        Sleep(10);
    }
    SelectTrackNumber(gTrackSelection.first);
    // Either the track opens or the song is located, not both: a first click sets the play
    // position, and a second one on the same track and start goes to the editor.
    const SInt32 from = std::max<SInt32>(1, gSelectionStart.tick);
    if (IsTracksDoubleClick(track, from)) return OpenTrackAtTick(track, from);
    LocatePlayPosition(from);
}

struct MenuItem {
    const char* text;
    UINT command;  // the menu bar's command; below 10 an action of this menu
};

// Greys an item whose command the menu bar has greyed (or does not have).
void EnableLikeMenuBar(const MenuItem& item, int n)
{
    // Relies on the menu bar's state being up to date, which is why ShowTrackContextMenu updates
    // the menus first. GetMenuState gives -1 for a command it does not find; with no main window
    // the same value is used, so the item is greyed.
    HMENU bar = gMainWindow ? GetMenu(gMainWindow) : nullptr;
    if (item.command < 10) return;
    const UINT state = bar ? GetMenuState(bar, item.command, MF_BYCOMMAND) : static_cast<UINT>(-1);
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) DisablePopupItem(n);
}

// "Arp Select": none or one of the eight arpeggiators for the track's thru, the current one checked.
void ChooseArpeggiator(int track, POINT at)
{
    const TrackRecord* t = RecordOfNumber(track);
    if (!t) return;
    BeginPopupMenu();
    AppendPopupItemC("None");
    for (int n = 1; n <= kArpCount; ++n) AppendPopupItemC(("Arp " + std::to_string(n)).c_str());
    // Item 0 is "None" and item n is slot n - 1. A slot of kArpCount or above means the track has
    // no arpeggiator.
    const int current = t->arpSlot < kArpCount ? t->arpSlot + 1 : 0;
    CheckPopupItem(current);
    if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), current) || gPopupChoice < 0 ||
        gPopupChoice > kArpCount)
        return;
    SetTrackArpeggiator(RecordOfNumber(track), gPopupChoice == 0 ? 255 : static_cast<UInt8>(gPopupChoice - 1));
}

// A submenu of menu-bar commands, opened where the context menu was.
void RunCommandSubmenu(const MenuItem* items, int count, POINT at)
{
    BeginPopupMenu();
    for (int i = 0; i < count; ++i) {
        AppendPopupItemC(items[i].text);
        EnableLikeMenuBar(items[i], i);
    }
    if (!RunPopupMenu(static_cast<short>(at.x), static_cast<short>(at.y), 0, true)) return;
    const int choice = gPopupChoice;
    // SendMessage returns after the command has been carried out. A greyed item is not sent, even
    // if it is reported as the choice.
    if (choice >= 0 && choice < count && IsPopupItemEnabled(choice)) SendMessageA(gMainWindow, WM_COMMAND, items[choice].command, 0);
}

// The track's context menu: Rename, then the Edit menu's track commands, each enabled as it is
// in the Edit menu and sent to the menu dispatcher; "Expand" and, for audio and rendered
// tracks, "Audio" open the Edit menu's submenus of those names.
void ShowTrackContextMenu(int track)
{
    // "Audio" has to stay last: the loop below stops at it for other tracks, and an entry placed
    // after it would be lost for them too. Commands below 10 are handled in this function, the
    // others by the menu bar's dispatcher.
    static const MenuItem kItems[] = {
        {"Input Select", 1},       {"Outputs", 2},           {"Arp Select", 6},     {"Rename", 0},
        {"Program Names To Tracks", 3},
        {"Archive", 1130},         {"Unarchive", 1131},      {"Freeze...", 1133},   {"Thaw", 1134},
        {"Group Tracks", 1136},    {"Ungroup Tracks", 1137}, {"Track Type: Normal", 1140},
        {"Track Type: Setup", 1141}, {"Clear", 1107},        {"Delete Tracks", 1108}, {"Mix or Render...", 1015},
        {"Export Track...", 1016}, {"Cut", 1103},            {"Copy", 1104},        {"Paste", 1106},
        {"Expand", 4},             {"Audio", 5}};
    // The number of entries is passed by hand to RunCommandSubmenu below, 4 for this table and 10
    // for the next; an added entry needs its count raised there.
    static const MenuItem kExpand[] = {{"SubSections", 1170}, {"By Channel", 1171}, {"Loops", 1172}, {"Drums", 1173}};
    static const MenuItem kAudio[] = {{"Normalize...", 1150},     {"Group Normalize...", 1151}, {"Reverse", 1153},
                                      {"Scale Amplitude...", 1154}, {"Fade...", 1155},          {"Cross Fade...", 1156},
                                      {"Split Stereo Tracks", 1159}, {"Combine Regions", 1160}, {"Define Silence...", 1161},
                                      {"Remove Silence", 1162}};
    const TrackRecord* t = RecordOfNumber(track);
    const bool audio = t && (t->kind == 1 || t->kind == 3);
    // The whole pass, so the selected-track counts behind Archive and Group are fresh.
    UpdateMenuState();
    UpdateEditSubmenuStates();
    BeginPopupMenu();
    int n = 0;
    for (const MenuItem& item : kItems) {
        if (item.command == 5 && !audio) break;
        AppendPopupItemC(item.text);
        EnableLikeMenuBar(item, n);
        ++n;
    }
    const Point m = MouseInWindow();
    const POINT p = ToScreen(m.h, m.v);
    if (!RunPopupMenu(static_cast<short>(p.x), static_cast<short>(p.y), 0, true)) return;
    // The upper limit is the number of items really shown, so a track without the "Audio" item
    // cannot reach that submenu.
    const int choice = std::clamp(gPopupChoice, 0, n - 1);
    if (kItems[choice].command == 0) return RenameLoop(track);
    if (kItems[choice].command == 1) return ChooseTrackInput(track, static_cast<short>(p.x), static_cast<short>(p.y));
    if (kItems[choice].command == 3) return ProgramNamesToTracks();
    if (kItems[choice].command == 4) return RunCommandSubmenu(kExpand, 4, p);
    if (kItems[choice].command == 5) return RunCommandSubmenu(kAudio, 10, p);
    if (kItems[choice].command == 6) return ChooseArpeggiator(track, p);
    if (kItems[choice].command == 2) {
        if (!MakeTrackCurrent(track) || !PopUpTrackOutputMenu(static_cast<short>(p.x), static_cast<short>(p.y), false)) return;
        NotifyTrackChangedWhilePlaying();
        NotifyTrackPlayerResumes();
        RedrawSongViews();
        return;
    }
    SendMessageA(gMainWindow, WM_COMMAND, kItems[choice].command, 0);
}

}  // namespace

// ---- Track-level operations --------------------------------------------------------------------

void RenameCurrentTrack(const char* name)
{
    if (!IsCurrentRecordValid()) return;
    // The number is kept and selected again after the undo step is opened, so that the name goes
    // to the intended track whichever record is current by then.
    const UInt32 number = gCurrentTrackNumber;
    if (!DoUndoableTrackEdit(BeginNameEditUndo)) return;
    SelectTrackNumber(number);
    Str255 p;
    CToPString(name, p);
    // Byte 0 is the length of the Pascal string; lowering it cuts the name to the 32 characters a
    // track record holds.
    if (p[0] > 32) p[0] = 32;
    SetCurrentTrackName(p);
    MarkDocumentDirty();
    RedrawSongViews();
}

void ProgramNamesToTracks()
{
    if (!gCurrentSection) return;
    // First gathers the selected tracks that will really get a name: those with a program below
    // 128 whose name is known. The undo step then covers just these tracks, and there is no undo
    // step when the set is empty.
    TrackSet set{};
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || t->number >= kMaxTrackRecords || !TrackSetContains(gTrackSelection, t->number) || t->program >= 128) continue;
        if (!ProgramNameOf(TrackProgramSet(t), t->program).empty()) TrackSetAdd(set, t->number);
    }
    RecomputeTrackSetBounds(set);
    // An empty set has no member at its own lower bound, so this test catches it.
    if (!TrackSetContains(set, set.first)) return;
    const UInt32 current = gCurrentTrackNumber;
    if (!DoUndoableTrackEditWithSet(BeginNameEditUndo, set)) return;
    for (unsigned n = set.first; n <= set.last; ++n) {
        if (!TrackSetContains(set, n)) continue;
        SelectTrackNumber(n);
        if (!IsCurrentRecordValid()) continue;
        Str255 p;
        CToPString(ProgramNameOf(TrackProgramSet(gCurrentTrack), gCurrentTrack->program).c_str(), p);
        if (p[0] > 32) p[0] = 32;
        SetCurrentTrackName(p);
    }
    SelectTrackNumber(current);
    MarkDocumentDirty();
    RedrawSongViews();
}

void StepCurrentTrack(int delta, bool shift)
{
    if (!gCurrentSection || delta == 0) return;
    const int last = kMaxTrackRecords - 1;
    if (shift && gTrackSelection.first <= gTrackSelection.last && gTrackSelection.last <= last) {
        // Grows the range in the direction of the step and makes the moved end current: tracks 3
        // to 5 with a step of -1 become 2 to 5, with 2 current. This stops at the first and last
        // track, while the plain step below wraps.
        int a = gTrackSelection.first, b = gTrackSelection.last;
        if (delta < 0) a = std::max(0, a + delta);
        else b = std::min(last, b + delta);
        for (int n = a; n <= b; ++n) TrackSetAdd(gTrackSelection, static_cast<unsigned>(n));
        gTrackSelection.first = static_cast<UInt8>(a);
        gTrackSelection.last = static_cast<UInt8>(b);
        SelectTrackNumber(static_cast<UInt32>(delta < 0 ? a : b));
    } else {
        // The remainder of a negative number is negative in C++, hence the second addition and
        // remainder. With N tracks, one step back from 0 gives -1, then N - 1.
        const int next = ((static_cast<int>(gCurrentTrackNumber) + delta) % (last + 1) + (last + 1)) % (last + 1);
        SelectTrackNumber(static_cast<UInt32>(next));
        SelectOnlyTrack(next);
    }
    // A track out of view is brought to the bottom row: track 20 with 12 visible rows scrolls to
    // 9, which shows 9 to 20. Near the top the scroll stops at 0.
    const int track = static_cast<int>(gCurrentTrackNumber), first = FirstVisibleTrack(), rows = VisibleTrackRows();
    if (Window() && (track < first || track >= first + rows))
        SetScrollBarValue(Window(), nullptr, false, std::max(0, track - rows + 1));
    RedrawSongViews();
}

bool MoveTracksSelectionBlock(int trackOffset, SInt32 tickOffset)
{
    const SInt32 a = SInt32(gSelectionStart.tick), b = SInt32(gSelectionEnd.tick);
    if (!gCurrentSection || !gCurrentTrack || a >= b || (trackOffset == 0 && tickOffset == 0)) return false;
    // The edit target and its filters are set before the copy, so that the selection editing calls
    // below work on the Tracks window's selection.
    SetEditTarget(false);
    gEditTarget = kTargetTracks;
    SetFiltersForEditTarget();
    EventClipboard copy;
    if (!CopySelectionInto(&copy) || copy.content.empty()) return false;
    // The limits come from the tracks that were really copied, not from the selection's bounds.
    // With copied tracks 3 and 5, an offset of -4 becomes -3 and they land on 0 and 2. If nothing
    // is left to move after this, the function ends before any change.
    int low = kMaxTrackRecords, high = -1;
    for (const ClipboardTrack& t : copy.content) {
        low = std::min<int>(low, t.number);
        high = std::max<int>(high, t.number);
    }
    trackOffset = std::clamp(trackOffset, -low, kMaxTrackRecords - 1 - high);
    const SInt32 start = std::max<SInt32>(1, a + tickOffset);
    if (trackOffset == 0 && start == a) return false;
    // `all` joins the tracks left and the tracks landed on, so that a single undo brings back
    // both; `destination` becomes the new selection.
    TrackSet all = copy.tracks, destination{};
    for (const ClipboardTrack& t : copy.content) {
        TrackSetAdd(all, static_cast<unsigned>(t.number + trackOffset));
        TrackSetAdd(destination, static_cast<unsigned>(t.number + trackOffset));
    }
    RecomputeTrackSetBounds(all);
    RecomputeTrackSetBounds(destination);
    // The tracks it lands on get their records first.
    const UInt32 was = gCurrentTrack->number;
    for (const ClipboardTrack& t : copy.content)
        if (!MakeTrackCurrent(t.number + trackOffset) || EnsureTrackEventList() != noErr) {
            // Nothing has been cleared at this point, so a record or event list that cannot be
            // made ends the move with the source tracks' contents in place.
            SelectTrackNumber(was);
            return false;
        }
    SelectTrackNumber(was);
    // One undoable edit over the tracks the block leaves and the tracks it lands on.
    if (!DoUndoableTrackEditWithSet(BeginDragUndo, all)) return false;
    // From here on the order matters. The old place is cleared before the paste, since the two may
    // overlap and clearing later would remove what was just pasted; the contents live on in
    // `copy`. The selection then takes the new tracks and time, at its old length, before
    // PasteTracks runs.
    const UInt32 current = gCurrentTrack->number;
    for (const ClipboardTrack& t : copy.content)
        if (SelectEditTrack(t.number)) ClearSelectionInTrack(0);
    gTrackSelection = destination;
    SetTimeSelection(start, start + (b - a));
    const OSErr err = PasteTracks(copy, false);
    SelectEditTrack(current);
    RecalcSectionLength();
    if (err != noErr) SongReportError(err);
    // Done even when the paste has failed, because the old place has already been cleared.
    MarkDocumentDirty();
    RedrawSongViews();
    return err == noErr;
}

// Decides whether a drag held outside the view scrolls now. After a pass inside, leaving at tick
// 100 arms the timer for 130; further scrolls come at 145, 152, 155 and 156, then every tick, as
// the delay halves from 30 down to 1. Returning inside resets it. Each direction needs its own
// AutoScrollDelay.
bool AutoScrollDue(AutoScrollDelay& s, bool outside, UInt32 now)
{
    if (!outside) {
        s.active = false;
        s.delay = 30;
        return false;
    }
    if (!s.active) {
        s.active = true;
        s.due = now + s.delay;
        return false;
    }
    if (now < s.due) return false;
    s.delay = std::max<UInt32>(1, s.delay / 2);
    s.due = now + s.delay;
    return true;
}

void SetTrackInput(TrackRecord* t, UInt8 source, UInt8 channel)
{
    if (!t) return;
    // Both members are written before the thru is routed, so the routing reads the new input and
    // channel. A channel above 16 is stored as 0, every channel.
    t->input = source;
    t->input2 = channel <= 16 ? channel : 0;
    // An armed track's thru follows its input at once.
    if (t->flags & kTrackArmed) RouteThruToArmedTracks();
    MarkDocumentDirty();
    InvalidateTracksWindow();
}

// Compares what a track holds with the kind of output it has. Returns a constant text, or null
// when they agree, the track is empty or there is no track. Audio is tested first: a track holding
// both gets the audio message on a MIDI output and none on an audio output.
const char* TrackOutputMismatch(const TrackRecord* t)
{
    if (!t) return nullptr;
    UInt8 kind = t->portKind;
    // A bound track plays through a mixer channel, so that channel's port kind counts and not the
    // track's own. The channel's index is the high byte of the layer entry: 0x0300 names channel
    // 3.
    if ((t->playFlags & kTrackBound) && t->layerCount > 0)
        if (const MixerChannel* c = MixerChannelAt(UInt16(t->outputLayers[0]) >> 8)) kind = c->layerPortKind[0];
    const bool audioOutput = FindAudioDriverById(kind) != nullptr;
    Handle audio = t->audio.get();
    const bool holdsAudio = audio && AudioDataEndTicks(&audio, nullptr, false) > 0;
    Handle events = t->events.get();
    // An event list that holds nothing but its end marker, or whose first event is at tick 0,
    // counts as empty.
    const bool holdsMidi = events && *events && GetHandleSize(events) > static_cast<Size>(kEndMarkerSize) &&
                           UInt32(reinterpret_cast<const SeqEvent*>(*events)->tick) != 0;
    if (holdsAudio && !audioOutput) return "This track contains audio data. Assign an audio output to access it.";
    if (!holdsAudio && audioOutput && holdsMidi) return "This track contains MIDI data. Assign a MIDI output to access it.";
    return nullptr;
}

void SetTrackAudioInput(TrackRecord* t, UInt8 driver, UInt8 pair, UInt8 side)
{
    if (!t) return;
    // An ordinary input and the master-direct input exclude each other, so choosing one clears the
    // other's flag.
    t->inputOptions = static_cast<UInt8>(t->inputOptions & ~kTrackInputMasterDirect);
    t->inputDriver = driver;
    // A pair has a meaning just for a named driver; the default input and no input are stored with
    // pair 0.
    t->inputPair = driver == 0 || driver == kNoAudioInput ? 0 : pair;
    // The side is limited to 2 before it is shifted, so it cannot spill into the neighbouring
    // flags, and the mask leaves those as they were.
    t->flags = static_cast<UInt8>((t->flags & ~kTrackInputSideMask) | ((std::min<UInt8>(side, 2)) << kTrackInputSideShift));
    // Follows the new input, since the number of sides can decide whether the meter has one bar or
    // two. An armed track's inputs are then opened again from the members just written.
    SetTrackMeterStereo(t->number);
    if (t->flags & kTrackArmed) ReportRearmError(RearmAudioInputs());
    MarkDocumentDirty();
    InvalidateTracksWindow();
}

void SetTrackMasterDirectInput(TrackRecord* t, UInt8 side)
{
    if (!t) return;
    // The pair the track itself plays to is the one whose mix it records.
    SInt32 mixer = -1, pair = 0;
    // Fills in the output pair of the track. When the track has no audio driver of its own the
    // current one is taken instead, and the pair is limited to 0 to 63 for its byte.
    const AudioDriver* d = TrackAudioDriver(t, &mixer, &pair);
    if (!d) d = CurrentAudioDriver();
    t->inputOptions = static_cast<UInt8>(t->inputOptions | kTrackInputMasterDirect);
    t->inputDriver = d ? d->id : 0;
    t->inputPair = static_cast<UInt8>(std::clamp<SInt32>(pair, 0, 63));
    t->flags = static_cast<UInt8>((t->flags & ~kTrackInputSideMask) | ((std::min<UInt8>(side, 2)) << kTrackInputSideShift));
    SetTrackMeterStereo(t->number);
    if (t->flags & kTrackArmed) ReportRearmError(RearmAudioInputs());
    MarkDocumentDirty();
    InvalidateTracksWindow();
}

void SetTrackArpeggiator(TrackRecord* t, UInt8 slot)
{
    if (!t) return;
    // There are two values for no arpeggiator: 255 in the track, kArpCount in an input port.
    // Bringing every slot out of range to 255 first lets the comparison below see "none" as
    // unchanged and return without marking the document.
    if (slot >= kArpCount) slot = 255;
    if (t->arpSlot == slot) return;
    t->arpSlot = slot;
    // The arpeggiator exists from the moment a track names it.
    if (slot < kArpCount) EnsureArpeggiator(slot);
    // The ports that follow the track take its arpeggiator, or none, before the thru is routed
    // again.
    for (MidiInputPort* p = FirstInputPort(); p; p = p->next)
        if (p->thru.followedTrack == t->number) p->arpeggiator.store(slot < kArpCount ? slot : kArpCount);
    RouteThruToArmedTracks();
    MarkDocumentDirty();
}

void SetTrackColour(TrackRecord* t, UInt8 r, UInt8 g, UInt8 b)
{
    if (!t) return;
    UInt8* c = GetTrackColorPtr(t);
    c[0] = r;
    c[1] = g;
    c[2] = b;
    // Clearing the fourth byte also removes the marker of a derived colour that ChooseTrackColour
    // sets for "Default".
    c[3] = 0;
    MarkDocumentDirty();
    InvalidateTracksWindow();
}

// Chooses the window for a double click. A row without a record opens nothing. A track of another
// kind, or one with an empty event list, goes to the sequence window even when the Event Editor is
// preferred.
void OpenTrackAtTick(int track, SInt32 tick)
{
    if (!gCurrentSection || track < 0 || track >= kMaxTrackRecords) return;
    SelectTrackNumber(static_cast<UInt32>(track));
    if (!IsCurrentRecordValid()) return;
    // With Double Click to Event Editor a MIDI track with events opens in the Event Editor at
    // the tick.
    if (DoubleClickToEventEditor() && gCurrentTrack && gCurrentTrack->kind == 0 && gCurrentTrack->events.get() &&
        GetHandleSize(gCurrentTrack->events.get()) > static_cast<Size>(kEndMarkerSize) &&
        gEventEditorWindow && gEventEditorWindow->window) {
        ShowWindowOfMenuItem(8);
        ScrollEventListToTick(std::max<SInt32>(1, tick));
        InvalidateRect(gEventEditorWindow->window, nullptr, FALSE);
        return;
    }
    WindowRecord* w = gGraphicEditorWindow;
    if (!w || !w->window) return;
    // The sequence window's current lane row shows the track, scrolled to its notes and the tick.
    if (gLaneRowCount > 0) {
        // The row's track has to be set before the pane is synchronised, as the scroll position is
        // taken from the track shown there.
        PaneRow(gCurrentLaneRow)[kPaneTrack] = static_cast<UInt8>(track);
        SyncPaneScrollToTrack();
    }
    SelectTrackNumber(static_cast<UInt32>(track));
    SelectWindowRecord(w);
    ScrollToTick(std::max<SInt32>(1, tick));
    RedrawSequenceWindow();
    InvalidateRect(w->window, nullptr, FALSE);
}

// Moves tracks by changing their numbers; the records stay where they are in the section. Whatever
// stores a track number has to be passed through RemapMovedNumber with the same arguments, or it
// would point to a different track afterwards. A new member of that sort needs its own step here.
void MoveTrackBlock(int from, int count, int to)
{
    if (!gCurrentSection || count <= 0 || from < 0 || to < 0 || from + count > kMaxTrackRecords ||
        to + count > kMaxTrackRecords || to == from)
        return;
    // This call reports success as noErr, unlike DoUndoableTrackEdit, whose result is true on
    // success; the two tests are not interchangeable.
    if (DoUndoableEditAllTracks(BeginDragUndo) != noErr) return;
    // The old selection is needed until the end, after gTrackSelection has been cleared to be
    // filled again.
    TrackSet moved = gTrackSelection;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && t->number < kMaxTrackRecords)
            t->number = static_cast<UInt8>(RemapMovedNumber(t->number, from, to, count));
    if (gCurrentSection->recordTrack >= 0 && gCurrentSection->recordTrack < kMaxTrackRecords)
        gCurrentSection->recordTrack = static_cast<SInt8>(RemapMovedNumber(gCurrentSection->recordTrack, from, to, count));
    if (gCurrentSection->currentTrackNumber < kMaxTrackRecords)
        gCurrentSection->currentTrackNumber =
            static_cast<UInt8>(RemapMovedNumber(gCurrentSection->currentTrackNumber, from, to, count));
    // The markers' sync and lead generator tracks (counted from 1; 0 names none) follow too.
    if (MarkerList markers; ReadCurrentMarkers(&markers)) {
        RenumberMarkerTracks(markers.markers, [&](SInt32 n) { return RemapMovedNumber(n, from, to, count); });
        StoreCurrentMarkers(markers);
    }
    // The lane rows are one byte array of 16 rows with 44 bytes each. Values of kMaxTrackRecords
    // and above name no track and are left alone.
    for (int row = 0; row < 16; ++row) {
        UInt8& number = gLaneRows[row * 44 + kPaneTrack];
        if (number < kMaxTrackRecords) number = static_cast<UInt8>(RemapMovedNumber(number, from, to, count));
    }
    // The numbers have changed while the indexes have not, so the map must be rebuilt before the
    // selection of track `to` below.
    RebuildTrackNumberMap();
    // The selection follows the tracks it held.
    TrackSetClear(gTrackSelection);
    // The bounds are found anew, since a selection that overlaps the moved block partly can be
    // spread over other rows afterwards.
    int first = kMaxTrackRecords, last = -1;
    for (int n = 0; n < kMaxTrackRecords; ++n)
        if (TrackSetContains(moved, static_cast<unsigned>(n))) {
            const int m = static_cast<int>(RemapMovedNumber(n, from, to, count));
            TrackSetAdd(gTrackSelection, static_cast<unsigned>(m));
            first = std::min(first, m);
            last = std::max(last, m);
        }
    if (last >= 0) {
        gTrackSelection.first = static_cast<UInt8>(first);
        gTrackSelection.last = static_cast<UInt8>(last);
    }
    SelectTrackNumber(static_cast<UInt32>(to));
    MarkDocumentDirty();
    RedrawSongViews();
}

namespace {

// A press on a marker's label in the strip above the overview (each label runs from its marker's
// x to the next marker's): the marker is selected and the song goes there; a second press on it
// opens its Marker dialog. False when no label lies under the press.
bool MarkerStripPress(Point p)
{
    MarkerList list;
    if (!ReadCurrentMarkers(&list) || list.markers.empty()) return false;
    const SInt32 first = OverviewFirstTick();
    const SInt16 stripLeft = static_cast<SInt16>(TracksColumnEdges()[9] + 1);
    // The time and the marker of the last press outlive the call. Both must match for a double
    // press, so two quick presses on neighbouring labels stay two single ones.
    static DWORD lastTime = 0;
    static size_t lastMarker = SIZE_MAX;
    for (size_t i = 0; i < list.markers.size(); ++i) {
        const SInt32 tick = SInt32(list.markers[i].tick);
        const bool more = i + 1 < list.markers.size();
        // Skips markers whose label ends left of the view. The last one before the view's start is
        // kept, because its label reaches into it; its left side is drawn in to the strip's edge
        // by the limit below.
        if (more && SInt32(list.markers[i + 1].tick) < first) continue;
        const SInt16 x = std::max<SInt16>(stripLeft, OverviewTickToX(std::max<SInt32>(1, tick)));
        // The last marker has no neighbour, so its label runs on to the largest coordinate.
        const SInt16 right = more ? OverviewTickToX(SInt32(list.markers[i + 1].tick)) : SInt16(0x7FFF);
        if (p.h < x || p.h >= right) continue;
        const bool twice = IsDoubleClick(&lastTime) && lastMarker == i;
        lastMarker = i;
        // Forgets the time after a double press, so a third press begins a new pair.
        if (twice) lastTime = 0;
        MarkerClick(i, twice);
        return true;
    }
    return false;
}

}  // namespace

// Finds the part of the window under the press, and the order of the tests decides where parts
// overlap: dividers, header buttons, marker strip, section caption, the rest of the header, then
// the rows. Most cell actions run on to the end, where the number map is rebuilt and the window
// invalidated; paths that return early do their own redrawing or leave it to what they opened.
void TracksContentClick(EventRecord* event)
{
    WindowRecord* w = Window();
    if (!w || !w->window || !event || !gCurrentSection) return;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(w->window, &at);
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    const bool right = gClickedButton == 2;
    const bool shift = (event->modifiers & shiftKey) != 0, option = (event->modifiers & optionKey) != 0,
               command = (event->modifiers & cmdKey) != 0;
    // e[i] is the right side of list column i; the overview runs from e[9] to e[10]. A hidden
    // column shares its edge with the one before it, so the divider test passes over it. A divider
    // is caught from 4 pixels to the left of its edge up to the edge.
    const SInt16* e = TracksColumnEdges();
    const SInt16 rowsTop = TracksRowsTop();
    // Column dividers, below the first header line.
    if (!right && p.v >= TracksLineHeight())
        for (int i = 0; i <= 9; ++i)
            if (p.h >= e[i] - 4 && p.h <= e[i] && (i == 0 || e[i] > e[i - 1])) return DragDivider(i, p);
    for (int b = 0; b < 3 && !right; ++b) {
        const Rect r = TracksHeaderButton(b);
        if (!PtInRect(p, &r)) continue;
        if (b == 2) {
            SelectAllTracks();
            gTrackSelection.first = 0;
            gTrackSelection.last = kMaxTrackRecords - 1;
            RedrawSongViews();
            return;
        }
        BeginPopupMenu();
        static const char* const kZoom[] = {"Zoom", "Zoom Out", "Level -2-", "Level -3-", "Level -4-", "Level -5-", "Zoom In"};
        static const char* const kQuantize[] = {"Cursor", "1 Pixel", "1/16 Note", "1/8 Note", "1/4 Note", "1 Bar"};
        const int count = b == 0 ? 7 : 6;
        for (int i = 0; i < count; ++i) AppendPopupItemC(b == 0 ? kZoom[i] : kQuantize[i]);
        DisablePopupItem(0);
        // Item 0 is the title, so choices count from 1. For the zoom the scale runs backwards:
        // shift 8 is item 1, "Zoom Out", and shift 3 is item 6, "Zoom In". The cursor grid runs
        // forwards, 0 to 4 for items 1 to 5.
        const int current = b == 0 ? 1 + (8 - gTracksZoomShift) : 1 + gTracksCursorQuantize;
        CheckPopupItem(current);
        const POINT at = ToScreen(r.left, r.bottom);
        if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), current) || gPopupChoice < 1) return;
        if (b == 0) gTracksZoomShift = 8 - (gPopupChoice - 1);
        else gTracksCursorQuantize = gPopupChoice - 1;
        InvalidateTracksWindow();
        return;
    }
    if (!right && p.v < TracksLineHeight() && p.h > e[9] && MarkerStripPress(p)) return;
    if (!right && p.v < TracksLineHeight() && p.h >= 22 && p.h < TracksHeaderButton(0).left - 2) return ChooseSubSection(p);
    if (p.v < rowsTop) {
        // In the list's header a right click works anywhere, a left click just on the small area
        // from 3 to 16 pixels.
        if (p.h < e[9] && (right || (p.h >= 3 && p.h <= 16))) return ChooseDisplayColumns(p);
        if (p.h >= e[9] && !right) return DragOverviewSelection(p, shift, option);
        return;
    }
    const int track = TrackRowAtY(p.v);
    if (track < FirstVisibleTrack() || track >= FirstVisibleTrack() + VisibleTrackRows()) return;
    auto in = [&](TrackCell cell) {
        const Rect r = TrackCellRect(track, cell);
        return PtInRect(p, &r) != 0;
    };
    if (right) {
        if (p.h >= e[9]) return;
        // A right click on a selected track keeps the whole selection, so the menu's commands can
        // act on all of it; elsewhere the clicked track becomes the selection. It is painted
        // before the menu opens, because the menu holds up ordinary repainting.
        if (!TrackSetContains(gTrackSelection, static_cast<unsigned>(track))) SelectOnlyTrack(track);
        SelectTrackNumber(static_cast<UInt32>(track));
        Redraw();
        return ShowTrackContextMenu(track);
    }
    if (p.h >= e[9]) {
        // A press inside the selection drags the block; released in place it is a click.
        const SInt32 tick = OverviewXToTick(p.h);
        // Both ends of the time range count as inside. An empty range, which a plain click leaves
        // behind, cannot be dragged, so a second click there goes on to the double-click test.
        if (!shift && gSelectionStart.tick < gSelectionEnd.tick && TrackSetContains(gTrackSelection, static_cast<unsigned>(track)) &&
            tick >= SInt32(gSelectionStart.tick) && tick <= SInt32(gSelectionEnd.tick)) {
            if (DragSelectionBlock(p)) {
                // After a move the earlier press no longer counts, so the next one cannot complete
                // a double click with it.
                gLastClick = ClickMemory{};
                return;
            }
            return DragOverviewSelection(p, shift, option);
        }
        return DragOverviewSelection(p, shift, option);
    }
    // Any press in the list part of a row creates the track's record if there was none; the cell
    // actions below depend on it.
    if (!MakeTrackCurrent(track)) return;
    TrackRecord* t = gCurrentTrack;
    if (in(kCellSolo)) ToggleSolo(track, option, command);
    else if (in(kCellMute)) TogglePlayState(track, option, command);
    else if (in(kCellRecord)) ToggleRecordArm(track, shift);
    else if (in(kCellLoop)) ToggleLoop(track);
    else if (in(kCellOutputs)) ChooseTrackOutput(track, TrackCellRect(track, kCellOutputs), shift, option);
    else if (in(kCellBars)) {
        char text[16];
        TrackLengthText(t, text, sizeof text);
        BeginCellEntry(track, kCellBars, std::atoi(text), 0, 9999, 4);
        // Leaves while the number field is still open; CommitCellEntry stores the value and
        // invalidates the window later. The two other typed cells do the same.
        return;
    } else if (in(kCellTranspose)) {
        BeginCellEntry(track, kCellTranspose, SInt16(t->transpose), -48, 48, 3);
        return;
    } else if (in(kCellVelocity)) {
        BeginCellEntry(track, kCellVelocity, SInt16(t->velocityOffset), -127, 127, 4);
        return;
    } else if (in(kCellQuantize)) ChooseQuantize(track, TrackCellRect(track, kCellQuantize));
    else if (in(kCellLevels)) {
        const Rect cell = TrackCellRect(track, kCellLevels);
        const POINT at = ToScreen(cell.left, cell.bottom);
        PickMeterColor(track, p, static_cast<short>(at.x), static_cast<short>(at.y));
    }
    else if (in(kCellBank)) {
        // The track's program-name set, as the control strip's bank pop-up; with Option every
        // set, not only its output's.
        const Rect cell = TrackCellRect(track, kCellBank);
        const POINT at = ToScreen(cell.left, cell.top);
        PopUpTrackBank(t, static_cast<short>(at.x), static_cast<short>(at.y), option);
    } else if (in(kCellProgram)) {
        const Rect cell = TrackCellRect(track, kCellProgram);
        const POINT at = ToScreen(cell.left, cell.bottom);
        if (const int program = PopUpTrackProgram(t, static_cast<short>(at.x), static_cast<short>(at.y)); program >= 0)
            SetTrackProgram(t, program);
    }
    else if (in(kCellInput)) {
        const Rect cell = TrackCellRect(track, kCellInput);
        const POINT at = ToScreen(cell.left, cell.bottom);
        ChooseTrackInput(track, static_cast<short>(at.x), static_cast<short>(at.y));
    } else if (in(kCellPlugins)) {
        const Rect cell = TrackCellRect(track, kCellPlugins);
        const POINT at = ToScreen(cell.left, cell.bottom);
        ChooseTrackPlugins(track, static_cast<short>(at.x), static_cast<short>(at.y), shift);
    } else if (in(kCellNumber)) DragTrackNumber(track);
    else if (in(kCellColour)) {
        const Rect cell = TrackCellRect(track, kCellColour);
        const POINT at = ToScreen(cell.right, cell.top);
        ChooseTrackColour(track, static_cast<short>(at.x), static_cast<short>(at.y));
    }
    else if (in(kCellName) && option) RenameLoop(track);
    else {
        // A plain click on the list part selects the track over the whole section; with Shift
        // the track range grows to it at its nearer end.
        if (shift && gTrackSelection.first < kMaxTrackRecords && gTrackSelection.last < kMaxTrackRecords) {
            const int a = std::min<int>(gTrackSelection.first, track), b = std::max<int>(gTrackSelection.last, track);
            for (int n = a; n <= b; ++n) TrackSetAdd(gTrackSelection, static_cast<unsigned>(n));
            gTrackSelection.first = static_cast<UInt8>(a);
            gTrackSelection.last = static_cast<UInt8>(b);
        } else {
            SelectOnlyTrack(track);
        }
        // The list has no time position, so the whole section is selected, with an end of at least
        // 1 for an empty section.
        SetTimeSelection(1, std::max<SInt32>(1, gCurrentSection->lengthTicks));
        // With Shift the click memory is neither tested nor changed, so extending the range cannot
        // open a track.
        if (!shift && IsTracksDoubleClick(track, 1)) {
            RebuildTrackNumberMap();
            return OpenTrackAtTick(track, 1);
        }
    }
    RebuildTrackNumberMap();
    InvalidateTracksWindow();
}

// A length of 0 is stored as 0 ticks without asking BarToTicks; other values are limited to 9999
// bars. Both mark the length as held. The section's length is worked out before the caller's
// record is selected again.
void SetTrackLengthInBars(int number, SInt32 value)
{
    if (!RecordOfNumber(number)) return;
    const UInt16 saved = GetCurrentRecordIndex();
    SelectTrackNumber(static_cast<UInt32>(number));
    gCurrentTrack->stateFlags |= kTrackLengthHeld;
    const SInt32 bars = std::clamp<SInt32>(value, 0, 9999);
    gCurrentTrack->lengthTicks = bars == 0 ? 0 : BarToTicks(bars);
    RecalcSectionLength();
    SelectTrackRecord(saved);
    MarkDocumentDirty();
    RedrawSongViews();
}

// For callers outside the window's click handling, which does its own invalidation at its end;
// here the redraw has to be added.
void ToggleTrackRecordArm(int number, bool all)
{
    ToggleRecordArm(number, all);
    RedrawSongViews();
}

void ToggleTrackLoop(int number)
{
    ToggleLoop(number);
    RedrawSongViews();
}

// The track needs a record already, and is made current before the output menu is opened. A press
// in the window has done both by then, other callers may not have.
void ChooseTrackOutputAt(int track, short h, short v, bool shift, bool option)
{
    TrackRecord* t = RecordOfNumber(track);
    if (!t || !MakeTrackCurrent(track)) return;
    // Option on a track bound to the mixer's channels defines its first channel as an output.
    if (option && (t->playFlags & kTrackBound) && gMainChannelCount > 0) {
        const bool single = !(t->outputOptions & kTrackMultichannel);
        if (RunDefineOutputDialog(MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0))), 4, single))
            RedrawSongViews();
        return;
    }
    if (!PopUpTrackOutputMenu(h, v, shift)) return;
    // The player is told of the new output before the views are redrawn. The mismatch message
    // comes last, as a notice: the output just chosen stays in force.
    NotifyTrackChangedWhilePlaying();
    NotifyTrackPlayerResumes();
    RedrawSongViews();
    if (const char* mismatch = TrackOutputMismatch(RecordOfNumber(track))) {
        Str255 text;
        CToPString(mismatch, text);
        ShowErrorAlert(text);
    }
}

void ChooseTrackPluginsAt(int number, short h, short v, bool shift)
{
    ChooseTrackPlugins(number, h, v, shift);
}

// `exclusive` and `selected` do what Option and Command do for a click in the window.
void ToggleTrackSolo(int number, bool exclusive, bool selected)
{
    ToggleSolo(number, exclusive, selected);
    InvalidateTracksWindow();
}

void ToggleTrackMute(int number, bool exclusive, bool selected)
{
    TogglePlayState(number, exclusive, selected);
    InvalidateTracksWindow();
}

// Gives the number of the help tag under a point, or -1 for none, and in `hot`, if given, the area
// that tag belongs to. The areas repeat the hit tests of TracksContentClick, so a change to one
// needs the same change in the other.
SInt16 TracksHelpTag(Point p, Rect* hot)
{
    if (!gCurrentSection) return -1;
    auto inside = [&](const Rect& r) {
        if (!PtInRect(p, &r)) return false;
        if (hot) *hot = r;
        return true;
    };
    for (SInt16 b = 0; b < 3; ++b)
        if (inside(TracksHeaderButton(b))) return b;
    const SInt16* e = TracksColumnEdges();
    if (p.v >= TracksLineHeight())
        for (int i = 0; i <= 9; ++i)
            if (p.h >= e[i] - 4 && p.h <= e[i] && (i == 0 || e[i] > e[i - 1])) {
                // A divider runs the height of the window, but its hot area is just 18 pixels tall
                // around the pointer. Rect takes top, left, bottom, right.
                if (hot) *hot = Rect{static_cast<SInt16>(p.v - 9), static_cast<SInt16>(e[i] - 4), static_cast<SInt16>(p.v + 9), e[i]};
                return 3;
            }
    const SInt16 rowsTop = TracksRowsTop();
    if (p.v < TracksLineHeight() && p.h >= 22 && p.h < TracksHeaderButton(0).left - 2) {
        if (hot) *hot = Rect{0, 22, TracksLineHeight(), static_cast<SInt16>(TracksHeaderButton(0).left - 2)};
        return 4;
    }
    if (p.v < rowsTop) {
        if (p.h >= 3 && p.h <= 16) {
            // The right side is 17 because a Rect leaves out its right edge, while the test above
            // includes 16.
            if (hot) *hot = Rect{0, 3, rowsTop, 17};
            return 5;
        }
        return -1;
    }
    // The list part of a row names its cells; the overview has no tags.
    const int track = TrackRowAtY(p.v);
    if (p.h >= e[9] || track < FirstVisibleTrack() || track >= FirstVisibleTrack() + VisibleTrackRows()) return -1;
    // The first cell that contains the point gives the tag. The colour cell is not in the table,
    // so the point there gives -1.
    static constexpr std::pair<TrackCell, SInt16> kCells[] = {
        {kCellSolo, 6},      {kCellMute, 7},      {kCellRecord, 8},     {kCellLoop, 9},     {kCellOutputs, 10},
        {kCellLevels, 11},   {kCellBank, 12},     {kCellProgram, 13},   {kCellBars, 14},    {kCellTranspose, 15},
        {kCellVelocity, 16}, {kCellInput, 17},    {kCellQuantize, 18},  {kCellNumber, 19},  {kCellPlugins, 20},
        {kCellName, 21},
    };
    for (const auto& [cell, tag] : kCells)
        if (inside(TrackCellRect(track, cell))) return tag;
    return -1;
}
