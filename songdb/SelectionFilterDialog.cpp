// The Selection Filter dialog: the working values, the pattern view and the presets pop-up.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/sequence/EditTargets.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/AppGlobals.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "shell/PopupMenu.h"
#include "shell/Win32Resources.h"
#include "songdb/SelectionFilter.h"

namespace {

constexpr SInt16 kFilterDialogId = 523;
// These ids must match the controls in the dialog resource. kItemCount is the text control that
// shows how many pattern positions there are, not a count of the items.
enum : int {
    kItemDurations = 3, kItemVelocities = 4, kItemStartTimes = 5, kItemShortest = 6, kItemLongest = 7,
    kItemLowVelocity = 8, kItemHighVelocity = 9, kItemWindow = 10, kItemSpin = 11, kItemOccur = 12,
    kItemDontOccur = 13, kItemPattern = 14, kItemRandom = 15, kItemPercent = 16, kItemFirstOf = 26,
    kItemFirstN = 27, kItemEveryM = 28, kItemCount = 29, kItemPresets = 31,
};
// Membership here is what lets WM_COMMAND record a field as focused, so a number field left out
// would never be changed by the spin control.
constexpr int kNumberFields[] = {kItemShortest, kItemLongest, kItemLowVelocity, kItemHighVelocity, kItemWindow,
                                 kItemPercent, kItemFirstN, kItemEveryM};
constexpr int kStartTimeItems[] = {kItemStartTimes, kItemOccur, kItemDontOccur, kItemWindow};

// Lives on the stack of SelectionFilterMenuCommand while the modal dialog runs. `focused` is the
// field the spin control acts on; it starts at the shortest duration so that the arrows have a
// target before any field has reported focus.
struct FilterDialogState {
    const char* suffix = "Setup";
    int focused = kItemShortest;
};

bool Checked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }
void Check(HWND dialog, int item, bool on) { CheckDlgButton(dialog, item, on ? BST_CHECKED : BST_UNCHECKED); }

// GetDlgItemInt reports failure for empty, non-numeric or too large text, and all of these read as
// 0. The cap keeps the cast from going negative: 3000000000 comes back as 2147483647.
SInt32 Field(HWND dialog, int item)
{
    BOOL ok = FALSE;
    const UINT v = GetDlgItemInt(dialog, item, &ok, FALSE);
    return ok ? static_cast<SInt32>(std::min<UINT>(v, 0x7FFFFFFF)) : 0;
}

// The control is written as unsigned, so without the floor at 0 a value of -1 would show as
// 4294967295.
void SetField(HWND dialog, int item, SInt32 value) { SetDlgItemInt(dialog, item, static_cast<UINT>(std::max(0, value)), FALSE); }

// Upper limits for the spin control. They have to agree with the caps in ReadFilterDialog, or the
// arrows could reach a value that is cut down again when the dialog is read.
int FieldMaximum(int item)
{
    if (item == kItemPercent || item == kItemFirstN || item == kItemEveryM) return 100;
    if (item == kItemLowVelocity || item == kItemHighVelocity) return 127;
    return 9999;
}

void ShowPatternCount(HWND dialog)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(PatternCount()));
    SetDlgItemTextA(dialog, kItemCount, text);
}

