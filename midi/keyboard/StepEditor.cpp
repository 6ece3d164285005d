// The arpeggiator's step editor and its step dialogs (see StepEditor.h).

#include "midi/keyboard/StepEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compose/ScaleLists.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/MacRoman.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/NoteNames.h"
#include "shell/PopupMenu.h"
#include "songdb/SongModel.h"

namespace {

// The pitch pop-up's intervals, then its two further items.
constexpr SInt16 kIntervals[] = {24, 19, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                 -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -19, -24};
// Also the menu index of "Absolute Pitch...", which follows the 29 intervals; the revolutions item
// is one further. StepMenuItems and ApplyStepChoice both count on this order.
constexpr int kIntervalCount = static_cast<int>(sizeof kIntervals / sizeof kIntervals[0]);
// The velocity pop-up's values ('STR#' 223: "Key", 1, 8, 16 ... 120, 127).
constexpr SInt16 kVelocities[] = {0, 1, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120, 127};
// The 18 values take menu items 0..17. "Other" is 18, "Set Vel Steps" 19 and the three modes
// 20..22.
constexpr int kVelocityCount = static_cast<int>(sizeof kVelocities / sizeof kVelocities[0]);
constexpr SInt16 kVelocityList = 223;
constexpr SInt16 kDurationList = 222;
// A menu index is stored directly as the step's duration, so the order of the items is part of the
// data and cannot be changed freely.
constexpr int kDurationCount = 24;  // "No Change", 1..20, "Rest", "Tie", "Legato"
// The index is the stored tone choice. The tone masks follow these seven names in the menu,
// starting at item kArpToneMask, so that constant has to equal their number.
const char* const kToneChoiceNames[7] = {"Normal", "Chord", "Low Note", "High Note", "Random", "Random (No Chords)", "Inversions..."};
// Runs parallel to the names below, with bit 0 for tone 1: 6 has bits 1 and 2 set and is "2+3".
constexpr UInt16 kToneMasks[10] = {1, 2, 4, 8, 3, 5, 9, 6, 10, 12};
const char* const kToneMaskNames[10] = {"1", "2", "3", "4", "1+2", "1+3", "1+4", "2+3", "2+4", "3+4"};
const char* const kFillNames[4] = {"As Played", "As Played (Fill)", "Up", "Up + Down"};
const char* const kVelocityModeNames[3] = {"Relative Mode", "Absolute Mode", "Key Mode"};

// A stored count of 0 is treated as one step and anything above 32 as 32, which keeps loops over
// the steps inside the array.
int Steps(const ArpPattern& p) { return std::clamp<int>(p.steps, 1, 32); }

// A Pascal string keeps its length in the first byte and has no closing zero, so the length must
// be passed on.
std::string Pascal(ConstStr255Param s) { return MacRomanToUtf8(std::string(reinterpret_cast<const char*>(s + 1), s[0])); }

std::string ListItem(SInt16 list, int index, const char* fallback)
{
    Str255 text{};
    // The list's first string is its title.
    GetIndString(text, list, static_cast<SInt16>(index + 2));
    // An empty result means that the list has no such string, and the caller's built-in text takes
    // its place.
    return text[0] ? Pascal(text) : std::string(fallback);
}

std::string NoteName(int pitch)
{
    Str255 name{};
    FormatNoteName(name, std::clamp(pitch, 0, 127), 0);
    return Pascal(name);
}

// The short label of a tone choice: the named ones abridged, a mask as its tones.
std::string ToneLabel(const ArpStep& s, const ArpPattern& p)
{
    static const char* const kShort[7] = {"N", "Ch", "Lo", "Hi", "Rn", "Rn1", "Inv"};
    // In a Fixed Note pattern a non-zero mask wins over a named choice, because the fixed pitches
    // dialog sets the mask without changing the choice.
    if (s.toneChoice < kArpToneMask && !(p.method == kArpFixedNote && s.toneMask)) return kShort[s.toneChoice];
    std::string out;
    // A mask of 5 has bits 0 and 2 set and gives "1+3".
    for (int bit = 0; bit < 16; ++bit)
        if (s.toneMask & (1u << bit)) out += (out.empty() ? "" : "+") + std::to_string(bit + 1);
    return out.empty() ? "-" : out;
}

std::string DurationLabel(UInt8 d)
{
    switch (d) {
    case 0: return "";
    case kArpRest: return "Rest";
    case kArpTie: return "Tie";
    case kArpLegato: return "Leg";
    default: return std::to_string(d);
    }
}

void ForSteps(ArpPattern* p, int column, bool shift, const auto& change)
{
    // With Shift the column is ignored and the change goes to each step within the pattern's
    // length; steps beyond it keep their values.
    if (shift)
        for (int k = 0; k < Steps(*p); ++k) change(p->step[k]);
    else if (column >= 0 && column < 32)
        change(p->step[column]);
}

// A new pitch: the step's revolutions move with it.
void SetPitch(ArpStep& s, SInt32 pitch, bool absolute)
{
    // The distance has to be taken before the old pitch is overwritten.
    const SInt32 delta = pitch - s.pitch;
    s.pitch = static_cast<SInt16>(pitch);
    // The start pitch is a signed number kept in an unsigned byte, so it must be read back through
    // SInt8. A byte of 253 is -3; moving the step from 5 to 12 adds 7 and gives 4. The clamp keeps
    // the sum within the byte.
    s.revStartPitch = static_cast<UInt8>(static_cast<SInt8>(std::clamp<SInt32>(static_cast<SInt8>(s.revStartPitch) + delta, -128, 127)));
    s.flags = static_cast<UInt8>(absolute ? s.flags | kArpStepAbsolute : s.flags & ~kArpStepAbsolute);
}

ArpRecord* ShownRecord() { return ArpeggiatorRecord(gShownArpeggiator); }

// Gives null without a record, so a caller that has tested the pattern may use the record too.
ArpPattern* EditedPattern(ArpRecord* rec) { return rec ? &rec->pattern[std::min<int>(rec->editPattern, 31)] : nullptr; }

void Fill(HDC dc, const RECT& r, COLORREF c)
{
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    // A brush is made for every fill, several per cell on each paint, so GDI handles would run out
    // if it were not deleted.
    DeleteObject(b);
}

void DrawDisplay(HWND w, HDC dc)
{
    RECT all{};
    GetClientRect(w, &all);
    Fill(dc, all, RGB(255, 255, 255));
    ArpRecord* rec = ShownRecord();
    const ArpPattern* p = EditedPattern(rec);
    if (!p) return;
    const int steps = Steps(*p);
    // The shading marks groups of steps: 12 steps are shaded in threes, 16 in twos. Where both
    // would fit, three wins.
    const int group = steps % 3 == 0 ? 3 : 2;
    // The marks for the sounding step and velocity belong only to the pattern being played, which
    // need not be the one shown.
    const bool playing = rec->playPattern == rec->editPattern && gArpeggiatorsOn.load();
    UInt8 sounding[16];
    // -1 matches no column, so nothing is highlighted while no note sounds.
    const int playingStep = playing && ArpSoundingNotes(gShownArpeggiator, sounding) > 0 ? ArpPlayingStep(gShownArpeggiator) : -1;
    // The pitch row draws each step's pitch as a bar within the range of the chain's pitches,
    // so that the pattern's contour shows at a glance.
    SInt32 low = 0, high = 0;
    // The range must not be empty: the bar height below divides by high - low.
    const bool contour = ArpPitchRange(gShownArpeggiator, &low, &high) && high > low;
    SetBkMode(dc, TRANSPARENT);
    // The window's own font: the device context's default is too wide for "+12" or "120" in
    // a cell.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(GetParent(w), WM_GETFONT, 0, 0)));
    for (int row = 0; row < kStepRows; ++row) {
        for (int c = 0; c < steps; ++c) {
            const ArpStep& s = p->step[c];
            // A run of tied steps is one wide cell.
            const bool continues = c > 0 && s.duration == kArpTie && p->step[c - 1].duration == kArpTie;
            RECT cell{kStepLeft + c * kStepCellWidth, row * kStepRowHeight, kStepLeft + (c + 1) * kStepCellWidth,
                      (row + 1) * kStepRowHeight};
            COLORREF back = c % group == 0 ? RGB(228, 232, 240) : RGB(255, 255, 255);
            // Later colours win: the playing step covers the group shading, and in the velocity
            // row the current velocity position covers both. Testing velocitySteps first keeps the
            // remainder from dividing by zero.
            if (c == playingStep) back = RGB(255, 200, 140);
            if (row == kStepVelocityRow && p->velocitySteps && playing && c == rec->velocityPosition % p->velocitySteps)
                back = RGB(190, 225, 190);
            Fill(dc, cell, back);
            if (row == kStepPitchRow && contour && s.duration != kArpRest && s.duration != kArpTie) {
                // The lowest pitch gives a bar of 2 pixels and the highest one of kStepRowHeight -
                // 2. In a range of -12..12, pitch 0 lands halfway. The clamp keeps a pitch outside
                // the range from drawing beyond its cell.
                const SInt32 height = 2 + (std::clamp<SInt32>(s.pitch, low, high) - low) * (kStepRowHeight - 4) / (high - low);
                Fill(dc, RECT{cell.left + 2, cell.bottom - 1 - height, cell.right - 1, cell.bottom - 1}, RGB(196, 214, 250));
            }
            HPEN pen = CreatePen(PS_SOLID, 1, RGB(170, 170, 180));
            HGDIOBJ old = SelectObject(dc, pen);
            // For the durations 4, Tie, Tie the first tied cell has its left edge and its label;
            // the second has neither, so the two read as one.
            if (!continues) {
                MoveToEx(dc, cell.left, cell.top, nullptr);
                LineTo(dc, cell.left, cell.bottom);
            }
            MoveToEx(dc, cell.left, cell.bottom - 1, nullptr);
            LineTo(dc, cell.right, cell.bottom - 1);
            // The old pen goes back first, because a pen must not be deleted while it is selected
            // in a device context.
            SelectObject(dc, old);
            DeleteObject(pen);
            SetTextColor(dc, s.duration == kArpRest ? RGB(150, 150, 150) : RGB(0, 0, 0));
            const std::string text = continues ? std::string() : StepCellText(*p, row, c);
            DrawTextA(dc, text.c_str(), -1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
        // Where the chain goes on.
        if (row == kStepPitchRow && p->next) {
            char next[12];
            std::snprintf(next, sizeof next, "->%d", p->next);
            // The label takes the column just after the last step, slightly wider than a cell.
            RECT cell{kStepLeft + steps * kStepCellWidth, 0, kStepLeft + (steps + 1) * kStepCellWidth + 8, kStepRowHeight};
            SetTextColor(dc, RGB(60, 60, 160));
            DrawTextA(dc, next, -1, &cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
    }
    SelectObject(dc, oldFont);
}

// The pop-up of a cell and what its choice asks for.
void CellClicked(HWND w, int row, int column)
{
    ArpRecord* rec = ShownRecord();
    ArpPattern* p = EditedPattern(rec);
    // StepCellAt accepts all 32 columns, so a click to the right of a shorter pattern has to be
    // dropped here.
    if (!p || column >= Steps(*p)) return;
    std::vector<int> checked;
    const std::vector<std::string> items = StepMenuItems(*p, row, column, &checked);
    BeginPopupMenu();
    for (const std::string& item : items) AppendPopupItemC(item.c_str());
    for (int c : checked) CheckPopupItem(c);
    if (row == kStepPitchRow) SetPopupItemsPerColumn(16);
    if (row == kStepDurationRow) SetPopupItemsPerColumn(12);
    POINT at{kStepLeft + column * kStepCellWidth, (row + 1) * kStepRowHeight};
    ClientToScreen(w, &at);
    // Read before the menu opens, so that releasing Shift while choosing makes no difference.
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (!RunPopupMenu(static_cast<short>(at.x), static_cast<short>(at.y), checked.empty() ? 0 : checked.front(), checked.empty())) return;
    bool changed = false;
    // Simple choices have already changed the pattern when this returns kDone. The other results
    // name the dialog to run, and the pattern is still as it was.
    switch (ApplyStepChoice(p, row, column, PopupChoice(), shift)) {
    case StepChoice::kDone: changed = true; break;
    case StepChoice::kAbsolutePitch: {
        // A relative step holds an interval rather than a note number, so the dialog starts from
        // 60 instead of from its pitch.
        int note = (p->step[column].flags & kArpStepAbsolute) ? p->step[column].pitch : 60;
        if ((changed = AskStepValue("Absolute pitch (0..127):", &note, 0, 127))) StepSetAbsolutePitch(p, column, note, shift);
        break;
    }
    case StepChoice::kVelocityValue: {
        int velocity = p->step[column].velocity;
        if ((changed = AskStepValue("Velocity (0 = Key):", &velocity, 0, 127))) StepSetVelocity(p, column, velocity, shift);
        break;
    }
    // This dialog and the inversions one also write the record's options, so they need the record
    // as well as the pattern.
    case StepChoice::kRevolutions: changed = RunRevolutionsDialog(rec, p, column); break;
    case StepChoice::kInversions: changed = RunInversionsDialog(rec, p, column); break;
    case StepChoice::kChordOptions: changed = RunChordOptionsDialog(p, column); break;
    case StepChoice::kFixedNotes: changed = RunFixedPitchesDialog(rec, p, column); break;
    case StepChoice::kNothing: break;
    }
    // A cancelled menu or dialog ends without marking the document or touching the arpeggiator.
    if (!changed) return;
    if (gCurrentSection) MarkDocumentDirty();
    TriggerArpeggiator(gShownArpeggiator, 3);
    // The contour bars are scaled by the chain's pitch range, so it is refreshed along with the
    // repaint.
    UpdateArpPitchRange(gShownArpeggiator);
    InvalidateRect(w, nullptr, FALSE);
}

LRESULT CALLBACK StepDisplayProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        DrawDisplay(w, dc);
        EndPaint(w, &ps);
        return 0;
    }
    // Claims that the background is erased. DrawDisplay fills the whole client area itself, and
    // erasing it beforehand would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN: {
        int row = 0, column = 0;
        if (StepCellAt(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), &row, &column)) CellClicked(w, row, column);
        return 0;
    }
    default: return DefWindowProcA(w, message, wparam, lparam);
    }
}

}  // namespace

