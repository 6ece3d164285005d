// The scroll bar layer of the program's windows.

#include "shell/ScrollBars.h"

#include <algorithm>
#include <climits>
#include <strings.h>

#include "shell/AppGlobals.h"
#include "shell/DrawingUtilities.h"
#include "shell/IntegerMath.h"
#include "shell/SkinnedControls.h"
#include "shell/WindowKinds.h"

// Lets callers treat a window's built-in scroll bars and separate scroll bar controls alike:
// ScrollBarOf picks the target, ReadBar fetches its values, and the setters change them and write
// them back. Positions follow the Windows rule that the last reachable one is nMax - nPage + 1.
// Controls the program draws itself carry their state in a window property and are redrawn right
// after a change. With this flag off no state is stored, and controls count as plain Windows ones.
bool gSkinnedControls = false;

namespace {

constexpr char kStateProperty[] = "MSBID";
// Added to each stored state. A control without the property reads as 0 minus this base, which is
// far outside the valid states.
constexpr long kStateBase = 0x564C5478;  // 'VLTx'

// Re-entry guard of SetScrollBarPage: setting a page can resize the window, which sets it again.
int gPageGuard = 0;

// False when there is no bar to read; the callers then return 0 or change nothing.
bool ReadBar(const ScrollBarRef& b, SCROLLINFO* si)
{
    if (!b.owner) return false;
    si->cbSize = sizeof *si;
    si->fMask = SIF_ALL;
    return GetScrollInfo(b.owner, b.which, si);
}

// A program-drawn control is drawn again at once, over its parent's content: asking the parent
// to paint would redraw the whole window for it, and a window that sets its bars while it
// paints would never stop.
void RedrawSkinned(HWND control)
{
    // A plain control is left for Windows to paint.
    if (!IsSkinnedControl(control)) return;
    char cls[16] = {0};
    GetClassNameA(control, cls, sizeof cls);
    // Window class names ignore case, so the comparison does too.
    if (strcasecmp(cls, "ScrollBar") == 0)
        DrawSkinnedScrollBar(control);
    else
        DrawSkinnedButton(control);
}

}  // namespace

// A control that is passed in wins, then the record's own control for that direction, and last the
// bar built into the window. The control flag tells the callers which kind they got.
ScrollBarRef ScrollBarOf(const WindowRecord* record, HWND control, bool horizontal)
{
    ScrollBarRef b;
    if (!control && record) control = horizontal ? record->horizontalScrollBar : record->verticalScrollBar;
    if (control) {
        b.owner = control;
        b.which = SB_CTL;
        b.control = true;
    } else if (record) {
        b.owner = record->window;
        b.which = horizontal ? SB_HORZ : SB_VERT;
    }
    return b;
}

Rect ListWindowClient(const WindowRecord* record)
{
    Rect r{0, 0, 0, 0};
    if (record && record->port) GetPortBounds(record->port, &r);
    // The width of a vertical scroll bar is taken off whether or not the window shows one.
    r.right = static_cast<SInt16>(r.right - GetSystemMetrics(SM_CXVSCROLL));
    return r;
}

SInt32 GetScrollBarValue(const WindowRecord* record, HWND control, bool horizontal)
{
    SCROLLINFO si{};
    return ReadBar(ScrollBarOf(record, control, horizontal), &si) ? si.nPos : 0;
}

void SetScrollBarValue(const WindowRecord* record, HWND control, bool horizontal, SInt32 position)
{
    const ScrollBarRef b = ScrollBarOf(record, control, horizontal);
    SCROLLINFO si{};
    // An unchanged position is not written, which spares a redraw.
    if (!ReadBar(b, &si) || si.nPos == position) return;
    // Nothing can scroll when the page is larger than the range: with 0 to 9 and a page of 20 the
    // position stays.
    if (static_cast<long long>(si.nMax) - si.nMin < static_cast<long long>(si.nPage)) return;
    si.fMask = SIF_POS;
    si.nPos = position;
    SetScrollInfo(b.owner, b.which, &si, TRUE);
    if (b.control) RedrawSkinned(b.owner);
}