// Runs when the dialog opens and again after a preset is chosen, going from the globals to the
// controls. `v` refers to gFilterValues itself, and setting the window field raises EN_CHANGE,
// whose handler writes the field back into gFilterValues.window while this is still running.
void FillDialog(HWND dialog)
{
    const SelectionFilterValues& v = gFilterValues;
    const UInt8 flags = gSelectionFilterFlags;
    Check(dialog, kItemDurations, flags & kFilterDurations);
    Check(dialog, kItemVelocities, flags & kFilterVelocities);
    Check(dialog, kItemRandom, flags & kFilterRandom);
    Check(dialog, kItemFirstOf, flags & kFilterFirstOfEvery);
    Check(dialog, kItemStartTimes, flags & kFilterStartTimes);
    // The two controls show one byte as opposites; ReadFilterDialog looks only at the second.
    Check(dialog, kItemOccur, !v.dontOccur);
    Check(dialog, kItemDontOccur, v.dontOccur);
    SetField(dialog, kItemShortest, v.shortest);
    SetField(dialog, kItemLongest, v.longest);
    SetField(dialog, kItemLowVelocity, v.lowVelocity);
    SetField(dialog, kItemHighVelocity, v.highVelocity);
    SetField(dialog, kItemWindow, v.window);
    SetField(dialog, kItemPercent, v.percent);
    SetField(dialog, kItemFirstN, v.firstN);
    SetField(dialog, kItemEveryM, v.everyM);
    // Without positions there is nothing to compare start times with.
    const bool positions = PatternCount() > 0;
    // Only the control is cleared here. The start-time flag itself goes when ReadFilterDialog next
    // rebuilds the flags from the controls.
    if (!positions) Check(dialog, kItemStartTimes, false);
    for (int item : kStartTimeItems) EnableWindow(GetDlgItem(dialog, item), positions);
    ShowPatternCount(dialog);
    InvalidateRect(GetDlgItem(dialog, kItemPattern), nullptr, TRUE);
}

// Goes from the controls to the globals. Field already gives 0 or more, so only upper limits are
// applied. It has to run before anything that stores the working values, since most fields are not
// copied as the user types.
void ReadFilterDialog(HWND dialog)
{
    SelectionFilterValues& v = gFilterValues;
    v.shortest = std::min(Field(dialog, kItemShortest), 9999);
    v.longest = std::min(Field(dialog, kItemLongest), 9999);
    v.lowVelocity = std::min(Field(dialog, kItemLowVelocity), 127);
    v.highVelocity = std::min(Field(dialog, kItemHighVelocity), 127);
    v.window = std::min(Field(dialog, kItemWindow), 9999);
    // The cap comes before the narrowing cast: 300 would otherwise wrap to 44 in a byte.
    v.percent = static_cast<UInt8>(std::min(Field(dialog, kItemPercent), 100));
    v.firstN = std::min(Field(dialog, kItemFirstN), 100);
    v.everyM = std::min(Field(dialog, kItemEveryM), 100);
    v.dontOccur = Checked(dialog, kItemDontOccur) ? 1 : 0;
    UInt8 flags = 0;
    if (Checked(dialog, kItemDurations)) flags |= kFilterDurations;
    if (Checked(dialog, kItemVelocities)) flags |= kFilterVelocities;
    if (Checked(dialog, kItemStartTimes)) flags |= kFilterStartTimes;
    if (Checked(dialog, kItemRandom)) flags |= kFilterRandom;
    if (Checked(dialog, kItemFirstOf)) flags |= kFilterFirstOfEvery;
    SetSelectionFilterFlags(flags);
}

// The view's x of a bar tick.
int TickX(const RECT& r, SInt64 tick)
{
    // Scales linearly and rounds down: in a view 400 pixels wide with a bar of 1920 ticks, tick
    // 480 lands 100 pixels in. The 64-bit tick keeps the product from overflowing, and the floors
    // at 1 prevent an empty bar from dividing by zero.
    const SInt64 width = std::max<SInt64>(1, r.right - r.left);
    return static_cast<int>(r.left + tick * width / std::max<SInt32>(1, gFilterBarLength));
}

// Paints ticks from `from` up to but not including `to`, at least one pixel wide so that a narrow
// mark stays visible. With 400 pixels for 1920 ticks, 480 to 482 both map to pixel 100 and the
// right edge is pushed to 101. Clipping to the inside of the border comes afterwards and may leave
// nothing to paint.
void FillSpan(HDC dc, const RECT& r, SInt64 from, SInt64 to, HBRUSH brush)
{
    RECT mark{TickX(r, from), r.top + 1, std::max(TickX(r, to), TickX(r, from) + 1), r.bottom - 1};
    mark.left = std::max(mark.left, r.left + 1);
    mark.right = std::min(mark.right, r.right - 1);
    if (mark.right > mark.left) FillRect(dc, &mark, brush);
}

