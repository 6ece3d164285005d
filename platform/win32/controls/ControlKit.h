#pragma once
// What the standard controls share: the light theme's colours, the control's font, parent
// notifications, per-control state kept behind the window's first extra value, and drawing.

#include "platform/win32/Windows.h"

#include <string>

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

// Sends WM_COMMAND (id, code) to the parent.
void NotifyParent(HWND control, WORD code);
// Sends WM_NOTIFY with a header (the record may be larger than NMHDR).
LRESULT NotifyParentHeader(HWND control, NMHDR* header, UINT code);

std::string TextOf(HWND hwnd);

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

// Helper to register a class with the control's extra slot.
void RegisterControlClass(const char* name, WNDPROC proc, HCURSOR cursor = nullptr);

}  // namespace velto::win32::controls
