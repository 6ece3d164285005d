/*
 * Shows a Windows pop-up menu of note values and returns the chosen one. For each opening the
 * notes are drawn afresh into small bitmaps with the music font, attached to the menu items and
 * released after the menu closes. The inner function counts items from 0; the outer one converts
 * from and to the 1-based value and works out where the menu opens.
 */
#include "notation/framework/NoteValueMenu.h"

#include "notation/framework/NotationStrings.h"
#include "platform/win32/Windows.h"

namespace {

constexpr const char* kNoteValueNames[kNoteValueItems] = {"Double Whole", "Whole", "Half", "Quarter", "Eighth",
                                                          "16th",         "32nd",  "64th", "128th"};

// Music-font codes: heads of the double whole, whole, half and shorter notes; the first upward
// flag (eighth), one more per shorter value.
constexpr char kHeads[4] = {64, 65, 124, 116};
constexpr unsigned char kFirstUpFlag = 73;
constexpr int kSide = 20;

// The note of value code `code` (0 the double whole .. 8 the 128th), stem up, on white.
HBITMAP NoteBitmap(HDC screen, HFONT music, int code)
{
    // The bitmap returned belongs to the caller, who must delete it; null means that the device
    // context or the bitmap could not be made.
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(screen, kSide, kSide) : nullptr;
    if (!bitmap) {
        if (dc)
            DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ was = SelectObject(dc, bitmap);
    RECT all{0, 0, kSide, kSide};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldFont = SelectObject(dc, music);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const int headLeft = 4, centre = 15;
    // Codes 0, 1 and 2 have heads of their own, and everything from the quarter on shares the
    // fourth. Stems start at the half note (2) and flags at the eighth (4), so the 128th (8) uses
    // flag code 73 + 8 - 4 = 77.
    const char head = kHeads[code < 3 ? code : 3];
    TextOutA(dc, headLeft, centre, &head, 1);
    if (code >= 2) {
        const int stem = headLeft + 6;
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        MoveToEx(dc, stem, centre - 1, nullptr);
        LineTo(dc, stem, 2);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        if (code >= 4) {
            const char flag = static_cast<char>(kFirstUpFlag + code - 4);
            TextOutA(dc, stem, 2, &flag, 1);
        }
    }
    // The earlier font and bitmap go back in before the context is deleted, because GDI objects
    // should not be deleted or handed to another owner while still selected.
    SelectObject(dc, oldFont);
    SelectObject(dc, was);
    DeleteDC(dc);
    return bitmap;
}

}  // namespace

bool PopUpNoteValueMenuAt(HWND window, SInt16* item, const Rect& rect)
{
    if (!item)
        return false;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return false;
    HDC screen = GetDC(nullptr);
    // The music font at the size whose staff space suits a 20-pixel note.
    const char* musicName = GetScoreCString(3300);
    HFONT music = CreateFontA(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, musicName);
    HBITMAP bitmaps[kNoteValueItems]{};
    for (int i = 0; i < kNoteValueItems; ++i) {
        // Without a screen context or the font an item simply has no picture; the menu still works
        // by its names.
        bitmaps[i] = screen && music ? NoteBitmap(screen, music, i) : nullptr;
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_BITMAP;
        // Item ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed.
        info.wID = static_cast<UINT>(i + 1);
        info.fState = i == *item ? MFS_CHECKED : MFS_ENABLED;
        info.dwTypeData = const_cast<LPSTR>(kNoteValueNames[i]);
        info.hbmpItem = bitmaps[i];
        InsertMenuItemA(menu, static_cast<UINT>(i), TRUE, &info);
    }
    if (screen)
        ReleaseDC(nullptr, screen);
    POINT at{rect.left, rect.bottom};
    if (window)
        ClientToScreen(window, &at);
    const int chosen =
        static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y,
                                        0, window, nullptr));
    // The menu goes first since its items refer to the bitmaps. Destroying a menu does not delete
    // them, so they are released here.
    DestroyMenu(menu);
    for (HBITMAP b : bitmaps)
        if (b)
            DeleteObject(b);
    if (music)
        DeleteObject(music);
    if (chosen < 1 || chosen > kNoteValueItems)
        return false;
    *item = static_cast<SInt16>(chosen - 1);
    return true;
}

bool PopUpNoteValueMenu(HWND window, const Rect& box, SInt16* value)
{
    if (!value)
        return false;
    // The menu opens 25 pixels below the box's top.
    Rect below = box;
    below.top = static_cast<SInt16>(below.top + 25);
    below.bottom = below.top;
    // Value 4 becomes item 3, the quarter, and a choice of item 3 goes back as 4. When the menu is
    // dismissed *value is not written.
    SInt16 item = static_cast<SInt16>(*value - 1);
    if (!PopUpNoteValueMenuAt(window, &item, below))
        return false;
    *value = static_cast<SInt16>(item + 1);
    return true;
}
