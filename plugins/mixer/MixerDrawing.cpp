// Drawing the Mixer window: the label column, the strips of the shown main channels, the aux
// busses and the master, their names, and each part of a strip on its own (the fader, the pan
// knob, the values, the lights, the meters) for the clicks and the idle task that change them.
//
// Scheme colours (listed in resources/schemes.vres): 14 a MIDI strip's face, 104 an audio strip's,
// 15 the strips' frames, 27 behind them, 105 the area right of the busses, 100 the text, 5 the
// meters' ground, 101 to 103 the meters' green, yellow and red, 111 the pan knob's face (its
// pointer and rim in the text colour), 108 the fader's slot, 110 its cap, 73 frames and shadows, 106 and 107 the level bars,
// 109 a lit clip light, 55 and 56 lit mute and solo lights, 46 the selected names.

#include "plugins/mixer/MixerWindow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "audio/RunControl.h"
#include "plugins/mixer/MixerLayout.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/MixerOperations.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/GainTable.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/ScrollBars.h"
#include "shell/WindowKinds.h"
#include "songdb/MixerTable.h"

namespace {

constexpr int kBack = 27, kRightOfBusses = 105, kMidiFace = 14, kAudioFace = 104, kFrame = 15, kText = 100,
              kMeterGround = 5, kMeterGreen = 101, kMeterYellow = 102, kMeterRed = 103, kKnobFace = 111,
              kFaderSlot = 108, kFaderCap = 110, kShadow = 73, kBarFill = 106, kBarMarker = 107, kClipLit = 109,
              kMuteLit = 55, kSoloLit = 56, kSelection = 46;

// Minus one means not looked up yet. The first text drawn fetches the number, and later calls
// reuse it.
short gFont = -1;

// Sets the font state of the current port, so it has to run before any StringWidth or GetFontInfo
// call whose result must match the drawn text.
void UseMixerFont(bool bold = false)
{
    // The first byte is the Pascal length, 11 for "DejaVu Sans". The literal is split because a
    // hex escape takes every hex digit after it, so the "De" of the name would otherwise be read
    // as part of the number.
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(9);
    TextFace(bold ? ::bold : normal);
    TextMode(srcOr);
}

// Leaves the foreground colour changed, so callers set their own colour again before the next
// frame or line.
void Fill(const Rect& r, int colour, RGBColor fallback = RGBColor{0x8000, 0x8000, 0x8000})
{
    SchemeForeColor(colour, fallback);
    PaintRect(&r);
}

// Inverted rectangles count as empty too. The part routines use this to skip a part that has no
// area in the strip.
bool Empty(const Rect& r) { return r.bottom <= r.top || r.right <= r.left; }

enum class Align { kLeft, kCentre, kRight };

// The text in the rectangle, cut to its width, vertically centred.
void Text(const Rect& r, std::string s, int colour, Align align = Align::kCentre, bool bold = false)
{
    if (Empty(r) || s.empty()) return;
    UseMixerFont(bold);
    Str255 t;
    CToPString(s.c_str(), t);
    // Leaves one pixel free at each side.
    const short room = static_cast<short>(r.right - r.left - 2);
    // Cuts one byte at a time from the end and rebuilds the Pascal string for each measurement.
    // The last character is never removed, so a very narrow box still shows something, even if it
    // is wider than the box.
    while (s.size() > 1 && StringWidth(t) > room) {
        s.pop_back();
        CToPString(s.c_str(), t);
    }
    const short w = StringWidth(t);
    FontInfo fi;
    GetFontInfo(&fi);
    short x = static_cast<short>(r.left + 1);
    if (align == Align::kCentre) x = static_cast<short>(r.left + (r.right - r.left - w) / 2);
    if (align == Align::kRight) x = static_cast<short>(r.right - 2 - w);
    SchemeForeColor(colour);
    // MoveTo sets the baseline, not the top of the text. With a box 12 high, ascent 9 and descent
    // 2, the baseline lies (12 + 9 - 2) / 2 = 9 pixels below the top, which centres the 11 pixels
    // of text.
    MoveTo(x, static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2));
    DrawString(t);
}

short Width() { return MixerWindowWidth(); }
int Scroll() { return MixerScrollPosition(); }
Rect Part(UInt32 channel, int part) { return StripPartRect(channel, part, Width(), Scroll()); }