int ArpIntervalCount() { return kIntervalCount; }
SInt16 ArpInterval(int index) { return kIntervals[std::clamp(index, 0, kIntervalCount - 1)]; }
std::string ArpIntervalName(int index)
{
    char text[8];
    std::snprintf(text, sizeof text, "%+d", ArpInterval(index));
    // The "+" in the format would turn zero into "+0", so it gets its own text.
    return ArpInterval(index) ? text : "0";
}

void RegisterStepDisplayClass()
{
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = StepDisplayProc;
    wc.hInstance = gAppInstance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kStepDisplayClass;
    // If registration fails the flag stays false and the next call tries again.
    registered = RegisterClassExA(&wc) != 0;
}

// Short patterns still get the minimum width; the extra pixel leaves room beyond the last cell.
int StepDisplayWidth(int steps) { return kStepLeft + kStepCellWidth * std::max(steps, kStepMinColumns) + 1; }

bool StepCellAt(int x, int y, int* row, int* column)
{
    // Points left of the cells must go before the division: it rounds toward zero and would put a
    // point just outside into column 0.
    if (x < kStepLeft || y < 0 || y >= kStepRows * kStepRowHeight) return false;
    const int c = (x - kStepLeft) / kStepCellWidth;
    // The limit is the size of the step array, not the pattern's length, which the callers check.
    // The outputs are written only when the result is true.
    if (c >= 32) return false;
    *row = y / kStepRowHeight;
    *column = c;
    return true;
}

