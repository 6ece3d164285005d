// The shared in-place field entry.

#include "shell/FieldEntry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "midi/transport/TempoControl.h"
#include "shell/DrawingUtilities.h"
#include "shell/NumberText.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/WindowKinds.h"

FieldEntry gFieldEntry;
bool gFieldEntryQuitting = false;
UInt32 gFieldEntryBeeps = 0;

namespace {

constexpr UInt8 kNonBreakingSpace = 0xCA;
UInt8 gLastFieldEndKey = 0;

bool IsNumberField() { return gFieldEntry.mode != kTextField; }

// Cuts the text to maxChars, where 0 stands for 255, the most the buffer's length byte can count.
void SetBuffer(const char* text)
{
    const size_t n = std::min<size_t>(std::strlen(text), gFieldEntry.maxChars ? gFieldEntry.maxChars : 255);
    gFieldEntry.buffer[0] = static_cast<UInt8>(n);
    std::memcpy(gFieldEntry.buffer + 1, text, n);
}

void Redraw()
{
    if (gFieldEntry.draw)
        gFieldEntry.draw(&gFieldEntry);
    else
        DrawFieldEntry();
}

void Append(UInt8 c)
{
    // The first key after the value is shown starts afresh: with "120" in the field, typing 5
    // gives "5", not "1205".
    if (gFieldEntry.state & kFieldClearOnKey) {
        gFieldEntry.state &= ~kFieldClearOnKey;
        gFieldEntry.buffer[0] = 0;
    }
    const int limit = gFieldEntry.maxChars ? gFieldEntry.maxChars : 255;
    if (gFieldEntry.buffer[0] < limit) gFieldEntry.buffer[++gFieldEntry.buffer[0]] = c;
    Redraw();
    if (IsNumberField()) gFieldEntry.value = GetTypedValue();
}

void Beep()
{
    ++gFieldEntryBeeps;
    SoundBeep(5);  // 1000 Hz for 80 ms
}

// A step key: the typed value changed by the step, held to the limits and shown.
void Step(UInt8 c)
{
    // Steps start from the typed text, not from the stored value. The sums are done in 64 bits so
    // that doubling a large value cannot overflow before it is clamped.
    const SInt32 v = GetTypedValue();
    SInt64 next = v;
    switch (c) {
    case '+': next = SInt64(v) + 10; break;
    case '-': next = SInt64(v) - 1; break;
    case '=': next = SInt64(v) + 1; break;
    case 'd': next = SInt64(v) * 2; break;
    // Halving rounds away from zero: 7 becomes 7 - 3 = 4, and -7 becomes -4.
    case 'h': next = SInt64(v) - v / 2; break;
    default: return;
    }
    // Compared before clamping: halving 1 gives 1 and ends here, but '+' at a maximum of 100 gives
    // 110, is held to 100 and still reaches the step callback.
    if (next == v) return;
    next = std::clamp<SInt64>(next, gFieldEntry.minimum, gFieldEntry.maximum);
    // A digit typed after a step is appended to the stepped value instead of replacing it.
    gFieldEntry.state &= ~kFieldClearOnKey;
    ShowFieldValue(static_cast<SInt32>(next));
    if (gFieldEntry.step) gFieldEntry.step(&gFieldEntry, static_cast<SInt32>(next));
}

void End(UInt8 c)
{
    // The key goes into bits 8-15 before the commit, so the commit callback can already read which
    // key ended the entry; Return (13) is stored as 0x0D00.
    gFieldEntry.state = (gFieldEntry.state & ~kFieldEndKeyMask) | (UInt32(c) << 8);
    CommitFieldEntry();
}

}  // namespace

bool IsFieldEntryActive() { return gFieldEntry.state != 0; }

void BeginNumberField(GrafPtr port, const Rect& rect, UInt32 stateBits, SInt32 value, SInt32 minimum, SInt32 maximum,
                      UInt8 maxChars, UInt8 mode, void (*commit)(FieldEntry*), void* context)
{
    // Must come before the entry is overwritten, since the old entry's buffer and callbacks are
    // needed to commit it.
    CommitFieldEntry();
    FieldEntry e;
    e.port = port;
    e.rect = rect;
    e.minimum = minimum;
    e.maximum = maximum;
    e.realMaximum = maximum;
    e.maxChars = maxChars ? maxChars : 6;
    e.mode = mode;
    e.commit = commit;
    e.context = context;
    // The field's format bit keeps the state word non-zero for as long as the entry runs.
    e.state = (stateBits ? stateBits : 1u) | kFieldNotTabbed | kFieldClearOnKey;
    // Replaces every field, so font, colours and the done, step, textChanged and draw callbacks
    // return to their defaults. A starter that wants others sets them after this call; the first
    // drawing below therefore goes through DrawFieldEntry.
    gFieldEntry = e;
    ShowFieldValue(value);
}

