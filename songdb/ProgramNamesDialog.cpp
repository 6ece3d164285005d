// The Program Names dialog (Setup > Program Names...) and its Bank Selection dialog.

#include "songdb/ProgramNamesDialog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/MidiMessages.h"
#include "midi/PortMenu.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/PopupMenu.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/InstrumentDefinitions.h"
#include "songdb/KnownFiles.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNameEditor.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

// The sixteen channel boxes must stay consecutive and in channel order: BoxesMask and ShowMask
// reach them as kItemChannel1 + c, and the command handler tests the same range.
enum : int {
    kItemAll = 3,
    kItemClear = 5,
    kItemChannel1 = 6,  // 6..21: channels 1..16
    kItemNew = 22,
    kItemEdit = 23,
    kItemClearAll = 24,
    kItemRename = 28,
    kItemAssign = 34,
    kItemNone = 36,
    kItemOpen = 37,
    kItemSaveAs = 38,
    kItemSort = 39,
    kItemBankSelection = 40,
    kItemFrom1 = 41,
    kItemAbbreviation = 42,
    kItemPort = 58,
};

// The first three are radio buttons and must stay consecutive, since CheckBankRadio and the
// command handler treat them as one range.
enum : int {
    kBankUseSelection = 3,
    kBankClear = 4,
    kBankStandard = 5,
    kBankMsb = 6,
    kBankLsb = 7,
    kBankSetName = 8,
    kBankSpin = 9,
};

// Looks the set up afresh from the index, so a caller that has let other code run asks again
// instead of keeping an old pointer into the table. Gives null for index -1 and for an index past
// the end.
ProgramNameSet* DialogSet()
{
    return gDialogSetIndex >= 0 ? ProgramNameSetAt(static_cast<UInt32>(gDialogSetIndex)) : nullptr;
}

bool Checked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }

void Check(HWND dialog, int item, bool on) { CheckDlgButton(dialog, item, on ? BST_CHECKED : BST_UNCHECKED); }

void SetItemText(HWND dialog, int item, const UInt8* pstring)
{
    Str255 copy;
    // Copies the length byte and the text it counts, no more: the source may be a 6-byte
    // abbreviation or a 32-byte name, so reading a full Str255 would run past the field.
    std::memcpy(copy, pstring, static_cast<size_t>(pstring[0]) + 1);
    SetDlgItemPString(dialog, copy, item);
}

// Bit c stands for channel c+1, as in channelMask: boxes 1 and 10 ticked give 0x0201.
UInt16 BoxesMask(HWND dialog)
{
    UInt16 mask = 0;
    for (int c = 0; c < 16; ++c)
        if (Checked(dialog, kItemChannel1 + c)) mask = static_cast<UInt16>(mask | (1u << c));
    return mask;
}

void ShowMask(HWND dialog, UInt16 mask)
{
    for (int c = 0; c < 16; ++c) Check(dialog, kItemChannel1 + c, (mask >> c) & 1);
}

// The boxes and the abbreviation go into the current set before anything changes it.
void StoreBoxes(HWND dialog)
{
    ProgramNameSet* s = DialogSet();
    if (!s) return;
    s->channelMask = BoxesMask(dialog);
    // Replaces the two bits that have a check box and keeps the others: options 0x12 with just
    // "from 1" ticked becomes 0x16.
    s->options = static_cast<UInt8>((s->options & ~(kSetSortNames | kSetNumbersFrom1)) |
                                    (Checked(dialog, kItemSort) ? kSetSortNames : 0) |
                                    (Checked(dialog, kItemFrom1) ? kSetNumbersFrom1 : 0));
    // The text read from the control arrives in gScratchString. When it can't be read, a zero
    // length byte empties the abbreviation.
    if (GetDlgItemPString(dialog, kItemAbbreviation) == noErr) SetProgramSetAbbreviation(s, gScratchString);
    else s->abbreviation[0] = 0;
}