std::string StepCellText(const ArpPattern& p, int row, int column)
{
    if (column < 0 || column >= 32) return {};
    const ArpStep& s = p.step[column];
    char text[16];
    switch (row) {
    case kStepPitchRow:
        // An absolute step shows its note name and leaves before the "~" that marks revolutions on
        // relative steps.
        if (s.flags & kArpStepAbsolute) return NoteName(s.pitch);
        // The sign is written separately so that zero gets a blank in its place: 7 gives "+7", 0
        // gives " 0".
        std::snprintf(text, sizeof text, "%c%d", s.pitch > 0 ? '+' : s.pitch < 0 ? '-' : ' ', std::abs(s.pitch));
        return ArpRevolutionCount(s) ? std::string(text) + "~" : std::string(text);
    case kStepVelocityRow:
        if (s.velocity == 0) return "k";
        return std::to_string(s.velocity);
    case kStepDurationRow: return DurationLabel(s.duration);
    case kStepTonesRow: return ToneLabel(s, p);
    default: return {};
    }
}

std::vector<std::string> StepMenuItems(const ArpPattern& p, int row, int column, std::vector<int>* checked)
{
    std::vector<std::string> items;
    checked->clear();
    const ArpStep& s = p.step[std::clamp(column, 0, 31)];
    switch (row) {
    case kStepPitchRow:
        for (int i = 0; i < kIntervalCount; ++i) {
            items.push_back(ArpIntervalName(i));
            // A relative pitch outside the table, such as 15, checks nothing, and CellClicked then
            // opens the menu without a checked item.
            if (!(s.flags & kArpStepAbsolute) && s.pitch == kIntervals[i]) checked->push_back(i);
        }
        items.push_back("Absolute Pitch...");
        if (s.flags & kArpStepAbsolute) checked->push_back(kIntervalCount);
        items.push_back("Arp Step Revolutions...");
        break;
    case kStepVelocityRow:
        for (int i = 0; i < kVelocityCount; ++i) {
            items.push_back(ListItem(kVelocityList, i, i == 0 ? "Key" : std::to_string(kVelocities[i]).c_str()));
            if (s.velocity == kVelocities[i]) checked->push_back(i);
        }
        // A velocity such as 100 is not in the table, so "Other" is checked. This has to come
        // before the mode's item is added, as the list would no longer be empty.
        if (checked->empty()) checked->push_back(kVelocityCount);
        items.push_back("Other");
        items.push_back("Set Vel Steps");
        for (int m = 0; m < 3; ++m) items.push_back(kVelocityModeNames[m]);
        // The mode's check comes second: CellClicked opens the menu at the first one, which is the
        // velocity.
        checked->push_back(kVelocityCount + 2 + std::min<int>(p.velocityMode, 2));
        break;
    case kStepDurationRow:
        for (int d = 0; d < kDurationCount; ++d) {
            const char* fallback = d == 0 ? "No Change" : d == kArpRest ? "Rest" : d == kArpTie ? "Tie" : d == kArpLegato ? "Legato" : nullptr;
            std::string name = fallback ? fallback : std::to_string(d);
            if (d == 1) name = "1 - Less Duration";
            if (d == 20) name = "20 - More Duration";
            items.push_back(ListItem(kDurationList, d, name.c_str()));
        }
        checked->push_back(std::min<int>(s.duration, kDurationCount - 1));
        break;
    case kStepTonesRow: {
        for (const char* name : kToneChoiceNames) items.push_back(name);
        for (const char* name : kToneMaskNames) items.push_back(name);
        // "Fixed Note" picks its fixed tones in a dialog of their own.
        items.push_back(p.method == kArpFixedNote ? "Fixed Notes..." : "Other...");
        for (const char* name : kFillNames) items.push_back(name);
        if (s.toneChoice < kArpToneMask) checked->push_back(s.toneChoice);
        // Only the ten listed masks can be checked. A mask of three tones, such as 7, matches none
        // of them.
        for (int i = 0; i < 10 && s.toneChoice >= kArpToneMask; ++i)
            if (s.toneMask == kToneMasks[i]) checked->push_back(kArpToneMask + i);
        // The pattern's fill kind.
        checked->push_back(kArpToneMask + 11 + ((p.fill >> 2) & 3));
        break;
    }
    default: break;
    }
    return items;
}

