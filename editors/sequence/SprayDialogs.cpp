// The Spray Note Tool dialog and its quantize dialog: the Spray Can's settings, stored with the
// preferences on OK.

#include <algorithm>

#include "compose/ScaleLists.h"
#include "editors/sequence/SprayTool.h"
#include "songdb/SongModel.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"

namespace {

constexpr SInt16 kSprayDialogId = 532, kSprayQuantizeDialogId = 534;
// The radio groups rely on consecutive numbers: the four modes start at kItemSpray and the three
// speeds at kItemFast. Fill and Read turn a setting into an item by adding it to the first number,
// so these can't be renumbered singly.
enum : int {
    kItemQuantize = 4, kItemAutoAdvance = 5, kItemRoot = 6, kItemError = 7, kItemTimeInterval = 8,
    kItemPitchInterval = 9, kItemShortest = 10, kItemLongest = 11, kItemLowVelocity = 12, kItemHighVelocity = 13,
    kItemScale = 14, kItemErrorSpin = 15, kItemNoRepeats = 24, kItemChords = 30, kItemScaleOf = 31, kItemRange = 32,
    kItemFromEditor = 33, kItemTo = 34, kItemFast = 35, kItemClocks = 38, kItemSpray = 40, kItemArp = 44,
    kItemMethods = 45,
};
// The four weighted choices interleave: chances are items 5, 7, 9 and 11, values 6, 8, 10 and 12.
// The spin controls follow one after another, 13 to 16.
enum : int { kItemStepEntry = 3, kItemWeighted = 4, kItemFirstChance = 5, kItemFirstValue = 6, kItemFirstValueSpin = 13 };

// A working copy for one run of a dialog. The procedures change only this, so Cancel leaves
// gSpraySettings and the preferences as they were.
struct SprayDialogState {
    SpraySettings settings;
};

// The items that apply to plain spraying only.
void ShowForMode(HWND d, int mode)
{
    const bool spray = mode == 0;
    static const int kSprayOnly[] = {kItemQuantize, kItemAutoAdvance, kItemNoRepeats, kItemError, kItemErrorSpin,
                                     kItemTimeInterval, kItemPitchInterval};
    EnableDlgItemList(d, kSprayOnly, static_cast<int>(std::size(kSprayOnly)), spray);
    static const int kRange[] = {kItemShortest, kItemTo, kItemLongest, kItemClocks};
    ShowDlgItemList(d, kRange, static_cast<int>(std::size(kRange)), spray);
    // The same radio button serves two meanings. In Scale Draw it stands for fitting the notes to
    // the drag, which ScaleDrawClick reads from lengthFromEditor being off, so the length fields
    // beside it are hidden.
    SetDlgItemTextA(d, kItemRange, spray ? "Range from" : "Fit To Drag");
}

void FillScales(HWND d, SInt32 chosen)
{
    HWND combo = GetDlgItem(d, kItemScale);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    // An id that is not in the list leaves the first scale selected.
    int selected = 0;
    for (int i = 0, n = ScaleListCount(); i < n; ++i) {
        const SInt32 id = ScaleListId(i);
        const LRESULT at = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ScaleNameOfId(id)));
        SendMessageA(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), id);
        if (id == chosen) selected = i;
    }
    // The list is kept in the scale list's own order, so index i is scale i.
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

