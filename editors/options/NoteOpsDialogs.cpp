// The dialogs of Duration (503), Extract Data (504), Scale Time (506), Shift (509), Channel
// (513), Delete Duplicates (528), Nudging (544) and Paste And (584), and the menu commands that
// open them.

#include <algorithm>
#include <cstring>
#include <string>

#include "compose/ScaleLists.h"
#include "editors/options/NoteOps.h"
#include "editors/options/NoteOpsCommands.h"
#include "editors/quantize/Quantize.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EventClipboard.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/EditorPanes.h"
#include "shell/IntegerMath.h"
#include "shell/PopupMenu.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"

namespace {

// An up-down control steps its edit field within a range.
struct Spin {
    // Control ids of one up-down and one edit field. Several rows may name the same up-down, one
    // per field it serves, and the limits are inclusive.
    int updown, edit;
    SInt32 low, high;
};

// Handles a click on an up-down listed in `spins` and reports the stepped field's id in `stepped`.
// It returns false for other notifications and for up-downs not in the table, so the caller can
// try another handler.
bool StepSpin(HWND dialog, LPARAM lparam, const Spin* spins, size_t n, int* stepped = nullptr)
{
    // Any WM_NOTIFY structure begins with an NMHDR, so `hdr` can be read before the code is known.
    // `iDelta` exists only in UDN_DELTAPOS and must not be read before this test.
    auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
    if (!nm || nm->hdr.code != UDN_DELTAPOS) return false;
    for (size_t i = 0; i < n; ++i) {
        if (nm->hdr.idFrom != static_cast<UINT_PTR>(spins[i].updown)) continue;
        // Without the focus in one of its fields, a shared up-down steps the field of its first
        // row, so the order of the rows chooses the default.
        int edit = spins[i].edit;
        // An up-down shared by several fields steps the one that has the focus.
        for (size_t j = 0; j < n; ++j)
            if (spins[j].updown == spins[i].updown && GetFocus() == GetDlgItem(dialog, spins[j].edit)) edit = spins[j].edit;
        // The focused field may come from another row than the one that matched the up-down, so
        // its own limits are looked up again. In Shift, bars, beats and clocks share one up-down
        // but have different ranges.
        const Spin* range = &spins[i];
        for (size_t j = 0; j < n; ++j)
            if (spins[j].edit == edit) range = &spins[j];
        // Only the sign of `iDelta` counts, so a click moves by one even when the control
        // accelerates. The limits apply after the step: 5000 typed into a 1..1000 field becomes
        // 1000 on the next click.
        const SInt32 v = std::clamp<SInt32>(GetDlgItemSigned(dialog, edit) + (nm->iDelta < 0 ? 1 : -1), range->low, range->high);
        SetDlgItemSigned(dialog, v, edit);
        if (stepped) *stepped = edit;
        // A dialog procedure hands back a notification's result through DWLP_MSGRESULT. TRUE stops
        // the up-down from changing its own position, as the field's text is the only value used.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return true;
    }
    return false;
}

// An up-down shared by two note fields steps the one with the focus (else `first`) a semitone.
bool StepNoteFields(HWND dialog, LPARAM lparam, int updown, int first, int second)
{
    // The counterpart of StepSpin for fields that show note names: the text is turned into a key
    // number, stepped, held in 0..127 and written back as a name.
    auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
    if (!nm || nm->hdr.code != UDN_DELTAPOS || nm->hdr.idFrom != static_cast<UINT_PTR>(updown)) return false;
    const int field = GetFocus() == GetDlgItem(dialog, second) ? second : first;
    SetDlgItemNoteName(dialog, std::clamp(GetDlgItemNoteNumber(dialog, field) + (nm->iDelta < 0 ? 1 : -1), 0, 127), field);
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
    return true;
}

// A field's number held within its limits. The arrows keep to a range but typing does not, so
// values are read through this on OK. `low` must not exceed `high`.
SInt32 Field(HWND dialog, int item, SInt32 low, SInt32 high) { return std::clamp<SInt32>(GetDlgItemSigned(dialog, item), low, high); }
bool Checked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }
// `on` is often a masked flag word; the conversion to bool makes any nonzero bit count as checked,
// whatever its position.
void Check(HWND dialog, int item, bool on) { CheckDlgButton(dialog, item, on ? BST_CHECKED : BST_UNCHECKED); }
// Ticks per quarter note of the current section, with 240 standing in when no section is open so
// that the note value conversions still have a base.
SInt32 SongPpq() { return gCurrentSection ? SInt32(gCurrentSection->ppq) : 240; }

