/*
 * Shows the play position, signature, tempos and song progress in the Transport window, repainting
 * a field when its value differs from the one drawn last. RefreshTransportCounter prepares the
 * window's port and calls DrawTransportDisplays, which takes one snapshot from
 * CurrentTransportPosition and compares its parts with the remembered values. ForgetDrawnDisplays
 * sets those to -1, so the next pass draws afresh. The counters are drawn by GDI with cached
 * fonts, the labels by QuickDraw with the port's text settings. The cached fonts outlast a change
 * of style until ReleaseCounterFont is called.
 */
#include "midi/transport/TransportDisplays.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/sequence/EditorDrawing.h"
#include "midi/ExternalSync.h"
#include "midi/MidiClock.h"
#include "midi/Transport.h"
#include "midi/transport/TempoControl.h"
#include "midi/transport/TransportWindow.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/NumberText.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

SInt32 gCounterDrawnKey = -1;
SInt32 gSignatureDrawnKey = -1;
SInt32 gSmpteDrawn[4] = {-1, -1, -1, -1};
SInt32 gTempoDrawn = -1;
SInt32 gScaledTempoDrawn = -1;
SInt32 gSongPositionDrawn = -1;
UInt8 gTransportDisplayOptions = kCountersShown;

void ForgetDrawnDisplays()
{
    gCounterDrawnKey = gSignatureDrawnKey = -1;
    for (SInt32& v : gSmpteDrawn) v = -1;
    gTempoDrawn = gScaledTempoDrawn = gSongPositionDrawn = -1;
}

// ---- Text formats ----------------------------------------------------------------------------------

namespace {

void AppendText(StringPtr buffer, const char* text)
{
    for (const char* p = text; *p; ++p) AppendPStringChar(buffer, static_cast<unsigned char>(*p));
}

}  // namespace

// Writes at the 1-based places `at` and `at` + 1 and lengthens the string if they lie past its
// end: 7 at place 3 puts "07" there and makes the length at least 4. The double remainder keeps
// negative numbers in range, so -1 gives "99". The limit of 254 keeps the second digit inside a
// 255-character string.
void PadTwoDigits(StringPtr buffer, int at, long n)
{
    if (at < 1 || at > 254) return;
    const long v = ((n % 100) + 100) % 100;
    buffer[at] = static_cast<unsigned char>('0' + v / 10);
    buffer[at + 1] = static_cast<unsigned char>('0' + v % 10);
    if (buffer[0] < at + 1) buffer[0] = static_cast<unsigned char>(at + 1);
}

// Appends to what the buffer holds, so its length byte must be set beforehand. 1, 2, 3, 4 and 0
// give "1:02:03:04.00"; the hours are neither padded nor cut to two digits.
void FormatSmpteTime(long hours, long minutes, long seconds, long frames, long subframes, StringPtr buffer)
{
    char text[48];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld:%02ld.%02ld", hours, minutes % 100, seconds % 100, frames % 100,
                  subframes % 100);
    AppendText(buffer, text);
}

void FormatRoundedTime(long hours, long minutes, long seconds, long frames, StringPtr buffer)
{
    // The second is raised just when the frames reach 15, since the right side of && is not
    // evaluated otherwise. The carry runs upwards: 0 hours, 59 minutes, 59 seconds and 20 frames
    // become "1:00:00".
    if (frames >= 15 && ++seconds >= 60) {
        seconds = 0;
        if (++minutes >= 60) {
            minutes = 0;
            ++hours;
        }
    }
    char text[48];
    if (hours != 0)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", minutes, seconds);
    AppendText(buffer, text);
}

// ---- Fonts -----------------------------------------------------------------------------------------

