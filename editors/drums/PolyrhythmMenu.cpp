/*
 * Builds the pop-ups that edit one drum row's settings and the small dialog that takes a shift in
 * ticks. A menu is filled item by item and shown by Choose, and the zero-based index that comes
 * back is decoded by position, so the order of appending is part of the logic. The row menu opens
 * a second pop-up at the same point, which writes straight into the row's bytes in the map and
 * reports whether it changed them. No notes are generated here.
 */
#include "editors/drums/PolyrhythmMenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compose/GeneratorToolbox.h"
#include "editors/drums/Polyrhythms.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "songdb/Conductor.h"

HWND gShiftClocksDialog = nullptr;

namespace {

// The note-value codes: whole, dotted half, whole triplet, half, dotted quarter, half triplet,
// quarter, dotted eighth, quarter triplet, eighth, dotted sixteenth, eighth triplet, sixteenth,
// dotted 32nd, sixteenth triplet, 32nd, 32nd triplet, 64th.
constexpr const char* kPulseLabels[18] = {"1",  "2.", "1t", "2",  "4.",  "2t", "4",   "8.",  "4t",
                                          "8",  "16.", "8t", "16", "32.", "16t", "32", "32t", "64"};
// The plain value each code is a form of: 0 whole, 1 half, 2 quarter ... 6 sixty-fourth.
constexpr UInt8 kPulseBase[18] = {0, 1, 0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5, 4, 5, 5, 6};

// The velocity byte each of the three velocity items writes.
constexpr int kVelocityByte[3] = {kPolyAccentVelocity, kPolyPlainVelocity, kPolyAlternate};

// Items stand 8 apart: item 12 is 96. Item 16 would be 128 and is held to 127, so that it fits
// seven bits and leaves the flag bit alone.
int VelocityOfItem(int item) { return item == 0 ? 0 : std::min(127, 8 * item); }

// Shows the pending items at (h, v); the chosen index, or -1.
int Choose(short h, short v, int preselected)
{
    // Callers may pass -1 for "no item fits"; the pop-up then opens on item 0. A result of -1
    // means dismissed and must be tested before the index is used.
    SetPopupItemsPerColumn(24);
    if (!PopUpChoice(h, v, std::max(preselected, 0))) return -1;
    return PopupChoice();
}

void AddItems(const std::vector<std::string>& items)
{
    for (const std::string& s : items) AppendPopupItemC(s.c_str());
}

std::vector<std::string> Numbers(int from, int to)
{
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(std::to_string(i));
    return out;
}

// Two levels share each counts byte, the even level in the low nibble and the odd one in the high
// nibble: 0x21 is 1 accent for the first of the pair and 2 for the second.
int AccentCountOf(const UInt8* s, int level)
{
    const UInt8 b = s[level < 2 ? kPolyCounts12 : kPolyCounts34];
    return level % 2 == 0 ? b & 0x0F : b >> 4;
}

// Positions 0 to 16 are velocities, 17 the separator, 18 and 19 the flags. The alternate velocity
// gets no flag items, since its top bit is the Lock, which the row menu switches.
bool VelocitySubmenu(UInt8* s, int which, short h, short v)
{
    const int byteAt = kVelocityByte[which];
    const int value = s[byteAt] & 0x7F;
    BeginPopupMenu();
    AppendPopupItemC("None");
    for (int k = 1; k <= 16; ++k) AppendPopupItemC(std::to_string(VelocityOfItem(k)).c_str());
    int checked = -1;
    // An item is ticked when the stored value lies within 4 of it, so 100 ticks both 96 and 104
    // and the pop-up opens on the lower one, item 12.
    for (int k = 0; k <= 16; ++k)
        if (std::abs(value - VelocityOfItem(k)) <= 4 && !(which == 1 && s[byteAt] == kPolyLeadIn)) {
            CheckPopupItem(k);
            if (checked < 0) checked = k;
        }
    // The flag items follow a separator (a disabled empty item).
    int first = 17;
    if (which != 2) {
        AppendPopupItemC("");
        DisablePopupItem(17);
        first = 18;
        if (which == 0) {
            AppendPopupItemC("Random");
            if (s[byteAt] & kPolyRandomBit) CheckPopupItem(18);
        } else {
            AppendPopupItemC("Lead In");
            AppendPopupItemC("Crescendo");
            // Lead In is matched as a whole byte, and a larger byte is a velocity with the
            // Crescendo bit, so the two are never ticked together.
            if (s[byteAt] == kPolyLeadIn) CheckPopupItem(18);
            if (s[byteAt] > kPolyLeadIn) CheckPopupItem(19);
        }
    }
    const int chosen = Choose(h, v, checked);
    if (chosen < 0) return false;
    // Comparing with the old byte makes a repeated choice report no change. So does index 17, the
    // separator, which no branch takes.
    const UInt8 before = s[byteAt];
    if (chosen <= 16) {
        SetPolyVelocityItem(s, which, chosen);
    } else if (chosen >= first) {
        if (which == 0) s[byteAt] ^= kPolyRandomBit;
        else if (chosen == first) s[byteAt] = kPolyLeadIn;
        else s[byteAt] ^= 0x80;
    }
    return s[byteAt] != before;
}

// The modes sit at 18 to 21, so a mode is the chosen index minus 18. Each level owns two bits of
// the gradual byte: 0x30 is mode 3 for level 2 and mode 0 for the others.
bool AccentSubmenu(UInt8* s, int level, short h, short v)
{
    static const char* const kModes[4] = {"No Gradual Velocity", "Gradual From Alt->Accent", "Gradual From Accent->Alt",
                                          "All Silence"};
    BeginPopupMenu();
    AddItems(Numbers(0, 16));
    AppendPopupItemC("");
    DisablePopupItem(17);
    for (const char* m : kModes) AppendPopupItemC(m);
    const int count = AccentCountOf(s, level);
    const int mode = (s[kPolyGradual] >> (2 * level)) & 3;
    CheckPopupItem(count);
    CheckPopupItem(18 + mode);
    const int chosen = Choose(h, v, count);
    if (chosen < 0 || chosen == 17) return false;
    if (chosen <= 16) {
        if (chosen == std::min(count, 16)) return false;
        SetPolyAccentCount(s, level, chosen);
    } else {
        if (chosen - 18 == mode) return false;
        SetPolyGradualMode(s, level, chosen - 18);
    }
    return true;
}

bool ExclusionSubmenu(UInt8* s, short h, short v)
{
    BeginPopupMenu();
    AppendPopupItemC("None");
    AddItems(Numbers(1, 14));
    AppendPopupItemC("All");
    // "All" sits at position 15 but is stored as kPolyExcludeAll, so it is translated both here
    // and when written. Another stored value above 14 shows as 14.
    const int current = s[kPolyExclusion] == kPolyExcludeAll ? 15 : std::min<int>(s[kPolyExclusion], 14);
    CheckPopupItem(current);
    const int chosen = Choose(h, v, current);
    if (chosen < 0) return false;
    const UInt8 group = chosen == 15 ? kPolyExcludeAll : static_cast<UInt8>(chosen);
    if (group == s[kPolyExclusion]) return false;
    s[kPolyExclusion] = group;
    return true;
}

bool ShiftSubmenu(Handle map, int row, short h, short v)
{
    UInt8* s = PolyrhythmOf(map, row);
    BeginPopupMenu();
    LoadPopupFromStringsAt(227, 0, 24);  // "0" to "16", from the list's first string
    const int steps = CountPopupItems();
    int checked = 0;
    // The shift is stored in ticks, so its item is found by division: with a step of 480 ticks,
    // both 960 and 1000 tick item 2. A zero numerator or denominator gives no step to divide by
    // and leaves item 0. A negative result ticks nothing.
    if (s[kPolyNumerator] != 0 && s[kPolyDenominator] != 0) {
        const SInt32 step = s[kPolyNumerator] * NoteValueTicks(s[kPolyPulse]) / s[kPolyDenominator];
        if (step > 0) checked = PolyShift(s) / step;
    }
    if (checked >= 0 && checked < steps) CheckPopupItem(checked);
    // A separator (a disabled empty item), then the shift in ticks.
    AppendPopupItemC("");
    // The count was taken before the separator was added, so `steps` is the separator's own index
    // and the dialog's item is steps + 1.
    DisablePopupItem(steps);
    AppendPopupItemC("Shift Clocks...");
    const int chosen = Choose(h, v, checked);
    if (chosen == steps + 1) {
        SInt16 ticks = PolyShift(s);
        if (!AskShiftClocks(ticks, &ticks) || ticks == PolyShift(s)) return false;
        // The dialog's answer is already in ticks; the false keeps it from being multiplied by the
        // step.
        SetShiftSteps(map, row, ticks, false);
        return true;
    }
    if (chosen < 0 || chosen >= steps || chosen == checked) return false;
    SetShiftSteps(map, row, chosen, true);
    return true;
}

constexpr int kShiftClocksTemplate = 607;
constexpr int kShiftField = 3, kShiftSpin = 4;
constexpr SInt32 kShiftLimit = 32767;
ShiftClocksHook gShiftClocksHook = nullptr;

struct ShiftClocksState {
    SInt16 value = 0;
};

// The value travels in ShiftClocksState: shown when the dialog opens and written back only on OK,
// so Cancel leaves it as it was.
INT_PTR CALLBACK ShiftClocksProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<ShiftClocksState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        gShiftClocksDialog = dialog;
        SetDlgItemSigned(dialog, st->value, kShiftField);
        SendDlgItemMessageA(dialog, kShiftSpin, UDM_SETRANGE32, static_cast<WPARAM>(-kShiftLimit), kShiftLimit);
        SetFocus(GetDlgItem(dialog, kShiftField));
        SelectAllDlgItemText(dialog, kShiftField);
        // FALSE tells Windows that the focus has been set here; TRUE would let it move the focus
        // to its own default control.
        return FALSE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kShiftSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The step starts from the number in the field, so a typed value counts, and it is 1
        // whatever the size of iDelta.
        const SInt32 v = std::clamp<SInt32>(GetDlgItemSigned(dialog, kShiftField) + (nm->iDelta > 0 ? 1 : -1), -kShiftLimit,
                                            kShiftLimit);
        SetDlgItemSigned(dialog, v, kShiftField);
        SelectAllDlgItemText(dialog, kShiftField);
        // A dialog procedure passes its real reply through DWLP_MSGRESULT. A nonzero reply to
        // UDN_DELTAPOS stops the spin control from changing its own position.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            const SInt32 typed = GetDlgItemSigned(dialog, kShiftField);
            // A typed 40000 becomes 32767, and the dialog still closes with OK. The limits are
            // symmetric and fit the SInt16 that the value is cast to.
            const SInt32 held = std::clamp<SInt32>(typed, -kShiftLimit, kShiftLimit);
            if (held != typed) SoundBeep(1);
            st->value = static_cast<SInt16>(held);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

// Bars and beats are counted from zero, so bar 2, beat 0, tick 0 reads "(now@3:1:0)".
std::string Position(SInt32 tick)
{
    SInt32 bar = 0, beat = 0, into = 0;
    TicksToBarBeatTick(tick, &bar, &beat, &into);
    char text[64];
    std::snprintf(text, sizeof text, "(now@%d:%d:%d)", static_cast<int>(bar + 1), static_cast<int>(beat + 1),
                  static_cast<int>(into));
    return text;
}

}  // namespace