SInt32 GetScrollBarMax(const WindowRecord* record, HWND control, bool horizontal)
{
    SCROLLINFO si{};
    if (!ReadBar(ScrollBarOf(record, control, horizontal), &si)) return 0;
    // With nMax 99 and a page of 10, the last position is 90.
    return static_cast<SInt32>(static_cast<long long>(si.nMax) - si.nPage + 1);
}

void SetScrollBarMax(const WindowRecord* record, HWND control, bool horizontal, SInt32 last)
{
    const ScrollBarRef b = ScrollBarOf(record, control, horizontal);
    SCROLLINFO si{};
    if (!ReadBar(b, &si)) return;
    // The reverse of GetScrollBarMax: last position 90 with a page of 10 needs nMax 99. The sum is
    // made in 64 bits, so it can be tested before it is narrowed to int.
    long long maximum = si.nPage ? static_cast<long long>(last) + si.nPage - 1 : last;
    UINT page = si.nPage;
    // A negative last position (or maximum) stands for a bar without an end.
    if (last < 0 || maximum < 0 || maximum > INT_MAX) {
        maximum = INT_MAX;
        page = 1;
    }
    if (maximum == si.nMax && page == si.nPage) return;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = static_cast<int>(maximum);
    si.nPage = page;
    SetScrollInfo(b.owner, b.which, &si, !b.control);
    if (b.control) RedrawSkinned(b.owner);
}

void SetScrollBarPage(const WindowRecord* record, HWND control, bool horizontal, SInt32 page)
{
    if (gPageGuard) return;
    const ScrollBarRef b = ScrollBarOf(record, control, horizontal);
    SCROLLINFO si{};
    if (!ReadBar(b, &si)) return;
    ++gPageGuard;
    // nMax changes by as much as the page, so the last position stays: nMax 99 with page 10
    // becomes 109 with page 20, and both end at 90.
    long long maximum = static_cast<long long>(page) + si.nMax - static_cast<long long>(si.nPage);
    UINT newPage = static_cast<UINT>(std::max<SInt32>(page, 0));
    if (maximum < 0 || maximum > INT_MAX) {
        maximum = INT_MAX;
        newPage = 1;
    }
    const bool changed = newPage != si.nPage;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMax = static_cast<int>(maximum);
    si.nPage = newPage;
    SetScrollInfo(b.owner, b.which, &si, FALSE);
    if (b.control && changed) RedrawSkinned(b.owner);
    // The guard must come down on every path after it was raised, so no return may be put in
    // between.
    --gPageGuard;
}

void ResetScrollBarMin(HWND control, bool)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE;
    if (!control || !GetScrollInfo(control, SB_CTL, &si)) return;
    // The maximum goes back as it was read, since SIF_RANGE writes both ends.
    si.nMin = 0;
    SetScrollInfo(control, SB_CTL, &si, TRUE);
}