namespace {

HFONT gCounterFont = nullptr;
constexpr int kDefaultLabelSize = 9;

// The first face of the list the layer can give, with its cell height; the last when none is.
struct FaceChoice {
    const char* name;
    int cellHeight;
};
constexpr FaceChoice kCounterFaces[] = {{"Century Gothic", 21}, {"Segoe UI", 24}, {"Tahoma", 20},
                                        {"Microsoft Sans Serif", 20}};

// CreateFontA reads a positive height as the cell height and a negative one as the character
// height. The face list passes cell heights, the style's font size a negative character height.
HFONT MakeFont(const char* face, int height)
{
    return CreateFontA(height, 0, 0, 0, 400, 0, 0, 0, 1, 8, 0, 5, 2, face);
}

}  // namespace

HFONT CounterFont()
{
    if (gCounterFont) return gCounterFont;
    Str255 name;
    StyleString(style::kCounterFontName, name);
    const int size = StyleByte(style::kCounterFontSize);
    if (name[0] && size > 0) {
        char face[64];
        PToCString(name, face);
        // Two points are taken off and the rest is turned into pixels at 96 per inch: size 18
        // gives 16 * 96 / 72, rounded to 21.
        gCounterFont = MakeFont(face, -MulDiv(size - 2, 96, 72));
    }
    if (!gCounterFont) {
        // The window layer maps every one of these names to an installed face, so the first
        // one serves; the list is kept in the order a user of these faces expects.
        for (const FaceChoice& f : kCounterFaces) {
            gCounterFont = MakeFont(f.name, f.cellHeight);
            if (gCounterFont) {
                // The face that was found is written back into the style, where SmpteCounterFont
                // looks up its name. The field takes a length byte and 31 characters, so a style
                // too short to hold those 32 bytes is left alone.
                if (gCurrentStyle && StyleSize() >= style::kCounterFontName + 32) {
                    Str255 chosen;
                    CToPString(f.name, chosen);
                    BlockCopyPStringMax(chosen, reinterpret_cast<UInt8*>(*gCurrentStyle) + style::kCounterFontName, 31);
                }
                break;
            }
        }
    }
    return gCounterFont;
}

namespace {
HFONT gSmpteFont = nullptr;
int gSmpteFontHeight = 0;

// The SMPTE counter's face at a height that fits its rectangle: the scheme sizes the counter font
// for the bar counter, which would be cut to a strip in the lower SMPTE field.
HFONT SmpteCounterFont(int height)
{
    // One font is kept, for one height; asking for another height deletes it and builds a new one.
    if (gSmpteFont && gSmpteFontHeight == height) return gSmpteFont;
    if (gSmpteFont) DeleteObject(gSmpteFont);
    gSmpteFont = nullptr;
    gSmpteFontHeight = height;
    Str255 name;
    StyleString(style::kCounterFontName, name);
    char face[64] = "DejaVu Sans Mono";
    if (name[0]) PToCString(name, face);
    gSmpteFont = MakeFont(face, -height);
    return gSmpteFont ? gSmpteFont : CounterFont();
}
}  // namespace

// Until this runs CounterFont keeps giving the font it built first, even if the style now names
// another face. Both fonts are built again when next needed.
void ReleaseCounterFont()
{
    if (gCounterFont) DeleteObject(gCounterFont);
    gCounterFont = nullptr;
    if (gSmpteFont) DeleteObject(gSmpteFont);
    gSmpteFont = nullptr;
}

int CounterTextWidth(const char* text)
{
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    // The font is selected just for the measurement; the previous one must be back before the DC
    // is released.
    HGDIOBJ old = SelectObject(dc, CounterFont());
    SIZE size{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cx;
}

void SetUIFontSize(SInt16 size)
{
    short font = 0;
    // The string carries its length, 11, in front. The literal is split because the hex escape
    // would otherwise swallow the "De" that follows as further hex digits.
    GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &font);
    TextFont(font);
    TextSize(std::min<SInt16>(size, 14));
    TextFace(normal);
}

void UseTransportLabelFont()
{
    Str255 name;
    StyleString(style::kFontName, name);
    const int size = StyleByte(style::kLabelFontSize);
    if (name[0] && size > 0) {
        short font = 0;
        GetFNum(name, &font);
        TextFont(font);
        TextSize(static_cast<short>(size));
        TextFace(normal);
        return;
    }
    // Reached when the style names no label font or gives it no size; the text is then set at 9 +
    // 2 = 11.
    SetUIFontSize(static_cast<SInt16>(kDefaultLabelSize + 2));
}