const char* PulseLabel(int code) { return code >= 0 && code < 18 ? kPulseLabels[code] : "-"; }

bool IsTripletPulse(int code) { return code == 2 || code == 5 || code == 8 || code == 11 || code == 14 || code == 16; }

bool IsDottedPulse(int code) { return code == 1 || code == 4 || code == 7 || code == 10 || code == 13; }

int PulseBaseValue(int code) { return code >= 0 && code < 18 ? kPulseBase[code] : -1; }

namespace {

void Stroke(int x0, int y0, int x1, int y1)
{
    MoveTo(static_cast<short>(x0), static_cast<short>(y0));
    LineTo(static_cast<short>(x1), static_cast<short>(y1));
}

Rect R(int left, int top, int right, int bottom)
{
    // Rect lists top before left, so the arguments are reordered here.
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom),
                static_cast<SInt16>(right)};
}

}  // namespace

// A pulse's note value drawn as a note in the field `b` in the current colour: an open or filled
// head, its stem and flags, the dot of a dotted value and a small 3 over a triplet.
void DrawPulseGlyph(const Rect& b, int code)
{
    const int base = PulseBaseValue(code);
    if (base < 0) return;
    const int height = b.bottom - b.top;
    // The head sits a quarter of the field's height above the bottom, but at least 3 pixels: in a
    // 16-pixel field headY is bottom - 5.
    const int headY = b.bottom - std::max(3, height / 4) - 1;
    // A triplet's note stands right of its 3.
    const int headX = (b.left + b.right) / 2 - (IsTripletPulse(code) ? 2 : 4);
    const Rect head = R(headX, headY - 2, headX + 6, headY + 2);
    if (base <= 1) {
        FrameOval(&head);
    } else {
        PaintOval(&head);
    }
    if (base >= 1) {
        const int stemTop = b.top + 2;
        Stroke(head.right - 1, headY, head.right - 1, stemTop);
        // Flags begin at base 3, the eighth: a sixteenth gets two and a 64th four. For a half or a
        // quarter the limit is not positive and the loop does not run.
        for (int f = 0; f < base - 2; ++f) Stroke(head.right - 1, stemTop + 2 * f, head.right + 2, stemTop + 2 * f + 3);
    }
    if (IsDottedPulse(code)) {
        const Rect dot = R(head.right + 2, headY - 1, head.right + 4, headY + 1);
        PaintRect(&dot);
    }
    if (IsTripletPulse(code)) {
        // A 3 three pixels wide and five high, over the head's left.
        const int x = b.left + 2, y = b.top + 2;
        Stroke(x, y, x + 2, y);
        Stroke(x + 2, y, x + 2, y + 4);
        Stroke(x + 1, y + 2, x + 2, y + 2);
        Stroke(x, y + 4, x + 2, y + 4);
    }
}

