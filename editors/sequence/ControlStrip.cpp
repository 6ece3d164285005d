/*
 * Draws the control strip at the top of the sequence window and handles presses on it: the tool
 * palette, the note duration buttons, the numeric fields, the instrument and program of the
 * current row's track, and the warnings. The Strip...Rect functions hold the layout, and both
 * DrawControlStrip and ControlStripFieldClick read it, so what is drawn and what can be clicked
 * stay in step. A press is matched to a rectangle and becomes a menu, a tracked button or a number
 * drag, whose setter clamps the value, stores it and asks for a redraw. Program and bank changes
 * swap gCurrentTrack for a moment, because the helpers they call work on that global, and put it
 * back before the views are refreshed. Drawing is done with QuickDraw calls in the current port,
 * so font, colour and pen size carry over from one helper to the next.
 */
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/SprayTool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "compose/ChordVoicing.h"

#include "audio/RunControl.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "editors/tracks/TracksWindow.h"
#include "midi/Arpeggiator.h"
#include "midi/MixerChannels.h"
#include "midi/Transport.h"
#include "plugins/MixerOperations.h"
#include "midi/keyboard/KeyboardWindow.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/ValueFieldDrag.h"
#include "shell/ColorSchemes.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorPanes.h"
#include "shell/FrameWindow.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/EventList.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SelectionFilter.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"

UInt8 gDefaultVelocity = 75;
// A percentage kept in 1..200 by SetLegato, a range that still fits the byte.
UInt8 gLegatoPercent = 100;
UInt8 gDefaultChannel = 0;
// Seven falling bounds make six segments: segment i runs from entry i + 1 up to one below entry i,
// except that segment 0 includes its upper bound. With these values segment 0 is 122..127 and
// segment 3 is 52..75. The lookups below need the entries in falling order.
UInt8 gDrumStrikeBounds[7] = {127, 122, 100, 76, 52, 34, 0};

namespace {

// A bit number, not a mask: it is shifted into gSystemWarnings, and it is also the index of "Track
// frozen" in the texts of SystemStatusText.
constexpr int kWarningTrackFrozen = 2;

// Numbers passed to SchemeColor. Colour has its own fallback for the ones a scheme does not
// supply, so a number added here needs a fallback there unless dark grey will do.
constexpr int kStripBack = 4, kStripText = 24, kWarningText = 23, kFieldBack = 27, kFrame = 73;

// Takes left, top, right, bottom, while Rect stores top, left, bottom, right. Going through this
// helper keeps the two orders from being mixed up.
Rect R(int left, int top, int right, int bottom)
{
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom), static_cast<SInt16>(right)};
}

// Row n (1..3) of the strip between two x values.
Rect Row(int n, int left, int right) { return R(left, kStripTop + (n - 1) * kStripRow, right, kStripTop + n * kStripRow - 1); }

// The scheme's colour wins; the switch is reached only when SchemeColor reports none. Strip text
// has no case of its own and ends at the dark grey set up here.
RGBColor Colour(int n)
{
    RGBColor c{0x2000, 0x2000, 0x2000};
    if (SchemeColor(n, &c)) return c;
    switch (n) {
    case kStripBack: return RGBColor{0xD800, 0xD800, 0xD800};
    case kFieldBack: return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    case kWarningText: return RGBColor{0xC000, 0, 0};
    case kFrame: return RGBColor{0x8000, 0x8000, 0x8000};
    default: return c;
    }
}

void Fore(int n)
{
    const RGBColor c = Colour(n);
    RGBForeColor(&c);
}

// y is the baseline, not the top of the text, so callers pass the result of Baseline. In srcOr
// mode the letters are laid over what is already there, which is why a field paints its box first.
void Text(int x, int y, const std::string& s)
{
    Str255 t;
    CToPString(s.c_str(), t);
    TextMode(srcOr);
    MoveTo(static_cast<short>(x), static_cast<short>(y));
    DrawString(t);
}

// Measures in the font and face set at the moment of the call. UseStripFont has to run first with
// the same face the text will be drawn in, otherwise right-aligned and trimmed texts come out at
// the wrong width.
int Width(const std::string& s)
{
    Str255 t;
    CToPString(s.c_str(), t);
    return StringWidth(t);
}

void UseStripFont(bool bold = false)
{
    static short font = -1;
    // The font number is looked up once and kept. \x0B is the Pascal length byte, 11 for "DejaVu
    // Sans"; the literal is split because the D and e that follow would otherwise be read as more
    // hex digits.
    if (font < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &font);
    TextFont(font);
    TextSize(9);
    // The parameter hides QuickDraw's style constant of the same name, hence the scope operator.
    TextFace(bold ? ::bold : normal);
}

// Centres the ascent and descent of the current font in the box. With a box 13 high, an ascent of
// 9 and a descent of 2, the baseline lies (13 + 9 - 2) / 2 = 10 pixels below the top. Like Width,
// it depends on the font having been set before.
int Baseline(const Rect& r)
{
    FontInfo fi{};
    GetFontInfo(&fi);
    return r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2;
}

// A value field: a white box with the value right-aligned, the label left of it in the strip.
void ValueField(const Rect& box, const std::string& value, const char* label = nullptr, int labelLeft = 0)
{
    if (label) {
        Fore(kStripText);
        UseStripFont();
        Text(labelLeft + 2, Baseline(box), label);
    }
    const RGBColor back = Colour(kFieldBack);
    RGBForeColor(&back);
    PaintRect(&box);
    Fore(kFrame);
    FrameRect(&box);
    Fore(kStripText);
    // Bold has to be set before the next line, which both measures and draws the value.
    UseStripFont(true);
    Text(box.right - 3 - Width(value), Baseline(box), value);
}

TrackRecord* StripTrack()
{
    // The current row's track.
    if (!gCurrentSection || gLaneRowCount == 0) return gCurrentTrack;
    // A pane row stores the track's number, not its index, so the section's tracks are searched
    // for it. If none matches, the current track stands in, as it does without a section or lanes;
    // callers still have to expect null.
    const UInt8 number = PaneRow(gCurrentLaneRow)[kPaneTrack];
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && t->number == number) return t;
    return gCurrentTrack;
}

void SetLegato(SInt32 v)
{
    gLegatoPercent = static_cast<UInt8>(std::clamp<SInt32>(v, 1, 200));
    RedrawControlStrip();
}

// The mixer channel a track plays through when it is bound to one.
MixerChannel* BoundChannel(const TrackRecord* t)
{
    // Only the track's first layer decides the channel. A null track is accepted, so callers can
    // pass the result of StripTrack unchecked; null comes back for an unbound track, one without
    // layers, or an empty channel table.
    if (!t || !(t->playFlags & kTrackBound) || t->layerCount == 0 || gMainChannelCount == 0) return nullptr;
    return MixerChannelAt(static_cast<UInt32>(GetTrackMixerChannelForLayer(t, 0)));
}