// ---- The position ----------------------------------------------------------------------------------

TransportPosition CurrentTransportPosition()
{
    TransportPosition p;
    // During playback the section that plays may be another than the one selected, and the display
    // follows the one that plays.
    SectionHeader* s = gTransportRunning && gEnginePlaySection ? gEnginePlaySection : gCurrentSection;
    const bool running = gTransportRunning && IsSequencerRunning();
    // Ticks count from 1, so an earlier position is shown as the first tick.
    p.tick = running ? std::max<SInt32>(1, gCurrentTick.load()) : std::max<SInt32>(1, gPlayPosition.tick);
    if (s) {
        ConductorState state;
        TicksToBarBeatTickIn(p.tick, s, &state, &p.bar, &p.beat, &p.clock);
        // At least 1 for both: DrawSignature divides by the ticks per beat.
        p.beatsPerBar = std::max<UInt32>(1, state.beatsPerBar);
        p.ticksPerBeat = std::max<UInt32>(1, state.ticksPerBeat);
        p.tempo = static_cast<UInt16>(state.tempo);
        ConductorState keyState;
        // KeyAtTick is given no section, so it is asked just for the current one; any other
        // section shows the key in its header.
        p.key = s == gCurrentSection ? KeyAtTick(p.tick, &keyState) : s->key;
    }
    if (running) {
        p.tempo = gCurrentTempo;
        // The four fields are packed in one atomic word, so a single load gives values that belong
        // together: 0x01020304 is 1 hour, 2 minutes, 3 seconds and 4 frames.
        const UInt32 shown = gMidiClock.smpteShown.load(std::memory_order_relaxed);
        p.hours = static_cast<UInt8>(shown >> 24);
        p.minutes = static_cast<UInt8>(shown >> 16);
        p.seconds = static_cast<UInt8>(shown >> 8);
        p.frames = static_cast<UInt8>(shown);
    } else {
        // The meter walk leaves the tempo alone: the tempo in force comes from the whole list.
        ConductorState tempoState;
        if (s) {
            GetConductorStateAtIn(p.tick, s, &tempoState);
            p.tempo = static_cast<UInt16>(tempoState.tempo);
        }
        SmpteTime t;
        // While stopped the time is worked out from the section's ticks; without a section it is
        // the time of subframe 0.
        SplitSmpteTime(s ? static_cast<SInt64>(SectionTicksToSubframes(s, p.tick)) : 0, &t);
        p.hours = static_cast<UInt8>(t.hours & 0x1F);
        p.minutes = t.minutes;
        p.seconds = t.seconds;
        p.frames = t.frames;
    }
    return p;
}

// ---- Drawing ---------------------------------------------------------------------------------------