const char* const kKeyNames[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

// The key of the key signature in force at the selection start.
UInt8 TonicAtSelection()
{
    // GetKeyTonic takes no position, so the conductor state must first be brought to the selection
    // start. The remainder keeps the result a valid index into kKeyNames.
    GetConductorStateAt(SInt32(gSelectionStart.tick));
    return static_cast<UInt8>(GetKeyTonic() % 12);
}

// A pop-up of names under a button; the chosen index or -1.
int PopUpUnder(HWND dialog, int item, const std::vector<std::string>& names, int current)
{
    // The menu is built, run and then asked for its choice, in that order. A dismissed menu gives
    // -1, which callers take as "leave the value alone".
    BeginPopupMenu();
    for (const std::string& n : names) AppendPopupItemC(n.c_str());
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, item), &r);
    if (!RunPopupMenu(static_cast<short>(r.left), static_cast<short>(r.top), current, false)) return -1;
    const int chosen = PopupChoice();
    // The choice is used as an index by the callers, so one outside the list also becomes -1.
    return chosen >= 0 && chosen < int(names.size()) ? chosen : -1;
}

// Writes the chosen key straight into the caller's settings and onto the button, without waiting
// for OK. This is harmless to the stored settings because the dialogs here work on copies that are
// dropped on Cancel.
void PopUpKey(HWND dialog, int item, UInt8* tonic)
{
    const int chosen = PopUpUnder(dialog, item, std::vector<std::string>(std::begin(kKeyNames), std::end(kKeyNames)), *tonic);
    if (chosen < 0) return;
    *tonic = static_cast<UInt8>(chosen);
    SetDlgItemTextA(dialog, item, kKeyNames[chosen]);
}

// The menu works with positions in the scale list while the settings keep scale ids, so the id is
// translated both ways. An id that is not in the list highlights the first entry but stays
// unchanged until something is chosen.
void PopUpScale(HWND dialog, int item, SInt32* scaleId)
{
    std::vector<std::string> names;
    int current = 0;
    for (int i = 0; i < ScaleListCount(); ++i) {
        names.emplace_back(ScaleNameOfId(ScaleListId(i)));
        if (ScaleListId(i) == *scaleId) current = i;
    }
    const int chosen = PopUpUnder(dialog, item, names, current);
    if (chosen < 0) return;
    *scaleId = ScaleListId(chosen);
    SetDlgItemTextA(dialog, item, ScaleNameOfId(*scaleId));
}

// ---- Duration (503) ----

struct DurationDialog {
    // Working copies for one run of the dialog. The chord window is wider here than the byte it is
    // stored in, and the note value index is only a starting point for the arrows: it is not
    // written back to Quantize.
    DurationSettings s;
    SInt32 chordWindow;
    int noteValueIndex;
};

// Six fields share up-down 20. Field 8, the set value, is left out on purpose because it steps
// through note values instead of by one.
const Spin kDurationSpins[] = {{20, 9, 1, 1000}, {20, 11, 1, 1000}, {20, 15, 1, 1000}, {20, 10, -32000, 32000},
                               {20, 12, 0, 1000}, {20, 13, 0, 1000}};
// The radio an edit field belongs to.
int RadioOfDurationField(int edit)
{
    // Radios 3 to 7 stand for modes 0 to 4 in order, so field 10 gives radio 6 and mode 3,
    // kDurationAdd. The minimum gap, field 13, goes with no particular mode and gives 0, which
    // leaves the radios alone.
    switch (edit) {
    case 8: return 3;
    case 9:
    case 11: return 4;
    case 12: return 5;
    case 10: return 6;
    case 15: return 7;
    default: return 0;
    }
}

void ShowDurationNoteValue(HWND dialog)
{
    static const char* const names[kNoteValueCount] = {
        "whole", "dotted half", "half triplet", "half", "dotted quarter", "quarter triplet", "quarter", "dotted eighth",
        "eighth triplet", "eighth", "dotted 16th", "16th triplet", "16th", "dotted 32nd", "32nd triplet", "32nd",
        "64th triplet", "64th"};
    // `names` must stay in the order of Quantize's note value indices. A length that matches no
    // note value gives a negative index and a blank name.
    const int index = NoteValueIndexOf(GetDlgItemSigned(dialog, 8), SongPpq());
    SetDlgItemTextA(dialog, 14, index >= 0 ? names[index] : "");
}