void SetChannelVolumeField(SInt32 v)
{
    if (MixerChannel* c = BoundChannel(StripTrack())) {
        // The setter wants an index, which is the distance of this channel from entry 0 of the
        // table; that holds as long as the channels lie in one array. The track is looked up again
        // for each dragged value, so nothing is kept between calls.
        SetMainChannelLevel(static_cast<UInt32>(c - MixerChannelAt(0)), std::clamp<SInt32>(v, 0, 127));
    }
    RedrawStripFields(kStripVolumeField);
}

void SetChannelPanField(SInt32 v)
{
    if (MixerChannel* c = BoundChannel(StripTrack())) {
        SetMainChannelPan(static_cast<UInt32>(c - MixerChannelAt(0)), std::clamp<SInt32>(v, 0, 127));
    }
    RedrawStripFields(kStripPanField);
}

ArpPattern* SwingPattern()
{
    // The shown arpeggiator and its edited pattern are both clamped before they are used as
    // indices. SetStripSwing clamps in the same way, so the field reads back the pattern it
    // writes.
    ArpRecord* r = ArpeggiatorRecord(std::clamp(gShownArpeggiator, 0, kArpCount - 1));
    if (!r) return nullptr;
    return &r->pattern[std::min<int>(r->editPattern, 31)];
}

void StepLengthField(SInt32 v) { SetStepLengthTicks(v); }

// ---- The tool palette's drawn pictures -----------------------------------------------------------

void Line(int x0, int y0, int x1, int y1)
{
    MoveTo(static_cast<short>(x0), static_cast<short>(y0));
    LineTo(static_cast<short>(x1), static_cast<short>(y1));
}

void Dot(int x, int y, int w = 1, int h = 1)
{
    const Rect r = R(x, y, x + w, y + h);
    PaintRect(&r);
}

// Draws in whatever fore colour is set, which ButtonBox leaves contrasting with the button's face.
// A case that widens the pen puts it back to 1 by 1, since Line uses the port's pen and later
// pictures would otherwise come out thick.
void DrawToolPicture(int tool, const Rect& b)
{
    const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
    switch (tool) {
    case kArrowTool: {
        // An arrow pointing up and left.
        const int x0 = cx - 4, y0 = cy - 8;
        // The row length grows to 4 pixels at r = 6 and 7, then shrinks to 2 at r = 10, because
        // min(r, 13 - r) turns back there. That gives the head its slanted lower edge, from which
        // the tail starts.
        for (int r = 0; r <= 10; ++r) Line(x0, y0 + r, x0 + std::min(r, 13 - r) * 7 / 10, y0 + r);
        PenSize(2, 2);
        Line(x0 + 3, y0 + 8, x0 + 6, y0 + 14);
        PenSize(1, 1);
        break;
    }
    case kPencilTool:
        // A pencil lying from top right to its point at the bottom left.
        PenSize(3, 3);
        Line(cx + 4, cy - 8, cx - 3, cy + 1);
        PenSize(1, 1);
        Line(cx - 3, cy + 3, cx - 6, cy + 7);
        Line(cx - 4, cy + 2, cx - 6, cy + 7);
        Dot(cx + 5, cy - 9, 3, 2);
        break;
    case kStepEntryTool: {
        // A piano octave and a note after it.
        const int left = b.left + 8, top = b.top + 2, bottom = b.bottom - 2;
        const Rect keys = R(left, top, left + 22, bottom);
        FrameRect(&keys);
        for (int i = 1; i < 7; ++i) Line(left + i * 3, top, left + i * 3, bottom - 1);
        // The black keys sit on the borders between white keys. Border 3 is left out because there
        // is none between E and F.
        for (int i : {1, 2, 4, 5, 6}) Dot(left + i * 3 - 1, top, 2, (bottom - top) / 2 + 1);
        const Rect head = R(b.right - 16, bottom - 4, b.right - 11, bottom);
        PaintOval(&head);
        Line(b.right - 12, top - 1, b.right - 12, bottom - 2);
        Line(b.right - 12, top - 1, b.right - 9, top + 2);
        break;
    }
    case kForcepsTool:
        // Tweezers: two arms joined at the top, meeting again at the tip.
        Line(cx - 1, cy - 9, cx - 5, cy + 1);
        Line(cx - 5, cy + 1, cx - 1, cy + 8);
        Line(cx + 1, cy - 9, cx + 5, cy + 1);
        Line(cx + 5, cy + 1, cx + 1, cy + 8);
        Line(cx - 1, cy - 9, cx + 1, cy - 9);
        break;
    case kVelocityTool:
        // Three velocity stems rising left to right.
        for (int i = 0; i < 3; ++i) {
            const int x = cx - 6 + i * 6, top = cy + 2 - i * 4;
            Line(x, cy + 8, x, top);
            const Rect ball = R(x - 2, top - 3, x + 3, top + 2);
            PaintOval(&ball);
        }
        break;
    case kBarMoveTool:
        // A bar line with arrows to either side.
        Line(cx, b.top + 2, cx, b.bottom - 3);
        Line(cx - 9, cy, cx - 3, cy);
        Line(cx + 3, cy, cx + 9, cy);
        Line(cx - 9, cy, cx - 7, cy - 2);
        Line(cx - 9, cy, cx - 7, cy + 2);
        Line(cx + 9, cy, cx + 7, cy - 2);
        Line(cx + 9, cy, cx + 7, cy + 2);
        break;
    case kSprayTool: {
        // A can with its nozzle and a cloud of dots.
        const Rect can = R(cx - 8, cy - 2, cx - 3, b.bottom - 2);
        PaintRect(&can);
        Dot(cx - 7, cy - 4, 3, 2);
        Dot(cx - 4, cy - 4, 2, 1);
        for (auto [dx, dy] : {std::pair{0, -4}, {3, -2}, {1, 0}, {5, -4}, {6, 0}, {4, 2}, {8, -2}})
            Dot(cx + dx, cy + dy);
        break;
    }
    case kCurveTool:
    case kToolSlot8: {
        // A quarter ellipse between two end dots, rising slowly then steeply (slot 8: turned).
        const bool turned = tool == kToolSlot8;
        int px = cx - 8, py = cy + 7;
        for (int a = 0; a <= 90; a += 10) {
            const double r = a * 3.14159265 / 180.0;
            // Both values run from 0 to 1 over the quarter turn, so both shapes share their end
            // points. At 30 degrees the plain curve is 8 pixels across and 2 up, the turned one 2
            // across and 7 up.
            const double across = turned ? 1 - std::cos(r) : std::sin(r), up = turned ? std::sin(r) : 1 - std::cos(r);
            const int x = cx - 8 + static_cast<int>(16 * across + 0.5), y = cy + 7 - static_cast<int>(14 * up + 0.5);
            Line(px, py, x, y);
            px = x, py = y;
        }
        Dot(cx - 9, cy + 6, 3, 3);
        Dot(cx + 7, cy - 8, 3, 3);
        break;
    }
    case kLineTool:
        // A straight line between two end dots.
        Line(cx - 7, b.bottom - 3, cx + 7, b.top + 2);
        Dot(cx - 8, b.bottom - 4, 2, 2);
        Dot(cx + 7, b.top + 1, 2, 2);
        break;
    default: break;
    }
}