// Paints the background, then the marks, then the beat frames and numbers, so that the marks never
// cover the grid. The window is read from gFilterValues and not from the control, so handlers that
// change the field must update the global before they invalidate the view.
void DrawPatternView(const DRAWITEMSTRUCT* item)
{
    HDC dc = item->hDC;
    const RECT r = item->rcItem;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), black = CreateSolidBrush(RGB(0, 0, 0)),
           red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, white);
    const SInt64 L = std::max<SInt32>(1, gFilterBarLength), w = gFilterValues.window;
    for (SInt32 i = 0, n = PatternCount(); i < n; ++i) {
        const SInt64 p = PatternPositionTicks(i);
        // A mark that crosses a bar line continues at the other end. With a bar of 1920 and a
        // window of 10, position 5 fills 0 to 16 and then 1915 to 1920; position 1915 fills 1905
        // to 1920 and then 0 to 6.
        FillSpan(dc, r, std::max<SInt64>(0, p - w), std::min(L, p + w + 1), red);
        if (p - w < 0) FillSpan(dc, r, L + (p - w), L, red);
        if (p + w + 1 > L) FillSpan(dc, r, 0, p + w + 1 - L, red);
    }
    // The division rounds down and the last box takes the remainder: a bar of 1800 with beats of
    // 480 gives 3 boxes, the third running from tick 960 to the right edge. The clamp bounds the
    // loop when the beat length is tiny or zero.
    const SInt32 beats = std::clamp<SInt32>(gFilterBarLength / std::max<SInt32>(1, gFilterBeatLength), 1, 64);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    for (SInt32 b = 0; b < beats; ++b) {
        // Each box but the last is one pixel wider than its beat, so neighbouring frames share a
        // single line.
        RECT box{TickX(r, SInt64(b) * gFilterBeatLength), r.top,
                 b + 1 == beats ? r.right : TickX(r, SInt64(b + 1) * gFilterBeatLength) + 1, r.bottom};
        FrameRect(dc, &box, black);
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(b + 1));
        RECT label{box.left + 3, box.top + 2, box.right, box.bottom};
        DrawTextA(dc, number, -1, &label, DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
    // The brushes are created on every paint, so they must be deleted here or GDI objects would
    // pile up.
    DeleteObject(white);
    DeleteObject(black);
    DeleteObject(red);
}

// The command message carries no mouse position, so the cursor is queried and converted with the
// inverse of TickX: pixel 100 of 400 in a bar of 1920 is tick 480. The position is removed from
// the pattern in force at once; Cancel gets it back from the copy made before the dialog opened.
void RemovePatternMarkAtMouse(HWND dialog)
{
    HWND view = GetDlgItem(dialog, kItemPattern);
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(view, &p);
    RECT r{};
    GetClientRect(view, &r);
    const SInt64 width = std::max<SInt64>(1, r.right - r.left);
    const SInt32 tick = static_cast<SInt32>(SInt64(p.x - r.left) * gFilterBarLength / width);
    const SInt32 index = PatternMarkAt(tick);
    if (index < 0) return;
    RemovePatternPosition(index);
    ShowPatternCount(dialog);
    InvalidateRect(view, nullptr, TRUE);
}

// Preset names are kept as the resource file holds them, in Mac Roman.
std::string Utf8Name(const std::string& macRoman) { return MacRomanToUtf8(macRoman); }

void ShowChosenPreset(HWND dialog)
{
    const std::string caption = gLastFilterPreset.empty() ? "Save As.." : Utf8Name(gLastFilterPreset);
    SetDlgItemTextA(dialog, kItemPresets, caption.c_str());
}

std::string SaveAsText()
{
    char text[64] = "";
    LoadStringA(gAppInstance, 501, text, sizeof text);
    // The buffer starts empty, so a string that cannot be loaded falls back to the built-in text.
    return text[0] ? text : "Save As...";
}