namespace {

constexpr int kCounterColour = 22, kTextColour = 52;

// The base picture under a rectangle (the scheme's picture is the window's background).
void RestoreBackground(const Rect& r)
{
    if (EmptyRect(&r)) return;
    if (gTransportWorld) {
        CopyOffscreenToPort(gTransportWorld, &r, &r);
    } else {
        SetSchemeForeColor(3);
        PaintRect(&r);
    }
}

COLORREF SchemeColorRef(int n, COLORREF fallback)
{
    RGBColor c;
    if (!SchemeColor(n, &c)) return fallback;
    return RGB(c.red >> 8, c.green >> 8, c.blue >> 8);
}

// A counter text right-aligned in its rectangle shrunk by the scheme's inset and 3 pixels.
void DrawCounterText(const Rect& r, const char* text, bool noClip, bool smpte = false)
{
    RestoreBackground(r);
    GrafPtr port = nullptr;
    HDC dc = GetCurrentPortHDC(&port);
    if (!dc) return;
    // The style's byte is read as signed, so a scheme can also reduce the 3 pixels: 0xFE is -2 and
    // leaves an inset of 1.
    const int inset = static_cast<SInt8>(StyleByte(style::kCounterInset)) + 3;
    // The SMPTE text fills its field's height, less a pixel above and below.
    const int vertical = smpte ? 1 : inset;
    RECT box{r.left + inset, r.top + vertical, r.right - inset, r.bottom - vertical};
    const UINT format = (StyleFlag(style::kDrawingFlags, style::kBottomAlignCounters) ? (DT_RIGHT | DT_SINGLELINE | DT_BOTTOM)
                                                                                        : (DT_RIGHT | DT_SINGLELINE | DT_VCENTER)) |
                        (noClip ? DT_NOCLIP : 0);
    // The SMPTE font height follows the field: a field 20 pixels high gets 16, and very low ones
    // get 8. The old font is selected again below, so that the cached one can later be deleted.
    HGDIOBJ old = SelectObject(dc, smpte ? SmpteCounterFont(std::max(8, r.bottom - r.top - 4)) : CounterFont());
    SetTextColor(dc, SchemeColorRef(kCounterColour, RGB(0x5B, 0xD3, 0xF0)));
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text, static_cast<int>(std::strlen(text)), &box, format);
    SelectObject(dc, old);
    ReleasePortHDC(port, dc, &r);
}

// A text centred in a rectangle in the label font and the scheme's text colour.
void DrawCentredLabel(const Rect& r, const char* text, int colour)
{
    RestoreBackground(r);
    UseTransportLabelFont();
    SetSchemeForeColor(colour);
    TextMode(srcOr);
    Str255 t;
    CToPString(text, t);
    FontInfo fi;
    GetFontInfo(&fi);
    const short w = StringWidth(t);
    MoveTo(static_cast<short>(r.left + (r.right - r.left - w) / 2),
           static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2));
    DrawString(t);
}

// The key's name: its tonic, with "m" for minor.
void KeyName(UInt8 key, char* out, size_t size)
{
    std::snprintf(out, size, "%s%s", KeyTonicName(key), (key & kKeyMinorBit) ? "m" : "");
}

void DrawSignature(const TransportPosition& p)
{
    const Rect r = TransportControlRect(kTransportSignature);
    if (EmptyRect(&r)) return;
    const int ppq = gPPQ > 0 ? gPPQ : 384;
    // Four quarter notes divided by the length of a beat: at 384 ticks per quarter, a beat of 192
    // ticks gives 1536 / 192 = 8. The lower limit of 1 covers beats longer than a whole note.
    const UInt32 denominator = std::max<UInt32>(1, 4u * static_cast<UInt32>(ppq) / p.ticksPerBeat);
    char key[8];
    KeyName(p.key, key, sizeof key);
    char text[40];
    std::snprintf(text, sizeof text, "%u/%u  %s", p.beatsPerBar, denominator, key);
    DrawCentredLabel(r, text, kTextColour);
}

void DrawSongPositionBar(SInt32 tick)
{
    Rect r = StyleRect(style::kSongPositionBar);
    if (r.bottom == 0 || !gCurrentSection) return;
    SectionHeader* s = gTransportRunning && gEnginePlaySection ? gEnginePlaySection : gCurrentSection;
    InsetRect(&r, 1, 1);
    const SInt32 length = s ? SInt32(s->lengthTicks) : 1;
    const SInt32 width = r.right - r.left;
    // A section of one tick, or a position past its end, shows an empty bar.
    SInt32 filled = 0;
    // Tick 1 is the empty bar and the last tick the full one: tick 501 of 1001 on a width of 200
    // fills 500 * 200 / 1000 = 100 pixels. The product is formed in 64 bits because a long section
    // would overflow 32.
    if (length > 1 && tick <= length) filled = static_cast<SInt32>(static_cast<SInt64>(tick - 1) * width / (length - 1));
    filled = std::clamp<SInt32>(filled, 0, width);
    // The comparison is in pixels, not ticks, so the bar is repainted just when its end moves by
    // at least one.
    if (filled == gSongPositionDrawn) return;
    gSongPositionDrawn = filled;
    RestoreBackground(r);
    if (filled > 0) {
        Rect bar{r.top, r.left, r.bottom, static_cast<SInt16>(r.left + filled)};
        SetSchemeForeColor(kCounterColour);
        PaintRect(&bar);
    }
}

}  // namespace