StepChoice ApplyStepChoice(ArpPattern* p, int row, int column, int item, bool shift)
{
    // A negative item, or a column outside the array, changes nothing.
    if (!p || column < 0 || column >= 32 || item < 0) return StepChoice::kNothing;
    switch (row) {
    case kStepPitchRow:
        if (item < kIntervalCount) {
            // Choosing an interval also makes an absolute step relative again.
            ForSteps(p, column, shift, [&](ArpStep& s) { SetPitch(s, kIntervals[item], false); });
            return StepChoice::kDone;
        }
        if (item == kIntervalCount) return StepChoice::kAbsolutePitch;
        if (item == kIntervalCount + 1) return StepChoice::kRevolutions;
        return StepChoice::kNothing;
    case kStepVelocityRow:
        if (item < kVelocityCount) {
            ForSteps(p, column, shift, [&](ArpStep& s) { s.velocity = kVelocities[item]; });
            return StepChoice::kDone;
        }
        if (item == kVelocityCount) return StepChoice::kVelocityValue;
        if (item == kVelocityCount + 1) {
            // The velocities step on their own from here: this column is their last (all of
            // them: they follow the notes again).
            const int count = column + 1;
            // In a pattern of 8 steps, choosing this in the fifth column stores 5; in the eighth
            // the count reaches the length and 0 is stored.
            p->velocitySteps = static_cast<UInt8>(count >= Steps(*p) ? 0 : count);
            return StepChoice::kDone;
        }
        if (item <= kVelocityCount + 4) {
            p->velocityMode = static_cast<UInt8>(item - kVelocityCount - 2);
            return StepChoice::kDone;
        }
        return StepChoice::kNothing;
    case kStepDurationRow:
        if (item >= kDurationCount) return StepChoice::kNothing;
        ForSteps(p, column, shift, [&](ArpStep& s) { s.duration = static_cast<UInt8>(item); });
        return StepChoice::kDone;
    case kStepTonesRow:
        // Must come before the next test: inversions is one of the seven named choices, and would
        // otherwise be stored without its dialog.
        if (item == kArpToneInversions) return StepChoice::kInversions;
        if (item < kArpToneMask) {
            // The old mask stays in the step, so readers must look at the tone choice before
            // relying on it.
            ForSteps(p, column, shift, [&](ArpStep& s) { s.toneChoice = static_cast<UInt8>(item); });
            return StepChoice::kDone;
        }
        if (item < kArpToneMask + 10) {
            ForSteps(p, column, shift, [&](ArpStep& s) {
                s.toneChoice = kArpToneMask;
                s.toneMask = kToneMasks[item - kArpToneMask];
            });
            return StepChoice::kDone;
        }
        if (item == kArpToneMask + 10) return p->method == kArpFixedNote ? StepChoice::kFixedNotes : StepChoice::kChordOptions;
        if (item <= kArpToneMask + 14) {
            // The fill kind is held in bits 2 and 3. "Up" is the third kind, so 2 is shifted to
            // 0x08; the remaining bits of the byte are kept.
            p->fill = static_cast<UInt8>((p->fill & ~0x0C) | ((item - kArpToneMask - 11) << 2));
            return StepChoice::kDone;
        }
        return StepChoice::kNothing;
    default: return StepChoice::kNothing;
    }
}