INT_PTR CALLBACK DurationDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The state is the pointer the command gave to RunModalDialog. While there is none, the
    // message is left to the default handling.
    auto* st = static_cast<DurationDialog*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        const DurationSettings& s = st->s;
        // Mode n is radio 3 + n; a stored mode above 4 shows as the last radio rather than
        // checking a control outside the group.
        CheckRadioButton(dialog, 3, 7, 3 + std::min<int>(s.mode, 4));
        SetDlgItemSigned(dialog, s.setValue, 8);
        SetDlgItemSigned(dialog, s.fromPercent, 9);
        SetDlgItemSigned(dialog, s.toPercent, 11);
        SetDlgItemSigned(dialog, s.scalePercent, 15);
        SetDlgItemSigned(dialog, s.addAmount, 10);
        SetDlgItemSigned(dialog, st->chordWindow, 12);
        SetDlgItemSigned(dialog, s.minimumGap, 13);
        Check(dialog, 18, s.flags & kDurationConcatenate);
        Check(dialog, 19, s.flags & kDurationTrimOverlaps);
        ShowDurationNoteValue(dialog);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS || nm->hdr.idFrom != 20) return FALSE;
        bool onOther = false;
        // `onOther` tells whether the focus is in a field that steps by one. If not, whether it is
        // in field 8 or on a button, the arrows step the note value.
        for (const Spin& sp : kDurationSpins) onOther = onOther || GetFocus() == GetDlgItem(dialog, sp.edit);
        if (!onOther) {
            // The set value steps through the note values (up: the next longer one).
            st->noteValueIndex = std::clamp(st->noteValueIndex + (nm->iDelta < 0 ? -1 : 1), 0, kNoteValueCount - 1);
            // The ticks come from the remembered index, not from the number typed in field 8, so a
            // click moves on from the last stepped note value. Index 0 is the longest, and the
            // ends hold instead of wrapping.
            SetDlgItemSigned(dialog, NoteValueTicks(st->noteValueIndex, SongPpq()), 8);
            ShowDurationNoteValue(dialog);
            CheckRadioButton(dialog, 3, 7, 3);
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        int stepped = 0;
        if (!StepSpin(dialog, lparam, kDurationSpins, std::size(kDurationSpins), &stepped)) return FALSE;
        // Stepping a field also selects the mode it belongs to, so the value just changed is the
        // one OK will use.
        if (const int radio = RadioOfDurationField(stepped)) CheckRadioButton(dialog, 3, 7, radio);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam), code = HIWORD(wparam);
        // EN_CHANGE also arrives when the program writes a field. The focus test keeps the filling
        // of the fields in WM_INITDIALOG from moving the radio away from the stored mode.
        if (code == EN_SETFOCUS || (code == EN_CHANGE && GetFocus() == GetDlgItem(dialog, item))) {
            if (const int radio = RadioOfDurationField(item)) CheckRadioButton(dialog, 3, 7, radio);
            if (item == 8) ShowDurationNoteValue(dialog);
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            DurationSettings& s = st->s;
            // The radio's index within 3..7 is the mode itself. No checked radio gives a negative
            // index, which falls back to kDurationSet.
            s.mode = static_cast<UInt8>(std::max(0, GetCheckedRadioIndex(dialog, 3, 5)));
            // The field holds a note's length: negative lengths mean none, and 24 bits at most.
            s.setValue = Field(dialog, 8, 0, 0xFFFFFF);
            s.fromPercent = Field(dialog, 9, 1, 1000);
            s.toPercent = Field(dialog, 11, 1, 1000);
            s.scalePercent = Field(dialog, 15, 1, 1000);
            s.addAmount = Field(dialog, 10, -32000, 32000);
            // The chord window is a byte: larger typed values hold at 255.
            st->chordWindow = Field(dialog, 12, 0, 255);
            s.minimumGap = Field(dialog, 13, 0, 1000);
            // Only the bits of the two boxes are replaced; other bits in the stored flags are
            // carried through.
            s.flags = static_cast<UInt8>((s.flags & ~(kDurationConcatenate | kDurationTrimOverlaps)) |
                                         (Checked(dialog, 18) ? kDurationConcatenate : 0) |
                                         (Checked(dialog, 19) ? kDurationTrimOverlaps : 0));
        });
    }
    default: return FALSE;
    }
}