SInt32 ChosenScale(HWND d, SInt32 fallback)
{
    const LRESULT at = SendDlgItemMessageA(d, kItemScale, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected; the caller's present scale is then kept.
    if (at < 0 || at >= ScaleListCount()) return fallback;
    return ScaleListId(static_cast<int>(at));
}

void Fill(HWND d, const SpraySettings& s)
{
    CheckRadioButton(d, kItemSpray, kItemSpray + 3, kItemSpray + std::clamp(s.mode, 0, 3));
    CheckRadioButton(d, kItemChords, kItemScaleOf, s.chordsFromMarkers ? kItemChords : kItemScaleOf);
    SetDlgItemTonicName(d, s.scaleRoot, kItemRoot);
    FillScales(d, s.scaleId);
    SetDlgItemCheck(d, kItemQuantize, s.quantize);
    SetDlgItemCheck(d, kItemAutoAdvance, s.autoAdvance);
    SetDlgItemCheck(d, kItemNoRepeats, s.noRepeats);
    SetDlgItemCheck(d, kItemArp, s.useArpPattern);
    SetDlgItemSigned(d, s.errorClocks, kItemError);
    SetSpinRange(d, kItemError, kItemErrorSpin, 0, 127);
    // A spread of 0 means half a quarter note, the same default SprayNoteAt falls back on, so the
    // field shows what would really be used: 240 at a gPPQ of 480. The shortest and longest
    // lengths below do likewise, with 120 and 480.
    SetDlgItemSigned(d, s.timeSpread > 0 ? s.timeSpread : std::max<SInt32>(1, gPPQ / 2), kItemTimeInterval);
    SetDlgItemSigned(d, s.pitchSpread, kItemPitchInterval);
    CheckRadioButton(d, kItemRange, kItemFromEditor, s.lengthFromEditor ? kItemFromEditor : kItemRange);
    SetDlgItemSigned(d, s.shortest > 0 ? s.shortest : std::max<SInt32>(1, gPPQ / 4), kItemShortest);
    SetDlgItemSigned(d, s.longest > 0 ? s.longest : std::max<SInt32>(1, gPPQ), kItemLongest);
    SetDlgItemSigned(d, s.lowVelocity, kItemLowVelocity);
    SetDlgItemSigned(d, s.highVelocity, kItemHighVelocity);
    CheckRadioButton(d, kItemFast, kItemFast + 2, kItemFast + std::clamp(s.speed, 0, 2));
    // Last, since the mode decides which of the items just filled are enabled or shown.
    ShowForMode(d, s.mode);
}

// Takes the controls back into the settings, clamped to what StoreSpraySettings can pack. It
// leaves quantizeToStepEntry and the weighted choices alone, because those belong to the quantize
// dialog and may already have been changed by it.
void Read(HWND d, SpraySettings* s)
{
    s->mode = std::max(0, GetCheckedRadioIndex(d, kItemSpray, 4));
    s->chordsFromMarkers = IsDlgButtonChecked(d, kItemChords) == BST_CHECKED;
    const int root = GetDlgItemPitchClass(d, kItemRoot);
    // Text that gives no pitch class leaves the old root in place.
    if (root >= 0) s->scaleRoot = root;
    s->scaleId = ChosenScale(d, s->scaleId);
    s->quantize = IsDlgItemChecked(d, kItemQuantize);
    s->autoAdvance = IsDlgItemChecked(d, kItemAutoAdvance);
    s->noRepeats = IsDlgItemChecked(d, kItemNoRepeats);
    s->useArpPattern = IsDlgItemChecked(d, kItemArp);
    s->errorClocks = std::clamp<SInt32>(GetDlgItemSigned(d, kItemError), 0, 127);
    s->timeSpread = std::clamp<SInt32>(GetDlgItemSigned(d, kItemTimeInterval), 0, 0xFFFF);
    s->pitchSpread = std::clamp<SInt32>(GetDlgItemSigned(d, kItemPitchInterval), 0, 127);
    s->lengthFromEditor = IsDlgButtonChecked(d, kItemFromEditor) == BST_CHECKED;
    // Shortest may be typed above longest, and low velocity above high; SprayNoteAt puts each pair
    // in order when it draws.
    s->shortest = std::clamp<SInt32>(GetDlgItemSigned(d, kItemShortest), 1, 0xFFFF);
    s->longest = std::clamp<SInt32>(GetDlgItemSigned(d, kItemLongest), 1, 0xFFFF);
    s->lowVelocity = std::clamp<SInt32>(GetDlgItemSigned(d, kItemLowVelocity), 0, 127);
    s->highVelocity = std::clamp<SInt32>(GetDlgItemSigned(d, kItemHighVelocity), 0, 127);
    s->speed = std::max(0, GetCheckedRadioIndex(d, kItemFast, 3));
}

void ShowValue(HWND d, int n, int value)
{
    SetDlgItemTextA(d, kItemFirstValue + 2 * n, SprayNoteValueName(std::clamp(value, 0, kSprayNoteValues - 1)));
}

INT_PTR CALLBACK QuantizeProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<SprayDialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(d, kItemStepEntry, kItemWeighted, s->settings.quantizeToStepEntry ? kItemStepEntry : kItemWeighted);
        for (int i = 0; i < 4; ++i) {
            SetDlgItemSigned(d, s->settings.choices[i].chance, kItemFirstChance + 2 * i);
            ShowValue(d, i, s->settings.choices[i].value);
        }
        return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // Spin items 13 to 16 become choices 0 to 3; notifications from anything else are left
        // unhandled.
        const int n = static_cast<int>(nm->hdr.idFrom) - kItemFirstValueSpin;
        if (n < 0 || n > 3) return FALSE;
        // Values above the last are shown as the last.
        int& v = s->settings.choices[n].value;
        // Only the direction of iDelta counts, so a click moves one entry however large the delta.
        // A value past the end steps from the last entry, and both ends stop rather than wrap.
        v = std::clamp(std::min(v, kSprayNoteValues - 1) + (nm->iDelta > 0 ? 1 : -1), 0, kSprayNoteValues - 1);
        ShowValue(d, n, v);
        // Changing a note value implies the weighted choice, so its radio button is ticked as
        // well.
        CheckRadioButton(d, kItemStepEntry, kItemWeighted, kItemWeighted);
        // A dialog procedure hands back its result through DWLP_MSGRESULT. TRUE refuses the
        // control's own position change, so the spin never reaches an end of its range and the
        // value lives only in choices.
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        return EndOnOkOrCancel(d, wparam, [&] {
            s->settings.quantizeToStepEntry = IsDlgButtonChecked(d, kItemStepEntry) == BST_CHECKED;
            // The note values are already up to date from the spin clicks, so only the chances are
            // read here. Each is held to 0..100 by itself; their sum is not limited.
            for (int i = 0; i < 4; ++i)
                s->settings.choices[i].chance = std::clamp<SInt32>(GetDlgItemSigned(d, kItemFirstChance + 2 * i), 0, 100);
        });
    default: return FALSE;
    }
}