// A note glyph of value index v (0 whole .. 6 sixty-fourth) with its head's centre at (x, y).
void DrawNoteGlyph(int v, int x, int y)
{
    // Whole and half notes get a hollow head, and the whole note stops before the stem. Flags
    // begin at the 8th: index 3 draws one, index 6 draws four, and the quarter's count of 0 skips
    // the loop.
    const Rect head = R(x - 3, y - 2, x + 3, y + 3);
    if (v <= 1) {
        FrameOval(&head);
    } else {
        PaintOval(&head);
    }
    if (v == 0) return;
    Line(x + 2, y, x + 2, y - 11);
    for (int f = 0; f < v - 2; ++f) Line(x + 2, y - 11 + f * 3, x + 5, y - 8 + f * 3);
}

// A button of the strip: pressed ones are drawn dark with their picture light.
void ButtonBox(const Rect& r, bool pressed)
{
    Fore(pressed ? kStripText : kFieldBack);
    PaintRect(&r);
    Fore(kFrame);
    FrameRect(&r);
    // This colour is left set on purpose: the caller draws its picture or label straight after in
    // it, light on a pressed button and dark on a released one.
    Fore(pressed ? kFieldBack : kStripText);
}

void DrawToolPalette()
{
    const SInt16 current = CurrentTool();
    // On a data lane the curve, slot 8 and line tools are kept as 3, 4 and 6.
    const bool dataLane = gLaneRowCount > 0 && !PaneShowsNotes(std::min<int>(gCurrentLaneRow, gLaneRowCount - 1));
    for (int tool = 0; tool < kPaletteTools; ++tool) {
        const Rect r = GetStripRect(tool);
        ButtonBox(r, tool == current);
        // Only the picture is swapped on a data lane. The slot, the pressed state and the number a
        // click selects still go by the tool's index.
        const int picture = !dataLane ? tool
                            : tool == kForcepsTool ? kCurveTool
                            : tool == kVelocityTool ? kToolSlot8
                            : tool == kSprayTool ? kLineTool : tool;
        DrawToolPicture(picture, r);
    }
}

// The step-entry rest button: a quarter rest's zigzag.
void DrawRestButton(bool pressed)
{
    const Rect r = StripRestButtonRect();
    ButtonBox(r, pressed);
    const int cx = (r.left + r.right) / 2, top = r.top + 2;
    Line(cx - 1, top, cx + 2, top + 3);
    Line(cx + 2, top + 3, cx - 1, top + 5);
    Line(cx - 1, top + 5, cx + 2, top + 7);
    Line(cx + 2, top + 7, cx - 1, top + 8);
    Line(cx - 1, top + 8, cx, top + 9);
}

// The pitch-bend display button: a note bar bending up and back, pressed while the current
// row's track shows its notes bent.
void DrawBendButton(bool pressed)
{
    const Rect r = StripBendButtonRect();
    ButtonBox(r, pressed);
    const int y = (r.top + r.bottom) / 2 + 2, x = r.left + 10;
    static const int kRise[] = {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Each step joins height i to height i + 1, so the loop ends one before the last entry.
    for (int i = 0; i + 1 < int(std::size(kRise)); ++i) Line(x + i, y - kRise[i], x + i + 1, y - kRise[i + 1]);
}

void DrawDurationControls()
{
    DrawRestButton(false);
    // While Control is held the strip shows the quantize duration, which Control with the pop-up
    // chooses.
    const DurationSlot& slot = gDurationSlots[GetKeyState(VK_CONTROL) < 0 ? 1 : 0];
    const Rect popup = StripDurationPopupRect();
    ButtonBox(popup, false);
    DrawNoteGlyph(slot.index, popup.left + 10, popup.top + 17);
    // More than one value: a tie after the glyph.
    if ((slot.flags & kNoteValueBits) & ((slot.flags & kNoteValueBits) - 1)) {
        // The test above clears the lowest set value bit and looks at what is left. Binary 0110 &
        // 0101 leaves 0100, so there are two values and the tie is drawn; a single bit leaves 0.
        Line(popup.left + 13, popup.top + 21, popup.left + 18, popup.top + 21);
    }
    // The pop-up's triangle.
    for (int i = 0; i < 3; ++i) Line(popup.right - 8 + i, popup.top + 4 + i, popup.right - 4 - i, popup.top + 4 + i);
    // These flags, the labels below, the positions in StripModifierRect and the codes in
    // ControlStripFieldClick share one order: 3, 5, 7, dot. Changing one means changing all four.
    static const UInt32 kFlags[4] = {kTripletFlag, kQuintupletFlag, kSeptupletFlag, kDottedFlag};
    static const char* const kLabels[4] = {"3", "5", "7", ""};
    for (int n = 0; n < 4; ++n) {
        const Rect r = StripModifierRect(n);
        ButtonBox(r, (slot.flags & kFlags[n]) != 0);
        if (n == 3) {
            Dot((r.left + r.right) / 2 - 1, (r.top + r.bottom) / 2 - 1, 3, 3);
        } else {
            UseStripFont(true);
            Text((r.left + r.right - Width(kLabels[n])) / 2, Baseline(r), kLabels[n]);
        }
    }
}

// The right button on the arrow's slot: the Selection Filter dialog, or one of the presets.
void ChooseSelectionFilterPreset(const Rect& slot)
{
    // The names are read once and used for both the items and the choice, so an item number always
    // refers to this list. Item 0 is the dialog and item 1 the separator, which puts preset i at
    // item i + 2; the check mark and the choice both use that offset.
    const std::vector<std::string> names = FilterPresetNames();
    BeginPopupMenu();
    AppendPopupItemC("Selection Filter....");
    AppendPopupItemC("-");
    DisablePopupItem(1);
    for (size_t i = 0; i < names.size(); ++i) {
        AppendPopupItemC(names[i].c_str());
        if (names[i] == gLastFilterPreset) CheckPopupItem(static_cast<int>(i) + 2);
    }
    // The slot is in window coordinates, but the pop-up is placed in screen coordinates. The menu
    // opens at the slot's lower left corner.
    POINT at{slot.left, slot.bottom};
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) ClientToScreen(gGraphicEditorWindow->window, &at);
    if (!PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), 0)) return;
    const int chosen = PopupChoice();
    if (chosen == 0) {
        SelectionFilterMenuCommand(false);
    } else if (chosen >= 2 && chosen - 2 < static_cast<int>(names.size())) {
        ChooseFilterPreset(names[static_cast<size_t>(chosen - 2)]);
        // What was selected under the previous filter is dropped, and the whole window is
        // repainted to show it.
        DeselectAllEventsInPanes();
        if (gGraphicEditorWindow && gGraphicEditorWindow->window) InvalidateRect(gGraphicEditorWindow->window, nullptr, FALSE);
    }
}