// Channel indexes run through the main channels, then the busses, then the master. With 32 main
// channels and 8 busses, the busses are 32 to 39 and the master is 40.
bool IsBus(UInt32 c) { return c >= gMainChannelCount && c < gMainChannelCount + gAuxChannelCount; }
// The record count is tested because with an empty table both counts may be zero, and index 0
// would then pass for the master.
bool IsMaster(UInt32 c) { return MixerRecordCount() != 0 && c == gMainChannelCount + gAuxChannelCount; }

int FaceColour(UInt32 channel)
{
    const MixerChannel* c = MixerChannelAt(channel);
    // Busses and the master take the audio face without a driver; a main channel needs one. A
    // channel with no record falls back to the MIDI face.
    return (IsBus(channel) || IsMaster(channel) || (c && GetChannelAudioDriver(c))) ? kAudioFace : kMidiFace;
}

// The strip's column from its top row to its bottom, the face to draw parts over.
Rect StripColumnRect(UInt32 channel)
{
    const MixerMetrics& m = Metrics();
    const short left = StripLeft(channel, Width(), Scroll());
    return Rect{m.stripTop, left, static_cast<SInt16>(m.stripTop + m.stripHeight), static_cast<SInt16>(left + m.stripWidth)};
}

// Runs fn with `channel` current and puts the cursor back; busses answer on the main page.
template <class Fn>
void WithChannel(UInt32 channel, Fn fn)
{
    const UInt32 saved = gCurrentChannel;
    const UInt8 page = gMixerPage;
    gCurrentChannel = channel;
    // The value boxes show their markers only when gMixerPage is 0, so this also keeps a bus's
    // markers visible while the window is on a send page.
    if (channel >= gMainChannelCount) gMixerPage = 0;
    fn();
    gMixerPage = page;
    gCurrentChannel = saved;
}

// Draws into the window's port now, when it is shown.
template <class Fn>
void DrawNow(Fn fn)
{
    // With no window, no port or a hidden window the call does nothing, so callers need not check
    // first.
    if (!gMixerWindow || !gMixerWindow->port || !gMixerWindow->window || !IsWindowVisible(gMixerWindow->window)) return;
    GrafPtr saved = CurrentPort();
    SetPort(gMixerWindow->port);
    // Saved after the port is switched and restored before the old port returns, so both steps
    // happen while the mixer's port is current.
    DrawingState state;
    SaveDrawingState(&state);
    fn();
    RestoreDrawingState(&state);
    SetPort(saved);
}

void FaderBody(UInt32 channel, SInt32 value)
{
    const Rect f = Part(channel, kPartFader);
    if (Empty(f)) return;
    // Clears the whole travel, which removes the cap from its former position; no separate erase
    // is needed when the value changes.
    Fill(f, FaceColour(channel));
    const MixerMetrics& m = Metrics();
    const short cx = static_cast<short>((f.left + f.right) / 2);
    const Rect slot{static_cast<SInt16>(f.top + m.capHeight / 2), static_cast<SInt16>(cx - 2),
                    static_cast<SInt16>(f.bottom - m.capHeight / 2), static_cast<SInt16>(cx + 2)};
    Fill(slot, kFaderSlot, RGBColor{0x2000, 0x2000, 0x2000});
    // Marks at every eighth of the travel, the unity mark at the top.
    SchemeForeColor(kShadow);
    // The marks stand at the values 0, 15, 31, 47, 63, 79, 95, 111 and 127, as the division drops
    // the fraction. Half a cap height is added so that each mark lines up with the line across the
    // cap's middle when the fader has that value.
    for (int k = 0; k <= 8; ++k) {
        const short y = static_cast<short>(FaderCapTop(f, k * 127 / 8) + m.capHeight / 2);
        MoveTo(static_cast<short>(f.left + 1), y);
        LineTo(static_cast<short>(f.left + (k == 8 ? 6 : 3)), y);
    }
    const short top = FaderCapTop(f, value);
    const Rect cap{top, static_cast<SInt16>(cx - m.capWidth / 2), static_cast<SInt16>(top + m.capHeight),
                   static_cast<SInt16>(cx + m.capWidth / 2)};
    Fill(cap, kFaderCap, RGBColor{0xC000, 0xC000, 0xC000});
    SchemeForeColor(kShadow);
    FrameRect(&cap);
    SchemeForeColor(kText);
    MoveTo(static_cast<short>(cap.left + 3), static_cast<short>(top + m.capHeight / 2));
    LineTo(static_cast<short>(cap.right - 4), static_cast<short>(top + m.capHeight / 2));
    // Keeps the top where the cap was last painted. It changes with the drawing, not with the
    // level, so a strip that is not drawn keeps its old figure.
    if (MixerChannel* c = MixerChannelAt(channel)) c->faderCapTop = top;
}