void FieldEntryKeyIfActive(UInt8 character)
{
    if (IsFieldEntryActive()) FieldEntryKey(character);
}

void FieldEntryKey(UInt8 c)
{
    if (!IsFieldEntryActive()) return;
    // Escape (27) lies in this range too and commits like the others; no key handled here abandons
    // the entry.
    if (c == 3 || c == 13 || c == 14 || (c >= 27 && c <= 31)) return End(c);
    if (c == 9 || (IsNumberField() && (c == '[' || c == ']'))) {
        // Cleared before End, because End runs the commit callback, which may look at the bit, and
        // the commit then zeroes the state word.
        gFieldEntry.state &= ~kFieldNotTabbed;
        return End(c);
    }
    if (c == '[' || c == ']') return;  // a text field takes neither
    if (c == 8) {
        // On an untouched value backspace empties the whole field; after that it removes one
        // character at a time.
        if (gFieldEntry.state & kFieldClearOnKey) {
            gFieldEntry.state &= ~kFieldClearOnKey;
            gFieldEntry.buffer[0] = 0;
        } else if (gFieldEntry.buffer[0] > 0) {
            --gFieldEntry.buffer[0];
        }
        if (IsNumberField()) gFieldEntry.value = GetTypedValue();
        Redraw();
        return;
    }
    if (!IsNumberField()) {
        Append(c);
        // Called for every character that gets this far, even when the field was full and Append
        // dropped it; the length is then unchanged.
        if (gFieldEntry.textChanged) gFieldEntry.textChanged(&gFieldEntry, gFieldEntry.buffer[0]);
        return;
    }
    if (c >= '0' && c <= '9') return Append(c);
    // Must be tested before Step: where the field takes dashes or negative values '-' is typed as
    // text, and elsewhere it falls through and lowers the value by 1.
    if (c == '-' && ((gFieldEntry.state & kFieldDashes) || gFieldEntry.minimum < 0)) return Append(c);
    if (c == '.') {
        if (gFieldEntry.state & (kFieldTenths | kFieldReal)) Append(c);
        return;
    }
    Step(c);
}

// Reads the buffer in the field's format. For a real field it also stores the unrounded number in
// the entry's real, which CommitFieldEntry relies on, and returns it cut towards zero. An empty
// integer field reads as 0.
SInt32 GetTypedValue()
{
    char text[257];
    const int n = gFieldEntry.buffer[0];
    std::memcpy(text, gFieldEntry.buffer + 1, static_cast<size_t>(n));
    text[n] = 0;
    int at = 0;
    while (at < n && at < gFieldEntry.maxChars && static_cast<UInt8>(text[at]) == kNonBreakingSpace) ++at;
    if (gFieldEntry.state & kFieldReal) {
        gFieldEntry.real = std::atof(text + at);
        return static_cast<SInt32>(gFieldEntry.real);
    }
    if (gFieldEntry.state & kFieldTenths) {
        Str255 p;
        CToPString(text + at, p);
        return static_cast<SInt32>(ParseTenths(p));
    }
    // A leading '-' stands for the minimum, so the "--" that ShowFieldValue writes reads back as
    // that value.
    if ((gFieldEntry.state & kFieldDashes) && text[at] == '-') return gFieldEntry.minimum;
    return ParseTrimmedNumber(text + at);
}

