// "Specify Controllers to View": the view filter's 128 controller bits as a strip of cells. Every
// change shows at once in the Event Editor behind; Cancel puts the bits back as they were.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/events/EventEditor.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"

namespace {

// Runs a modal dialog that edits the controller bits of the view filter in place, so the event
// list can follow each click. The strip is owner-drawn, and a click is traced back to its
// controller through the same cell rectangles that drew it. Each change goes through Preview,
// which settles the Controller class and repaints the strip and the list. The dialog procedure
// itself undoes nothing: SpecifyControllersDialog keeps a copy of the bits and restores it unless
// the dialog ends with OK.
constexpr SInt16 kSpecifyControllersId = 154;
constexpr int kItemStrip = 4, kItemAll = 5, kItemNone = 6;
constexpr int kColumns = 16, kRows = 8;

// Eight controllers share a byte, lowest bit first: controller 74 is bit 2 of byte 9.
bool Shown(int controller) { return (gViewFilterControllers[controller >> 3] >> (controller & 7)) & 1; }

RECT CellRect(const RECT& r, int controller)
{
    const int column = controller % kColumns, row = controller / kColumns;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Multiplying before dividing makes neighbours share an edge and spreads the remainder: in a
    // strip 100 wide, column 0 covers 0 to 6, column 1 covers 6 to 12 and column 15 covers 93 to
    // 100.
    return RECT{r.left + column * w / kColumns, r.top + row * h / kRows, r.left + (column + 1) * w / kColumns,
                r.top + (row + 1) * h / kRows};
}

void DrawStrip(const DRAWITEMSTRUCT* item)
{
    HDC dc = item->hDC;
    const RECT r = item->rcItem;
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255)), dark = CreateSolidBrush(RGB(40, 60, 140)),
           frame = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &r, white);
    SetBkMode(dc, TRANSPARENT);
    for (int c = 0; c < 128; ++c) {
        const RECT cell = CellRect(r, c);
        if (Shown(c)) FillRect(dc, &cell, dark);
        FrameRect(dc, &cell, frame);
        SetTextColor(dc, Shown(c) ? RGB(255, 255, 255) : RGB(0, 0, 0));
        char number[8];
        std::snprintf(number, sizeof number, "%d", c);
        RECT label = cell;
        DrawTextA(dc, number, -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    DeleteObject(white);
    DeleteObject(dark);
    DeleteObject(frame);
}

// The list behind is drawn again at once, so the choice is seen as it is made.
void Preview(HWND dialog)
{
    InvalidateRect(GetDlgItem(dialog, kItemStrip), nullptr, TRUE);
    // The class mask has to agree with the new bits before the scroll range is worked out, because
    // both decide which rows are listed.
    SettleControllerClass();
    UpdateEventEditorScroll();
    if (gEventEditorWindow && gEventEditorWindow->window) {
        InvalidateRect(gEventEditorWindow->window, nullptr, FALSE);
        UpdateWindow(gEventEditorWindow->window);
    }
}

void ToggleAtMouse(HWND dialog)
{
    HWND strip = GetDlgItem(dialog, kItemStrip);
    POINT p{};
    // WM_COMMAND carries no mouse position, so the cursor is read in screen coordinates and
    // converted to the strip's own.
    GetCursorPos(&p);
    ScreenToClient(strip, &p);
    RECT r{};
    GetClientRect(strip, &r);
    for (int c = 0; c < 128; ++c) {
        const RECT cell = CellRect(r, c);
        // Right and bottom edges are left out, so a point on a shared edge belongs to one cell
        // only.
        if (p.x >= cell.left && p.x < cell.right && p.y >= cell.top && p.y < cell.bottom) {
            gViewFilterControllers[c >> 3] ^= static_cast<UInt8>(1u << (c & 7));
            Preview(dialog);
            return;
        }
    }
}

INT_PTR CALLBACK SpecifyControllersProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!BeginDialogProc(dialog, message, wparam, lparam)) return FALSE;
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (!item || item->CtlID != static_cast<UINT>(kItemStrip)) return FALSE;
        DrawStrip(item);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if (item == kItemStrip) {
            ToggleAtMouse(dialog);
            return TRUE;
        }
        if (item == kItemAll || item == kItemNone) {
            std::fill(gViewFilterControllers, gViewFilterControllers + 16, static_cast<UInt8>(item == kItemAll ? 0xFF : 0));
            Preview(dialog);
            return TRUE;
        }
        if (item == IDOK || item == IDCANCEL) {
            EndDialog(dialog, item);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

void SettleControllerClass()
{
    const bool any = std::any_of(gViewFilterControllers, gViewFilterControllers + 16, [](UInt8 b) { return b != 0; });
    // Bit 2 is the Controller class; the other classes keep their state.
    if (any) gViewFilterClasses |= 1u << 2;
    else gViewFilterClasses &= static_cast<UInt16>(~(1u << 2));
}

void SpecifyControllersDialog()
{
    UInt8 before[16];
    std::memcpy(before, gViewFilterControllers, sizeof before);
    const UInt16 classes = gViewFilterClasses;
    int context = 0;
    // Any result but IDOK counts as a cancel, and the bits changed during the preview are put
    // back.
    if (RunModalDialog(kSpecifyControllersId, SpecifyControllersProc, &context) != IDOK) {
        std::memcpy(gViewFilterControllers, before, sizeof before);
        gViewFilterClasses = classes;
    }
    SettleControllerClass();
    UpdateEventEditorScroll();
    if (gEventEditorWindow && gEventEditorWindow->window) InvalidateRect(gEventEditorWindow->window, nullptr, FALSE);
}