// Item numbers are zero-based: 0 saves, 1 removes, 2 is the separator and presets start at 3, so
// names[2] is item 5. The check mark and the choice handling both rely on that offset, and a new
// fixed item would shift it in both places.
void RunPresetsPopup(HWND dialog)
{
    const std::vector<std::string> names = FilterPresetNames();
    BeginPopupMenu();
    AppendPopupItemC(SaveAsText().c_str());
    char remove[64] = "";
    LoadStringA(gAppInstance, 300, remove, sizeof remove);
    const std::string removeText = std::string(remove[0] ? remove : "Remove ") + "\"" + Utf8Name(gLastFilterPreset) + "\"";
    AppendPopupItemC(removeText.c_str());
    // With no current preset there is nothing to remove.
    if (gLastFilterPreset.empty()) DisablePopupItem(1);
    AppendPopupItemC("-");
    for (size_t i = 0; i < names.size(); ++i) {
        Str255 p;
        // A Pascal string keeps its length in one byte, hence the limit of 255.
        p[0] = static_cast<UInt8>(std::min<size_t>(names[i].size(), 255));
        std::memcpy(p + 1, names[i].data(), p[0]);
        AppendPopupItem(p);
        if (names[i] == gLastFilterPreset) CheckPopupItem(static_cast<int>(i) + 3);
    }
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, kItemPresets), &r);
    if (!PopUpChoice(static_cast<short>(r.left), static_cast<short>(r.bottom), 0)) return;
    const int choice = PopupChoice();
    if (choice == 0) {
        InlineEditRecord record;
        Str255 shown;
        const std::string current = gLastFilterPreset;
        // The editor opens with the current name, cut to the same 64 bytes that maxLength allows.
        // The copy below takes one byte more than the length, to include the length byte.
        shown[0] = static_cast<UInt8>(std::min<size_t>(current.size(), 64));
        std::memcpy(shown + 1, current.data(), shown[0]);
        std::memcpy(record.text, shown, size_t(shown[0]) + 1);
        record.maxLength = 64;
        record.window = dialog;
        GetDlgItemRectToScratch(dialog, kItemPresets);
        InlineEditPString(&record, nullptr);
        if (!record.accepted || record.text[0] == 0) return;
        // SaveFilterPreset stores the working values, so the controls must be read into them first
        // or the preset would hold stale settings.
        ReadFilterDialog(dialog);
        const std::string name(reinterpret_cast<const char*>(record.text + 1), record.text[0]);
        if (const OSErr err = SaveFilterPreset(name)) ReportError(err);
    } else if (choice == 1) {
        if (const OSErr err = RemoveFilterPreset(gLastFilterPreset)) ReportError(err);
    } else if (choice >= 3 && size_t(choice - 3) < names.size()) {
        // The controls are refilled only if the preset loaded; otherwise they keep what the user
        // had entered.
        if (ChooseFilterPreset(names[size_t(choice - 3)])) FillDialog(dialog);
    }
    // Saving, removing and choosing can each change the current preset name, so the caption is
    // refreshed after all of them.
    ShowChosenPreset(dialog);
}