// ---- Channel (513), Delete Duplicates (528) ----

struct OneValue {
    SInt32 value;
};

// Shared by the two dialogs with a single number in field 3. `low` and `high` bind only the
// arrows.
INT_PTR OneValueProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam, SInt32 low, SInt32 high)
{
    auto* st = static_cast<OneValue*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    const Spin spin[] = {{4, 3, low, high}};
    switch (message) {
    case WM_INITDIALOG: SetDlgItemSigned(dialog, st->value, 3); return TRUE;
    case WM_NOTIFY: return StepSpin(dialog, lparam, spin, 1);
    // The typed number is passed on as it stands, so each command must limit it before storing it
    // in a byte.
    case WM_COMMAND: return EndOnOkOrCancel(dialog, wparam, [&] { st->value = GetDlgItemSigned(dialog, 3); });
    default: return FALSE;
    }
}
// Channels are shown as 1..16 and stored as 0..15; ChannelCommand converts in both directions.
INT_PTR CALLBACK ChannelDialogProc(HWND d, UINT m, WPARAM w, LPARAM l) { return OneValueProc(d, m, w, l, 1, 16); }
INT_PTR CALLBACK DuplicatesDialogProc(HWND d, UINT m, WPARAM w, LPARAM l) { return OneValueProc(d, m, w, l, 1, 255); }

// ---- Scale Time (506) ----

struct ScaleDialog {
    // `lastFactor` is the id of an edit field, 5 for factor A or 6 for factor B. It starts at A
    // for the case where neither has had the focus.
    ScaleTimeSettings s;
    int lastFactor = 5;
};

void ShowAudioChoice(HWND dialog)
{
    EnableWindow(GetDlgItem(dialog, 13), Checked(dialog, 15));
    EnableWindow(GetDlgItem(dialog, 14), Checked(dialog, 15));
}

INT_PTR CALLBACK ScaleTimeDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<ScaleDialog*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    const Spin spins[] = {{7, 5, 1, 32000}, {7, 6, 1, 32000}};
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(dialog, 3, 4, (st->s.flags & kScaleCompress) ? 3 : 4);
        SetDlgItemSigned(dialog, st->s.factorA, 5);
        SetDlgItemSigned(dialog, st->s.factorB, 6);
        Check(dialog, 9, st->s.flags & kScaleTempos);
        Check(dialog, 10, st->s.flags & kScaleInsertDelete);
        Check(dialog, 15, st->s.flags & 0x02);
        CheckRadioButton(dialog, 13, 14, (st->s.flags & 0x04) ? 13 : 14);
        ShowAudioChoice(dialog);
        // Audio regions are not scaled yet: the choice stays as it was stored, but cannot be made.
        EnableWindow(GetDlgItem(dialog, 15), FALSE);
        EnableWindow(GetDlgItem(dialog, 13), FALSE);
        EnableWindow(GetDlgItem(dialog, 14), FALSE);
        return TRUE;
    case WM_NOTIFY: return StepSpin(dialog, lparam, spins, 2);
    case WM_COMMAND: {
        const int item = LOWORD(wparam), code = HIWORD(wparam);
        // Clicking button 8 takes the focus out of the factor field before its command arrives, so
        // the field has to be remembered here.
        if (code == EN_SETFOCUS && (item == 5 || item == 6)) st->lastFactor = item;
        if (code == EN_SETFOCUS || code == EN_CHANGE) return TRUE;
        if (item == 15) {
            ShowAudioChoice(dialog);
            return TRUE;
        }
        // For example, with a selection of 1920 clocks put into A and 960 typed into B, Compress
        // gives 960 / 1920, half the length. Longer selections than 32000 clocks are entered as
        // 32000.
        if (item == 8) {
            // The selection's length in clocks into the factor that had the focus last.
            SetDlgItemSigned(dialog, std::clamp<SInt32>(SInt32(gSelectionEnd.tick) - SInt32(gSelectionStart.tick), 1, 32000),
                             st->lastFactor);
            HWND field = GetDlgItem(dialog, st->lastFactor);
            SetFocus(field);
            // Selects the whole number so that typing replaces it.
            SendMessageA(field, EM_SETSEL, 0, -1);
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            // The flags are rebuilt from the controls, with 0x10 set as in the default settings. A
            // disabled button still reports its check, so the stored audio bits 0x02 and 0x04
            // survive an OK although they cannot be changed.
            UInt32 f = 0x10;
            if (Checked(dialog, 3)) f |= kScaleCompress;
            if (Checked(dialog, 15)) f |= 0x02;
            if (Checked(dialog, 13)) f |= 0x04;
            if (Checked(dialog, 10)) f |= kScaleInsertDelete;
            if (Checked(dialog, 9)) f |= kScaleTempos;
            st->s.flags = f;
            // Either factor can be the divisor, depending on compress or expand, so both are held
            // to at least 1.
            st->s.factorA = Field(dialog, 5, 1, 32000);
            st->s.factorB = Field(dialog, 6, 1, 32000);
        });
    }
    default: return FALSE;
    }
}