void Knob(UInt32 channel, int pan)
{
    const Rect k = Part(channel, kPartPanKnob);
    if (Empty(k)) return;
    Fill(k, FaceColour(channel));
    Rect face = k;
    InsetRect(&face, 2, 2);
    SchemeForeColor(kKnobFace, RGBColor{0xD000, 0xD000, 0xD000});
    PaintOval(&face);
    SchemeForeColor(kText);
    FrameOval(&face);
    // A 270-degree sweep from the lower left (0) through the top (64) to the lower right (127).
    const double angle = (std::clamp(pan, 0, 127) * 270.0 / 127.0 - 225.0) * 3.14159265358979 / 180.0;
    // Three pixels less than half the part's height, to end the pointer inside the face, which is
    // itself inset by two.
    const double radius = (k.bottom - k.top) / 2.0 - 3;
    const short cx = static_cast<short>((k.left + k.right) / 2), cy = static_cast<short>((k.top + k.bottom) / 2);
    // The pointer in the strip's text colour: the schemes' knob faces are dark.
    SchemeForeColor(kText, RGBColor{0, 0, 0});
    PenSize(2, 2);
    // The QuickDraw pen hangs below and to the right of its position, so a pen of two by two
    // pixels is moved back by one to centre the pointer.
    MoveTo(static_cast<short>(cx - 1), static_cast<short>(cy - 1));
    // Window y grows downward, so a negative sine points up. Pan 0 gives -225 degrees, which is
    // left and down; 64 gives about -89, almost straight up; 127 gives 45, right and down.
    LineTo(static_cast<short>(std::lround(cx - 1 + radius * std::cos(angle))),
           static_cast<short>(std::lround(cy - 1 + radius * std::sin(angle))));
    // The pen size stays with the port, and without this the frames drawn next would be two pixels
    // thick.
    PenNormal();
}

void Light(const Rect& r, UInt32 channel, bool lit, int colour, const char* letter)
{
    if (Empty(r)) return;
    // Painting the face first is what turns a light off, since the unlit state draws only a frame
    // and the letter.
    Fill(r, FaceColour(channel));
    Rect o = r;
    InsetRect(&o, 2, 1);
    if (lit) {
        SchemeForeColor(colour);
        PaintRoundRect(&o, 6, 6);
    }
    SchemeForeColor(kShadow);
    FrameRoundRect(&o, 6, 6);
    Text(o, letter, lit ? kMeterGround : kText, Align::kCentre, true);
}

// A value box: the text right-aligned, with the user's marker "*" after it.
void ValueBox(UInt32 channel, int part, const std::string& text, bool marker)
{
    const Rect r = Part(channel, part);
    if (Empty(r)) return;
    Fill(r, FaceColour(channel));
    Rect inner = r;
    InsetRect(&inner, 2, 1);
    SchemeForeColor(kShadow);
    FrameRect(&inner);
    Rect t = inner;
    // The marker's room is kept free even when there is no marker, so the number does not shift
    // when the marker comes or goes.
    t.right = static_cast<SInt16>(t.right - 6);
    Text(t, text, kText, Align::kRight);
    if (marker) Text(Rect{inner.top, static_cast<SInt16>(inner.right - 7), inner.bottom, inner.right}, "*", kText);
}

// True only for a main strip on a send page; busses and the master show their own values on all
// pages. Callers pass the negated result to GetCurrentLevel and GetCurrentPanPtr.
bool PageShowsSend(UInt32 channel) { return gMixerPage != 0 && channel < gMainChannelCount; }

void LevelValueNow(UInt32 channel)
{
    const MixerChannel* c = MixerChannelAt(channel);
    if (!c) return;
    WithChannel(channel, [&] {
        const SInt32 level = std::clamp<SInt32>(GetCurrentLevel(!PageShowsSend(channel)), 0, 127);
        ValueBox(channel, kPartLevelValue, std::to_string(level),
                 gMixerPage == 0 && (c->controlSwitches & kChannelLevelMarker));
    });
}