void ChooseNoteValue(const Rect& popup, int slot)
{
    static const char* const kNames[7] = {"Whole Note", "Half Note", "Quarter Note", "8th Note", "16th Note", "32nd Note",
                                          "64th Note"};
    BeginPopupMenu();
    for (const char* name : kNames) AppendPopupItemC(name);
    const DurationSlot& s = gDurationSlots[slot];
    // The item number, the note value index and the flag bit are the same number. Several items
    // can carry a check mark, as with tied values, while the menu opens at the slot's single
    // index.
    for (int v = 0; v < 7; ++v)
        if (s.flags & (1u << v)) CheckPopupItem(v);
    POINT at{popup.left, popup.bottom};
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) ClientToScreen(gGraphicEditorWindow->window, &at);
    if (PopUpChoice(static_cast<short>(at.x), static_cast<short>(at.y), s.index))
        SetNoteValue(PopupChoice(), slot, GetKeyState(VK_SHIFT) < 0);
}

}  // namespace

Rect GetStripRect(int tool)
{
    // Columns of 26 pixels from x 1; a button whose right edge falls on 104 is 2 pixels narrower.
    auto column = [](int c, int width) {
        // Column 2 with width 25 spans 53..78. Column 3 would span 79..104 and is cut to 79..102,
        // while the double-width step-entry button in column 0 spans 1..52.
        const int left = 1 + 26 * c, right = left + width;
        return std::pair{left, right == 104 ? right - 2 : right};
    };
    const int lowerTop = kStripTop + kStripRow, lowerBottom = kStripTop + kStripRow + 25;
    switch (tool) {
    case kArrowTool: case kPencilTool: case kForcepsTool: case kVelocityTool: {
        // Indexed by tool number, so a tool added to this case needs an entry here as well.
        static const int kColumns[5] = {0, 1, 0, 2, 3};
        const auto [left, right] = column(kColumns[tool], 25);
        return R(left, lowerTop, right, lowerBottom);
    }
    case kStepEntryTool: {
        const auto [left, right] = column(0, 51);
        return R(left, kStripTop, right, kStripTop + 12);
    }
    case kBarMoveTool: case kSprayTool: {
        const auto [left, right] = column(tool == kBarMoveTool ? 2 : 3, 25);
        return R(left, kStripTop, right, kStripTop + 12);
    }
    // A tool without a button gets an empty rectangle: nothing is painted for it and no point lies
    // inside it.
    default: return R(0, 0, 0, 0);
    }
}

int ToolButtonAt(Point local)
{
    for (int tool = 0; tool < kPaletteTools; ++tool) {
        const Rect r = GetStripRect(tool);
        if (PtInRect(local, &r)) return tool;
    }
    return -1;
}

Rect StripRestButtonRect() { return R(157, kStripTop, 182, kStripTop + 12); }

Rect StripBendButtonRect() { return R(105, kStripTop, 154, kStripTop + 12); }

Rect StripDurationPopupRect() { return R(157, kStripTop + kStripRow, 183, kStripTop + 3 * kStripRow); }

Rect StripModifierRect(int n)
{
    if (n < 0 || n > 3) return R(0, 0, 0, 0);
    // Two columns and two rows of 13-pixel boxes directly right of the duration pop-up: 0 and 1 in
    // the strip's second row, 2 and 3 in its third.
    const int left = n % 2 ? 196 : 183, top = kStripTop + (n < 2 ? 1 : 2) * kStripRow;
    return R(left, top, left + 13, top + 13);
}

int ModifierButtonAt(Point local)
{
    for (int n = 0; n < 4; ++n) {
        const Rect r = StripModifierRect(n);
        if (PtInRect(local, &r)) return n;
    }
    return -1;
}

void RedrawControlStrip()
{
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) {
        // The width is simply larger than a window will be, so the strip is covered to its right
        // edge. The area is only marked here and is drawn with the next paint; RedrawStripFields
        // is the one that paints at once.
        RECT r{0, 0, 32000, kStripTop + 3 * kStripRow + 1};
        InvalidateRect(gGraphicEditorWindow->window, &r, FALSE);
    }
}

Rect StripFieldsRect(int mask)
{
    Rect r{0, 0, 0, 0};
    // Bit 0 of the mask stands for the volume and bit 1 for the pan, so the order here has to
    // agree with the kStrip...Field masks. A mask of 2 gives the pan field alone.
    const Rect fields[2] = {StripVolumeRect(), StripPanRect()};
    for (int bit = 0; bit < 2; ++bit) {
        if (!(mask & (1 << bit))) continue;
        // The first field is copied rather than joined, so that the empty starting rectangle at 0,
        // 0 does not stretch the result to the window's corner.
        if (r.right <= r.left) r = fields[bit];
        else UnionRect(&r, &fields[bit], &r);
    }
    return r;
}

void RedrawStripFields(int mask)
{
    const Rect r = StripFieldsRect(mask);
    if (r.right <= r.left || !gGraphicEditorWindow || !gGraphicEditorWindow->window) return;
    // Only the fields' part of the window is drawn again, and at once: a drag shows each value.
    RECT area{r.left, r.top, r.right, r.bottom};
    InvalidateRect(gGraphicEditorWindow->window, &area, FALSE);
    UpdateWindow(gGraphicEditorWindow->window);
}

std::string StripProgramName(const TrackRecord* t)
{
    // Program values from 128 up mean that no program is chosen, and give an empty name just as a
    // missing set does.
    if (!t || t->program >= 128) return {};
    const ProgramNameSet* set = TrackProgramSet(t);
    return set ? ProgramNameOf(set, t->program) : std::string();
}

// Without a set the numbering starts at 1; only a set that lacks the option starts at 0.
int FirstProgramNumber(const ProgramNameSet* set) { return set && !(set->options & kSetNumbersFrom1) ? 0 : 1; }

// Unnamed programs are left out, so an item's position is not its program number and each item
// carries the number along. When no program has a name, all 128 are listed by number alone.
std::vector<ProgramItem> ProgramPopupItems(const ProgramNameSet* set)
{
    const int first = FirstProgramNumber(set);
    std::vector<ProgramItem> items;
    for (int program = 0; program < 128; ++program) {
        const std::string name = ProgramNameOf(set, static_cast<UInt8>(program));
        if (!name.empty()) items.push_back({program, std::to_string(program + first) + " " + name});
    }
    if (items.empty()) {
        for (int program = 0; program < 128; ++program) items.push_back({program, std::to_string(program + first)});
    } else if (set->options & kSetSortNames) {
        // By name, the number left out of the order; equal names keep their program order.
        const auto name = [](const ProgramItem& i) { return i.text.substr(i.text.find(' ') + 1); };
        std::stable_sort(items.begin(), items.end(), [&](const ProgramItem& a, const ProgramItem& b) { return name(a) < name(b); });
    }
    return items;
}