// ---- Shift (509) ----

struct ShiftDialog {
    SInt32 amount;
};

INT_PTR CALLBACK ShiftDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<ShiftDialog*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    ConductorState state;
    // The bar and beat sizes in force at the selection start set the limits of the arrows. They
    // are raised to at least 1 so that no range has its low end above its high end.
    GetConductorStateAt(SInt32(gSelectionStart.tick));
    state = gConductorState;
    const SInt32 beats = std::max<SInt32>(1, SInt32(state.beatsPerBar)), ticksPerBeat = std::max<SInt32>(1, SInt32(state.ticksPerBeat));
    const Spin spins[] = {{8, 3, 0, 9999}, {8, 4, 0, beats}, {8, 5, 1, ticksPerBeat}};
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(dialog, 6, 7, st->amount < 0 ? 7 : 6);
        // The amount is shown as a position counted from 1, so no shift is tick 1. A stored -480
        // selects radio 7 and shows the position of tick 481.
        SetDlgItemsBarBeatClock(dialog, std::abs(st->amount) + 1, 3);
        return TRUE;
    case WM_NOTIFY: return StepSpin(dialog, lparam, spins, 3);
    case WM_COMMAND:
        return EndOnOkOrCancel(dialog, wparam, [&] {
            const SInt32 tick = GetDlgItemsBarBeatClock(dialog, 3);
            // The inverse of the display: tick 481 gives 480 for later and 1 - 481 = -480 for
            // earlier. Tick 1 gives 0 either way.
            st->amount = Checked(dialog, 7) ? 1 - tick : tick - 1;
        });
    default: return FALSE;
    }
}

// ---- Nudging (544) ----

struct NudgeDialog {
    // The same packing as gNudgeSetting: bit 31 chooses pixels and the low 31 bits keep the
    // clocks.
    UInt32 setting;
    UInt8 velocity;
};

INT_PTR CALLBACK NudgingDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<NudgeDialog*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    const Spin spins[] = {{6, 3, 1, SongPpq()}, {11, 10, 1, 127}};
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemSigned(dialog, SInt32(st->setting & 0x7FFFFFFF), 3);
        CheckRadioButton(dialog, 4, 5, (st->setting & kNudgeByPixel) ? 5 : 4);
        SetDlgItemSigned(dialog, st->velocity, 10);
        return TRUE;
    case WM_NOTIFY: {
        int stepped = 0;
        if (!StepSpin(dialog, lparam, spins, 2, &stepped)) return FALSE;
        // Stepping the clocks implies that clocks are wanted, so radio 4 is selected. The velocity
        // field, 10, does not affect that choice.
        if (stepped == 3) CheckRadioButton(dialog, 4, 5, 4);
        return TRUE;
    }
    case WM_COMMAND:
        // Typing clocks selects them as stepping does; the focus test leaves out the change caused
        // by filling the field at the start.
        if (LOWORD(wparam) == 3 && HIWORD(wparam) == EN_CHANGE && GetFocus() == GetDlgItem(dialog, 3)) {
            CheckRadioButton(dialog, 4, 5, 4);
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            // The clocks are kept even when pixels are chosen: 10 clocks with the pixel radio is
            // stored as 0x8000000A, and the dialog shows 10 again next time.
            st->setting = UInt32(Field(dialog, 3, 1, SongPpq())) | (Checked(dialog, 5) ? kNudgeByPixel : 0);
            st->velocity = static_cast<UInt8>(Field(dialog, 10, 1, 127));
        });
    default: return FALSE;
    }
}