INT_PTR CALLBACK SprayProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<SprayDialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    switch (message) {
    case WM_INITDIALOG: Fill(d, s->settings); return TRUE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item >= kItemSpray && item < kItemSpray + 4 && HIWORD(wparam) == BN_CLICKED) {
            // Just the look of the dialog changes here; the mode itself is taken from the radio
            // buttons by Read.
            ShowForMode(d, item - kItemSpray);
            return TRUE;
        }
        if (item == kItemMethods) {
            // The quantize dialog edits a copy; this one waits, disabled, meanwhile.
            SprayDialogState inner{s->settings};
            EnableWindow(d, FALSE);
            const INT_PTR result = RunModalDialog(kSprayQuantizeDialogId, QuantizeProc, &inner);
            // The dialog is enabled before it is made active again, since a disabled window can't
            // take input.
            EnableWindow(d, TRUE);
            SetActiveWindow(d);
            // Only the fields the quantize dialog edits are copied back. The other controls may
            // hold typed text not yet read into settings, and Read collects that at the end.
            // Cancelling this dialog afterwards drops the copied choices too.
            if (result == IDOK) {
                s->settings.quantizeToStepEntry = inner.settings.quantizeToStepEntry;
                std::copy(std::begin(inner.settings.choices), std::end(inner.settings.choices), std::begin(s->settings.choices));
            }
            return TRUE;
        }
        return EndOnOkOrCancel(d, wparam, [&] { Read(d, &s->settings); });
    }
    default: return FALSE;
    }
}

}  // namespace

void RunSprayDialog()
{
    LoadSpraySettings();
    SprayDialogState s{gSpraySettings};
    if (RunModalDialog(kSprayDialogId, SprayProc, &s) != IDOK) return;
    // The assignment must precede the store, because StoreSpraySettings packs gSpraySettings.
    gSpraySettings = s.settings;
    StoreSpraySettings();
}