void StepSetAbsolutePitch(ArpPattern* p, int column, int note, bool shift)
{
    // Goes through SetPitch so that the start of the revolutions moves along and the absolute flag
    // is set.
    ForSteps(p, column, shift, [&](ArpStep& s) { SetPitch(s, std::clamp(note, 0, 127), true); });
}

void StepSetVelocity(ArpPattern* p, int column, int velocity, bool shift)
{
    ForSteps(p, column, shift, [&](ArpStep& s) { s.velocity = static_cast<SInt16>(std::clamp(velocity, 0, 127)); });
}

std::string StepDisplayHelpTag(int x, int y)
{
    int row = 0, column = 0;
    if (!StepCellAt(x, y, &row, &column)) return {};
    ArpRecord* rec = ShownRecord();
    const ArpPattern* p = rec ? EditedPattern(rec) : nullptr;
    // An empty string means no tag, as for a point over a column past the pattern's end.
    if (!p || column >= Steps(*p)) return {};
    static const char* const kRows[] = {"Pitch", "Vel", "Dur", "Tones"};
    const bool playing = rec->playPattern == rec->editPattern && gArpeggiatorsOn.load();
    UInt8 sounding[16];
    const bool thisStep = playing && ArpSoundingNotes(gShownArpeggiator, sounding) > 0 && ArpPlayingStep(gShownArpeggiator) == column;
    char text[128];
    // Columns are counted from 1 for the reader: a sounding third step may give "Step:3 Pitch +7
    // (playing)". The joined text is a temporary that lasts until this call has finished.
    std::snprintf(text, sizeof text, "Step:%d %s %s", column + 1, row >= 0 && row < 4 ? kRows[row] : "",
                  (StepCellText(*p, row, column) + (thisStep ? " (playing)" : "")).c_str());
    return text;
}
