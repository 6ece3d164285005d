// The Quantize dialog (template 500) and the Options menu's command.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "editors/generator_services.h"
#include "editors/menu_services.h"
#include "editors/quantize/GrooveStore.h"
#include "editors/quantize/Quantize.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/PopupMenu.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// These are the item IDs of template 500, as WM_COMMAND and WM_NOTIFY report them. The three mode
// radios must stay consecutive and in the order of the mode values: CheckRadioButton takes them as
// a range, and Fill adds the mode to kItemGridRadio, so mode 2 gives 8 + 2 = 10, the track radio.
enum : int {
    kItemAttacks = 3,
    kItemReleases = 4,
    kItemTriplets = 7,
    kItemGridRadio = 8,
    kItemGrooveRadio = 9,
    kItemTrackRadio = 10,
    kItemGrid = 11,
    kItemTrack = 12,
    kItemStrength = 13,
    kItemSwing = 14,
    kItemVelocity = 15,
    kItemDuration = 16,
    kItemGroove = 17,
    kItemTrackName = 18,
    kItemStrengthSpin = 19,
    kItemNoteValue = 20,
    kItemPreview = 31,
    kItemGridSpin = 32,
    kItemChords = 33,
};

// Indexed by the same 0..17 as NoteValueTicks and NoteValueIndexOf, so the order must follow their
// table: the default index 9 reads "eighth".
const char* const kNoteValueNames[kNoteValueCount] = {
    "whole",        "dotted half",      "half triplet",   "half",         "dotted quarter", "quarter triplet",
    "quarter",      "dotted eighth",    "eighth triplet", "eighth",       "dotted 16th",    "16th triplet",
    "16th",         "dotted 32nd",      "32nd triplet",   "32nd",         "64th triplet",   "64th"};

// The event lists of the tracks a Preview may change, as they were when the dialog opened.
struct TrackCopy {
    UInt8 number;
    std::vector<UInt8> events;
    // Kept beside the bytes because a quantize can lengthen the track as well as move its events.
    SInt32 length;
};

// The controls edit `working`; the caller's `settings` are written from it only on Preview or OK.
// Without `apply` the copies stay empty, so RestoreTracks has nothing to put back.
struct DialogState {
    QuantizeSettings* settings;
    QuantizeSettings working;
    bool apply;
    std::vector<TrackCopy> copies;
    bool previewed = false;
};

// Without a current section the note values are reckoned at 240 ticks a quarter, the resolution
// their table is given in.
SInt32 SongPpq() { return gCurrentSection ? SInt32(gCurrentSection->ppq) : 240; }

// Copies the bytes out of each event handle rather than keeping the handle, so a Preview that
// rewrites the list in place can't touch the copy.
std::vector<TrackCopy> CopySelectedTracks()
{
    std::vector<TrackCopy> copies;
    gStopFlag = 0;
    ForEachSelectedTrackWithEvents(
        [](void* arg) {
            // The callback is a plain function pointer and can't capture, so the result vector
            // travels through `arg`.
            auto* list = static_cast<std::vector<TrackCopy>*>(arg);
            Handle h = gCurrentTrack->events.get();
            const auto* bytes = reinterpret_cast<const UInt8*>(*h);
            list->push_back(TrackCopy{gCurrentTrack->number,
                                      std::vector<UInt8>(bytes, bytes + GetHandleSize(h)), GetTrackLength()});
        },
        &copies);
    return copies;
}

// Puts every copied track back as it was: a Preview may have changed all of them.
void RestoreTracks(const std::vector<TrackCopy>& copies)
{
    // The loop selects one track after another; the user's current track is selected again at the
    // end.
    const UInt32 saved = gCurrentTrackNumber;
    for (const TrackCopy& c : copies) {
        SelectTrackNumber(c.number);
        // Guards against a selection that did not land on the wanted track, whose events would
        // otherwise be overwritten with another track's.
        if (!gCurrentTrack || gCurrentTrack->number != c.number) continue;
        Handle h = gCurrentTrack->events.get();
        if (!h) continue;
        NotifyTrackChangedWhilePlaying();
        SetHandleSize(h, static_cast<Size>(c.events.size()));
        // The size is read back because a handle that could not grow keeps its old block, and the
        // copy below would run past its end.
        if (GetHandleSize(h) != static_cast<Size>(c.events.size())) continue;
        std::memcpy(*h, c.events.data(), c.events.size());
        UpdateEventBytes();
        SetTrackLength(c.length);
        NotifyTrackEventsEdited();
    }
    SelectTrackNumber(saved);
}

