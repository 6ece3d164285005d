/*
 * Answers the notation editor's questions about screens, keys and cursors through Windows and
 * shell calls, and does its small integer geometry. The screen functions list the monitors afresh
 * on each call, so a screen index holds only while the monitor arrangement stays the same.
 * Modifier flags and the busy cursor's progress are shared globals: spinning has no effect until
 * the busy cursor is started. The geometry keeps no state, but the staff size scaling depends on
 * the global staff size.
 */
#include "notation/framework/NotationGeometry.h"

#include "notation/framework/ScorePrefs.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"
#include "shell/PlatformUtilities.h"

#include <algorithm>
#include <cmath>
#include <numbers>

UInt8 gCommandKey = 0;
UInt8 gShiftKey = 0;
UInt8 gCapsLockKey = 0;
UInt8 gOptionKey = 0;

namespace {

constexpr SInt16 kMenuBarHeight = 20;
constexpr UInt32 kBusyStepTicks = 8;
constexpr SInt16 kBusyFrames = 4;
// The four frames of the busy cursor are the shell's animated busy cursor.
constexpr SInt16 kBusyCursorId = 1256;

SInt16 gBusyFrame = 0;
UInt32 gBusyNextTick = 0;

// Called once per monitor, with the vector to fill passed through the data parameter. The depth
// comes from the device context of the whole screen, not from the monitor handed in. Returning
// TRUE keeps the enumeration going.
BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT rect, LPARAM data)
{
    auto* devices = reinterpret_cast<std::vector<ScreenDevice>*>(data);
    HDC dc = GetDC(nullptr);
    SInt16 depth = static_cast<SInt16>(dc ? GetDeviceCaps(dc, BITSPIXEL) : 32);
    if (dc)
        ReleaseDC(nullptr, dc);
    devices->push_back({{static_cast<SInt16>(rect->top), static_cast<SInt16>(rect->left),
                         static_cast<SInt16>(rect->bottom), static_cast<SInt16>(rect->right)},
                        static_cast<SInt16>(depth > 0 ? depth : 32), true});
    return TRUE;
}

SInt32 OverlapArea(const Rect& a, const Rect& b)
{
    SInt32 width = std::min(a.right, b.right) - std::max(a.left, b.left);
    SInt32 height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    // Both sides must be tested: for rectangles apart in both directions, two negative lengths
    // would multiply to a positive area.
    return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

std::vector<ScreenDevice> ScreenDevices()
{
    std::vector<ScreenDevice> devices;
    EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&devices));
    // The list must never be empty, since callers take its front or index it without a check.
    if (devices.empty())
        devices.push_back({{0, 0, 768, 1024}, 32, true});
    return devices;
}

size_t FindDeviceForRect(const Rect& rect)
{
    std::vector<ScreenDevice> devices = ScreenDevices();
    size_t best = 0;
    // Starting below zero lets the first screen win even with no overlap, so a rectangle off every
    // screen, or one without area, gets index 0.
    SInt32 bestArea = -1;
    for (size_t i = 0; i < devices.size(); ++i)
        if (SInt32 area = OverlapArea(devices[i].bounds, rect); area > bestArea) {
            best = i;
            bestArea = area;
        }
    return best;
}

void GetScreenRectForRect(Rect* rect) { *rect = ScreenDevices()[FindDeviceForRect(*rect)].bounds; }

void GetMainScreenRect(Rect* rect) { *rect = ScreenDevices().front().bounds; }

SInt16 GetScreenKind(Point a, Point b)
{
    LocalToGlobal(&a);
    LocalToGlobal(&b);
    // Taking minimum and maximum lets the two corners come in any order.
    Rect rect{std::min(a.v, b.v), std::min(a.h, b.h), std::max(a.v, b.v), std::max(a.h, b.h)};
    ScreenDevice device = ScreenDevices()[FindDeviceForRect(rect)];
    if (device.depth <= 2)
        return 0;
    if (!device.colour)
        return 1;
    return device.depth == 4 ? 2 : 3;
}

bool IsMonochromeScreen(Point a, Point b) { return GetScreenKind(a, b) == 0; }
bool IsColourScreen(Point a, Point b) { return GetScreenKind(a, b) != 0; }

bool IsHiliteBlack() { return (GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF) == 0; }

SInt16 GetMenuBarHeight() { return kMenuBarHeight; }

// All four flags are rewritten on each call, so a key released since the last event reads 0 again.
void SetModifierFlags(UInt16 modifiers)
{
    gCommandKey = (modifiers & cmdKey) != 0;
    gShiftKey = (modifiers & shiftKey) != 0;
    gCapsLockKey = (modifiers & alphaLock) != 0;
    gOptionKey = (modifiers & optionKey) != 0;
}

