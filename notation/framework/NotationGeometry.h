#pragma once
// Screens, modifier keys, cursors and the geometry that the notation editor shares.

#include "platform/toolbox/MacTypes.h"

#include <vector>

// ---- Screens -----------------------------------------------------------------------------------------
struct ScreenDevice {
    Rect bounds;
    SInt16 depth;  // bits per pixel
    bool colour;
};
// The screens, the main one first.
std::vector<ScreenDevice> ScreenDevices();
// The index of the screen whose intersection with the rectangle is largest (the earlier one on
// equal areas).
size_t FindDeviceForRect(const Rect& rect);
// The rectangle becomes the bounds of that screen.
void GetScreenRectForRect(Rect* rect);
void GetMainScreenRect(Rect* rect);
// The screen under the rectangle of two points (local to the current port): 0 for 2 bits per
// pixel or less, 1 a grey screen, 2 at 4 bits, 3 otherwise.
SInt16 GetScreenKind(Point a, Point b);
bool IsMonochromeScreen(Point a, Point b);
bool IsColourScreen(Point a, Point b);
// Whether the system's highlight colour is black.
bool IsHiliteBlack();
// The menu bar height used for placing windows (20: the shell gives none).
SInt16 GetMenuBarHeight();

// ---- Modifier keys -----------------------------------------------------------------------------------
// Set from each event's modifiers before a notation window handles it: command (bit 8, the Ctrl
// key), shift (bit 9), caps lock (bit 10) and option (bit 11, the Alt key).
extern UInt8 gCommandKey;
extern UInt8 gShiftKey;
extern UInt8 gCapsLockKey;
extern UInt8 gOptionKey;
void SetModifierFlags(UInt16 modifiers);

// ---- Cursors ------------------------------------------------------------------------------------------
// Notation cursor ids: 0 arrow, 1 text, 2 cross, 3 plus, 4 watch; others are the program's own
// cursors by resource id.
constexpr SInt16 kScoreArrowCursor = 0, kScoreTextCursor = 1, kScoreCrossCursor = 2, kScorePlusCursor = 3,
                 kScoreWatchCursor = 4;
// The program's own cursors of the page: the eraser, the item scale, a tool refused by what lies
// under the pointer, beside the staff's right and left ends, and the arrow with Alt (with Shift).
constexpr SInt16 kEraseCursor = 128, kPercentCursor = 301, kRefusedCursor = 132, kRightOfStaffCursor = 133,
                 kLeftOfStaffCursor = 134, kOptionCursor = 200, kOptionShiftCursor = 129;
// Sets the cursor; the program's own show as the system cursors nearest to them.
void SetScoreCursor(SInt16 id);
// The shell's cursor id that stands for a notation cursor id.
SInt16 ShellCursorOf(SInt16 id);
// The busy cursor: started (first step 8 ticks later) and stopped; each step that is due shows
// the next of its four frames.
void StartBusyCursor(bool on);
void SpinBusyCursor();
SInt16 BusyCursorFrame();
void MoveMouseTo(Point point);

// ---- Geometry ------------------------------------------------------------------------------------------
// q = size / the staff size: above 1 the value grows by q x 144; otherwise a size below 18 takes
// 72 off it; else it stays.
SInt32 ScaleByStaffSize(SInt32 value, SInt16 size);
// y1 + (y2 - y1)(x - x1)/(x2 - x1) in integers; with x1 = x2 it is y1 at x1, else y2.
SInt16 InterpolateY(SInt16 x, SInt16 x1, SInt16 y1, SInt16 x2, SInt16 y2);
// The same on the line through two points.
SInt16 InterpolateOnLine(SInt16 x, Point p1, Point p2);
// The distance between two points, truncated.
SInt32 Distance(Point p, Point q);
// The arc tangent of the slope in degrees, truncated.
SInt16 AngleDegrees(double slope);
// The direction from p to q as a bearing, 0 to 359: 0 straight up, 90 right, 180 down, 270 left
// ((450 - the line's angle) mod 360, the angle being the arc tangent of its slope, 180 more when
// q lies left of p).
SInt16 DirectionDegrees(Point p, Point q);
// The cubic Bezier curve of four control points sampled at t = k / segments (k = 0..segments),
// each point rounded; gives the number of points written (segments + 1).
SInt16 BezierPoints(const Point control[4], SInt16 segments, Point* out);