// Item 13 is 104, or 0x68; over an accent whose top bit is set it is stored as 0xE8.
void SetPolyVelocityItem(UInt8* s, int which, int item)
{
    UInt8& b = s[kVelocityByte[std::clamp(which, 0, 2)]];
    const UInt8 value = static_cast<UInt8>(VelocityOfItem(std::clamp(item, 0, 16)));
    // The accent keeps its Random bit, the alternate its Lock bit; the non-accent keeps its
    // Crescendo bit only (a number replaces Lead In).
    const bool keep = which == 1 ? b > kPolyLeadIn : (b & 0x80) != 0;
    b = static_cast<UInt8>(value | (keep ? 0x80 : 0));
}

void SetPolyAccentCount(UInt8* s, int level, int count)
{
    // A count field holds 0 to 15: the menu's 16 stores 15.
    const UInt8 c = static_cast<UInt8>(std::clamp(count, 0, 15));
    UInt8& b = s[level < 2 ? kPolyCounts12 : kPolyCounts34];
    // Only the level's own nibble is replaced: a count of 3 for level 1 turns 0x21 into 0x31.
    b = level % 2 == 0 ? static_cast<UInt8>((b & 0xF0) | c) : static_cast<UInt8>((b & 0x0F) | c << 4);
}

void SetPolyGradualMode(UInt8* s, int level, int mode)
{
    const int shift = 2 * std::clamp(level, 0, 3);
    // The two bits are cleared first, because mode 1 merely ORed over mode 2 would read back as 3.
    s[kPolyGradual] = static_cast<UInt8>((s[kPolyGradual] & ~(3 << shift)) | (std::clamp(mode, 0, 3) << shift));
}