SInt32 ParseTrimmedNumber(const char* text)
{
    while (*text == ' ' || *text == '\t') ++text;
    // strtoll stops at the first character that is not part of the number and saturates on
    // overflow, so 99999999999 ends up as 2147483647.
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<SInt32>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Ends the entry: the value is clamped, handed to commit, and only then is the state zeroed. The
// entry thus still counts as active inside commit, where BeginNumberField would come back in here;
// done runs after everything is restored, so a following entry can be started from it.
void CommitFieldEntry()
{
    if (gFieldEntryQuitting || !IsFieldEntryActive()) return;
    FieldEntry& e = gFieldEntry;
    GrafPtr saved = CurrentPort();
    // The callbacks may draw with the shared scratch rectangle, so the caller's copy is put back
    // afterwards.
    const Rect savedScratch = gScratchRect;
    if (e.port) SetPort(e.port);
    if (IsNumberField()) {
        SInt32 v = GetTypedValue();
        bool clamped = false;
        if (e.state & kFieldReal) {
            // GetTypedValue has just refreshed real. The upper limit is realMaximum, which may
            // have a fraction: 120.7 against 99.5 gives real 99.5, value 99 and a beep.
            const double r = std::clamp(e.real, static_cast<double>(e.minimum), e.realMaximum);
            clamped = r != e.real;
            e.real = r;
            v = static_cast<SInt32>(r);
        } else {
            const SInt32 c = std::clamp(v, e.minimum, e.maximum);
            clamped = c != v;
            v = c;
        }
        e.value = v;
        if (clamped) Beep();
    }
    TextMode(srcCopy);
    e.state |= kFieldCommitting;
    if (e.commit) e.commit(&e);
    // The entry is over; its end key stays readable.
    const UInt32 endKey = e.state & kFieldEndKeyMask;
    e.state = 0;
    e.textChanged = nullptr;
    gScratchRect = savedScratch;
    if (saved) SetPort(saved);
    gLastFieldEndKey = static_cast<UInt8>(endKey >> 8);
    if (e.done) e.done(&e);
}

void DrawFieldEntry()
{
    FieldEntry& e = gFieldEntry;
    if (!IsFieldEntryActive() || !e.port || (gDisplayFlagByte & kDisplayNoRedraw)) return;
    GrafPtr saved = CurrentPort();
    SetPort(e.port);
    DrawingState state;
    SaveDrawingState(&state);
    RgnHandle clip = NewRgn();
    GetClip(clip);
    // Keeps text wider than the field, and the caret after it, from spilling over its neighbours.
    ClipRect(&e.rect);
    RGBBackColor(&e.back);
    EraseRect(&e.rect);
    TextFont(e.font);
    TextSize(e.size);
    TextFace(bold);
    TextMode(srcOr);
    RGBForeColor(&e.fore);
    FontInfo fi;
    GetFontInfo(&fi);
    const short w = StringWidth(e.buffer);
    short x = static_cast<short>(e.rect.left + 2);
    // For a field from 10 to 50 and a text 20 wide, x is 10 + (40 - 20) / 2 = 20. Text fields keep
    // the left position set above.
    if (e.mode == kNumberCentred) x = static_cast<short>(e.rect.left + (e.rect.right - e.rect.left - w) / 2);
    if (e.mode == kNumberRight) x = static_cast<short>(e.rect.right - 3 - w);
    // Centres ascent plus descent in the height: top 100, height 16, ascent 9 and descent 3 give
    // 100 + 22 / 2 = 111, so the text covers 102 to 114.
    const short y = static_cast<short>(e.rect.top + (e.rect.bottom - e.rect.top + fi.ascent - fi.descent) / 2);
    MoveTo(x, y);
    DrawString(e.buffer);
    // A caret after the text while the entry runs.
    MoveTo(static_cast<short>(x + w + 1), static_cast<short>(y - fi.ascent));
    LineTo(static_cast<short>(x + w + 1), static_cast<short>(y + fi.descent));
    SetClip(clip);
    DisposeRgn(clip);
    RestoreDrawingState(&state);
    if (HWND hwnd = PortWindow(e.port)) {
        RECT r{e.rect.left, e.rect.top, e.rect.right, e.rect.bottom};
        // The field has just been painted, so its rectangle is taken out of the window's update
        // region and does not cause another paint.
        ValidateRect(hwnd, &r);
    }
    SetPort(saved);
}

// Tests the formats in the same order as GetTypedValue, so that a text is read back by the rule
// that wrote it.
void ShowFieldValue(SInt32 v)
{
    FieldEntry& e = gFieldEntry;
    e.value = v;
    char text[257];
    if (e.state & kFieldReal)
        std::snprintf(text, sizeof text, "%g", e.real);
    else if (e.state & kFieldTenths) {
        Str255 tenths;
        InsertDecimalPoint(tenths, v);
        PToCString(tenths, text);
    }
    else if ((e.state & kFieldDashes) && v <= e.minimum)
        std::snprintf(text, sizeof text, "--");
    else
        std::snprintf(text, sizeof text, "%d", static_cast<int>(v));
    SetBuffer(text);
    Redraw();
}

UInt8 FieldEntryEndKey() { return gLastFieldEndKey; }

void DrawStringRightAligned(bool erase, ConstStr255Param text, int baselineOffset)
{
    if (erase) EraseRect(&gScratchRect);
    const short w = StringWidth(text);
    MoveTo(static_cast<short>(gScratchRect.right - 1 - w), static_cast<short>(gScratchRect.bottom - baselineOffset));
    DrawString(text);
    // The scratch rectangle is output as well as input: with right at 100 and a text 30 wide,
    // drawing starts at 69 and right becomes 70, so a following call draws to the left of this
    // text.
    gScratchRect.right = static_cast<SInt16>(gScratchRect.right - w);
}

void DrawStringRightAlignedErased(ConstStr255Param text, int baselineOffset)
{
    DrawStringRightAligned(true, text, baselineOffset);
}