void PanValueNow(UInt32 channel)
{
    const MixerChannel* c = MixerChannelAt(channel);
    if (!c || IsMaster(channel)) return;
    WithChannel(channel, [&] {
        const UInt8* pan = GetCurrentPanPtr(!PageShowsSend(channel));
        // Only the low seven bits are the pan: a stored 0xC0 shows as 64. With no pan to point at,
        // the box shows the centre, 64.
        ValueBox(channel, kPartPanValue, std::to_string(pan ? *pan & 0x7F : 64),
                 gMixerPage == 0 && (c->controlSwitches & kChannelPanMarker));
    });
}

void LightsNow(UInt32 channel)
{
    if (IsMaster(channel)) return;
    WithChannel(channel, [&] {
        // The mute light is the inverse of the channel's on state, so it is lit when the channel
        // is off.
        Light(Part(channel, kPartMute), channel, !IsChannelOn(), kMuteLit, "M");
        Light(Part(channel, kPartSolo), channel, IsChannelSoloed(), kSoloLit, "S");
    });
}

void ClipNow(UInt32 channel)
{
    MixerChannel* c = MixerChannelAt(channel);
    const Rect r = Part(channel, kPartClip);
    if (!c || Empty(r)) return;
    // Drawing changes state here: with the engine stopped, the light is put out for good and not
    // just shown dark. A strip that is scrolled out of view is not drawn and so keeps its flag.
    if (!AudioEngineRunning()) c->clipLit = 0;
    Fill(r, c->clipLit ? kClipLit : kMeterGround, c->clipLit ? RGBColor{0xFFFF, 0, 0} : RGBColor{0, 0, 0});
}

// One meter bar: the ground, and the lit part from the bottom painted in the meter's zones.
void MeterBar(const Rect& r, SInt32 peak)
{
    if (Empty(r)) return;
    Fill(r, kMeterGround, RGBColor{0, 0, 0});
    // A peak of zero or below is taken as silence without a conversion, and the result is capped
    // at 127 so that the bar cannot rise above its rectangle.
    const SInt32 level = peak > 0 ? std::min<SInt32>(GainToVelocity(peak), 127) : 0;
    const short h = static_cast<short>(level * (r.bottom - r.top) / 127);
    if (h <= 0) return;
    const short top = static_cast<short>(r.bottom - h);
    // The zones are fixed heights of the bar: green up to 70 percent, yellow up to 90, red above.
    const short yellow = static_cast<short>(r.bottom - (r.bottom - r.top) * 70 / 100);
    const short red = static_cast<short>(r.bottom - (r.bottom - r.top) * 90 / 100);
    // Paints a zone only as far up as the lit part reaches. With a bar from 0 to 100 and level
    // 100, h is 78 and top is 22: green fills 30 to 100, yellow is cut from 10 to 22 and fills 22
    // to 30, and red, ending at 10, is skipped.
    auto band = [&](short from, short to, int colour, RGBColor fallback) {
        from = std::max(from, top);
        if (to <= from) return;
        Fill(Rect{from, r.left, to, r.right}, colour, fallback);
    };
    band(yellow, r.bottom, kMeterGreen, RGBColor{0, 0xC000, 0});
    band(red, yellow, kMeterYellow, RGBColor{0xE000, 0xC000, 0});
    band(r.top, red, kMeterRed, RGBColor{0xE000, 0, 0});
}

void MetersNow(UInt32 channel)
{
    const MixerChannel* c = MixerChannelAt(channel);
    if (!c) return;
    const SInt32 left = c->meterPeakLeft, right = c->meterPeakRight;
    // A strip with the single meter shows the left peak alone; otherwise both sides are drawn.
    if (StripHasPart(channel, kPartMeter)) {
        MeterBar(Part(channel, kPartMeter), left);
    } else {
        MeterBar(Part(channel, kPartMeterLeft), left);
        MeterBar(Part(channel, kPartMeterRight), right);
    }
}

void GroupNow(UInt32 channel)
{
    const MixerChannel* c = MixerChannelAt(channel);
    const Rect r = Part(channel, kPartGroup);
    if (!c || Empty(r)) return;
    // Group 0 means no group, and the face colour wipes the mark of a group the channel has left.
    if (c->group == 0) {
        Fill(r, FaceColour(channel));
        return;
    }
    // Groups count from 1 and the sixteen colours repeat, so group 17 has the colour of group 1.
    const RGBColor colour = ChannelColor((c->group - 1) % 16);
    RGBForeColor(&colour);
    PaintRect(&r);
}