SInt16 ShellCursorOf(SInt16 id)
{
    // The shell numbers its cursors its own way: 0 arrow, 4 I-beam, 7 wait, 32512 and up the
    // system's by their numbers.
    constexpr SInt16 kSystemSizeNWSE = 32642, kSystemSizeNS = 32645, kSystemSizeWE = 32644, kSystemSizeAll = 32646,
                     kSystemNo = 32648, kSystemHand = 32649;
    switch (id) {
    case kScoreArrowCursor: return kShellArrowCursor;
    case kScoreTextCursor: return kShellIBeamCursor;
    case kScoreCrossCursor:
    case kScorePlusCursor: return kShellCrossCursor;
    case kScoreWatchCursor: return kShellWaitCursor;
    case kEraseCursor: return kSystemHand;
    case kPercentCursor: return kSystemSizeNWSE;
    case kRefusedCursor: return kSystemNo;
    case kRightOfStaffCursor:
    case kLeftOfStaffCursor: return kSystemSizeWE;
    case kOptionCursor: return kSystemSizeAll;
    case kOptionShiftCursor: return kSystemSizeNS;
    // Ids without a case pass through unchanged; the busy cursor's id reaches the shell this way.
    default: return id;
    }
}

void SetScoreCursor(SInt16 id) { SetCursorById(ShellCursorOf(id)); }

void StartBusyCursor(bool on)
{
    gBusyFrame = 0;
    // A next tick of 0 doubles as the stopped state, which SpinBusyCursor tests first.
    gBusyNextTick = on ? TickCount() + kBusyStepTicks : 0;
}

void SpinBusyCursor()
{
    // The signed difference keeps the comparison right when the tick counter wraps round.
    if (gBusyNextTick == 0 || static_cast<SInt32>(TickCount() - gBusyNextTick) < 0)
        return;
    gBusyFrame = static_cast<SInt16>((gBusyFrame + 1) % kBusyFrames);
    SetScoreCursor(kBusyCursorId);
    gBusyNextTick = TickCount() + kBusyStepTicks;
}

SInt16 BusyCursorFrame() { return gBusyFrame; }

void MoveMouseTo(Point point) { SetCursorPos(point.h, point.v); }

SInt32 ScaleByStaffSize(SInt32 value, SInt16 size)
{
    // The quotient is whole: with a staff size of 18, size 36 gives 2 and adds 288, while size 27
    // gives 1 and leaves the value alone.
    SInt32 q = gStaffSize != 0 ? size / gStaffSize : 0;
    if (q > 1)
        return value + q * 144;
    if (size < 18)
        return value - 72;
    return value;
}

SInt16 InterpolateY(SInt16 x, SInt16 x1, SInt16 y1, SInt16 x2, SInt16 y2)
{
    if (x1 == x2)
        return x == x1 ? y1 : y2;
    // Multiplying before dividing keeps the fraction until the end: from (0, 10) to (4, 20), x = 1
    // gives 10 + 10 / 4 = 12. An x outside the two ends extrapolates.
    return static_cast<SInt16>(y1 + static_cast<SInt32>(y2 - y1) * (x - x1) / (x2 - x1));
}

SInt16 InterpolateOnLine(SInt16 x, Point p1, Point p2) { return InterpolateY(x, p1.h, p1.v, p2.h, p2.v); }

SInt32 Distance(Point p, Point q)
{
    double dh = q.h - p.h, dv = q.v - p.v;
    return static_cast<SInt32>(std::sqrt(dh * dh + dv * dv));
}

SInt16 AngleDegrees(double slope) { return static_cast<SInt16>(std::atan(slope) * 180.0 / std::numbers::pi); }

SInt16 DirectionDegrees(Point p, Point q)
{
    // The angle is taken upwards positive (the screen's v grows downwards).
    if (q.h == p.h)
        return q.v <= p.v ? 0 : 180;
    SInt32 angle = AngleDegrees(static_cast<double>(p.v - q.v) / (q.h - p.h));
    // The arc tangent covers only the right half plane, so points to the left need the half turn.
    // Straight left gives 0, then 180, and the bearing 450 - 180 = 270.
    if (q.h < p.h)
        angle += 180;
    return static_cast<SInt16>(((450 - angle) % 360 + 360) % 360);
}

// The caller's array must hold segments + 1 points, and at least two, because a count below 1 is
// raised to 1. The end points are copied from the controls, so they are exact.
SInt16 BezierPoints(const Point control[4], SInt16 segments, Point* out)
{
    segments = std::max<SInt16>(segments, 1);
    out[0] = control[0];
    for (SInt16 k = 1; k < segments; ++k) {
        double t = static_cast<double>(k) / segments, u = 1 - t;
        double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        double h = b0 * control[0].h + b1 * control[1].h + b2 * control[2].h + b3 * control[3].h;
        double v = b0 * control[0].v + b1 * control[1].v + b2 * control[2].v + b3 * control[3].v;
        out[k] = {static_cast<SInt16>(v + 0.5), static_cast<SInt16>(h + 0.5)};
    }
    out[segments] = control[3];
    return static_cast<SInt16>(segments + 1);
}