// Lists of 20 to 50 items are split into two even columns, 35 items into 18 and 17. Others get 25
// to a column: 19 items stay in one, and 128 take six.
int ProgramPopupPerColumn(int count) { return count >= 20 && count <= 50 ? (count + 1) / 2 : 25; }

int PopUpTrackProgram(TrackRecord* track, short h, short v)
{
    if (!track) return -1;
    const std::vector<ProgramItem> items = ProgramPopupItems(TrackProgramSet(track));
    BeginPopupMenu();
    SetPopupItemsPerColumn(ProgramPopupPerColumn(static_cast<int>(items.size())));
    // If the track's program is not in the list, the menu opens at the first item with nothing
    // checked.
    int current = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        AppendPopupItemC(items[i].text.c_str());
        if (items[i].program == track->program) {
            current = static_cast<int>(i);
            CheckPopupItem(current);
        }
    }
    // Gives back the program number held by the chosen item, or -1 when nothing was chosen. The
    // range check guards the index into the list.
    if (!PopUpChoice(h, v, current) || gPopupChoice < 0 || gPopupChoice >= static_cast<int>(items.size())) return -1;
    return items[static_cast<size_t>(gPopupChoice)].program;
}

bool PopUpTrackBank(TrackRecord* track, short h, short v, bool all)
{
    if (!track) return false;
    TrackRecord* saved = gCurrentTrack;
    // ChooseSetForTrack is not handed a track, so the wanted one is made current around the call.
    // It is put back before the early return, so a cancelled menu leaves the current track as it
    // was.
    gCurrentTrack = track;
    const bool chosen = ChooseSetForTrack(h, v, all);
    gCurrentTrack = saved;
    if (!chosen) return false;
    MarkDocumentDirty();
    RefreshSongViews(true);
    RedrawControlStrip();
    return true;
}

// Rewrites the marked program change in the track's event list: the old ones are removed, then a
// new one goes in for programs 0..127. A program of 128 or more only removes. *h is read afresh
// after each change of size, because the block may move when it is resized.
void ReplaceProgramEvent(TrackRecord* track, int program)
{
    if (!track) return;
    Handle h = track->events.get();
    if (!h && program >= 128) return;
    if (!h) {
        TrackRecord* saved = gCurrentTrack;
        gCurrentTrack = track;
        EnsureTrackEventList();
        gCurrentTrack = saved;
        if (!(h = track->events.get())) return;
    }
    // Only program changes carry the program-event mark here: on notes the same bit is one of
    // the editors' marks, and a note must never go with the program.
    Size size = GetHandleSize(h);
    Size insertAt = 0;
    UInt32 tick = 0;
    // Walks events of varying size. A tick of 0 ends the list, and a step of 0 or one that passes
    // the end stops the walk, so neither an endless loop nor a read beyond the block can follow.
    for (Size pos = 0; pos + 6 <= size;) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*h + pos);
        if (UInt32(e->tick) == 0) break;
        const UInt32 step = EventSize(e);
        if (step == 0 || pos + Size(step) > size) break;
        if (step == 8 && (e->status & 0xF0) == 0xC0 && (e->flags & 0x08)) {
            std::memmove(*h + pos, *h + pos + 8, static_cast<size_t>(size - pos - 8));
            size -= 8;
            SetHandleSize(h, size);
            // The position stays put, because the next event has just slid into this place. Moving
            // on would skip it.
            continue;
        }
        // Takes the tick of the first event that stays, as a marked one at the start is removed
        // before this line is reached. A bank selection found later replaces it.
        if (pos == 0) tick = e->tick;
        // The leading bank selection is marked with bit 2: the program follows it.
        if (step == 8 && (e->status & 0xF0) == 0xB0 && (e->flags & 0x04)) {
            insertAt = pos + 8;
            tick = e->tick;
        }
        pos += step;
    }
    if (program < 128) {
        SetHandleSize(h, size + 8);
        if (MemError() != noErr || GetHandleSize(h) != size + 8) return;
        // size is still the length before growing, so exactly the old tail moves. With 40 bytes
        // and a bank selection at 0, insertAt is 8 and 32 bytes move from 8 to 16, leaving the gap
        // that is filled below.
        std::memmove(*h + insertAt + 8, *h + insertAt, static_cast<size_t>(size - insertAt));
        SeqEvent e{};
        // Tick 0 would read as the end of the list, so an empty list starts at 1.
        e.tick = tick ? tick : 1;
        e.flags = 0x08;
        e.status = static_cast<UInt8>(0xC0 | (GetTrackMidiChannel(track) & 0x0F));
        e.data[0] = static_cast<UInt8>(program);
        e.data[1] = 0x80;
        std::memcpy(*h + insertAt, &e, 8);
    }
    if (track != &gBlankTrackRecord) track->eventBytes = static_cast<SInt32>(GetHandleSize(h));
}

void SetTrackProgram(TrackRecord* track, int program)
{
    if (!track) return;
    // Anything outside 0..127 is turned into the one value for no program, so callers may pass a
    // negative number to clear it.
    if (program < 0 || program > 127) program = kNoProgram;
    TrackRecord* saved = gCurrentTrack;
    // The calls that follow act on the current track, so it stays swapped until both lengths are
    // worked out again. The event list has to be rewritten before those, since it may have grown
    // or shrunk.
    gCurrentTrack = track;
    UpdateInputMonitoring(track->portKind);
    if (program != kNoProgram) SendTrackProgram(static_cast<UInt8>(program));
    track->program = static_cast<UInt8>(program);
    ReplaceProgramEvent(track, program);
    RecalcTrackLength(true);
    RecalcSectionLength();
    if (MixerChannel* c = BoundChannel(track)) c->program = static_cast<UInt8>(program);
    gCurrentTrack = saved;
    MarkDocumentDirty();
    RefreshSongViews(true);
    RedrawMixerWindow();
    RedrawControlStrip();
}

int StripSwing()
{
    const ArpPattern* p = SwingPattern();
    // A missing pattern, or a stored value outside 20..80, is shown as an even 50. The stored
    // value itself is left alone until the field is dragged.
    return p && p->swing >= 20 && p->swing <= 80 ? p->swing : 50;
}

void SetStripSwing(SInt32 v)
{
    // Uses EnsureArpeggiator where the reading side uses a plain lookup, so drawing the strip asks
    // for no record to be set up and only setting a swing does.
    ArpRecord* r = EnsureArpeggiator(std::clamp(gShownArpeggiator, 0, kArpCount - 1));
    if (r) r->pattern[std::min<int>(r->editPattern, 31)].swing = static_cast<UInt8>(std::clamp<SInt32>(v, 20, 80));
    RedrawControlStrip();
    // The drum polyrhythms swing with the pattern.
    RegenerateCurrentPolyrhythmLane();
}

