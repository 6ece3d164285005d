#pragma once
// Typing values into fields in place: one shared entry at a time. A starter fills the entry (its
// limits, rectangle, port and callbacks); keys then build the number or text, step it, and
// Return, Tab and the arrow keys end it, when the value is held to the field's limits and handed
// to the window's commit callback.

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// Bits of the state word.
constexpr UInt32 kFieldNotTabbed = 1u << 16;   // cleared when the entry ends by Tab, '[' or ']'
constexpr UInt32 kFieldReal = 1u << 17;        // a real-number field ("%g")
constexpr UInt32 kFieldCommitting = 1u << 18;  // while the commit callback runs
constexpr UInt32 kFieldClearOnKey = 1u << 25;  // the first key replaces the shown value
constexpr UInt32 kFieldDashes = 1u << 30;      // "--" at or below the minimum
constexpr UInt32 kFieldTenths = 1u << 31;      // shown and parsed as tenths
constexpr UInt32 kFieldEndKeyMask = 0xFF00;

enum FieldMode : UInt8 { kTextField = 0, kNumberRight = 1, kNumberCentred = 2 };

struct FieldEntry {
    UInt32 state = 0;
    UInt8 mode = kNumberRight;
    UInt8 maxChars = 6;
    Str255 buffer = {0};
    SInt32 value = 0;
    double real = 0;
    SInt32 minimum = 0, maximum = 0;
    double realMaximum = 0;
    Rect rect{};
    GrafPtr port = nullptr;
    SInt16 font = 0, size = 12;
    RGBColor fore{0, 0, 0}, back{0xFFFF, 0xFFFF, 0xFFFF};
    void (*commit)(FieldEntry* entry) = nullptr;
    void (*done)(FieldEntry* entry) = nullptr;
    void (*step)(FieldEntry* entry, SInt32 value) = nullptr;
    void (*textChanged)(FieldEntry* entry, int length) = nullptr;
    void (*draw)(FieldEntry* entry) = nullptr;
    void* context = nullptr;
};
extern FieldEntry gFieldEntry;
// Set while the program quits: no entry commits then.
extern bool gFieldEntryQuitting;
// How often a clamped value beeped.
extern UInt32 gFieldEntryBeeps;

// A number field: the given state bits (at least one, for the field's format), the value shown
// and its limits; the first key replaces it. The previous entry is committed first.
void BeginNumberField(GrafPtr port, const Rect& rect, UInt32 stateBits, SInt32 value, SInt32 minimum, SInt32 maximum,
                      UInt8 maxChars, UInt8 mode, void (*commit)(FieldEntry*), void* context = nullptr);
bool IsFieldEntryActive();

void FieldEntryKeyIfActive(UInt8 character);
void FieldEntryKey(UInt8 character);
void CommitFieldEntry();
void DrawFieldEntry();
void ShowFieldValue(SInt32 value);
SInt32 GetTypedValue();
// The key that ended the last entry (bits 8-15 of its state word).
UInt8 FieldEntryEndKey();
void DrawStringRightAligned(bool erase, ConstStr255Param text, int baselineOffset);
void DrawStringRightAlignedErased(ConstStr255Param text, int baselineOffset);
SInt32 ParseTrimmedNumber(const char* text);