// Brings the controls in line with the current set. It overwrites what the user has ticked or
// typed, so callers that want to keep those entries run StoreBoxes first.
void ShowCurrentSet(HWND dialog)
{
    const ProgramNameSet* s = DialogSet();
    static const UInt8 kNone[] = {2, '-', '-'}, kEmpty[] = {0};
    SetItemText(dialog, kItemAssign, s ? s->name : kNone);
    SetItemText(dialog, kItemAbbreviation, s ? s->abbreviation : kEmpty);
    // Without a set the channel boxes stay as they are, so they can still supply the mask for a
    // set made next by New or Open.
    if (s) ShowMask(dialog, s->channelMask);
    Check(dialog, kItemSort, s && (s->options & kSetSortNames));
    Check(dialog, kItemFrom1, s && (s->options & kSetNumbersFrom1));
    const bool any = s != nullptr;
    // Kind 5 offers no editing of names. EditDialogSetNames and the New command test the same kind
    // again.
    const bool editable = gDialogSetKind != 5;
    for (int item : {kItemRename, kItemClear, kItemBankSelection, kItemAbbreviation, kItemSort, kItemFrom1})
        EnableWindow(GetDlgItem(dialog, item), any);
    EnableWindow(GetDlgItem(dialog, kItemNew), editable);
    EnableWindow(GetDlgItem(dialog, kItemEdit), any && editable);
    EnableWindow(GetDlgItem(dialog, kItemSaveAs), SetHasNames(s));
    // Counts the named sets of the whole table, not of this port, because Clear All empties them
    // all.
    EnableWindow(GetDlgItem(dialog, kItemClearAll), CountNamedSets() > 0);
}

// The "For Port:" choices: the port list every output choice shows, here Off (the kind the
// ports without names of their own share), the MIDI output ports and the plug-in instruments.
constexpr UInt8 kNamesPortMenu = kPortMenuOff | kPortMenuMidi | kPortMenuPlugins;

void FillPorts(HWND dialog)
{
    // The options are a global that the port list is built from, so they must be set before the
    // combo is filled, and set the same way before a choice is read back.
    gPortMenuOptions = kNamesPortMenu;
    FillPortCombo(dialog, kItemPort, gDialogSetKind, gDialogSetPort);
}

// The sets of the dialog's port ("Assign:"); with Option every set.
void ChooseDialogSet(HWND dialog)
{
    // Alt plays the part of Option; the high bit of GetKeyState means the key is down.
    const bool all = (GetKeyState(VK_MENU) & 0x8000) != 0;
    // Maps menu positions to table indexes, since free slots and other ports' sets are left out.
    // With sets 0, 3 and 7 listed, choosing position 1 gives index 3.
    std::vector<SInt32> shown;
    BeginPopupMenu();
    int checked = -1;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = ProgramNameSetAt(i);
        if (!SetHasNames(s) || (!all && !SetMatchesPort(s, gDialogSetPort, gDialogSetKind))) continue;
        AppendPopupItem(s->name);
        if (static_cast<SInt32>(i) == gDialogSetIndex) checked = static_cast<int>(shown.size());
        shown.push_back(static_cast<SInt32>(i));
    }
    if (shown.empty()) return;
    if (checked >= 0) CheckPopupItem(checked);
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, kItemAssign), &r);
    if (!PopUpChoice(static_cast<short>(r.left), static_cast<short>(r.bottom), std::max(checked, 0))) return;
    if (gPopupChoice < 0 || gPopupChoice >= static_cast<int>(shown.size())) return;
    // Must come before the index changes: StoreBoxes writes into whichever set is current, so
    // later it would put the old set's boxes into the newly chosen one.
    StoreBoxes(dialog);
    gDialogSetIndex = shown[static_cast<size_t>(gPopupChoice)];
    // A set chosen from another port moves to the dialog's port.
    ProgramNameSet* s = DialogSet();
    s->port = gDialogSetPort;
    s->kind = gDialogSetKind;
    ShowCurrentSet(dialog);
}

// Edits a copy of the name over the Assign control; the set itself changes once the edit is
// accepted.
void RenameDialogSet(HWND dialog)
{
    ProgramNameSet* s = DialogSet();
    if (!s) return;
    RECT r{};
    HWND assign = GetDlgItem(dialog, kItemAssign);
    GetWindowRect(assign, &r);
    // With a count of 2 the rectangle is converted as two corner points, from screen to dialog
    // coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    gScratchRect = Rect{static_cast<SInt16>(r.top), static_cast<SInt16>(r.left), static_cast<SInt16>(r.bottom),
                        static_cast<SInt16>(r.right)};
    InlineEditRecord edit;
    std::memcpy(edit.text, s->name, static_cast<size_t>(s->name[0]) + 1);
    // 31 characters and the length byte fill the 32-byte name field exactly.
    edit.maxLength = 31;
    edit.window = dialog;
    InlineEditPString(&edit, nullptr);
    if (!edit.accepted) return;
    // The set is looked up again, as the inline editor has run since the first lookup.
    if ((s = DialogSet())) SetProgramSetName(s, edit.text);
    ShowCurrentSet(dialog);
}