PolyrhythmMenuResult PolyrhythmRowMenu(TrackRecord* track, Handle map, int row, short h, short v)
{
    // The pointer leads into the map itself, so the submenus' writes take effect at once. The
    // map's block must stay in place while the pop-ups are open.
    UInt8* s = PolyrhythmOf(map, row);
    if (!s) return kPolyMenuNothing;
    static const char* const kItems[] = {"Shift",       "Accent Velocity", "Non-Accent Velocity", "Alternate Velocity",
                                         "1st Accents", "2nd Accents",     "3rd Accents",         "4th Accents",
                                         "Exclusion Group", "Lock"};
    BeginPopupMenu();
    for (const char* item : kItems) AppendPopupItemC(item);
    if (s[kPolyAlternate] & kPolyLockBit) CheckPopupItem(9);
    // These come last so that the fixed items keep indexes 0 to 9 with or without a track.
    if (track) {
        AppendPopupItemC(GenerationMenuItem(track, false).c_str());
        AppendPopupItemC(GenerationMenuItem(track, true).c_str());
    }
    const int chosen = Choose(h, v, 0);
    const auto changed = [](bool c) { return c ? kPolyMenuChanged : kPolyMenuNothing; };
    switch (chosen) {
    case 0: return changed(ShiftSubmenu(map, row, h, v));
    case 1:
    case 2:
    case 3: return changed(VelocitySubmenu(s, chosen - 1, h, v));
    case 4:
    case 5:
    case 6:
    case 7: return changed(AccentSubmenu(s, chosen - 4, h, v));
    case 8: return changed(ExclusionSubmenu(s, h, v));
    // Switching the lock counts as a change both ways; the alternate velocity in the low bits is
    // untouched.
    case 9: s[kPolyAlternate] ^= kPolyLockBit; return kPolyMenuChanged;
    case 10:
        if (!track) return kPolyMenuNothing;
        SetGenerationStartFromSelection(track);
        return kPolyMenuRegenerate;
    case 11:
        if (!track) return kPolyMenuNothing;
        SetGenerationEndFromSelection(track);
        return kPolyMenuRegenerate;
    default: return kPolyMenuNothing;
    }
}

