#pragma once
// What the standard controls share: the light theme's colours, the control's font, parent
// notifications, per-control state kept behind the window's first extra value, and drawing.

#include "platform/win32/Windows.h"

#include <string>
#include <vector>

namespace velto::win32::controls {

// The light theme.
constexpr COLORREF kFace = RGB(243, 243, 243);       // dialog and button face
constexpr COLORREF kButton = RGB(253, 253, 253);     // push button
constexpr COLORREF kButtonDown = RGB(204, 228, 247); // pressed
constexpr COLORREF kBorder = RGB(173, 173, 173);
constexpr COLORREF kText = RGB(26, 26, 26);
constexpr COLORREF kGrayText = RGB(160, 160, 160);
constexpr COLORREF kAccent = RGB(0, 103, 192);
constexpr COLORREF kField = RGB(255, 255, 255);
constexpr COLORREF kSelection = RGB(0, 120, 215);
constexpr COLORREF kTrack = RGB(200, 200, 200);

// Every control class keeps a pointer to its state in the first window value.
constexpr int kStateSlot = 0;
constexpr int kControlExtra = static_cast<int>(sizeof(LONG_PTR));

template <class T>
T* State(HWND hwnd)
{
    return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, kStateSlot));
}

// Makes the state at WM_NCCREATE and frees it at WM_NCDESTROY; gives the state (null after
// destruction).
template <class T>
T* TrackState(HWND hwnd, UINT message)
{
    if (message == WM_NCCREATE && !State<T>(hwnd))
        SetWindowLongPtrA(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(new T));
    T* s = State<T>(hwnd);
    if (message == WM_NCDESTROY && s) {
        SetWindowLongPtrA(hwnd, kStateSlot, 0);
        delete s;
        return nullptr;
    }
    return s;
}

// The font a control draws with: the one given by WM_SETFONT, else the dialog font.
struct FontHolder {
    HFONT font = nullptr;
};
HFONT FontOf(const FontHolder& f);
// The height of a line of text in the font, as measured on the window's DC.
int FontHeight(HWND hwnd, HFONT font);

// Sends WM_COMMAND (id, code) to the parent.
void NotifyParent(HWND control, WORD code);
// Asks the parent to draw an owner-drawn control, or one of its items, whole in r (WM_DRAWITEM).
void DrawOwnerItem(HWND control, HDC dc, UINT type, const RECT& r, UINT state, UINT item = 0, ULONG_PTR data = 0);
// Sends WM_NOTIFY with a header (the record may be larger than NMHDR).
LRESULT NotifyParentHeader(HWND control, NMHDR* header, UINT code);

std::string TextOf(HWND hwnd);

// The items of a list box or of a combo box's list: texts with a data value each (and a mark
// for multiple-selection lists), searched and read the same way by both controls. Their
// error value -1 is both LB_ERR and CB_ERR.
struct ListItem {
    std::string text;
    ULONG_PTR data = 0;
    bool selected = false;
};

struct ItemList {
    std::vector<ListItem> items;

    bool Valid(WPARAM i) const;
    // The next item after `after` (from the first when `after` is -1 or out of range, going
    // round to the start) whose text begins with `text`, or is `text` when `exact`, ignoring
    // case; -1 when none does.
    int Find(int after, const char* text, bool exact) const;
    // The next item after `after` that begins with the typed character `key`; -1 for none, or
    // for a control character.
    int FindTyped(int after, WPARAM key) const;
    // Where `text` goes in a list kept in order, ignoring case: after the items equal to it.
    int SortedPlace(const std::string& text) const;
    // The item's text copied with its terminating zero to `out` (when given) and its length;
    // -1 when there is no such item.
    LRESULT CopyText(WPARAM i, LPARAM out) const;
    LRESULT TextLength(WPARAM i) const;
    LRESULT Data(WPARAM i) const;
    // 0 when set, -1 when there is no such item.
    LRESULT SetData(WPARAM i, LPARAM data);
};

// The first row a list shows after a WM_VSCROLL request (line, page, thumb, top, bottom) with
// `page` rows in view of `count`; the caller keeps it within the rows.
int ScrolledTopRow(WPARAM request, int top, int page, int count);

// Painting helpers on a DC.
void Fill(HDC dc, const RECT& r, COLORREF c);
void Frame(HDC dc, const RECT& r, COLORREF c);
// Text in a rectangle with DrawTextA flags, in the given colour, transparent background.
void Text(HDC dc, HFONT font, const std::string& text, RECT r, UINT format, COLORREF c);
// The background a control sits on: the parent's WM_CTLCOLORSTATIC brush when it gives one.
void FillParentBackground(HWND control, HDC dc, const RECT& r);
// A small chevron pointing down (dir 1), up (-1), left (-2) or right (2) centred in r.
void Chevron(HDC dc, const RECT& r, int dir, COLORREF c);
// Standard icons (IDI_WARNING, IDI_ERROR, IDI_INFORMATION, IDI_QUESTION) drawn into r.
void StandardIcon(HDC dc, const RECT& r, ULONG_PTR id);

// Registration, one per file.
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClass();
void RegisterUpDownClass();
void RegisterTrackbarClass();
void RegisterProgressClass();
void RegisterTabClass();
void RegisterLinkClass();
void RegisterScrollBarClass();
void RegisterListViewClass();

// Helper to register a class with the control's extra slot.
void RegisterControlClass(const char* name, WNDPROC proc, HCURSOR cursor = nullptr);

}  // namespace velto::win32::controls