// The names editor on the current set, the dialog disabled meanwhile. A set whose names were
// all cleared keeps none, so it is no longer the current one.
void EditDialogSetNames(HWND dialog)
{
    if (!DialogSet() || gDialogSetKind == 5) return;
    EnableWindow(dialog, FALSE);
    EditProgramNames(gDialogSetIndex);
    // The dialog must be enabled again before SetFocus below, because a disabled window can't take
    // the keyboard focus.
    EnableWindow(dialog, TRUE);
    if (!SetHasNames(DialogSet())) gDialogSetIndex = -1;
    ShowCurrentSet(dialog);
    SetFocus(GetDlgItem(dialog, IDOK));
}

void OpenNamesFile(HWND dialog)
{
    const OSType types[] = {kSingleNamesFileType, kOldSingleNamesFileType, FourCharCode("TEXT")};
    FSSpec spec{};
    if (ChooseFileToOpen(3, types, &spec, kKnownProgramNames) != noErr) return;
    StoreBoxes(dialog);
    UInt16 mask = BoxesMask(dialog);
    // With no box ticked the new set serves all 16 channels.
    if (mask == 0) mask = 0xFFFF;
    SInt32 index = -1;
    const OSErr err = OpenProgramNamesFile(&spec, mask, &index);
    // The index stays -1 when an instrument definition file was read or no set was made; the
    // current set then remains current.
    if (index >= 0) gDialogSetIndex = index;
    ShowCurrentSet(dialog);
    // An error doesn't rule out a new set: a file too old for its bank selection still gives its
    // names, so the set is shown first and the error reported after.
    if (err != noErr) ReportError(err);
}

// Completes the current set, then saves the table. The save happens without a current set too,
// since sets may have been cleared or changed earlier in the dialog.
void AcceptDialog(HWND dialog)
{
    StoreBoxes(dialog);
    if (ProgramNameSet* s = DialogSet()) {
        gCurrentSetOptions = s->options;
        // Sets on other kinds of port record the device identifier of their port; a plug-in or
        // ReWire set keeps the identity it already has.
        if (s->kind != kPortKindPlugin && s->kind != kPortKindReWire) {
            UInt16 id = 0, channels = 0;
            GetMidiPortIdAndChannels(s->port, &id, &channels);
            s->identity = id;
        }
        s->identityRecorded = 1;
        // Every set of the port shows its numbers the same way.
        for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
            ProgramNameSet* other = ProgramNameSetAt(i);
            // Copies the numbering bit alone, to sets with the same port and kind; sorting stays
            // each set's own choice.
            if (other->port == s->port && other->kind == s->kind)
                other->options = static_cast<UInt8>((other->options & ~kSetNumbersFrom1) | (s->options & kSetNumbersFrom1));
        }
    }
    const OSErr err = SaveProgramNameSets();
    if (err != noErr) ReportError(err);
    RedrawSequenceWindow();
    RedrawTracksWindow();
}

struct DialogState {
    // Owned by OpenProgramNamesDialog, which disposes it after the dialog closes. Cancel disposes
    // it earlier and leaves null here.
    Handle before = nullptr;  // the table as it was, for Cancel
};