INT_PTR CALLBACK FilterDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* state = static_cast<FilterDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!state) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        char title[128] = "";
        GetWindowTextA(dialog, title, sizeof title);
        const std::string full = std::string(title) + ": " + state->suffix;
        SetWindowTextA(dialog, full.c_str());
        FillDialog(dialog);
        ShowChosenPreset(dialog);
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (!item || item->CtlID != static_cast<UINT>(kItemPattern)) return FALSE;
        DrawPatternView(item);
        return TRUE;
    }
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The spin control keeps no value of its own.
        const int v = std::clamp(Field(dialog, state->focused) + nm->iDelta, 0, FieldMaximum(state->focused));
        SetField(dialog, state->focused, v);
        if (state->focused == kItemWindow) {
            gFilterValues.window = v;
            InvalidateRect(GetDlgItem(dialog, kItemPattern), nullptr, TRUE);
        }
        // A dialog procedure hands back a notification's result through DWLP_MSGRESULT. Nonzero
        // for UDN_DELTAPOS stops the control from changing its own position; returning TRUE alone
        // only says the message was handled.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const UINT code = HIWORD(wparam);
        if (std::find(std::begin(kNumberFields), std::end(kNumberFields), item) != std::end(kNumberFields)) {
            if (code == EN_SETFOCUS) state->focused = item;
            if (code == EN_CHANGE && item == kItemWindow) {
                // The window is copied while the user types because the pattern view draws its
                // marks from it. The other fields wait for ReadFilterDialog.
                gFilterValues.window = std::min(Field(dialog, kItemWindow), 9999);
                InvalidateRect(GetDlgItem(dialog, kItemPattern), nullptr, TRUE);
            }
            return TRUE;
        }
        if (item == kItemPattern) {
            RemovePatternMarkAtMouse(dialog);
            return TRUE;
        }
        if (item == kItemPresets) {
            RunPresetsPopup(dialog);
            return TRUE;
        }
        if (item == IDOK) {
            // The order matters: the record is filled from the working values, which are current
            // only once the controls have been read.
            ReadFilterDialog(dialog);
            StoreFilterInPattern();
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            // Nothing is undone here; SelectionFilterMenuCommand restores the earlier state for
            // any result other than IDOK.
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

// Gives an independent block that the caller owns, or null when there is nothing to copy or no
// memory. Both handles are dereferenced only after NewHandle, because under Memory Manager rules
// an allocation may move a block.
Handle CopyOf(Handle h)
{
    if (!h) return nullptr;
    const Size size = GetHandleSize(h);
    Handle copy = NewHandle(size);
    if (copy) std::memcpy(*copy, *h, static_cast<size_t>(size));
    return copy;
}

}  // namespace

void SelectionFilterMenuCommand(bool fresh)
{
    FilterDialogState state;
    // What Cancel puts back: the pattern and the working values in force before.
    Handle aside = CopyOf(gSelectionFilterPattern);
    const SelectionFilterValues values = gFilterValues;
    const UInt8 flags = gSelectionFilterFlags;
    const std::string preset = gLastFilterPreset;
    // Setting the same flags again looks redundant, but the bar and beat lengths are taken along
    // with them, and the capture and the pattern view should work with current ones.
    SetSelectionFilterFlags(gSelectionFilterFlags);
    // Edit with no pattern in force also captures one and is titled Setup, but `fresh` stays
    // false, so OK does not turn the filter on.
    if (fresh || !gSelectionFilterPattern) {
        if (CapturePatternFromBar() != noErr) {
            DisposeHandle(aside);
            return;
        }
        state.suffix = "Setup";
    } else {
        state.suffix = "Edit";
    }
    const INT_PTR end = gSelectionFilterPattern ? RunModalDialog(kFilterDialogId, FilterDialogProc, &state) : IDCANCEL;
    if (end == IDOK) {
        DisposeHandle(aside);
        // Setup assigns the filter it sets up; Edit changes the one in force, on or off.
        if (fresh) gSelectionFilterOn = 1;
        // Set even when the filter stays off, so that the next toggle has a nonzero value to
        // restore.
        gRememberedSelectionFilter = 1;
        // The remembered walk is dropped before the panes reselect, so that their sweeps count
        // note indexes from the start.
        ResetNoteIndexWalk();
        ChooseEditEventFilter();
        ReselectEventsInPanes();
        return;
    }
    if (gSelectionFilterPattern) DisposeHandle(gSelectionFilterPattern);
    // Ownership of the copy passes to the global, so it is not disposed of on this path. If there
    // was no pattern before, this puts null back and every note passes again.
    gSelectionFilterPattern = aside;
    gFilterValues = values;
    SetSelectionFilterFlags(flags);
    // Saving or choosing a preset in the dialog changes the current name, so Cancel restores that
    // too. Presets already saved or removed in the preferences file stay that way.
    SetLastFilterPreset(preset);
    ResetNoteIndexWalk();
}