// ---- Extract (504) ----

const int kExtractBoxes[][2] = {{14, int(kExtractNotes)},        {10, int(kExtractPitchBend)},
                                {7, int(kExtractModulation)},    {8, int(kExtractProgram)},
                                {11, int(kExtractControllers)},  {9, int(kExtractAftertouch)},
                                {6, int(kExtractPolyTouch)},     {12, int(kExtractSysEx)}};

INT_PTR CALLBACK ExtractDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The state here is the settings structure itself, and the key and scale pop-ups change it
    // before OK. The caller must therefore pass a copy, as ExtractCommand does.
    auto* s = static_cast<ExtractSettings*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!s) return FALSE;
    const Spin spins[] = {{24, 30, 1, 16}, {23, 28, 0, 127}, {23, 29, 0, 127}};
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(dialog, 3, 4, (s->flags & kExtractOneChannel) ? 4 : 3);
        SetDlgItemSigned(dialog, s->channel + 1, 30);
        // The table pairs each check box with its mask bit and serves both the filling here and
        // the reading on OK, so the two cannot drift apart.
        for (const auto& b : kExtractBoxes) Check(dialog, b[0], s->mask & UInt32(b[1]));
        CheckRadioButton(dialog, 16, 17, (s->flags & kExtractFromRange) ? 16 : 17);
        SetDlgItemNoteName(dialog, s->low, 25);
        SetDlgItemNoteName(dialog, s->high, 26);
        SetDlgItemTextA(dialog, 27, kKeyNames[s->tonic % 12]);
        SetDlgItemTextA(dialog, 32, ScaleNameOfId(s->scaleId));
        CheckRadioButton(dialog, 34, 35, (s->flags & kExtractOnlyControllers) ? 35 : 34);
        SetDlgItemSigned(dialog, s->controllers[0], 28);
        SetDlgItemSigned(dialog, s->controllers[1], 29);
        CheckRadioButton(dialog, 20, 21, (s->mask & kExtractCut) ? 20 : 21);
        return TRUE;
    // The note fields hold names, not numbers, so up-down 22 has its own handler. That handler
    // declines everything else, which then goes to the numeric fields.
    case WM_NOTIFY: return StepNoteFields(dialog, lparam, 22, 25, 26) || StepSpin(dialog, lparam, spins, 3);
    case WM_COMMAND:
        // The key and the scale matter only for the notes outside a scale, so using either button
        // also selects radio 17, even if the pop-up is dismissed.
        if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == 27) {
            PopUpKey(dialog, 27, &s->tonic);
            CheckRadioButton(dialog, 16, 17, 17);
            return TRUE;
        }
        if (HIWORD(wparam) == BN_CLICKED && LOWORD(wparam) == 32) {
            PopUpScale(dialog, 32, &s->scaleId);
            CheckRadioButton(dialog, 16, 17, 17);
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            // Built anew from the boxes; cut or copy is not a box but radio 20 or 21, so its bit
            // is added separately.
            UInt32 mask = 0;
            for (const auto& b : kExtractBoxes)
                if (Checked(dialog, b[0])) mask |= UInt32(b[1]);
            if (Checked(dialog, 20)) mask |= kExtractCut;
            s->mask = mask;
            UInt8 flags = 0;
            if (Checked(dialog, 4)) flags |= kExtractOneChannel;
            if (Checked(dialog, 35)) flags |= kExtractOnlyControllers;
            if (Checked(dialog, 16)) flags |= kExtractFromRange;
            s->flags = flags;
            s->channel = static_cast<UInt8>(Field(dialog, 30, 1, 16) - 1);
            // A range entered backwards is accepted: 72 to 60 is stored as 60 to 72.
            int low = GetDlgItemNoteNumber(dialog, 25), high = GetDlgItemNoteNumber(dialog, 26);
            if (low > high) std::swap(low, high);
            s->low = static_cast<UInt8>(std::clamp(low, 0, 127));
            s->high = static_cast<UInt8>(std::clamp(high, 0, 127));
            // After an OK both numbers are in 0..127, so the 128 that asks for the current lane's
            // controller is gone and later openings start from these numbers.
            s->controllers[0] = static_cast<UInt8>(Field(dialog, 28, 0, 127));
            s->controllers[1] = static_cast<UInt8>(Field(dialog, 29, 0, 127));
        });
    default: return FALSE;
    }
}