INT_PTR CALLBACK ProgramNamesDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* state = static_cast<DialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!state) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        FillPorts(dialog);
        // Starts with the box of the channel the current track plays through: channel value 9
        // gives 0x0200. The & 15 keeps the shift inside the 16-bit mask.
        ShowMask(dialog, static_cast<UInt16>(1u << (GetSetOutput(2).channel & 15)));
        ShowCurrentSet(dialog);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const UINT code = HIWORD(wparam);
        // Ticking a channel box changes nothing in the set yet; StoreBoxes collects the boxes
        // later.
        if (item >= kItemChannel1 && item < kItemChannel1 + 16) return TRUE;
        switch (item) {
        case kItemPort:
            if (code == CBN_SELCHANGE) {
                // Saves the entries into the old port's set while it is still the current one.
                StoreBoxes(dialog);
                gPortMenuOptions = kNamesPortMenu;
                UInt8 kind = 0, port = 0;
                if (PortComboChoice(dialog, kItemPort, &kind, &port)) {
                    gDialogSetKind = kind;
                    gDialogSetPort = port;
                }
                // The old set belongs to the previous port, so none is current until the user
                // picks or makes one.
                gDialogSetIndex = -1;
                ShowCurrentSet(dialog);
            }
            return TRUE;
        case kItemAll: ShowMask(dialog, 0xFFFF); return TRUE;
        case kItemNone: ShowMask(dialog, 0); return TRUE;
        case kItemAssign: ChooseDialogSet(dialog); return TRUE;
        case kItemRename: RenameDialogSet(dialog); return TRUE;
        case kItemNew: {
            if (gDialogSetKind == 5) return TRUE;
            StoreBoxes(dialog);
            const Str255 empty = {0};
            const SInt32 index = NewProgramNameSet(BoxesMask(dialog), empty);
            if (index < 0) return TRUE;
            // The index must be set before EditDialogSetNames, which works on the current set and
            // drops it again if it ends up without names.
            gDialogSetIndex = index;
            ShowCurrentSet(dialog);
            EditDialogSetNames(dialog);
            return TRUE;
        }
        case kItemEdit:
            StoreBoxes(dialog);
            EditDialogSetNames(dialog);
            return TRUE;
        case kItemOpen: OpenNamesFile(dialog); return TRUE;
        case kItemSaveAs:
            StoreBoxes(dialog);
            SaveInstrumentDefinitionsAs();
            return TRUE;
        case kItemBankSelection:
            if (DialogSet()) {
                StoreBoxes(dialog);
                EnableWindow(dialog, FALSE);
                RunBankSelectionDialog(DialogSet());
                EnableWindow(dialog, TRUE);
                SetFocus(GetDlgItem(dialog, IDOK));
            }
            return TRUE;
        case kItemClear:
            if (ProgramNameSet* s = DialogSet()) ClearProgramNameSet(s);
            gDialogSetIndex = -1;
            ShowCurrentSet(dialog);
            return TRUE;
        case kItemClearAll:
            // Clears the sets of every port, not just those listed for the dialog's port.
            for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) ClearProgramNameSet(ProgramNameSetAt(i));
            gDialogSetIndex = -1;
            ShowCurrentSet(dialog);
            return TRUE;
        case IDOK:
            AcceptDialog(dialog);
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            // The table goes back to what it was when the dialog opened.
            ExchangeProgramNameSets(&state->before);
            // After the swap `before` holds the edited table, so that is the one thrown away. The
            // null keeps OpenProgramNamesDialog from disposing the same table a second time.
            DisposeProgramNameSets(state->before, true);
            state->before = nullptr;
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default: return FALSE;
        }
    }
    default: return FALSE;
    }
}

// ---- Bank Selection ------------------------------------------------------------------------

struct BankState {
    ProgramNameSet* set = nullptr;
};

// Reads a bank byte in the range 0 to 127: 200 gives 127, and an empty or unreadable field gives
// 0.
int FieldValue(HWND dialog, int item)
{
    BOOL ok = FALSE;
    const UINT v = GetDlgItemInt(dialog, item, &ok, FALSE);
    return ok ? static_cast<int>(std::min<UINT>(v, 127)) : 0;
}

void CheckBankRadio(HWND dialog, int item) { CheckRadioButton(dialog, kBankUseSelection, kBankStandard, item); }

// The events of the current track inside the time selection, moved so that the selection
// starts at tick 1, closed by an end marker.
Handle SelectedEventsAsList()
{
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    Handle events = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    std::vector<UInt8> out;
    const Size size = GetHandleSize(events);
    for (Size pos = 0; events && pos + 8 <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*events + pos);
        const SInt32 tick = SInt32(e->tick);
        // Tick 0 marks the end of an event list, which is also why the copied events are numbered
        // from 1.
        if (tick == 0) break;
        const UInt32 step = EventSize(e);
        // A step below 8 or past the end of the handle stops the walk, which could otherwise loop
        // forever or read beyond the list.
        if (step < 8 || pos + static_cast<Size>(step) > size) break;
        // The start is included and the end is not. With a selection from 960 to 1920, an event at
        // 960 gets tick 1, one at 1200 gets 241, and one at 1920 is left out.
        if (tick >= start && tick < end) {
            // An offset is kept rather than a pointer, because the insert may move the vector's
            // storage.
            const size_t at = out.size();
            out.insert(out.end(), reinterpret_cast<const UInt8*>(e), reinterpret_cast<const UInt8*>(e) + step);
            reinterpret_cast<SeqEvent*>(out.data() + at)->tick = static_cast<UInt32>(tick - start + 1);
        }
        pos += step;
    }
    // The zero bytes double as the marker's tick of 0. A selection without events gives a list of
    // just this marker.
    out.resize(out.size() + kEndMarkerSize, 0);
    Handle h = nullptr;
    PtrToHand(out.data(), &h, static_cast<long>(out.size()));
    return h;
}

