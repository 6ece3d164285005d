/*
 * Lets a number be changed by pressing on it and moving up or down. A drag fills the one global
 * gValueFieldDrag, opens a number field for typing, then polls the mouse until release, turning
 * the distance from the field's centre into steps that pass through the limits and the setter to
 * the caller's routine. The global outlives the drag, because a value typed afterwards is
 * committed through the same routine.
 */
#include "editors/sequence/ValueFieldDrag.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/toolbox/MacEvents.h"
#include "shell/FieldEntry.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"

ValueFieldDrag gValueFieldDrag;

namespace {

// ShowCursor keeps a count, so this flag pairs one hide with one show; a second hide would need a
// second show.
bool gPointerHidden = false;

void HidePointer()
{
    if (gPointerHidden) return;
    gPointerHidden = true;
    ShowCursor(FALSE);
}

void ShowPointer()
{
    if (!gPointerHidden) return;
    gPointerHidden = false;
    ShowCursor(TRUE);
}

// The field entry shows the value, then the caller hears of it.
void DefaultSetter(SInt32 value)
{
    ShowFieldValue(value);
    if (gValueFieldDrag.routine) gValueFieldDrag.routine(value);
}

void CommitTyped(FieldEntry* entry)
{
    if (gValueFieldDrag.routine) gValueFieldDrag.routine(entry->value);
}

void SetValue(SInt32 value)
{
    gValueFieldDrag.value = value;
    gValueFieldDrag.real = value;
    // A caller's own setter replaces both halves of DefaultSetter: showing the value and passing
    // it on are then its job.
    if (gValueFieldDrag.setter) gValueFieldDrag.setter(value);
}

bool ButtonHeld() { return IsMouseStillDown(); }

}  // namespace

SInt32 StepForMovement(int dv)
{
    const int d = std::abs(dv);
    const SInt32 size = d < 2 ? 0 : (d <= 4 ? 1 : 2);
    return dv < 0 ? size : -size;
}

void StepValueField(SInt32 step)
{
    ValueFieldDrag& d = gValueFieldDrag;
    // Added in 64 bits, so that a step at the edge of the 32-bit range cannot overflow before the
    // clamp.
    const SInt64 wanted = static_cast<SInt64>(d.value) + step;
    const SInt32 v = static_cast<SInt32>(std::clamp<SInt64>(wanted, d.minimum, d.maximum));
    if (v != d.value) SetValue(v);
}

int WaitForMouseMove(UInt32 deadline, int halfSize, bool button)
{
    POINT start;
    GetCursorPos(&start);
    while (TickCount() < deadline) {
        if (button && !ButtonHeld()) return 0;
        POINT now;
        GetCursorPos(&now);
        if (std::abs(now.x - start.x) > halfSize || std::abs(now.y - start.y) > halfSize) return 1;
        Sleep(2);
    }
    return 1;
}

void WarpPointerTo(POINT screen)
{
    HidePointer();
    SetCursorPos(screen.x, screen.y);
    // The display reports the move back; the next sample must not see the old position.
    POINT now;
    const UInt32 deadline = TickCount() + 2;
    // Ends once the reported position is within 10 pixels of the target; the 2-tick limit covers a
    // hand that keeps moving the mouse away.
    do {
        GetCursorPos(&now);
        if (std::abs(now.x - screen.x) <= 10 && std::abs(now.y - screen.y) <= 10) break;
        Sleep(2);
    } while (TickCount() < deadline);
    gValueFieldDrag.state |= kDragWarped | kDragReturnPointer;
    gValueFieldDrag.state &= ~kDragPointerMode;
}