// ---- Paste And (584) ----

struct PasteAndDialog {
    // `hasEnd` says whether pasting until the section's end can be offered.
    PasteAndSettings s;
    bool hasEnd;
};

// The transposition controls can be used only while box 8 is checked. Disabling them does not
// clear them, so their values are still read on OK.
void ShowTransposeItems(HWND dialog)
{
    const bool on = Checked(dialog, 8);
    for (int item : {9, 10, 11, 16, 12, 13, 15}) EnableWindow(GetDlgItem(dialog, item), on);
}

INT_PTR CALLBACK PasteAndDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<PasteAndDialog*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    // The arrows cover 1..200, while a typed count is accepted up to 5000.
    const Spin spins[] = {{14, 7, 1, 200}};
    PasteAndSettings& s = st->s;
    switch (message) {
    case WM_INITDIALOG: {
        // A stored "until section end" shows as a plain count when the section offers no end,
        // because its radio is disabled below and must not be the checked one.
        const int mode = s.mode == kPasteUntilSectionEnd && !st->hasEnd ? int(kPasteTimes) : int(s.mode);
        CheckRadioButton(dialog, 3, 5, 3 + mode);
        EnableWindow(GetDlgItem(dialog, 5), st->hasEnd);
        SetDlgItemSigned(dialog, s.count, 7);
        Check(dialog, 8, s.transpose);
        CheckRadioButton(dialog, 9, 10, s.chromatic ? 10 : 9);
        SetDlgItemTextA(dialog, 11, kKeyNames[s.tonic % 12]);
        SetDlgItemTextA(dialog, 16, ScaleNameOfId(s.scaleId));
        SetDlgItemNoteName(dialog, s.fromNote, 12);
        SetDlgItemNoteName(dialog, s.toNote, 13);
        ShowTransposeItems(dialog);
        return TRUE;
    }
    // Field 13, the target note, is the one stepped unless the focus is in field 12.
    case WM_NOTIFY: return StepNoteFields(dialog, lparam, 15, 13, 12) || StepSpin(dialog, lparam, spins, 1);
    case WM_COMMAND:
        if (HIWORD(wparam) == BN_CLICKED) {
            switch (LOWORD(wparam)) {
            case 8: ShowTransposeItems(dialog); return TRUE;
            case 11: PopUpKey(dialog, 11, &s.tonic); return TRUE;
            case 16: PopUpScale(dialog, 16, &s.scaleId); return TRUE;
            default: break;
            }
        }
        // Typing a count selects the mode that uses it; the focus test ignores the initial
        // filling.
        if (HIWORD(wparam) == EN_CHANGE && LOWORD(wparam) == 7 && GetFocus() == GetDlgItem(dialog, 7)) {
            CheckRadioButton(dialog, 3, 5, 3);
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] {
            s.mode = static_cast<UInt8>(std::max(0, GetCheckedRadioIndex(dialog, 3, 3)));
            s.count = Field(dialog, 7, 1, 5000);
            s.transpose = Checked(dialog, 8);
            s.chromatic = Checked(dialog, 10);
            s.fromNote = static_cast<UInt8>(std::clamp(GetDlgItemNoteNumber(dialog, 12), 0, 127));
            s.toNote = static_cast<UInt8>(std::clamp(GetDlgItemNoteNumber(dialog, 13), 0, 127));
        });
    default: return FALSE;
    }
}

}  // namespace

void DurationCommand()
{
    if (!RequireTimeSelection()) return;
    // The chord window is shared with Quantize, so a change confirmed here also applies there.
    DurationDialog st{gDurationSettings, gChordWindow, gQuantizeSettings.noteValueIndex};
    // Without a set value of its own, the dialog offers Quantize's note value.
    if (st.s.setValue == 0) st.s.setValue = NoteValueTicks(st.noteValueIndex, SongPpq());
    // Anything but OK returns before a global is touched, which is what makes Cancel drop the
    // edits.
    if (RunModalDialog(503, DurationDialogProc, &st) != IDOK) return;
    gDurationSettings = st.s;
    // The dialog has already limited the value to 0..255, so the cast loses nothing. Both globals
    // must be set before ApplyDuration, which takes no arguments.
    gChordWindow = static_cast<UInt8>(st.chordWindow);
    ApplyDuration();
}