// The name appears only on an exact match. At 240 ticks a quarter, 120 shows "eighth" while 121
// blanks the field.
void ShowNoteValue(HWND dialog, const QuantizeSettings& s)
{
    const int index = NoteValueIndexOf(s.grid, SongPpq());
    SetDlgItemTextA(dialog, kItemNoteValue, index >= 0 ? kNoteValueNames[index] : "");
}

// `number` counts from 0 as in the settings, not from 1 as in the field. A number without a track
// record clears the name.
void ShowTrackName(HWND dialog, UInt8 number)
{
    // A track's name is blank-padded to its 32 characters.
    std::string name;
    if (TrackRecord* t = GetTrackRecordByNumber(number)) {
        // A name that fills the whole field has no terminating zero, so the length is bounded by
        // the field's size.
        name.assign(t->name, strnlen(t->name, sizeof t->name));
        while (!name.empty() && name.back() == ' ') name.pop_back();
    }
    SetDlgItemTextA(dialog, kItemTrackName, name.c_str());
}

void SelectMode(HWND dialog, int radio) { CheckRadioButton(dialog, kItemGridRadio, kItemTrackRadio, radio); }

// Chords works on attacks alone: it checks Attacks, clears Releases and locks both. Unchecking it
// unlocks them but does not bring back their earlier state.
void ShowChordsState(HWND dialog)
{
    const bool chords = IsDlgButtonChecked(dialog, kItemChords) == BST_CHECKED;
    if (chords) {
        CheckDlgButton(dialog, kItemAttacks, BST_CHECKED);
        CheckDlgButton(dialog, kItemReleases, BST_UNCHECKED);
    }
    EnableWindow(GetDlgItem(dialog, kItemAttacks), !chords);
    EnableWindow(GetDlgItem(dialog, kItemReleases), !chords);
}

void Fill(HWND dialog, const DialogState& st)
{
    const QuantizeSettings& s = st.working;
    CheckDlgButton(dialog, kItemAttacks, (s.flags & kQuantizeAttacks) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemReleases, (s.flags & kQuantizeReleases) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemChords, (s.flags & kQuantizeChords) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, kItemTriplets, (s.flags2 & kQuantizeTriplets) ? BST_CHECKED : BST_UNCHECKED);
    // A stored mode above 2 is shown as track mode instead of addressing an item beyond the
    // radios.
    SelectMode(dialog, kItemGridRadio + std::min<int>(s.mode, 2));
    SetDlgItemInt(dialog, kItemGrid, static_cast<UINT>(s.grid), FALSE);
    ShowNoteValue(dialog, s);
    const std::string groove = GrooveNameOf(s.grooveId);
    SetDlgItemTextA(dialog, kItemGroove, groove.c_str());
    // Tracks are stored as 0..98 and shown as 1..99; Read takes the 1 off again.
    SetDlgItemInt(dialog, kItemTrack, static_cast<UINT>(s.track) + 1, FALSE);
    ShowTrackName(dialog, s.track);
    SetDlgItemSigned(dialog, s.strength, kItemStrength);
    SetDlgItemSigned(dialog, s.swing, kItemSwing);
    SetDlgItemSigned(dialog, s.velocity, kItemVelocity);
    SetDlgItemSigned(dialog, s.duration, kItemDuration);
    // Has to follow the check boxes above, because it reads the Chords box from the dialog and may
    // overrule the other two.
    ShowChordsState(dialog);
    EnableWindow(GetDlgItem(dialog, kItemPreview), st.apply);
}