int DragValueField(const Rect& rect, Point press, FieldValueRoutine routine, SInt32 minimum, SInt32 maximum,
                   UInt8 maxDigits, int kind, double value, UInt32 flags, FieldValueRoutine ownSetter)
{
    GrafPtr port = CurrentPort();
    HWND window = PortWindow(port);
    ValueFieldDrag& d = gValueFieldDrag;
    d = ValueFieldDrag{};
    d.field = Rect{static_cast<SInt16>(rect.top + 1), static_cast<SInt16>(rect.left + 1),
                   static_cast<SInt16>(rect.bottom - 1), static_cast<SInt16>(rect.right - 1)};
    d.centre = Point{static_cast<SInt16>((d.field.top + d.field.bottom + 1) / 2),
                     static_cast<SInt16>((d.field.left + d.field.right + 1) / 2)};
    if (minimum > maximum) std::swap(minimum, maximum);
    d.minimum = minimum;
    d.maximum = maximum;
    d.real = value;
    d.value = std::clamp(static_cast<SInt32>(std::trunc(value)), minimum, maximum);
    d.routine = routine;
    d.setter = ownSetter ? ownSetter : DefaultSetter;
    // Typed digits go to the field from here on, until the entry is committed.
    UInt32 kindBit = kind >= 0 && kind < 32 ? 1u << kind : 1u;
    if (kind == 17) kindBit |= kFieldTenths;
    BeginNumberField(port, rect, kindBit, d.value, minimum, maximum, maxDigits, (flags & 2) ? kNumberCentred : kNumberRight,
                     CommitTyped);
    // Sets bits 0 to 16 and 19 to 29 and leaves 17 and 18 clear. The drag thus starts in pointer
    // mode with kDragWarped set, so the first pass does not wait for movement.
    d.state = (d.state & ~((1u << 17) | (1u << 18))) | 0x0001FFFFu | (0x7FFu << 19);
    // Shows the starting value and, through the default setter, reports it to the routine before
    // any movement.
    SetValue(d.value);

    POINT pressScreen{press.h, press.v};
    if (window) ClientToScreen(window, &pressScreen);
    // A press outside the inset field leaves the entry open for typing but starts no drag.
    if (!PtInRect(press, &d.field)) {
        d.state &= ~kDragReturnPointer;
        while (ButtonHeld()) Sleep(5);
        return 0;
    }
    HidePointer();
    if (window) {
        SetCapture(window);
        SetFocus(window);
    }
    POINT centre{d.centre.h, d.centre.v};
    if (window) ClientToScreen(window, &centre);
    int delay = 25, largest = 0;
    static HCURSOR const kUpDown = LoadCursorA(nullptr, IDC_SIZENS);
    while (ButtonHeld()) {
        if (!(d.state & kDragWarped)) {
            // A timeout counts as movement, so a pointer held off centre goes on stepping; the
            // wait shrinks from 25 ticks by 3 at a time and reaches 0 after nine waits.
            if (!WaitForMouseMove(TickCount() + static_cast<UInt32>(delay), 4, true)) break;
            delay = std::max(0, delay - 3);
        }
        POINT now;
        GetCursorPos(&now);
        const int dv = now.y - centre.y;
        if (dv == 0) {
            Sleep(2);
            continue;
        }
        POINT local = now;
        if (window) ScreenToClient(window, &local);
        const Point at{static_cast<SInt16>(local.y), static_cast<SInt16>(local.x)};
        SInt32 step;
        if (PtInRect(at, &d.field) && (d.state & kDragPointerMode) && std::abs(dv) >= 2) {
            // Inside the field the pointer itself shows which way the value goes.
            SetCursor(kUpDown);
            ShowPointer();
            d.state &= ~kDragReturnPointer;
            if (d.state & kDragNoWait) d.state &= ~(kDragNoWait | kDragWarped);
            WaitForMouseMove(TickCount() + 1, 10, false);
            step = dv < 0 ? 1 : -1;
        } else {
            // Taken outside the field or for a 1-pixel move. The warp clears kDragPointerMode, so
            // the rest of this drag keeps returning to the centre.
            WarpPointerTo(centre);
            step = StepForMovement(dv);
        }
        StepValueField(step);
        largest = std::max(largest, std::abs(dv));
    }
    if (d.state & kDragReturnPointer) {
        // Done while the pointer is still hidden, so that it reappears at the press without a
        // visible jump.
        SetCursorPos(pressScreen.x, pressScreen.y);
        Delay(2, nullptr);
    }
    if (window && GetCapture() == window) ReleaseCapture();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    ShowPointer();
    return largest;
}

int DragIntegerField(const Rect& rect, Point press, FieldValueRoutine routine, SInt32 minimum, SInt32 maximum,
                     SInt32 value, UInt8 maxDigits)
{
    return DragValueField(rect, press, routine, minimum, maximum, maxDigits, 0, value, 1, nullptr);
}