int StripChannelVolume(const TrackRecord* t)
{
    const MixerChannel* c = BoundChannel(t);
    // -1 stands for a track without a mixer channel; drawing then leaves the box empty and a press
    // starts no drag. The level is read as signed, so a negative one shows as 0.
    return c ? std::clamp<int>(SInt16(c->volume), 0, 127) : -1;
}

int StripChannelPan(const TrackRecord* t)
{
    const MixerChannel* c = BoundChannel(t);
    return c ? std::min<int>(c->pan, 127) : -1;
}

Rect StripChannelRect() { return Row(1, 183, 208); }
Rect StripLegatoRect() { return Row(1, 265, 291); }
Rect StripStepLengthRect() { return Row(2, 265, 291); }
Rect StripVelocityRect() { return Row(3, 265, 291); }
Rect StripVelocityBarRect() { return R(294, kStripTop + 28, 349, kStripTop + 37); }
Rect StripInstrumentRect() { return Row(1, 348, 428); }
// The first 22 pixels hold the number box and the name follows from x 350. A press anywhere in the
// rectangle counts as one on the program.
Rect StripProgramRect() { return Row(2, 325, 431); }
Rect StripVelocityRangeRect() { return Row(3, 348, 428); }
Rect StripSwingRect() { return Row(1, 485, 508); }
Rect StripVolumeRect() { return Row(2, 485, 508); }
Rect StripPanRect() { return Row(3, 485, 508); }
Rect StripStatusRect() { return R(kStripReadoutRight + 30, kStripTop + 10, kStripReadoutRight + 260, kStripTop + 3 * kStripRow); }

// The first lower bound that v reaches decides the segment. 75 fails 122, 100 and 76 and reaches
// 52, which gives 3. The last bound is 0, so the final return is left for negative values.
int VelocitySegment(int v)
{
    for (int i = 0; i < 6; ++i)
        if (v >= gDrumStrikeBounds[i + 1]) return i;
    return 5;
}

std::string VelocitySegmentRange(int i)
{
    i = std::clamp(i, 0, 5);
    char text[16];
    // The upper end is one below the next segment's start, except in the top segment, whose bound
    // belongs to it: 3 gives "52-75" and 0 gives "122-127".
    std::snprintf(text, sizeof text, "%d-%d", gDrumStrikeBounds[i + 1], gDrumStrikeBounds[i] - (i > 0 ? 1 : 0));
    return text;
}

void SetDefaultVelocity(SInt32 v)
{
    gDefaultVelocity = static_cast<UInt8>(std::clamp<SInt32>(v, 0, 127));
    RedrawControlStrip();
}

std::string SystemStatusText(UInt16 warnings)
{
    static const char* const kTexts[6] = {"8 bit audio", "Sample rate converting", "Track frozen", "Using sound converter",
                                          "Feedback protection activated", "Metronome failed to load"};
    if (!(warnings & 0x3F)) return "All Systems Go";
    // DrawControlStrip asks for one bit at a time and cuts off this heading, 10 characters with
    // its line break, and the final line break. A change to the format here has to be made there
    // too.
    std::string s = "Warnings:\n";
    for (int bit = 0; bit < 6; ++bit)
        if (warnings & (1u << bit)) s += std::string(kTexts[bit]) + "\n";
    return s;
}

std::string ProgramNumberText(int program)
{
    char text[16];
    // Above 999 only the last three digits are kept after a dot, so 1005 becomes ".005" and stays
    // narrow enough for the number box.
    if (program > 999) std::snprintf(text, sizeof text, ".%03d", program % 1000);
    else std::snprintf(text, sizeof text, "%d", program);
    return text;
}

bool IsBackButtonShown() { return gCurrentSubIndex >= 0 && gCurrentSection; }