// The dialog's fields into the working settings.
void Read(HWND dialog, DialogState& st)
{
    QuantizeSettings& s = st.working;
    // Only the bits that have a check box are cleared, so kQuantizeGrooveAtBar survives. With 0x0B
    // stored and only Releases checked: 0x0B & ~0x13 = 0x08, then | 0x02 = 0x0A.
    UInt8 flags = static_cast<UInt8>(s.flags & ~(kQuantizeAttacks | kQuantizeReleases | kQuantizeChords));
    if (IsDlgButtonChecked(dialog, kItemAttacks) == BST_CHECKED) flags |= kQuantizeAttacks;
    if (IsDlgButtonChecked(dialog, kItemReleases) == BST_CHECKED) flags |= kQuantizeReleases;
    if (IsDlgButtonChecked(dialog, kItemChords) == BST_CHECKED) flags |= kQuantizeChords | kQuantizeAttacks;
    s.flags = flags;
    s.flags2 = static_cast<UInt8>((s.flags2 & ~kQuantizeTriplets) |
                                  (IsDlgButtonChecked(dialog, kItemTriplets) == BST_CHECKED ? kQuantizeTriplets : 0));
    s.mode = IsDlgButtonChecked(dialog, kItemGrooveRadio) == BST_CHECKED ? kQuantizeGrooveMode
             : IsDlgButtonChecked(dialog, kItemTrackRadio) == BST_CHECKED ? kQuantizeTrackMode
                                                                          : kQuantizeGridMode;
    // The limits here and below apply to the stored values only; the fields keep what was typed.
    s.grid = std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemGrid), 0, 0x7FFF);
    const int index = NoteValueIndexOf(s.grid, SongPpq());
    // A length outside the table leaves the index alone, so the spin arrows go on from the last
    // named value.
    if (index >= 0) s.noteValueIndex = index;
    // A typed 0 becomes -1 and is held at 0, the first track; 150 becomes 149 and is held at 98.
    s.track = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemTrack) - 1, 0, 98));
    s.strength = static_cast<SInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemStrength), 0, 200));
    s.swing = static_cast<SInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemSwing), 0, 100));
    s.velocity = static_cast<SInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemVelocity), -200, 200));
    s.duration = static_cast<SInt16>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemDuration), -200, 200));
    // Groove and track modes always move the notes; grid mode leaves the flag as it was.
    s.apply = s.mode != kQuantizeGridMode ? 1 : s.apply;
}

void PopUpGrooves(HWND dialog, DialogState& st)
{
    // The built-in grooves and the user's, by name.
    const std::vector<GrooveEntry> grooves = ListGrooves();
    BeginPopupMenu();
    // The first groove is marked when the stored id is no longer in the list.
    int current = 0;
    for (size_t i = 0; i < grooves.size(); ++i) {
        AppendPopupItemC(grooves[i].name.c_str());
        if (grooves[i].id == st.working.grooveId) current = static_cast<int>(i);
    }
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, kItemGroove), &r);
    if (!RunPopupMenu(static_cast<short>(r.left), static_cast<short>(r.top), current, false)) return;
    const int chosen = PopupChoice();
    // The choice is a position in `grooves`, so it must be checked before it indexes the list.
    if (chosen < 0 || chosen >= static_cast<int>(grooves.size())) return;
    st.working.grooveId = grooves[static_cast<size_t>(chosen)].id;
    SetDlgItemTextA(dialog, kItemGroove, grooves[static_cast<size_t>(chosen)].name.c_str());
    SelectMode(dialog, kItemGrooveRadio);
}

// Steps from the stored index, not from the ticks in the field: index 9 with delta 1 gives 8, and
// index 0 stays at 0. Choosing a note value also switches to grid mode.
void StepNoteValue(HWND dialog, DialogState& st, int delta)
{
    // The table runs from the whole note down: the up arrow makes the value longer.
    const int index = std::clamp(st.working.noteValueIndex - delta, 0, kNoteValueCount - 1);
    st.working.noteValueIndex = index;
    st.working.grid = NoteValueTicks(index, SongPpq());
    SetDlgItemInt(dialog, kItemGrid, static_cast<UINT>(st.working.grid), FALSE);
    ShowNoteValue(dialog, st.working);
    SelectMode(dialog, kItemGridRadio);
}

// Hands the settings to QuantizeEdit, which takes no arguments. It is set only while
// RunQuantizeDialog applies them.
QuantizeSettings* gUndoSettings = nullptr;
SInt16 gUndoError = 0;

void BeginQuantizeUndo() { BeginUndoTask(3); }