// The button belongs to the master's strip, so its place follows that strip. A full redraw of the
// master paints it released.
void SnapshotButton(bool pressed)
{
    const UInt32 master = gMainChannelCount + gAuxChannelCount;
    const Rect r = Part(master, kPartSnapshot);
    if (Empty(r)) return;
    Fill(r, pressed ? kSelection : kKnobFace, RGBColor{0xD000, 0xD000, 0xD000});
    SchemeForeColor(kShadow);
    FrameRoundRect(&r, 6, 6);
    Rect top = r, bottom = r;
    top.bottom = static_cast<SInt16>((r.top + r.bottom) / 2);
    bottom.top = top.bottom;
    Text(top, "Snap", pressed ? kMeterGround : kText, Align::kCentre, true);
    Text(bottom, "shot", pressed ? kMeterGround : kText, Align::kCentre, true);
}

void MainStripNow(UInt32 channel)
{
    MixerChannel* c = MixerChannelAt(channel);
    if (!c) return;
    // This wipes the whole column, so it must come before the parts.
    Fill(StripColumnRect(channel), FaceColour(channel));
    WithChannel(channel, [&] {
        const bool send = PageShowsSend(channel);
        // Read inside WithChannel because the level and pan calls take no channel and work on the
        // current one. The routines called after this block set the channel themselves.
        FaderBody(channel, GetCurrentLevel(!send));
        const UInt8* pan = GetCurrentPanPtr(!send);
        Knob(channel, pan ? *pan & 0x7F : 64);
    });
    PanValueNow(channel);
    LightsNow(channel);
    GroupNow(channel);
    LevelValueNow(channel);
    // Part 3: the program, or the page's send taken before or after the fader.
    std::string program = ProgramPartText(c);
    if (PageShowsSend(channel)) {
        Str255 s;
        // Emptied first, so that if the lookup leaves the string alone the row stays blank instead
        // of showing stray bytes.
        s[0] = 0;
        // Page 1 reads sends[0], page 2 sends[1] and so on; PageShowsSend has already ruled out
        // page 0.
        GetIndString(s, 168, (c->sends[gMixerPage - 1].switches & kSendPostFader) ? 3 : 2);
        program.assign(reinterpret_cast<const char*>(s + 1), s[0]);
    }
    Text(Part(channel, kPartProgram), program, kText);
    Text(Part(channel, kPartPort), PortPartText(c, gMixerLayer), kText);
    // Limits the layer before it is used as an index into layerChannel.
    const int layer = std::clamp(gMixerLayer, 0, kMixerLayers - 1);
    // The channel is stored from zero in the low six bits, so 0 shows as 1 and 0x4F, with its
    // higher bit dropped, as 16.
    Text(Part(channel, kPartChannel), std::to_string((c->layerChannel[layer] & 0x3F) + 1), kText);
    Text(Part(channel, kPartBank), ChannelBankName(c), kText);
    ClipNow(channel);
    MetersNow(channel);
    Text(Part(channel, kPartNumber), StripNumberText(channel), kText);
}

void BusStripNow(UInt32 channel)
{
    MixerChannel* c = MixerChannelAt(channel);
    if (!c) return;
    Fill(StripColumnRect(channel), FaceColour(channel));
    WithChannel(channel, [&] {
        FaderBody(channel, GetCurrentLevel(true));
        if (!IsMaster(channel)) Knob(channel, c->pan & 0x7F);
    });
    PanValueNow(channel);
    LightsNow(channel);
    LevelValueNow(channel);
    Text(Part(channel, kPartProgram), GetChannelPlugin(c) ? "EFX" : "--", kText);
    ClipNow(channel);
    MetersNow(channel);
    // The master carries the snapshot button and gets no strip number.
    if (IsMaster(channel)) SnapshotButton(false);
    else Text(Part(channel, kPartNumber), StripNumberText(channel), kText);
}