std::string GenerationMenuItem(const TrackRecord* track, bool end)
{
    // The start is stored one tick early, so 1 is added back for display. An end of 0 means none
    // is set, and the item then shows no position.
    if (!end) return "Set Generation From Selection " + Position(SInt32(track->generationStart) + 1);
    const SInt32 e = track->generationEnd;
    return e > 0 ? "Set Generation End From Selection " + Position(e) : "Set Generation End From Selection";
}

void SetGenerationStartFromSelection(TrackRecord* track)
{
    // Generation puts its first step at start + 1: a selection from tick 481 stores 480, and the
    // step lands on 481.
    track->generationStart = std::max<SInt32>(0, SInt32(gSelectionStart.tick) - 1);
}

void SetGenerationEndFromSelection(TrackRecord* track)
{
    const SInt32 start = gSelectionStart.tick, end = gSelectionEnd.tick;
    track->generationEnd = end > start ? end : 0;
}

void SetShiftClocksHook(ShiftClocksHook hook) { gShiftClocksHook = hook; }

bool AskShiftClocks(SInt16 current, SInt16* ticks)
{
    if (gShiftClocksHook) return gShiftClocksHook(current, ticks);
    ShiftClocksState st;
    st.value = current;
    const INT_PTR result = RunModalDialog(kShiftClocksTemplate, ShiftClocksProc, &st);
    // The handle is cleared whichever way the dialog ended. After a cancel *ticks is not written.
    gShiftClocksDialog = nullptr;
    if (result != IDOK) return false;
    *ticks = st.value;
    return true;
}

namespace {

constexpr const char* kPulseNames[18] = {
    "Whole",          "Dotted Half",       "Whole Triplet",  "Half",           "Dotted Quarter",
    "Half Triplet",   "Quarter",           "Dotted Eighth",  "Quarter Triplet", "Eighth",
    "Dotted Sixteenth", "Eighth Triplet",  "Sixteenth",      "Dotted 32nd",    "Sixteenth Triplet",
    "32nd",           "32nd Triplet",      "64th"};
// The room an item's note takes before its name.
constexpr const char* kGlyphRoom = "      ";

// Draws the note of the value an item names in the room left before the name.
void DrawPulseItem(void*, StringPtr text, const Rect* item, Point at, int phase, bool)
{
    // After the text, whose blanks would paint over the note.
    if (phase != 2 || !item) return;
    // The text is a Pascal string with its length in byte 0. The callback gets no item index, so
    // the value is found by name, and the menu must be built from the same name table. The min
    // keeps substr from throwing on a text shorter than the room.
    const std::string shown(reinterpret_cast<const char*>(text + 1), text[0]);
    const std::string name = shown.substr(std::min(shown.size(), std::strlen(kGlyphRoom)));
    for (int code = 0; code < 18; ++code)
        if (name == kPulseNames[code]) {
            DrawPulseGlyph(R(at.h, item->top, at.h + 16, item->bottom), code);
            return;
        }
}

}  // namespace

bool PolyrhythmPulsePopup(Handle map, int row, short h, short v)
{
    UInt8* s = PolyrhythmOf(map, row);
    if (!s) return false;
    BeginPopupMenu();
    for (const char* n : kPulseNames) AppendPopupItemC((std::string(kGlyphRoom) + n).c_str());
    const int current = std::min<int>(s[kPolyPulse], 17);
    CheckPopupItem(current);
    SetPopupDrawCallback(DrawPulseItem, nullptr);
    const int chosen = Choose(h, v, current);
    // The callback is removed as soon as the choice is made, so that later pop-ups are not drawn
    // with it.
    SetPopupDrawCallback(nullptr, nullptr);
    if (chosen < 0 || chosen > 17 || chosen == s[kPolyPulse]) return false;
    s[kPolyPulse] = static_cast<UInt8>(chosen);
    // A pulse that is no triplet switches the feel off again; DefaultPolyrhythm reads it when it
    // next fills a row.
    gPolyTripletFeel = IsTripletPulse(chosen);
    return true;
}