INT_PTR CALLBACK BankSelectionDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* state = static_cast<BankState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!state) return FALSE;
    ProgramNameSet* s = state->set;
    switch (message) {
    case WM_INITDIALOG: {
        SetItemText(dialog, kBankSetName, s->name);
        Handle list = s->bankSelect.get();
        UInt8 msb = 0, lsb = 0;
        ParseBankSelectHandle(list, &msb, &lsb);
        // The standard form is recognised by its size alone.
        const bool standard = list && GetHandleSize(list) == kStandardBankSelectSize;
        CheckBankRadio(dialog, standard ? kBankStandard : kBankUseSelection);
        EnableWindow(GetDlgItem(dialog, kBankClear), list != nullptr);
        SetDlgItemInt(dialog, kBankMsb, msb, FALSE);
        SetDlgItemInt(dialog, kBankLsb, lsb, FALSE);
        SendDlgItemMessageA(dialog, kBankSpin, UDM_SETRANGE32, 0, 127);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kBankSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The arrows step the MSB field itself, starting from what is typed there, and stop at the
        // ends: 127 plus 1 stays 127.
        SetDlgItemInt(dialog, kBankMsb, static_cast<UINT>(std::clamp(FieldValue(dialog, kBankMsb) + nm->iDelta, 0, 127)),
                      FALSE);
        CheckBankRadio(dialog, kBankStandard);
        // A nonzero result tells the up-down control not to move its own position. A dialog
        // procedure has to hand that result over through DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if ((item == kBankMsb || item == kBankLsb) && HIWORD(wparam) == EN_CHANGE) {
            // EN_CHANGE also arrives when the program fills the fields. The focus test lets only
            // the user's typing select Standard; without it, filling the fields at the start would
            // override the button just chosen.
            if (GetFocus() == GetDlgItem(dialog, item)) CheckBankRadio(dialog, kBankStandard);
            return TRUE;
        }
        if (item >= kBankUseSelection && item <= kBankStandard) {
            CheckBankRadio(dialog, item);
            return TRUE;
        }
        if (item == IDOK) {
            const bool useSelection = Checked(dialog, kBankUseSelection);
            // Without a time selection the dialog stays open and the set's old list is untouched.
            if (useSelection && !RequireTimeSelection()) return TRUE;
            // Stays null when Clear is chosen, which leaves the set without a bank selection.
            Handle list = nullptr;
            // The bank is MSB x 128 + LSB: fields 1 and 2 give 130.
            if (Checked(dialog, kBankStandard))
                list = MakeStandardBankSelect(s, static_cast<SInt16>(FieldValue(dialog, kBankMsb) * 128 + FieldValue(dialog, kBankLsb)));
            else if (useSelection)
                list = SelectedEventsAsList();
            // The old list is freed only after the new one has been built; from here the set owns
            // the new one.
            DisposeHandle(s->bankSelect.get());
            s->bankSelect.set(list);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

INT_PTR RunBankSelectionDialog(ProgramNameSet* set)
{
    if (!set) return IDCANCEL;
    // The state can live on the stack because the modal call returns only after the dialog has
    // closed.
    BankState state{set};
    return RunModalDialog(kBankSelectionDialogId, BankSelectionDialogProc, &state);
}

void OpenProgramNamesDialog()
{
    // The dialog works on a copy of the current track: nothing it does changes the track.
    TrackRecord* real = gCurrentTrack;
    TrackRecord copy;
    // The copy is shallow: it refers to the real track's own event list, so SelectedEventsAsList
    // can still read the track's events through it.
    std::memcpy(&copy, real, sizeof copy);
    gCurrentTrack = &copy;
    const SetOutput o = GetSetOutput(2);
    gDialogSetPort = o.port;
    gDialogSetKind = o.kind;
    // Audio-driver and movie ports have no names of their own: they share the generic kind.
    static const UInt8 kGeneric[] = {5, 13, 14, 15, 16, 17, 19, 23, 24, 127};
    // For example, an output of kind 13 opens the dialog on kind 11, while a MIDI device of kind
    // 22 keeps its kind.
    if (o.kind != kPortKindPlugin && o.kind != kPortKindReWire &&
        std::find(std::begin(kGeneric), std::end(kGeneric), o.kind) != std::end(kGeneric))
        gDialogSetKind = 11;
    gDialogSetIndex = -1;
    BeginProgramNamesUndo();
    DialogState state;
    // A deep copy, lists included, taken before the dialog can edit anything; Cancel swaps it back
    // in.
    state.before = CopyProgramNameSets(gProgramNameSets);
    RunModalDialog(kProgramNamesDialogId, ProgramNamesDialogProc, &state);
    DisposeProgramNameSets(state.before, true);
    gDialogSetIndex = -1;
    // The real track must be put back before returning, or gCurrentTrack would point at a local
    // that no longer exists.
    gCurrentTrack = real;
}