void StripNow(UInt32 channel)
{
    if (!IsStripVisible(channel, Width(), Scroll())) return;
    if (channel < gMainChannelCount) MainStripNow(channel);
    else BusStripNow(channel);
    // The frame line takes the strip's own last pixel column, so it is drawn after the parts;
    // filling the column would cover it.
    const Rect col = StripColumnRect(channel);
    SchemeForeColor(kFrame);
    MoveTo(static_cast<short>(col.right - 1), col.top);
    LineTo(static_cast<short>(col.right - 1), static_cast<short>(col.bottom - 1));
}

// Clears and redraws the whole row, so a name that was deselected or shortened leaves nothing
// behind. StripNow does not touch this row.
void NamesNow()
{
    const MixerMetrics& m = Metrics();
    const Rect row{m.namesTop, m.labelWidth, m.stripTop, Width()};
    Fill(row, kBack);
    const UInt32 n = MixerRecordCount();
    for (UInt32 i = 0; i < n; ++i) {
        if (!IsStripVisible(i, Width(), Scroll())) continue;
        const MixerChannel* c = MixerChannelAt(i);
        const Rect box = StripNameBox(i, Width(), Scroll());
        const bool selected = (c->switches & kChannelSelected) != 0;
        if (selected) Fill(box, kSelection, RGBColor{0, 0, 0x8000});
        // The record's name is a length byte followed by the characters, and at most 15 are taken
        // whatever the length byte says. The master shows a fixed label instead of its record's
        // name.
        std::string name = IsMaster(i) ? GetInstrumentLabel(10)
                                       : std::string(reinterpret_cast<const char*>(c->name + 1), std::min<int>(c->name[0], 15));
        // Bold marks a bus that has a plug-in; the master is never bold, as IsBus excludes it.
        Text(box, name, selected ? kMeterGround : kText, Align::kCentre, IsBus(i) && GetChannelPlugin(c));
    }
}

void LabelsNow()
{
    const MixerMetrics& m = Metrics();
    Fill(Rect{m.stripTop, 0, static_cast<SInt16>(m.stripTop + m.stripHeight), m.labelWidth}, kBack);
    static const struct {
        int part, label;
    } kRows[] = {{kPartPort, 1}, {kPartChannel, 2}, {kPartBank, 14}, {kPartProgram, 3}, {kPartPanValue, 4}, {kPartLevelValue, 5}};
    for (const auto& row : kRows) {
        // On a send page the program row shows where the send is taken, so its label changes with
        // it.
        const int label = row.part == kPartProgram && gMixerPage != 0 ? 6 : row.label;
        Text(LabelRect(row.part), GetInstrumentLabel(label), kText, Align::kLeft, true);
    }
}

}  // namespace

short MixerWindowWidth()
{
    if (!gMixerWindow || !gMixerWindow->window) return 640;
    RECT r{};
    GetClientRect(gMixerWindow->window, &r);
    // Never narrower than the minimum, so in a smaller window the layout keeps its width and runs
    // past the right edge.
    return static_cast<short>(std::max<LONG>(r.right, kMixerMinimumWidth));
}

int MixerScrollPosition()
{
    if (!gMixerWindow || !gMixerWindow->window) return 0;
    // The limit depends on the width, so the position is clamped on every read; after the window
    // is widened, an old position cannot scroll past the new end.
    return std::clamp<int>(GetMixerScrollPos(), 0, MixerScrollLimit(MixerWindowWidth()));
}

void DrawMixerWindow(GrafPtr port)
{
    Rect content;
    // The port is used only for its bounds. Drawing goes to the current port, so the caller must
    // have made this one current.
    GetPortBounds(port, &content);
    const MixerMetrics& m = Metrics();
    Fill(content, kBack, RGBColor{0x3000, 0x3000, 0x3000});
    if (MixerRecordCount() == 0) return;
    Text(Rect{6, 4, 22, 70}, GetInstrumentLabel(17), kText, Align::kLeft, true);
    // The area right of the master.
    const UInt32 master = gMainChannelCount + gAuxChannelCount;
    const short right = static_cast<short>(StripLeft(master, Width(), Scroll()) + m.stripWidth);
    if (m.busGap > 0 && right < content.right)
        Fill(Rect{m.namesTop, right, static_cast<SInt16>(m.stripTop + m.stripHeight), content.right}, kRightOfBusses);
    LabelsNow();
    for (UInt32 i = 0; i < MixerRecordCount(); ++i) StripNow(i);
    // The separators before the busses and before the master.
    SchemeForeColor(kFrame);
    for (UInt32 at : {gMainChannelCount, master}) {
        const short x = static_cast<short>(StripLeft(at, Width(), Scroll()) - 1);
        MoveTo(x, m.namesTop);
        LineTo(x, static_cast<short>(m.stripTop + m.stripHeight - 1));
    }
    NamesNow();
}