void DrawTransportDisplays(bool force)
{
    if (force) ForgetDrawnDisplays();
    // Called for its effect: the counter font is built before anything is measured or drawn, and
    // the style may receive the name of the face.
    CounterFont();
    const TransportPosition p = CurrentTransportPosition();
    // Gates the bar counter and the signature. The SMPTE time, the tempos and the position bar are
    // drawn either way.
    const bool shown = (gTransportDisplayOptions & kCountersShown) != 0;
    const SInt32 counterKey = p.bar * 65536 + p.beat * 16 + p.clock;
    if (shown && counterKey != gCounterDrawnKey) {
        gCounterDrawnKey = counterKey;
        Str255 text;
        FormatBarBeatClock(text, p.bar, p.beat, p.clock);
        char c[64];
        DrawCounterText(TransportControlRect(kTransportCounter), PToCString(text, c), false);
    }
    const SInt32 signatureKey = static_cast<SInt32>(p.key) * 65536 + static_cast<SInt32>(p.ticksPerBeat) * 16 +
                                static_cast<SInt32>(p.beatsPerBar);
    if (shown && signatureKey != gSignatureDrawnKey) {
        gSignatureDrawnKey = signatureKey;
        DrawSignature(p);
    }
    // The SMPTE counter moves on whole seconds and on frame steps of more than two.
    const bool smpteChanged = force || gSmpteDrawn[0] != p.hours || gSmpteDrawn[1] != p.minutes ||
                              gSmpteDrawn[2] != p.seconds || std::abs(gSmpteDrawn[3] - p.frames) > 2;
    // The remembered frame changes just when the time is drawn, so small steps add up: after frame
    // 10, frames 11 and 12 are skipped and 13 is drawn.
    if (smpteChanged) {
        gSmpteDrawn[0] = p.hours;
        gSmpteDrawn[1] = p.minutes;
        gSmpteDrawn[2] = p.seconds;
        gSmpteDrawn[3] = p.frames;
        Str255 text{0};
        FormatSmpteTime(p.hours, p.minutes, p.seconds, p.frames, 0, text);
        // The subframes are passed as 0 and always end the text as ".00", so shortening the length
        // by 3 removes them.
        text[0] = static_cast<unsigned char>(std::max(0, text[0] - 3));  // without the subframes
        char c[64];
        DrawCounterText(TransportControlRect(kTransportSmpte), PToCString(text, c), StyleByte(style::kCounterFontSize) == 0, true);
    }
    // Capped like the text in the tempo field, so that changes above 4500 cause no repaint.
    const UInt16 tempo = std::min<UInt16>(p.tempo, 4500);
    if (tempo != gTempoDrawn) {
        gTempoDrawn = tempo;
        DrawTempoField(tempo);
    }
    // DrawTempoControl remembers the tempo it drew, so nothing is stored here.
    if (static_cast<SInt32>(GetScaledTempo()) != gScaledTempoDrawn) DrawTempoControl();
    DrawSongPositionBar(p.tick);
}

// The argument is ignored; the position is read afresh through CurrentTransportPosition.
void RefreshTransportCounter(SInt32)
{
    if (!gTransportWindow || !IsWindowRecordVisible(gTransportWindow) || !gTransportWindow->port) return;
    GrafPtr saved = CurrentPort();
    SetPort(gTransportWindow->port);
    DrawingState state;
    // Saved after the switch to the Transport's port and restored before the switch back, so that
    // the state saved and restored is that of the same port.
    SaveDrawingState(&state);
    DrawTransportDisplays(false);
    RestoreDrawingState(&state);
    SetPort(saved);
    // GDI batches drawing calls; the flush makes the new values appear at once instead of when the
    // batch fills.
    GdiFlush();
}