// Bit 0 of flags enables the bar. Bit 2 says that bit 1 sets the visibility: 7 shows and enables a
// plain control, 5 hides and enables it, 1 leaves its visibility alone. Program-drawn controls and
// built-in bars use bit 0 alone.
void EnableScrollBarControl(const WindowRecord* record, HWND control, bool horizontal, int flags)
{
    const ScrollBarRef b = ScrollBarOf(record, control, horizontal);
    if (!b.owner) return;
    const bool enable = flags & 1;
    if (b.control && IsSkinnedControl(b.owner)) {
        const int state = GetControlState(b.owner);
        // A thumb being dragged keeps its state, or the drag would lose its mark halfway.
        if (state == kControlDragging) return;
        const int wanted = enable ? kControlNormal : kControlInactive;
        // States from kControlHiddenInactive up are not touched, so enabling does not bring a
        // hidden control into view.
        if (state != wanted && state < kControlHiddenInactive) {
            SetControlState(b.owner, wanted);
            RedrawSkinned(b.owner);
        }
        return;
    }
    if (!b.control) {
        EnableScrollBar(b.owner, static_cast<UINT>(b.which), enable ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
        return;
    }
    if (flags & 4) ShowWindow(b.owner, (flags & 2) ? SW_SHOWNA : SW_HIDE);
    EnableWindow(b.owner, enable);
}

HWND CreateScrollBarControl(GrafPtr port, bool horizontal)
{
    HWND parent = PortWindow(port);
    if (!parent) return nullptr;
    const int thickness = horizontal ? GetSystemMetrics(SM_CYHSCROLL) : GetSystemMetrics(SM_CXVSCROLL);
    // The caller must set gScratchRect beforehand. It gives the corner and the length along the
    // bar; the thickness comes from the system.
    const Rect& r = gScratchRect;
    const int w = horizontal ? r.right - r.left : thickness, h = horizontal ? thickness : r.bottom - r.top;
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (horizontal ? SBS_HORZ : SBS_VERT);
    // A program-drawn bar stays invisible to Windows, which would otherwise paint its own look
    // over it.
    if (!gSkinnedControls) style |= WS_VISIBLE;
    // A rectangle that is empty or turned round still gives a bar of at least one pixel.
    HWND bar = CreateWindowExA(0, "ScrollBar", "", style, r.left, r.top, std::max(w, 1), std::max(h, 1), parent,
                               nullptr, nullptr, nullptr);
    if (bar) SetControlState(bar, kControlNormal);
    return bar;
}

void DestroyControlWindow(HWND control)
{
    if (!control) return;
    // Windows expects a window's properties to be removed before the window is destroyed.
    RemovePropA(control, kStateProperty);
    DestroyWindow(control);
}

int GetControlState(HWND control)
{
    if (!control) return 0;
    return static_cast<int>(reinterpret_cast<intptr_t>(GetPropA(control, kStateProperty)) - kStateBase);
}

void SetControlState(HWND control, int state)
{
    if (!control) return;
    // Removing the property makes a control marked earlier count as plain again.
    if (!gSkinnedControls) {
        RemovePropA(control, kStateProperty);
        return;
    }
    SetPropA(control, kStateProperty, reinterpret_cast<HANDLE>(static_cast<intptr_t>(state + kStateBase)));
}

bool IsSkinnedControl(HWND control)
{
    const int s = GetControlState(control);
    // The range also rules out a null control, which reads as 0, and one without the property.
    return s >= 1 && s <= 28;
}

void ShowControl(HWND control, bool show)
{
    if (!control) return;
    if (IsSkinnedControl(control)) {
        const int s = GetControlState(control);
        const bool inactive = s == kControlInactive || s == kControlHiddenInactive;
        // Whether the control is inactive survives hiding: an inactive one becomes
        // kControlHiddenInactive and returns as kControlInactive.
        const int state = show ? (inactive ? kControlInactive : kControlNormal)
                               : (inactive ? kControlHiddenInactive : kControlHiddenNormal);
        if (state == s) return;
        SetControlState(control, state);
        if (show) {
            RedrawSkinned(control);
        } else if (HWND parent = GetParent(control)) {
            // What the control covered is the parent's to paint again.
            RECT r;
            GetWindowRect(control, &r);
            // Maps both corners from screen to parent coordinates, as InvalidateRect expects.
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
            InvalidateRect(parent, &r, FALSE);
        }
        return;
    }
    ShowWindow(control, show ? SW_SHOWNA : SW_HIDE);
}

void SetSkinnedButtonState(HWND button, int value)
{
    if (!IsSkinnedControl(button)) return;
    const int old = GetControlState(button);
    // -2 asks the button for its own check mark.
    if (value == -2) value = static_cast<int>(SendMessageA(button, BM_GETCHECK, 0, 0));
    // The icon bit is all that is carried over from the old state.
    const int state = (value ? kControlPressedUp : kControlNormal) | (old & kControlIconBit);
    if (state == old) return;
    SetControlState(button, state);
    RedrawSkinned(button);
}

ScrollBarPartsResult ScrollBarParts(int length, int arrowBox, SInt32 minimum, SInt32 maximum, SInt32 page,
                                    SInt32 position)
{
    ScrollBarPartsResult p;
    // The arrows go when they would leave no track: with boxes of 17, a bar of 34 or less has
    // none.
    p.arrow = length > 2 * arrowBox ? arrowBox : 0;
    p.trackStart = p.arrow;
    p.trackLength = std::max(0, length - 2 * p.arrow);
    const long long range = static_cast<long long>(maximum) - minimum;
    // All of the content fits on one page, as with 0 to 9 and a page of 10.
    if (range < page) return p;  // inactive: no thumb
    // Handled apart, as the divisions below would divide by zero; the thumb fills the track.
    if (range == 0) {
        p.thumbStart = p.trackStart;
        p.thumbLength = p.trackLength;
        return p;
    }
    // Doubling both sides and adding the range rounds to the nearest pixel. For length 134, arrows
    // of 17, range 0 to 99 and page 10, the track is 100 and the thumb 9 + 2 = 11, raised to 17 so
    // it can be grabbed.
    long long thumb = (static_cast<long long>(p.trackLength) * (page - 1) * 2 + range) / (2 * range) + 2;
    if (thumb < arrowBox && arrowBox <= p.trackLength) thumb = arrowBox;
    thumb = std::min<long long>(thumb, p.trackLength);
    long long start = ((static_cast<long long>(position) - minimum) * p.trackLength * 2 + range) / (2 * range);
    // At position 90 in that example start is 91, and 91 + 17 passes the track's end, so it moves
    // back to 83 and the thumb touches the lower arrow.
    if (start + thumb > p.trackLength) start = p.trackLength - thumb;
    if (start < 0) start = 0;
    p.thumbStart = p.trackStart + static_cast<int>(start);
    p.thumbLength = static_cast<int>(thumb);
    return p;
}

SInt32 ThumbPosition(const ScrollBarPartsResult& parts, SInt32 minimum, SInt32 maximum, int mouse, int grab)
{
    if (parts.trackLength <= 0) return minimum;
    // grab is the distance from the thumb's start to the point where the mouse took hold, so the
    // thumb does not jump to the pointer. Dragging past either end stops there.
    const int along = std::min(parts.trackLength, std::max(0, mouse - grab - parts.trackStart));
    const long long range = static_cast<long long>(maximum) - minimum;
    // The reverse of the start formula: 50 pixels along a track of 100 with range 0 to 99 give 50.
    // The far end gives 99, beyond the last position with a larger page, so ScrollRequestPosition
    // clamps the value.
    return static_cast<SInt32>(minimum + (static_cast<long long>(along) * range * 2 + parts.trackLength) /
                                             (2 * static_cast<long long>(parts.trackLength)));
}

// With no control passed, the mixer's horizontal control is used if its record has one, else the
// window's own bar.
SInt32 GetMixerScrollPos() { return GetScrollBarValue(gMixerWindow, nullptr, true); }
void SetMixerScrollPos(SInt32 position) { SetScrollBarValue(gMixerWindow, nullptr, true, position); }

// Works out the new position without setting it; the caller passes it on to SetScrollBarValue.
SInt32 ScrollRequestPosition(const WindowRecord* record, HWND control, bool horizontal, int request, int thumb)
{
    const ScrollBarRef b = ScrollBarOf(record, control, horizontal);
    SCROLLINFO si{};
    if (!ReadBar(b, &si)) return 0;
    const long long last = std::max<long long>(si.nMin, static_cast<long long>(si.nMax) - std::max<int>(1, si.nPage) + 1);
    // A page step is one less than the page, so one line of the old view stays visible.
    const long long page = std::max<long long>(1, static_cast<long long>(si.nPage) - 1);
    long long pos = si.nPos;
    switch (request) {
    case SB_LINEUP: --pos; break;
    case SB_LINEDOWN: ++pos; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = thumb; break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = last; break;
    // Other requests, such as SB_ENDSCROLL, keep the current position.
    default: break;
    }
    // With nMax 99, a page of 10 and position 85, a page down reaches 94 and is held at 90.
    return static_cast<SInt32>(std::clamp<long long>(pos, si.nMin, last));
}