void UpdateBackButton(bool hideOnly)
{
    if (!gGraphicEditorWindow || !gGraphicEditorWindow->window) return;
    HWND button = GetDlgItem(gGraphicEditorWindow->window, kSectionButtonId);
    if (!button) return;
    // Right of the panel, clear of the tool palette; shown only inside a sub-section.
    const bool show = !hideOnly && IsBackButtonShown();
    RECT at{};
    GetWindowRect(button, &at);
    POINT p{at.left, at.top};
    ScreenToClient(gGraphicEditorWindow->window, &p);
    const bool visible = IsWindowVisible(button) != FALSE;
    // This runs at each drawing of the strip, so a button that is already in the right place and
    // state is left alone. A hidden one needs no position check.
    if (visible == show && (!show || (p.x == kStripPanelRight + 4 && p.y == kStripTop))) return;
    SetWindowPos(button, nullptr, kStripPanelRight + 4, kStripTop, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void DrawControlStrip(int windowRight)
{
    (void)windowRight;
    TrackRecord* track = StripTrack();
    const UInt8 kind = PaneKind(gCurrentLaneRow);
    UpdateBackButton(false);
    DrawToolPalette();
    DrawBendButton(IsPitchBendDisplayed());
    // Note-entry fields on note and audio lanes; a data lane's own field stands in their place.
    if (IsNoteLaneKind(kind) || kind == kLaneAudio) {
        DrawDurationControls();
        ValueField(StripLegatoRect(), std::to_string(gLegatoPercent), "Legato", 209);
        ValueField(StripStepLengthRect(), std::to_string(std::lround(StepLengthTicks())), "Step", 209);
        ValueField(StripVelocityRect(), std::to_string(gDefaultVelocity), "Velocity", 209);
        // The drum strike velocity bar: six level icons, the default velocity's segment lit.
        const Rect bar = StripVelocityBarRect();
        const int lit = VelocitySegment(gDefaultVelocity);
        for (int i = 0; i < 6; ++i) {
            const Rect icon = R(bar.left + i * 8, bar.top, bar.left + i * 8 + 7, bar.top + 9);
            // Integer division gives heights of 9, 8, 6, 5, 3 and 2 pixels, the tallest for the
            // loudest segment, in an icon 9 pixels high.
            const int level = 9 - i * 3 / 2;
            const Rect fill = R(icon.left + 1, icon.bottom - level, icon.right - 1, icon.bottom);
            Fore(i == lit ? kWarningText : kFrame);
            PaintRect(&fill);
        }
        Fore(kStripText);
        UseStripFont();
        const Rect range = StripVelocityRangeRect();
        Text(range.left + 2, Baseline(range), VelocitySegmentRange(lit));
    }
    // The MIDI channel (1..16) of the track, or "--" when its events use several.
    const UInt8 channel = track ? track->midiChannel : kTrackNoChannel;
    ValueField(StripChannelRect(), channel < 16 ? std::to_string(channel + 1) : std::string("--"));
    // The instrument: the track's program-name set or its output, then the set's bank.
    {
        const Rect r = StripInstrumentRect();
        const ProgramNameSet* set = track ? TrackProgramSet(track) : nullptr;
        char text[96] = "";
        // The set's name is a Pascal string: its first byte is the length, passed as the precision
        // because no closing zero can be relied on.
        if (set) std::snprintf(text, sizeof text, "%.*s", set->name[0], set->name + 1);
        else if (track) TrackOutputText(track, text, sizeof text);
        // Shortened a character at a time until 24 pixels stay free at the right for the bank
        // number, which leaves 56 of the field's 80.
        std::string shown = text;
        while (!shown.empty() && Width(shown) > r.right - r.left - 24) shown.pop_back();
        Fore(kStripText);
        UseStripFont();
        Text(r.left + 2, Baseline(r), shown);
        if (set) {
            char bank[16];
            std::snprintf(bank, sizeof bank, "%03d", std::clamp<int>(SInt16(set->bank), 0, 999));
            Text(r.right - Width(bank), Baseline(r), bank);
        }
    }
    // The program: its number, then its name in the track's program-name set.
    {
        const Rect program = StripProgramRect();
        const ProgramNameSet* set = track ? TrackProgramSet(track) : nullptr;
        // Numbered from 1 unless the track's set numbers its programs from 0.
        const int first = set && !(set->options & kSetNumbersFrom1) ? 0 : 1;
        const bool has = track && track->program < 128;
        // The box is 22 pixels wide, the same width ChooseStripProgram gives its number drag.
        ValueField(R(program.left, program.top, program.left + 22, program.bottom),
                   has ? ProgramNumberText(track->program + first) : std::string("#"));
        std::string name = StripProgramName(track);
        while (!name.empty() && Width(name) > 428 - 350) name.pop_back();
        Fore(kStripText);
        UseStripFont();
        Text(350, Baseline(program), name);
    }
    // The swing, and the mixer channel's volume and pan (empty for a track without one).
    {
        auto labelled = [&](const Rect& r, const char* label, int value) {
            Fore(kStripText);
            UseStripFont();
            Text(r.left - 4 - Width(label), Baseline(r), label);
            char digits[16] = "";
            // A value of -1 leaves the text empty, and the box is drawn all the same.
            if (value >= 0) std::snprintf(digits, sizeof digits, "%03d", value);
            ValueField(r, digits);
        };
        labelled(StripSwingRect(), "Swing", StripSwing());
        labelled(StripVolumeRect(), "Vol", StripChannelVolume(track));
        labelled(StripPanRect(), "Pan", StripChannelPan(track));
    }
    // The status display. A frozen track's notes are heard from its audio: the warning says so
    // while its note lane is shown.
    gSystemWarnings = static_cast<UInt16>(gSystemWarnings & ~(1u << kWarningTrackFrozen));
    // The bit was cleared just above and is set again only while it applies, so the warning goes
    // away with a change of row or track. The copy is taken after this to include it.
    if (IsNoteLikeKind(kind) && track && (track->kindFlags & kTrackFrozen)) SetSystemWarning(kWarningTrackFrozen);
    const UInt16 warnings = gSystemWarnings;
    const Rect status = StripStatusRect();
    UseStripFont();
    FontInfo fi{};
    GetFontInfo(&fi);
    int y = status.top + fi.ascent;
    int shown = 0;
    // At most three warnings are listed, lowest bit first.
    for (int bit = 0; bit < 6 && shown < 3; ++bit) {
        if (!(warnings & (1u << bit))) continue;
        const std::string line = SystemStatusText(static_cast<UInt16>(1u << bit));
        UseStripFont(true);
        Fore(kWarningText);
        Text(status.left, y, "Warning:");
        // Measured while bold is still set, as the word itself is drawn in bold; after the switch
        // below the text would start too far left.
        const int w = Width("Warning: ");
        UseStripFont();
        Fore(kWarningText);
        Text(status.left + w, y, line.substr(10, line.size() - 11));
        y += fi.ascent + fi.descent + fi.leading;
        ++shown;
    }
}

namespace {

// A press on a strip button, tracked like a button: drawn pressed while held, true when the
// button comes up on it.
template <class Draw>
bool TrackStripButton(const Rect& button, Draw draw)
{
    // Draws straight into the window's port, outside a paint, and flushes so that the pressed look
    // appears before the wait below begins. The caller's port is restored afterwards.
    if (gGraphicEditorWindow && gGraphicEditorWindow->port) {
        GrafPtr saved = nullptr;
        GetPort(&saved);
        SetPort(gGraphicEditorWindow->port);
        draw(true);
        GdiFlush();
        SetPort(saved);
    }
    while (IsMouseStillDown()) Sleep(10);
    RedrawControlStrip();
    // The release point decides: sliding off the button before letting go gives false, and the
    // redraw requested above brings back its normal look either way.
    POINT at{};
    GetCursorPos(&at);
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) ScreenToClient(gGraphicEditorWindow->window, &at);
    return PtInRect(Point{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)}, &button);
}

POINT StripScreenPoint(int h, int v)
{
    POINT at{h, v};
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) ClientToScreen(gGraphicEditorWindow->window, &at);
    return at;
}

// The program dragged as a number: one below the first number is none.
int gDraggedFirstProgram = 1;
// The drag callback receives nothing but the number, so the track and the numbering base are
// handed over through these two. They are set just before the drag, and the track is cleared once
// it ends.
TrackRecord* gDraggedProgramTrack = nullptr;

void SetDraggedProgram(SInt32 shown)
{
    // With numbering from 1, a shown 1 is program 0 and a shown 0 gives -1, which means none. With
    // numbering from 0, none is shown as -1.
    const int program = shown - gDraggedFirstProgram;
    SetTrackProgram(gDraggedProgramTrack, program < 0 ? kNoProgram : program);
    RedrawControlStrip();
    if (gGraphicEditorWindow && gGraphicEditorWindow->window) UpdateWindow(gGraphicEditorWindow->window);
}

// With Option the name of the track's program is typed over the strip and kept in its set (the
// program-names file, which every song shares).
void RenameStripProgram(TrackRecord* track, const Rect& field)
{
    if (!track || track->program >= 128 || !gGraphicEditorWindow || !gGraphicEditorWindow->window) return;
    const ProgramNameSet* set = TrackProgramSet(track);
    if (!SetHasNames(set)) return;
    gScratchRect = field;
    gScratchRect.left = static_cast<SInt16>(field.left + 24);
    // The field starts right of the number box and is widened for typing: from the strip's
    // 349..431 it becomes 349..549.
    if (gScratchRect.right - gScratchRect.left < 200) gScratchRect.right = static_cast<SInt16>(gScratchRect.left + 200);
    InlineEditRecord record;
    CToPString(ProgramNameOf(set, track->program).c_str(), record.text);
    // Below the 255 characters a Pascal string can hold, so the text also fits the C buffer with
    // its closing zero.
    record.maxLength = 250;
    record.window = gGraphicEditorWindow->window;
    InlineEditPStringDefault(&record);
    if (!record.accepted) return;
    char typed[256];
    PToCString(record.text, typed);
    if (SetNameListEntry(set->names.get(), track->program, typed) == noErr) SaveProgramNameSets();
    RedrawControlStrip();
    RedrawTracksWindow();  // its Pgm cell names the program too
}