void DrawStrip(UInt32 channel) { DrawNow([&] { StripNow(channel); }); }

void DrawBusStrips()
{
    DrawNow([] {
        // Runs to the record count, so the master is drawn along with the busses.
        for (UInt32 i = gMainChannelCount; i < MixerRecordCount(); ++i) StripNow(i);
    });
}

void DrawStripNames() { DrawNow([] { NamesNow(); }); }
void DrawRowLabels() { DrawNow([] { LabelsNow(); }); }

// Draws the cap at the value passed in and does not read the stored level, so the caller must keep
// the two in step.
void DrawFader(SInt32 value)
{
    const UInt32 c = gCurrentChannel;
    DrawNow([&] {
        if (IsStripVisible(c, Width(), Scroll())) FaderBody(c, value);
    });
}

void DrawPanKnob()
{
    const UInt32 c = gCurrentChannel;
    DrawNow([&] {
        if (!IsStripVisible(c, Width(), Scroll())) return;
        const UInt8* pan = GetCurrentPanPtr(!PageShowsSend(c));
        Knob(c, pan ? *pan & 0x7F : 64);
    });
}

void DrawLevelValue()
{
    const UInt32 c = gCurrentChannel;
    DrawNow([&] {
        if (IsStripVisible(c, Width(), Scroll())) LevelValueNow(c);
    });
}

void DrawPanValue()
{
    const UInt32 c = gCurrentChannel;
    DrawNow([&] {
        if (IsStripVisible(c, Width(), Scroll())) PanValueNow(c);
    });
}

void DrawMuteSoloLights()
{
    const UInt32 c = gCurrentChannel;
    DrawNow([&] {
        if (IsStripVisible(c, Width(), Scroll())) LightsNow(c);
    });
}

void DrawClipLight()
{
    const UInt32 c = gCurrentChannel;
    DrawNow([&] {
        if (IsStripVisible(c, Width(), Scroll())) ClipNow(c);
    });
}

void DrawMeters(UInt32 channel, bool erase)
{
    (void)erase;  // a bar is drawn whole: its ground is painted under it every time
    DrawNow([&] {
        if (IsStripVisible(channel, Width(), Scroll())) MetersNow(channel);
    });
}

void DrawSnapshotButton(bool pressed)
{
    DrawNow([&] { SnapshotButton(pressed); });
}

// Sets the page and the window title but repaints nothing; the caller has to redraw the strips and
// row labels. A negative page beeps and leaves the page as it was, and one above 8 becomes 8, so
// 12 gives page 8.
void SetMixerPage(SInt32 page)
{
    if (page < 0) {
        SoundBeep(5);
        return;
    }
    gMixerPage = static_cast<UInt8>(std::min<SInt32>(page, 8));
    if (gMixerWindow && gMixerWindow->window) SetWindowTextA(gMixerWindow->window, MixerTitleForPage(gMixerPage).c_str());
}

// Covers the main strips only, not the busses or the master. Each call runs with its strip as the
// current channel, and the former one is put back at the end, even if fn changes it.
void ForEachVisibleStrip(void (*fn)(UInt32 channel))
{
    const UInt32 saved = gCurrentChannel;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        if (!IsStripVisible(i, MixerWindowWidth(), MixerScrollPosition())) continue;
        gCurrentChannel = i;
        fn(i);
    }
    gCurrentChannel = saved;
}

void InvalidateMixerWindow()
{
    // Only asks for a later paint, unlike the Draw calls, which paint at once. FALSE skips erasing
    // the background, which would only flicker, as DrawMixerWindow fills the whole content itself.
    if (gMixerWindow && gMixerWindow->window) InvalidateRect(gMixerWindow->window, nullptr, FALSE);
}

void RedrawMixerStrip(UInt32 channel)
{
    DrawStrip(channel);
    // The name lies in its own row above the strip, which DrawStrip leaves alone.
    DrawStripNames();
}

// A repaint is enough here, because the strips and names ask for each channel's plug-in again
// whenever they are drawn.
void RefreshMixerPluginInstances() { InvalidateMixerWindow(); }