// BeginDialogProc yields the DialogState that RunModalDialog was given; while there is none, the
// message is left to default handling.
INT_PTR CALLBACK QuantizeDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: Fill(dialog, *st); return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        if (nm->hdr.idFrom == static_cast<UINT_PTR>(kItemGridSpin)) {
            // Only the sign of iDelta counts, so an accelerated arrow still moves one table entry
            // at a time.
            StepNoteValue(dialog, *st, nm->iDelta > 0 ? 1 : -1);
        } else if (nm->hdr.idFrom == static_cast<UINT_PTR>(kItemStrengthSpin)) {
            const SInt32 v = std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemStrength) + (nm->iDelta > 0 ? 1 : -1), 0, 200);
            SetDlgItemSigned(dialog, v, kItemStrength);
        } else {
            return FALSE;
        }
        // A nonzero result refuses the control's own position change. The fields are set here
        // instead, and the control never reaches an end of its range.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_CHANGE) {
            // EN_CHANGE also comes when the program sets the text. The focus test keeps Fill from
            // switching the mode as it writes the fields.
            if (item == kItemGrid && GetFocus() == GetDlgItem(dialog, kItemGrid)) {
                st->working.grid = GetDlgItemSigned(dialog, kItemGrid);
                ShowNoteValue(dialog, st->working);
                SelectMode(dialog, kItemGridRadio);
            } else if (item == kItemTrack && GetFocus() == GetDlgItem(dialog, kItemTrack)) {
                // Only the name follows the typing; the working track number is taken in Read.
                ShowTrackName(dialog, static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(dialog, kItemTrack) - 1, 0, 98)));
                SelectMode(dialog, kItemTrackRadio);
            }
            return TRUE;
        }
        if (code != BN_CLICKED) return FALSE;
        switch (item) {
        case kItemGridRadio:
        case kItemGrooveRadio:
        case kItemTrackRadio: SelectMode(dialog, item); return TRUE;
        case kItemChords: ShowChordsState(dialog); return TRUE;
        case kItemGroove: PopUpGrooves(dialog, *st); return TRUE;
        case kItemPreview:
        case IDOK: {
            // Each Preview starts from the original events. At 50 % strength a note 20 ticks off
            // moves 10; without the restore, a second Preview would move it 5 more.
            RestoreTracks(st->copies);
            Read(dialog, *st);
            *st->settings = st->working;
            if (!st->apply) {
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (item == kItemPreview) {
                if (const SInt16 e = QuantizeSelectedTracks(st->working)) ShowErrString(e);
                st->previewed = true;
                return TRUE;
            }
            // OK does not quantize here: it leaves the tracks restored, and RunQuantizeDialog
            // applies the settings after the dialog has closed.
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            // Takes back whatever a Preview changed in the tracks.
            RestoreTracks(st->copies);
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default: return FALSE;
        }
    }
    default: return FALSE;
    }
}

void QuantizeEdit()
{
    if (gUndoSettings) gUndoError = QuantizeSelectedTracks(*gUndoSettings);
}

}  // namespace

bool RunQuantizeDialog(QuantizeSettings* settings, bool apply)
{
    DialogState st{settings, *settings, apply, {}};
    // A grid of 0 stands for the table value, so it is filled in before Fill shows it.
    if (st.working.grid <= 0) st.working.grid = NoteValueTicks(st.working.noteValueIndex, SongPpq());
    if (apply) st.copies = CopySelectedTracks();
    if (RunModalDialog(500, QuantizeDialogProc, &st) != IDOK) return false;
    if (!apply) return true;
    // The tracks are as they were when the dialog opened: the undo step keeps them so, and the
    // quantize runs once over them.
    if (!(settings->flags & (kQuantizeAttacks | kQuantizeReleases))) {
        ShowErrString(35);
        return true;
    }
    gUndoSettings = settings;
    gUndoError = 0;
    const bool done = DoUndoableTrackEdit(BeginQuantizeUndo);
    // The quantize runs only if the undoable edit could be started.
    if (done) QuantizeEdit();
    gUndoSettings = nullptr;
    // Shown only after the edit is over and the shared pointer is cleared.
    if (gUndoError) ShowErrString(gUndoError);
    return true;
}

void QuantizeCommand()
{
    if (!RequireTimeSelection()) return;
    // Compared as signed ticks, so an empty range and one whose end precedes its start are both
    // refused.
    if (SInt32(gSelectionEnd.tick) <= SInt32(gSelectionStart.tick)) {
        ShowErrString(17);  // "Nothing Selected!"
        return;
    }
    RunQuantizeDialog(&gQuantizeSettings, true);
}
