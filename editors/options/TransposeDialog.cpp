// The Transpose dialog (template 530) and the Options menu's command.

#include <algorithm>
#include <cstring>

#include "editors/options/PitchFields.h"
#include "editors/options/TrackEdit.h"
#include "editors/options/Transpose.h"
#include "editors/sequence/EditTargets.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/NoteNames.h"
#include "songdb/Conductor.h"

namespace {

// The five mode radios, 25 to 29, must stay consecutive and in mode order: a click is turned into
// a mode by subtracting kItemInScaleRadio (27 gives mode 2), and CheckRadioButton clears the group
// as one id range.
enum : int {
    kItemInKey = 7,
    kItemFrom = 8,
    kItemTo = 9,
    kItemSourceKey = 10,
    kItemTargetKey = 11,
    kItemSetAll = 12,
    kItemConstrain = 13,
    kItemInScale = 14,
    kItemSourceScale = 15,
    kItemTargetScale = 16,
    kItemFromSpin = 17,
    kItemMap = 23,
    kItemInScaleRadio = 25,
    kItemScaleToScaleRadio = 26,
    kItemSetAllRadio = 27,
    kItemUsingMapRadio = 28,
    kItemChordsRadio = 29,
};

// The first row the map list shows.
constexpr int kMapTopRow = 63;
// Posted by the dialog to itself, so the edit runs as a separate message after the list has
// finished handling the click.
constexpr UINT kEditMapRowMessage = WM_APP + 1;

// The dialog works on this copy alone. The globals it was filled from are written back only after
// OK, so Cancel needs no undoing. map[k] is the key that key k goes to, and filling is true while
// Fill writes the controls.
struct TransposeDialogState {
    TransposeSettings working;
    UInt16 options;
    UInt8 map[128];
    bool filling = false;
};

// The constraint to the markers' chords is offered while some marker holds a chord.
bool MarkersHoldChords() { return !MarkerChordsOfSection().empty(); }

// A mode beyond the last one shows as the last radio, so the id never leaves the group.
int RadioOfMode(UInt16 mode) { return kItemInScaleRadio + std::min<int>(mode, kTransposeMarkerChords); }

// Keeps the stored mode and the checked radio in step. It does not rebuild the map: callers that
// need a new one call ReadTransposeDialog afterwards, in that order, because the build goes by
// working.mode.
void SelectMode(HWND dialog, TransposeDialogState& st, UInt16 mode)
{
    st.working.mode = mode;
    CheckRadioButton(dialog, kItemInScaleRadio, kItemChordsRadio, RadioOfMode(mode));
}

void ShowMap(HWND dialog) { InvalidateRect(GetDlgItem(dialog, kItemMap), nullptr, TRUE); }

// The dialog's fields into the working settings, and the map built from them.
void ReadTransposeDialog(HWND dialog, TransposeDialogState& st)
{
    TransposeSettings& s = st.working;
    s.fromNote = static_cast<UInt8>(ReadNoteField(dialog, kItemFrom, s.fromNote));
    s.toNote = static_cast<UInt8>(ReadNoteField(dialog, kItemTo, s.toNote));
    s.setAllNote = static_cast<UInt8>(ReadNoteField(dialog, kItemSetAll, s.setAllNote));
    // A key is taken over only when its field reads successfully. Text that is half typed leaves
    // the previous key in place.
    UInt8 key = 0;
    if (GetDlgItemKeySignature(dialog, &key, kItemInKey)) s.inScale.key = key;
    if (GetDlgItemKeySignature(dialog, &key, kItemSourceKey)) s.source.key = key;
    if (GetDlgItemKeySignature(dialog, &key, kItemTargetKey)) s.target.key = key;
    // Only the constrain bit is replaced; the other option bits pass through the dialog unchanged.
    st.options = static_cast<UInt16>(st.options & ~kPitchConstrainToScale);
    if (IsDlgButtonChecked(dialog, kItemConstrain) == BST_CHECKED) st.options |= kPitchConstrainToScale;
    // The modes up to kTransposeSetAll compute the map afresh on every read. The modes after them
    // leave it alone, which keeps rows edited by hand and lets the using-map mode start from the
    // last map built.
    if (s.mode <= kTransposeSetAll) BuildTransposeMap(s, st.map);
    ShowMap(dialog);
}

void Fill(HWND dialog, TransposeDialogState& st)
{
    // Setting the fields raises EN_CHANGE. Without this flag a half-filled dialog could be read
    // back into the settings and change the mode.
    st.filling = true;
    const TransposeSettings& s = st.working;
    SetDlgItemKeyName(dialog, s.inScale.key, kItemInKey);
    SetDlgItemKeyName(dialog, s.source.key, kItemSourceKey);
    SetDlgItemKeyName(dialog, s.target.key, kItemTargetKey);
    ShowScaleButton(dialog, kItemInScale, s.inScale.scale);
    ShowScaleButton(dialog, kItemSourceScale, s.source.scale);
    ShowScaleButton(dialog, kItemTargetScale, s.target.scale);
    SetDlgItemNoteName(dialog, s.fromNote, kItemFrom);
    SetDlgItemNoteName(dialog, s.toNote, kItemTo);
    SetDlgItemNoteName(dialog, s.setAllNote, kItemSetAll);
    CheckDlgButton(dialog, kItemConstrain, (st.options & kPitchConstrainToScale) ? BST_CHECKED : BST_UNCHECKED);
    const bool chords = MarkersHoldChords();
    EnableWindow(GetDlgItem(dialog, kItemChordsRadio), chords);
    EnableWindow(GetDlgItem(dialog, kItemConstrain), chords);
    // Without marker chords that mode's radio is disabled, so a remembered chord mode falls back
    // to the in-scale mode instead of leaving a disabled radio checked.
    SelectMode(dialog, st, !chords && s.mode == kTransposeMarkerChords ? UInt16(kTransposeInScale) : s.mode);
    HWND list = GetDlgItem(dialog, kItemMap);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // The list is owner-drawn and gets the number k where a list with strings would take a text
    // pointer. Rows are added in key order, so the row index is the key number, and drawing and
    // editing both rely on that.
    for (int k = 0; k < 128; ++k) SendMessageA(list, LB_ADDSTRING, 0, static_cast<LPARAM>(k));
    SendMessageA(list, LB_SETTOPINDEX, kMapTopRow, 0);
    SendDlgItemMessageA(dialog, kItemFromSpin, UDM_SETRANGE32, 0, 127);
    st.filling = false;
    // Reading the fields back builds the map for the modes that compute one. The stored map may
    // have been made with other keys than those now shown.
    ReadTransposeDialog(dialog, st);
}

// Where a row's "=" and mapped key stand: past the widest note name, in the list's own font.
struct MapColumns {
    // Both are pixel offsets from the row's left edge.
    int equals, mapped;
};
// Measures with whatever font is selected in dc, so the list's font must be selected first or the
// editor and the drawn text will not line up.
MapColumns MapColumnsIn(HDC dc)
{
    SIZE widest{}, equals{};
    GetTextExtentPoint32A(dc, "G#-1 ", 5, &widest);
    GetTextExtentPoint32A(dc, "= ", 2, &equals);
    // The minimums of 32 and 56 hold for small fonts. With a name 30 wide and "= " 10 wide the
    // columns are 35 and 56; with 50 and 12 they are 55 and 67.
    const int first = std::max<int>(32, 5 + widest.cx);
    return MapColumns{first, std::max<int>(56, first + equals.cx)};
}

void DrawMapRow(const DRAWITEMSTRUCT* item, const TransposeDialogState& st)
{
    // Windows sends an itemID of -1 for an empty list; as an unsigned number it is far above 127
    // and is dropped here too.
    if (item->itemID >= 128) return;
    const int k = static_cast<int>(item->itemID);
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    HBRUSH brush = CreateSolidBrush(selected ? RGB(0, 0, 128) : RGB(255, 255, 255));
    // The background is painted first because the text is drawn transparently and would otherwise
    // lie over the old row.
    FillRect(item->hDC, &item->rcItem, brush);
    DeleteObject(brush);
    SetBkMode(item->hDC, TRANSPARENT);
    SetTextColor(item->hDC, selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    const auto column = [&](int x, const char* text) {
        RECT r = item->rcItem;
        // Only the left edge moves, so text is still clipped at the row's right edge.
        r.left += x;
        DrawTextA(item->hDC, text, -1, &r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    };
    const auto name = [](int pitch, char* out) {
        Str255 p;
        FormatNoteName(p, pitch, kSpellByKey);
        // A Str255 keeps its length in byte 0 and has no terminator, so the characters are copied
        // from byte 1 and a zero is added for DrawTextA.
        std::memcpy(out, p + 1, p[0]);
        out[p[0]] = 0;
    };
    char from[32], to[32];
    name(k, from);
    name(st.map[k], to);
    const MapColumns at = MapColumnsIn(item->hDC);
    column(5, from);
    column(at.equals, "= ");
    column(at.mapped, to);
}

// A click on a row edits the key it goes to, in place.
void EditMapRow(HWND dialog, TransposeDialogState& st)
{
    HWND list = GetDlgItem(dialog, kItemMap);
    const LRESULT row = SendMessageA(list, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL returns -1 when no row is selected.
    if (row < 0 || row >= 128) return;
    RECT r{};
    if (SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) == LB_ERR) return;
    // The editor floats in the list itself, over the row's mapped key.
    HDC dc = GetDC(list);
    // A fresh DC does not carry the list's font. It is selected for the measurement, and the old
    // one is put back before the DC is released.
    HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
    r.left += MapColumnsIn(dc).mapped - 3;
    SelectObject(dc, font);
    ReleaseDC(list, dc);
    // Rect takes top, left, bottom, right, unlike the Win32 RECT, which begins with left.
    gScratchRect = Rect{static_cast<SInt16>(r.top), static_cast<SInt16>(r.left), static_cast<SInt16>(r.bottom),
                        static_cast<SInt16>(r.right)};
    InlineEditRecord edit;
    FormatNoteName(edit.text, st.map[row], kSpellByKey);
    edit.maxLength = 8;
    edit.window = list;
    InlineEditPString(&edit, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
    if (!edit.accepted) return;
    int kind = 0;
    int pitch = ParseNoteName(edit.text, &kind);
    // Text that gives no note in range gets a second chance as a plain decimal number. On this
    // path "60" gives 60, while "60x" leaves a character unread and "200" is out of range, so both
    // give -1.
    if (pitch < 0 || pitch > 127) {
        char text[16] = "";
        // At most 15 characters are copied, so the last byte of the zeroed buffer still ends the
        // string for strtol.
        std::memcpy(text, edit.text + 1, std::min<int>(edit.text[0], 15));
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        pitch = end != text && *end == 0 && n >= 0 && n <= 127 ? static_cast<int>(n) : -1;
    }
    if (pitch < 0) {
        MessageBeep(0);
        return;
    }
    st.map[row] = static_cast<UInt8>(pitch);
    // The mode has to change with the row: in a computed mode the next read of the fields would
    // overwrite the edit.
    SelectMode(dialog, st, kTransposeUsingMap);
    ShowMap(dialog);
}

INT_PTR CALLBACK TransposeDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The state is missing for messages that come before it has been attached; those are left to
    // the default handling.
    auto* st = static_cast<TransposeDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: Fill(dialog, *st); return TRUE;
    case kEditMapRowMessage: EditMapRow(dialog, *st); return TRUE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (!item || item->CtlID != static_cast<UINT>(kItemMap)) return FALSE;
        DrawMapRow(item, *st);
        return TRUE;
    }
    case WM_NOTIFY: {
        const int delta = TakeSpinDelta(dialog, message, lparam, kItemFromSpin);
        if (!delta) return FALSE;
        StepNoteField(dialog, kItemFrom, delta, 0, 127);
        // The mode is chosen before the read, so the map is built for the in-scale mode with the
        // stepped note.
        SelectMode(dialog, *st, kTransposeInScale);
        ReadTransposeDialog(dialog, *st);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_CHANGE) {
            // Only typing in the focused field counts. Text set by the program must not switch the
            // mode.
            if (st->filling || GetFocus() != GetDlgItem(dialog, item)) return TRUE;
            // Editing a mode's field chooses that mode.
            if (item == kItemFrom || item == kItemTo || item == kItemInKey) SelectMode(dialog, *st, kTransposeInScale);
            if (item == kItemSourceKey || item == kItemTargetKey) SelectMode(dialog, *st, kTransposeScaleToScale);
            if (item == kItemSetAll) SelectMode(dialog, *st, kTransposeSetAll);
            ReadTransposeDialog(dialog, *st);
            return TRUE;
        }
        if (item == kItemMap) {
            // The row is edited once the list has let the mouse go: its capture would end the
            // editor at once.
            if (code == LBN_SELCHANGE || code == LBN_DBLCLK) PostMessageA(dialog, kEditMapRowMessage, 0, 0);
            return TRUE;
        }
        if (code != BN_CLICKED) return FALSE;
        switch (item) {
        case kItemInScaleRadio:
        case kItemScaleToScaleRadio:
        case kItemSetAllRadio:
        case kItemUsingMapRadio:
        case kItemChordsRadio:
            SelectMode(dialog, *st, static_cast<UInt16>(item - kItemInScaleRadio));
            ReadTransposeDialog(dialog, *st);
            return TRUE;
        case kItemConstrain: ReadTransposeDialog(dialog, *st); return TRUE;
        case kItemInScale:
        case kItemSourceScale:
        case kItemTargetScale: {
            // A reference into the working settings, so the scale picked in the list lands there
            // directly. Nothing else is done when the pop-up reports no choice.
            ScaleChoice& choice = item == kItemInScale ? st->working.inScale
                                  : item == kItemSourceScale ? st->working.source
                                                             : st->working.target;
            if (PopUpScaleList(dialog, item, &choice.scale)) {
                SelectMode(dialog, *st, item == kItemInScale ? kTransposeInScale : kTransposeScaleToScale);
                ReadTransposeDialog(dialog, *st);
            }
            return TRUE;
        }
        default:
            return EndOnOkOrCancel(dialog, wparam, [&] { ReadTransposeDialog(dialog, *st); });
        }
    }
    default: return FALSE;
    }
}

}  // namespace