void ChannelCommand()
{
    if (!RequireTimeSelection()) return;
    OneValue st{gChannelSetting + 1};
    if (RunModalDialog(513, ChannelDialogProc, &st) != IDOK) return;
    // Back to 0..15 with typed values limited: 0 becomes channel index 0 and 20 becomes 15.
    gChannelSetting = static_cast<UInt8>(std::clamp<SInt32>(st.value - 1, 0, 15));
    ApplyChannel();
}

void DeleteDuplicatesCommand()
{
    if (!RequireTimeSelection()) return;
    OneValue st{gDuplicateTolerance};
    if (RunModalDialog(528, DuplicatesDialogProc, &st) != IDOK) return;
    // The limits come first and the value last, unlike std::clamp. The result is at least 1 and
    // fits the byte.
    gDuplicateTolerance = static_cast<UInt8>(ClampWithBeep(1, 255, st.value));
    ApplyDeleteDuplicates();
}

void ScaleTimeCommand()
{
    if (!RequireTimeSelection()) return;
    ScaleDialog st{gScaleTimeSettings};
    if (RunModalDialog(506, ScaleTimeDialogProc, &st) != IDOK) return;
    gScaleTimeSettings = st.s;
    ScaleTimeSelection(gScaleTimeSettings);
}

void ShiftCommand()
{
    if (!RequireTimeSelection()) return;
    ShiftDialog st{gLastShiftAmount};
    if (RunModalDialog(509, ShiftDialogProc, &st) != IDOK) return;
    // The signed amount is kept, so the next opening shows the same distance and direction.
    gLastShiftAmount = st.amount;
    ApplyShift(st.amount);
}

void NudgingDialogCommand()
{
    // This only stores settings for later nudges, so it works without a time selection.
    NudgeDialog st{gNudgeSetting, gNudgeVelocity};
    if (RunModalDialog(544, NudgingDialogProc, &st) != IDOK) return;
    gNudgeSetting = st.setting;
    gNudgeVelocity = st.velocity;
}

void ExtractCommand()
{
    if (!RequireTimeSelection()) return;
    ExtractSettings st = gExtractSettings;
    // The key follows the music at the selection each time the dialog opens, replacing the
    // remembered one; the scale is remembered.
    st.tonic = TonicAtSelection();
    // Unset controller numbers start as the current controller lane's (volume elsewhere).
    SInt16 laneController = 7;
    // The row is checked against the row count before its pane is looked at. Only a controller
    // lane has a number to take; elsewhere 7 stands.
    if (gLaneRowCount > 0 && gCurrentLaneRow < gLaneRowCount && DataLaneIndexOf(PaneKind(gCurrentLaneRow)) == 1) {
        // The number lies at a byte offset inside the raw pane row, so it is copied out instead of
        // read through a cast pointer. The copy overwrites the default, hence the fallback to 7
        // for a value outside 0..127.
        std::memcpy(&laneController, PaneRow(gCurrentLaneRow) + kPaneController, 2);
        if (laneController < 0 || laneController > 127) laneController = 7;
    }
    // With the initial settings both numbers are 128 and both become the lane's controller;
    // numbers already in 0..127 are kept.
    for (UInt8& c : st.controllers)
        if (c > 127) c = static_cast<UInt8>(laneController);
    if (RunModalDialog(504, ExtractDialogProc, &st) != IDOK) return;
    gExtractSettings = st;
    RunExtract(gExtractSettings);
}

void PasteAndCommand()
{
    // Returns silently unless the clipboard holds events. The time selection may be empty here,
    // since pasting needs only its start.
    if (!gEventClipboard.valid || gEventClipboard.kind != 1) return;
    const SInt32 length = gCurrentSection ? SInt32(gCurrentSection->lengthTicks) : 0;
    // Without a section the length is 0, so the end mode is not offered; neither is it for a
    // length of 1 or less, or of 0x70000001 and more.
    PasteAndDialog st{gPasteAndSettings, length > 1 && length < 0x70000001};
    st.s.tonic = TonicAtSelection();
    if (RunModalDialog(584, PasteAndDialogProc, &st) != IDOK) return;
    gPasteAndSettings = st.s;
    PasteRepeated(gPasteAndSettings);
}