// A track whose set names its programs chooses from their names; any other drags the number.
void ChooseStripProgram(TrackRecord* track, const Rect& field, Point press)
{
    const ProgramNameSet* set = TrackProgramSet(track);
    bool named = false;
    // Stops at the first program that has a name; a single one is enough for the menu to be used
    // instead of the drag.
    for (int p = 0; p < 128 && !named; ++p) named = !ProgramNameOf(set, static_cast<UInt8>(p)).empty();
    if (named && GetKeyState(VK_MENU) < 0) {
        RenameStripProgram(track, field);
        return;
    }
    if (named) {
        const POINT at = StripScreenPoint(field.left, field.bottom);
        if (const int program = PopUpTrackProgram(track, static_cast<short>(at.x), static_cast<short>(at.y)); program >= 0)
            SetTrackProgram(track, program);
        return;
    }
    gDraggedFirstProgram = FirstProgramNumber(set);
    gDraggedProgramTrack = track;
    const Rect number = R(field.left, field.top, field.left + 22, field.bottom);
    // A track without a program starts the drag at the value for none, one below the first number.
    // Numbered from 1, the range is 0..128, and program 41 starts at 42.
    const SInt32 shown = track->program < 128 ? track->program + gDraggedFirstProgram : gDraggedFirstProgram - 1;
    DragIntegerField(number, press, SetDraggedProgram, gDraggedFirstProgram - 1, gDraggedFirstProgram + 127, shown, 3);
    gDraggedProgramTrack = nullptr;
}

}  // namespace

// True means the press was used up, even where it changed nothing. The order matters: tools, bend
// button and track fields work on each kind of lane, and the note-entry controls are tested only
// after the lane check.
bool ControlStripFieldClick(Point local)
{
    if (const int tool = ToolButtonAt(local); tool >= 0) {
        // A double click on the Spray Can opens its settings.
        static DWORD lastSprayClick = 0;
        // The left test comes first so that clicks on other tools do not touch the spray can's
        // click time. The tool is still selected below before its dialog opens.
        const bool sprayTwice = tool == kSprayTool && IsDoubleClick(&lastSprayClick);
        if (tool == kArrowTool && gClickedButton == 2)
            ChooseSelectionFilterPreset(GetStripRect(tool));
        else
            SetCurrentTool(static_cast<SInt16>(tool));
        // Ctrl on the pencil chooses the chord the pencil puts down with Ctrl.
        if (tool == kPencilTool && GetKeyState(VK_CONTROL) < 0) {
            const Rect slot = GetStripRect(tool);
            const POINT at = StripScreenPoint(slot.left, slot.bottom);
            ChoosePencilChord(Point{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)});
        }
        if (sprayTwice) {
            // Forgets the click time, so that a third click does not count as another double click
            // and open the dialog again.
            lastSprayClick = 0;
            RunSprayDialog();
        }
        return true;
    }
    if (const Rect bend = StripBendButtonRect(); PtInRect(local, &bend)) {
        // The state is read once before tracking. While held, the button shows the opposite of it,
        // so an active display looks released under the press.
        const bool shown = IsPitchBendDisplayed();
        if (TrackStripButton(bend, [shown](bool down) { DrawBendButton(down != shown); })) ToggleBendDisplay();
        return true;
    }
    TrackRecord* track = StripTrack();
    const Rect swing = StripSwingRect(), volume = StripVolumeRect(), pan = StripPanRect();
    if (PtInRect(local, &swing)) {
        DragIntegerField(swing, local, SetStripSwing, 20, 80, StripSwing(), 3);
        return true;
    }
    if (PtInRect(local, &volume)) {
        if (StripChannelVolume(track) >= 0) DragIntegerField(volume, local, SetChannelVolumeField, 0, 127, StripChannelVolume(track), 3);
        return true;
    }
    if (PtInRect(local, &pan)) {
        if (StripChannelPan(track) >= 0) DragIntegerField(pan, local, SetChannelPanField, 0, 127, StripChannelPan(track), 3);
        return true;
    }
    if (const Rect instrument = StripInstrumentRect(); PtInRect(local, &instrument)) {
        // Option offers every set, not only those of the track's output.
        const POINT at = StripScreenPoint(instrument.left, instrument.bottom);
        // The result is not needed here: PopUpTrackBank refreshes the views itself after a choice
        // and accepts a null track.
        PopUpTrackBank(track, static_cast<short>(at.x), static_cast<short>(at.y), GetKeyState(VK_MENU) < 0);
        return true;
    }
    if (const Rect program = StripProgramRect(); PtInRect(local, &program) && track) {
        ChooseStripProgram(track, program, local);
        return true;
    }
    // The same condition under which DrawControlStrip draws the controls below. The two have to
    // agree, or controls that are not on screen would react to presses.
    if (!(IsNoteLaneKind(PaneKind(gCurrentLaneRow)) || PaneKind(gCurrentLaneRow) == kLaneAudio)) return false;
    const Rect popup = StripDurationPopupRect();
    if (PtInRect(local, &popup)) {
        // Control chooses the quantize duration.
        ChooseNoteValue(popup, GetKeyState(VK_CONTROL) < 0 ? 1 : 0);
        return true;
    }
    if (const Rect rest = StripRestButtonRect(); PtInRect(local, &rest)) {
        if (TrackStripButton(rest, [](bool down) { DrawRestButton(down); })) StepEntryRest();
        return true;
    }
    if (const int n = ModifierButtonAt(local); n >= 0) {
        static const int kCodes[4] = {kTripletCode, kQuintupletCode, kSeptupletCode, kDottedCode};
        ToggleDurationModifier(kCodes[n], 0);
        return true;
    }
    const Rect velocity = StripVelocityRect(), legato = StripLegatoRect(), bar = StripVelocityBarRect(),
               step = StripStepLengthRect();
    if (PtInRect(local, &step)) {
        DragIntegerField(step, local, StepLengthField, 1, 9999, static_cast<SInt32>(std::lround(StepLengthTicks())), 3);
        return true;
    }
    if (PtInRect(local, &velocity)) {
        DragIntegerField(velocity, local, SetDefaultVelocity, 0, 127, gDefaultVelocity, 3);
        return true;
    }
    if (PtInRect(local, &legato)) {
        DragIntegerField(legato, local, SetLegato, 1, 200, gLegatoPercent, 3);
        return true;
    }
    if (PtInRect(local, &bar)) {
        // The segment under the pointer: the default velocity goes to its middle.
        const int i = std::clamp((local.h - bar.left) / 8, 0, 5);
        // A press 26 pixels into the bar is segment 3, bounds 52 and 75, and sets 63, which lights
        // the same segment. The bar is 55 wide but its icons take 48, so the clamp gives the rest
        // to segment 5.
        const int upper = gDrumStrikeBounds[i] - (i > 0 ? 1 : 0), lower = gDrumStrikeBounds[i + 1];
        SetDefaultVelocity((upper + lower) / 2);
        return true;
    }
    return false;
}