// Returns true only on OK. After Cancel the settings, options and map are as they were.
bool RunTransposeDialog()
{
    TransposeDialogState st{gTransposeSettings, gPitchOptions, {}};
    // Starting from the stored map lets the using-map mode show the rows used last time.
    std::memcpy(st.map, gTransposeMap, sizeof st.map);
    // The keys start from the key signature in force where the selection starts.
    const UInt8 key = KeyAtSelectionStart();
    st.working.inScale.key = st.working.source.key = st.working.target.key = key;
    if (RunModalDialog(530, TransposeDialogProc, &st) != IDOK) return false;
    gTransposeSettings = st.working;
    // The mode is kept in the option word as well: its bits are cleared and set from the working
    // mode, while the rest come from the dialog's options.
    gPitchOptions = static_cast<UInt16>((st.options & ~kTransposeModeMask) | (st.working.mode & kTransposeModeMask));
    std::memcpy(gTransposeMap, st.map, sizeof gTransposeMap);
    return true;
}

void TransposeCommand()
{
    if (!RequireTimeSelection() || !RunTransposeDialog()) return;
    // This mode works from the chords at the markers and not from a key map, so it has its own
    // edit and must return before the map is applied.
    if (gTransposeSettings.mode == kTransposeMarkerChords) {
        ConstrainSelectedTracksToMarkerChords((gPitchOptions & kPitchConstrainToScale) != 0);
        return;
    }
    TransposeSelectedTracks(gTransposeMap, kUndoKindTranspose);
}
