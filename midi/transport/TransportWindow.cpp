/*
 * Draws the Transport window and turns clicks in it into commands, toggles, popups and dialogs.
 * Control positions come from TransportControlRect, the scheme's rectangle or a fixed one, so
 * painting, hit testing and help tags agree. A click is converted to window coordinates, matched
 * against the controls in a set order, and given to a handler that changes shared flags and
 * redraws. The clock's state reaches the buttons through UpdateTransportState, which compares
 * gClockFlags with the state last drawn. The drawing helpers work in the current port, so the
 * Transport window's port must be set first.
 */
#include "midi/transport/TransportWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editors/conductor/ConductorDialogs.h"
#include "editors/sequence/EditorDrawing.h"
#include "editors/sequence/TransportEntry.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/PortMenu.h"
#include "midi/Scheduler.h"
#include "midi/ThruRouting.h"
#include "midi/Transport.h"
#include "midi/PlayProcedures.h"
#include "midi/RecordDialogs.h"
#include "midi/Recording.h"
#include "midi/transport/MetronomeSettings.h"
#include "midi/transport/TempoControl.h"
#include "midi/transport/TransportDisplays.h"
#include "platform/toolbox/MacResources.h"
#include "platform/toolbox/quickdraw/QTML.h"
#include "shell/AppGlobals.h"
#include "shell/ColorSchemes.h"
#include "shell/DrawingUtilities.h"
#include "shell/FieldEntry.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/WindowKinds.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

// One bit per button, bit 0 for the first: a set bit keeps that button unlit whatever the clock
// flags say. A change here alone does not make UpdateTransportState redraw, since that compares
// only gClockFlags.
UInt8 gTransportLightsOff = 0;
// The clock flags DrawStateArea last painted. The flags fit in a byte, so -1 equals none of them
// and the first update draws.
SInt32 gTransportDrawnState = -1;
// Holds the kSetCueMode bit, which decides whether a click on a cue light stores or recalls.
UInt8 gCuePointMask = 0;
// 0 to 2, the item of the count-off popup; its text is string 16 + mode of kTransportStrings.
UInt8 gCountOffMode = 0;

namespace {

// In the first list, strings 1 to 8 name the sync modes and 16 to 18 the count-off choices, so the
// order of the strings in the resource matters.
constexpr SInt16 kTransportStrings = 136, kThruStrings = 139, kHelpStrings = 188;
constexpr SInt16 kDefaultBasePicture = 491, kDefaultLitPicture = 142, kPressedDoorPicture = 301;
constexpr int kTextColour = 52;

// The fixed layout (left, top, width, height) for schemes that do not lay a control out.
struct FixedRect {
    int control;
    short left, top, width, height;
};
// Controls for which SchemeOnly is true have no entry, and the punch and metronome doors are
// worked out from their fields in TransportControlRect. Some rectangles overlap: the signature
// door (71 to 79 across, 27 to 35 down) shares its left part with the signature display, which
// reaches 76 and 35. The order of the tests in TransportWindowClickAt settles such clicks.
constexpr FixedRect kFixedLayout[] = {
    {kTransportCueLight1, 295, 53, 4, 14},      {kTransportCueLight1 + 1, 308, 53, 4, 14},
    {kTransportCueLight1 + 2, 321, 53, 4, 14},  {kTransportCueLight1 + 3, 334, 53, 4, 14},
    {kTransportSync, 401, 4, 79, 13},           {kTransportCountOff, 401, 22, 79, 13},
    {kTransportThru, 343, 38, 49, 32},          {kTransportSignature, 20, 1, 56, 34},
    {kTransportPunch, 401, 42, 35, 22},         {kTransportMetronome, 443, 42, 35, 22},
    {kTransportSetCue, 293, 40, 40, 7},         {kTransportRecordLoop, 292, 14, 5, 5},
    {kTransportCueLoop, 292, 26, 5, 5},         {kTransportTempoDoor, 71, 62, 8, 8},
    {kTransportSignatureDoor, 71, 27, 8, 8},    {kTransportTempoField, 50, 38, 26, 12},
    {kTransportScaledTempo, 22, 50, 36, 13},    {kTransportArrowDown, 1, 50, 13, 13},
    {kTransportArrowUp, 60, 50, 13, 13},
};

// Gives the place of a control's rectangle in the scheme's style data, or -1 for a control without
// one. Cue lights and buttons are runs of 8-byte rectangles, so the third light (index 2) is at
// kCueLights + 16.
int SchemeOffset(int control)
{
    if (control >= kTransportCueLight1 && control < kTransportCueLight1 + 4)
        return style::kCueLights + 8 * (control - kTransportCueLight1);
    if (control >= kTransportButton1 && control < kTransportButton1 + 6)
        return style::kTransportButtons + 8 * (control - kTransportButton1);
    switch (control) {
    case kTransportSongPosition: return style::kSongPositionBar;
    case kTransportSync: return style::kSyncField;
    case kTransportCountOff: return style::kCountOffField;
    case kTransportThru: return style::kThruField;
    case kTransportSlider: return style::kTempoSlider;
    case kTransportSignature: return style::kSignatureDisplay;
    case kTransportStateArea: return style::kTransportStateArea;
    case kTransportCounter: return style::kBarBeatClockCounter;
    case kTransportSmpte: return style::kSmpteCounter;
    case kTransportPunch: return style::kPunchField;
    case kTransportMetronome: return style::kMetronomeField;
    case kTransportSetCue: return style::kSetCueButton;
    case kTransportRecordLoop: return style::kRecordLoopSwitch;
    case kTransportCueLoop: return style::kCueLoopSwitch;
    case kTransportTempoDoor: return style::kTempoDoor;
    case kTransportSignatureDoor: return style::kSignatureDoor;
    case kTransportPunchDoor: return style::kPunchDoor;
    case kTransportMetronomeDoor: return style::kMetronomeDoor;
    case kTransportTempoField: return style::kTempoField;
    case kTransportScaledTempo: return style::kScaledTempoText;
    case kTransportArrowDown: return style::kTempoArrowDown;
    case kTransportArrowUp: return style::kTempoArrowUp;
    default: return -1;
    }
}

bool IsButton(int control) { return control >= kTransportButton1 && control < kTransportButton1 + 6; }

// Controls that exist only in a scheme's layout.
bool SchemeOnly(int control)
{
    return IsButton(control) || control == kTransportSongPosition || control == kTransportSlider ||
           control == kTransportCounter || control == kTransportSmpte;
}

// Wipes an area before its new state is drawn over it. The same rectangle serves as source and
// destination, so gTransportWorld must hold the base picture in window coordinates, unscaled.
void RestoreBackground(const Rect& r)
{
    if (EmptyRect(&r)) return;
    if (gTransportWorld)
        CopyOffscreenToPort(gTransportWorld, &r, &r);
    else
        EraseRect(&r);
}

// The lit-buttons picture drawn over the whole window, clipped to a region.
void DrawLitClipped(RgnHandle clip)
{
    // An empty region means nothing is lit, as when DrawStateArea finds every button off;
    // returning here saves loading the picture.
    if (EmptyRgn(clip)) return;
    const short id = ColourLevel() <= 2 ? kDefaultLitPicture
                                        : static_cast<short>(StyleWord(style::kTransportLitPicture) ? StyleWord(style::kTransportLitPicture)
                                                                                                   : kDefaultLitPicture);
    PicHandle lit = GetPicture(id);
    if (!lit) {
        // Without the picture a lit item is highlighted.
        SetSchemeForeColor(94);
        PaintRgn(clip);
        return;
    }
    RgnHandle saved = NewRgn();
    GetClip(saved);
    // The result goes back into `clip`, so the caller's region is changed and should only be
    // disposed of afterwards. Intersecting with the old clip keeps the picture inside whatever
    // area the port already allowed.
    SectRgn(saved, clip, clip);
    SetClip(clip);
    // The picture is scaled to the whole window even for one small item, so that each lit button
    // lands exactly over its unlit one in the base picture.
    Rect frame{0, 0, TransportHeight(), TransportWidth()};
    DrawPicture(lit, &frame);
    SetClip(saved);
    DisposeRgn(saved);
}

// An item's lit look: its own picture, the lit picture clipped to it, or a highlight.
void DrawLitItem(int control, short pictureOffset)
{
    const Rect r = TransportControlRect(control);
    if (EmptyRect(&r)) return;
    // An offset of 0 means the item has no picture of its own. If the scheme names a picture that
    // cannot be loaded, the code falls through to the clipped or highlighted look.
    const short own = pictureOffset ? static_cast<short>(StyleWord(pictureOffset)) : 0;
    if (own) {
        if (PicHandle p = GetPicture(own)) {
            DrawPicture(p, &r);
            return;
        }
    }
    if (StyleFlag(style::kDrawingFlags, style::kLitByClipping)) {
        RgnHandle rgn = NewRgn();
        RectRgn(rgn, &r);
        DrawLitClipped(rgn);
        DisposeRgn(rgn);
        return;
    }
    SetScratchRect(&r);
    PaintScratchRectHilite();
}

// Draws light n, 0 to 3. The background is restored before the stored test, so a light whose cue
// point has gone is wiped as well.
void DrawCueLight(int n)
{
    const int control = kTransportCueLight1 + n;
    const Rect r = TransportControlRect(control);
    if (EmptyRect(&r)) return;
    RestoreBackground(r);
    if (!IsCuePointStored(n)) return;
    // The scheme names only the first picture; the four lights use consecutive ids, so light 2
    // takes first + 2.
    const short first = static_cast<short>(StyleWord(style::kCueLightPicture));
    if (first) {
        if (PicHandle p = GetPicture(static_cast<short>(first + n))) {
            DrawPicture(p, &r);
            return;
        }
    }
    if (StyleFlag(style::kDrawingFlags, style::kLitByClipping)) {
        DrawLitItem(control, 0);
        return;
    }
    // The plain lit mark sits inside the light's frame. For the fixed first light (295 to 299
    // across, 53 to 67 down) it covers 296 to 297 and 54 to 65, a bar 1 pixel wide and 11 high.
    Rect lit{static_cast<SInt16>(r.top + 1), static_cast<SInt16>(r.left + 1), static_cast<SInt16>(r.bottom - 2),
             static_cast<SInt16>(r.right - 2)};
    ForeColor(blackColor);
    PaintRect(&lit);
}

// The thru field's text made to fit the field: a long port name (a plug-in's "maker-name") loses
// its last letters so the dash and the channel stay visible and clickable. *channelStart is where
// the channel begins in the fitted text, or -1 when there is none.
std::string FittedThruFieldText(int* channelStart)
{
    std::string text = ThruFieldText();
    int start = ThruFieldChannelStart();
    if (start > static_cast<int>(text.size())) start = -1;
    Rect r = TransportControlRect(kTransportThru);
    if (!text.empty() && !EmptyRect(&r)) {
        InsetRect(&r, 1, 1);
        UseTransportLabelFont();
        const auto width = [](const std::string& t) {
            Str255 s;
            CToPString(t.c_str(), s);
            return static_cast<int>(StringWidth(s));
        };
        // Two pixels are kept free beyond the inset: the fixed field is 49 wide, 47 after the
        // inset, so the text may take 45. The widths are measured in the label font, which stays
        // selected in the current port.
        const int room = r.right - r.left - 2;
        while (width(text) > room) {
            // The port name is text[0, start - 1); keep at least one letter of it.
            if (start > 2) {
                // The dash is at start - 1, so start - 2 is the last letter of the name, and start
                // moves back with the channel. "Synth-10" with start 6 becomes "Synt-10" with
                // start 5, and the trimming stops at "S-10" with start 2 even if that is still too
                // wide.
                text.erase(static_cast<size_t>(start - 2), 1);
                --start;
            } else if (start < 0 && text.size() > 1) {
                text.pop_back();
            } else {
                break;
            }
        }
    }
    if (channelStart) *channelStart = start;
    return text;
}

// A text centred in a field with a one-pixel inset, in the label font and colour 52.
void DrawFieldText(int control, ConstStr255Param text)
{
    Rect r = TransportControlRect(control);
    if (EmptyRect(&r)) return;
    InsetRect(&r, 1, 1);
    if (StyleFlag(style::kDrawingFlags, style::kNewerLook)) r.bottom = static_cast<SInt16>(r.bottom - 1);
    UseTransportLabelFont();
    SetSchemeForeColor(kTextColour);
    TextMode(srcOr);
    FontInfo fi;
    GetFontInfo(&fi);
    const short w = StringWidth(text);
    // A text wider than the field starts at its left edge, not to the left of it. The baseline is
    // placed so that ascent and descent together are centred: in a field 11 high with ascent 9 and
    // descent 2 it lies (11 + 9 - 2) / 2 = 9 below the top. ThruFieldClick repeats the horizontal
    // sum to find the channel, so the two must change together.
    MoveTo(static_cast<short>(r.left + std::max(0, (r.right - r.left - w) / 2)),
           static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2));
    DrawString(text);
}

// Repaints all six buttons. The flags are read once, so the state remembered in
// gTransportDrawnState is the very one painted, even if the clock changes them meanwhile; the next
// UpdateTransportState then sees the difference.
void DrawStateArea()
{
    const UInt8 flags = gClockFlags.load();
    gTransportDrawnState = flags;
    RgnHandle lit = NewRgn();
    RgnHandle one = NewRgn();
    for (int b = 0; b < 6; ++b) {
        const Rect r = TransportControlRect(kTransportButton1 + b);
        RestoreBackground(r);
        bool on = (flags & (1u << b)) != 0;
        // The third button has two sources: its own flag bit, or audio recording.
        if (b == 2 && (flags & kClockAudioRecordBit)) on = true;
        if (!on || (gTransportLightsOff & (1u << b))) continue;
        RectRgn(one, &r);
        // The lit buttons are gathered into one region so that the lit picture is drawn once, not
        // once per button.
        UnionRgn(lit, one, lit);
    }
    DrawLitClipped(lit);
    DisposeRgn(one);
    DisposeRgn(lit);
}

// Repaints the fields, switches and cue lights together. Backgrounds are restored for the whole
// group first, because lit looks and texts are only drawn on top; DrawCueLight restores its own.
void DrawFields()
{
    for (int control : {kTransportPunch, kTransportMetronome, kTransportSync, kTransportCountOff, kTransportThru,
                        kTransportRecordLoop, kTransportCueLoop, kTransportSetCue})
        RestoreBackground(TransportControlRect(control));
    if (gPunchFlags & 0x01) DrawLitItem(kTransportPunch, style::kLitPunchPicture);
    if (gMetronomeFlags & kMetronomeOn) DrawLitItem(kTransportMetronome, style::kLitMetronomePicture);
    Str255 text;
    SyncModeText(GetSyncMode(), text);
    DrawFieldText(kTransportSync, text);
    if (gCountOffMode < 3) {
        GetIndString(text, kTransportStrings, static_cast<SInt16>(16 + gCountOffMode));
        DrawFieldText(kTransportCountOff, text);
    }
    // MIDI thru: where the first input port plays what comes in, or "Off".
    const std::string thru = FittedThruFieldText(nullptr);
    if (thru.empty()) {
        GetIndString(text, kThruStrings, 1);
    } else {
        // The first byte of a Pascal string is its length, so at most 255 characters can be
        // copied.
        text[0] = static_cast<UInt8>(std::min<size_t>(thru.size(), 255));
        std::memcpy(text + 1, thru.data(), text[0]);
    }
    DrawFieldText(kTransportThru, text);
    if (gTransportSwitches & kSwitchRecordLoop) DrawLitItem(kTransportRecordLoop, style::kLitRecordLoopPicture);
    if (gTransportSwitches & kSwitchCueLoop) DrawLitItem(kTransportCueLoop, style::kLitCueLoopPicture);
    for (int n = 0; n < 4; ++n) DrawCueLight(n);
    if (gCuePointMask & kSetCueMode) DrawLitItem(kTransportSetCue, style::kLitSetCuePicture);
}

// Runs `draw` with the Transport window's port current and its drawing state kept.
template <class F>
void InTransportPort(F draw)
{
    // Without a window or port the drawing is simply skipped, so callers need not test for one.
    // Visibility is not checked here.
    if (!gTransportWindow || !gTransportWindow->port) return;
    GrafPtr saved = CurrentPort();
    SetPort(gTransportWindow->port);
    // The drawing state is saved after the port is switched and restored before it is switched
    // back, so it is the Transport port's font, colours and clip that are kept, not those of the
    // caller's port.
    DrawingState state;
    SaveDrawingState(&state);
    draw();
    RestoreDrawingState(&state);
    SetPort(saved);
    // Win32 batches GDI calls; flushing makes the change show at once, even when the caller goes
    // on to a long loop.
    GdiFlush();
}

// ---- Clicks ------------------------------------------------------------------------------------

bool Hit(int control, Point p, int grow = 0)
{
    Rect r = TransportControlRect(control);
    // An absent control has an empty rectangle and must be refused before it grows: 0, 0, 0, 0
    // grown by 4 would become a live square from -4 to 4 in the window's corner.
    if (EmptyRect(&r)) return false;
    InsetRect(&r, static_cast<short>(-grow), static_cast<short>(-grow));
    return PtInRect(p, &r);
}

bool HitSwitch(int control, Point p)
{
    Rect r = TransportControlRect(control);
    // Tested before widening, for the same reason as in Hit. The fixed record loop switch (292 to
    // 297, 14 to 19) answers from 292 to 337 and 12 to 21, and the cue loop switch from 24 to 33
    // down, so the two areas stay apart.
    if (EmptyRect(&r)) return false;
    // The click area takes in the switch's label to its right.
    r.right = static_cast<SInt16>(r.right + 40);
    r.top = static_cast<SInt16>(r.top - 2);
    r.bottom = static_cast<SInt16>(r.bottom + 2);
    return PtInRect(p, &r);
}

// A door pressed and followed like a button; true when released inside.
bool TrackDoor(int control)
{
    const Rect r = TransportControlRect(control);
    if (EmptyRect(&r)) return false;
    SetScratchRect(&r);
    // The callback captures nothing, so that it can be passed as a plain function; the door's
    // rectangle reaches it through `arg`. `copy` therefore has to live until the tracking returns.
    auto hilite = [](void* arg, bool on) {
        const Rect& door = *static_cast<const Rect*>(arg);
        if (!on) {
            RestoreBackground(door);
            return;
        }
        if (StyleFlag(style::kDrawingFlags, style::kLitByClipping)) {
            RgnHandle rgn = NewRgn();
            RectRgn(rgn, &door);
            DrawLitClipped(rgn);
            DisposeRgn(rgn);
        } else {
            DrawBYBMResource(CurrentPort(), door.left, door.top, kPressedDoorPicture);
        }
    };
    Rect copy = r;
    const bool inside = TrackMouseInScratchRect(nullptr, hilite, &copy);
    RestoreBackground(r);
    return inside;
}

bool IsFastForwardHeld() { return IsMouseStillDown(); }

// Runs a button's command and stays here until the mouse is released. gFastForwardHeld points to
// the mouse test only for that time; it is cleared at the end because the test says only that the
// mouse is down, not on which control.
void ButtonClick(int button)
{
    gFastForwardHeld = IsFastForwardHeld;
    TransportCommand(button, 1);
    UpdateTransportState();
    // While the mouse stays down the top play procedure runs, so that a held button shows.
    while (IsMouseStillDown()) {
        RunPlayProcedure(1);
        Delay(1, nullptr);
    }
    gFastForwardHeld = nullptr;
}

// Flips one switch bit. gCueLoop mirrors the cue loop bit as 0 or 1 and is set before
// UpdateLoopActive runs, so that both agree by then. Only the record loop switch goes on to
// StoreRecordSettings.
void ToggleSwitch(UInt8 bit)
{
    gTransportSwitches = static_cast<UInt8>(gTransportSwitches ^ bit);
    if (bit == kSwitchCueLoop) gCueLoop = (gTransportSwitches & kSwitchCueLoop) ? 1 : 0;
    UpdateLoopActive();
    if (bit == kSwitchRecordLoop) StoreRecordSettings();
    RedrawTransportControl(bit == kSwitchRecordLoop ? kTransportRecordLoop : kTransportCueLoop);
}

// Time and window position of the last click, kept between calls to TransportWindowClick to
// recognize a double click.
UInt32 gLastClickTime = 0;
Point gLastClickPoint{0, 0};

}  // namespace

// Gives a control's rectangle in window coordinates, or an empty one when the control does not
// exist in this layout; callers test for that with EmptyRect. The scheme's rectangle is used when
// the scheme lays out every control or when the control exists only in schemes; otherwise the
// fixed layout applies.
Rect TransportControlRect(int control)
{
    const int offset = SchemeOffset(control);
    const bool all = StyleFlag(style::kTransportLayoutFlags, style::kAllTransportRects);
    const bool buttons = StyleFlag(style::kTransportLayoutFlags, style::kTransportButtonRects);
    if (offset >= 0 && (all || (IsButton(control) && buttons) || SchemeOnly(control))) {
        if (control == kTransportStateArea && !all) {
            Rect u{0, 0, 0, 0};
            for (int b = 0; b < 6; ++b) {
                const Rect r = TransportControlRect(kTransportButton1 + b);
                if (EmptyRect(&u)) u = r; else UnionRect(&u, &r, &u);
            }
            return u;
        }
        return StyleRect(offset);
    }
    if (control == kTransportStateArea) return TransportControlRect(kTransportButton1);
    if (control == kTransportPunchDoor || control == kTransportMetronomeDoor) {
        // The door is the lower right corner of its field: the fixed punch field, 401 to 436
        // across and 42 to 64 down, gives a door from 429 to 436 and 55 to 64.
        Rect r = TransportControlRect(control == kTransportPunchDoor ? kTransportPunch : kTransportMetronome);
        r.left = static_cast<SInt16>(r.left + 28);
        r.top = static_cast<SInt16>(r.top + 13);
        return r;
    }
    for (const FixedRect& f : kFixedLayout)
        if (f.control == control)
            return Rect{f.top, f.left, static_cast<SInt16>(f.top + f.height), static_cast<SInt16>(f.left + f.width)};
    return Rect{0, 0, 0, 0};
}

void SyncModeText(UInt16 mode, StringPtr out)
{
    // String lists count from 1, so mode 0 is string 1. Modes above 7 show the text of mode 7.
    GetIndString(out, kTransportStrings, static_cast<SInt16>(std::min<UInt16>(mode, 7) + 1));
}

// The address of gTransportWindow serves as the tag that tells this entry from others typed in the
// same port.
bool TransportTempoFieldBeingTyped()
{
    return IsFieldEntryActive() && gTransportWindow && gFieldEntry.port == gTransportWindow->port &&
           gFieldEntry.context == &gTransportWindow;
}

// Paints the whole window from the bottom layer up. The order matters: the base picture covers
// everything, so all later parts have to be drawn again, and an open tempo entry comes last so
// that the tempo display does not cover it.
void DrawTransportWindow(GrafPtr port)
{
    // A song just opened shows its own tempo, not the last one's.
    SyncTempoToPlayPosition();
    Rect client;
    GetPortBounds(port, &client);
    // 1. The base picture, and the lit buttons over it.
    if (gTransportWorld) {
        Rect source;
        GetPortBounds(gTransportWorld, &source);
        CopyOffscreenToPort(gTransportWorld, &source, &source);
        // A client area wider than the picture has its right-hand rest filled with scheme colour
        // 2.
        if (client.right > source.right) {
            Rect rest{client.top, source.right, client.bottom, client.right};
            SetSchemeForeColor(2);
            PaintRect(&rest);
        }
    } else if (PicHandle base = GetPicture(kDefaultBasePicture)) {
        DrawPicture(base, &client);
    } else {
        SetSchemeForeColor(2);
        PaintRect(&client);
    }
    DrawStateArea();
    // 2 to 5. The fields, the switches and the cue lights.
    DrawFields();
    // 6. The counters, signatures and tempo, every part.
    DrawTransportDisplays(true);
    // The base picture has just covered the slider, so its remembered position no longer matches
    // the screen and is dropped before drawing.
    gTempoSliderPosition = -1;
    DrawTempoControl();
    if (TransportTempoFieldBeingTyped()) DrawFieldEntry();
}

// Brings the buttons in line with the clock flags. The loop state is updated on every call, before
// the early returns, so it does not depend on whether anything needs drawing.
void UpdateTransportState()
{
    UpdateLoopActive();
    if (gTransportDrawnState == gClockFlags.load()) return;
    if (!gTransportWindow || !IsWindowRecordVisible(gTransportWindow)) {
        // For a hidden window the state is only noted as drawn. Nothing is lost, because
        // DrawTransportWindow paints the buttons without looking at this value.
        gTransportDrawnState = gClockFlags.load();
        return;
    }
    InTransportPort([] { DrawStateArea(); });
}

// Redraws the group a control belongs to: any button repaints all six, a cue light only itself,
// and everything else goes to DrawFields. The counters, signature and tempo are not covered by it;
// they belong to DrawTransportDisplays.
void RedrawTransportControl(int control)
{
    InTransportPort([control] {
        if (IsButton(control) || control == kTransportStateArea) {
            DrawStateArea();
        } else if (control >= kTransportCueLight1 && control < kTransportCueLight1 + 4) {
            DrawCueLight(control - kTransportCueLight1);
        } else {
            DrawFields();
        }
    });
}

void DrawTempoControlInWindow()
{
    InTransportPort([] {
        DrawTempoControl();
        // Forgetting the drawn tempo makes the unforced pass below draw it again, while displays
        // that have not changed are left alone.
        gTempoDrawn = -1;
        DrawTransportDisplays(false);
    });
}

void InvalTransportThruField()
{
    if (!gTransportWindow || !gTransportWindow->window) return;
    const Rect r = TransportControlRect(kTransportThru);
    RECT rr{r.left, r.top, r.right, r.bottom};
    // The field is painted with the window's next paint message, not now; FALSE leaves out the
    // background erase, which would flicker.
    InvalidateRect(gTransportWindow->window, &rr, FALSE);
}

// Leaves the Transport port current, so the caller has to save the old port and set it back. On
// false the current port is unchanged.
bool SetPortToTransport()
{
    if (!gTransportWindow || !gTransportWindow->port) return false;
    SetPort(gTransportWindow->port);
    return true;
}

SInt16 TransportWindowClick(EventRecord* event)
{
    if (!event || !gTransportWindow || !gTransportWindow->window) return 1;
    POINT at{event->where.h, event->where.v};
    ScreenToClient(gTransportWindow->window, &at);
    const Point where{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    const UInt32 now = GetTickCount();
    // Both clicks must fall within the system's double-click time and less than 4 pixels apart
    // each way: 3 counts, 4 does not. The unsigned subtraction stays right when the tick count
    // wraps to 0.
    const bool doubleClick = now - gLastClickTime <= GetDoubleClickTime() && std::abs(where.h - gLastClickPoint.h) < 4 &&
                             std::abs(where.v - gLastClickPoint.v) < 4;
    // After a double click the time is cleared, so a quick third click starts a new pair and does
    // not count as a second double click.
    gLastClickTime = doubleClick ? 0 : now;
    gLastClickPoint = where;
    return TransportWindowClickAt(where, event->modifiers, doubleClick);
}

// Finds the control under p, in window coordinates, and runs its action. It returns 1 on every
// path; a `result` of 0 inside only marks that the first group of controls was missed. While a
// modal level is active, the click just beeps.
SInt16 TransportWindowClickAt(Point p, UInt16 modifiers, bool doubleClick)
{
    if (gModalLevel) {
        SoundBeep(5);
        return 1;
    }
    if (!gTransportWindow || !gTransportWindow->port) return 1;
    // An open field entry is finished before any hit test, so the action below works on the values
    // after it.
    CommitFieldEntry();
    GrafPtr saved = CurrentPort();
    SetPort(gTransportWindow->port);
    const bool alt = (modifiers & optionKey) != 0;
    SInt16 result = 1;
    Rect signature = TransportControlRect(kTransportSignature);
    signature.left = static_cast<SInt16>(signature.left - StyleShort(style::kSignatureClickReach));
    // The door is tested before the display because they overlap: in the fixed layout a point at
    // 73, 30 lies in both and should open the dialog.
    if (Hit(kTransportSignatureDoor, p)) {
        if (TrackDoor(kTransportSignatureDoor)) RunSignatureDialog();
    } else if (!EmptyRect(&signature) && PtInRect(p, &signature)) {
        if (alt) RunSignatureDialog();
        else MeterPopup(p);
    } else if (int button = -1; [&] {
                   for (int b = 0; b < 6; ++b)
                       if (Hit(kTransportButton1 + b, p)) button = b;
                   return button >= 0;
               }()) {
        ButtonClick(button);
    } else if (Hit(kTransportPunch, p) || Hit(kTransportPunchDoor, p)) {
        TransportFieldClick(0, p, modifiers, doubleClick);
    } else if (Hit(kTransportMetronome, p) || Hit(kTransportMetronomeDoor, p)) {
        TransportFieldClick(1, p, modifiers, doubleClick);
    } else if (Hit(kTransportSync, p)) {
        TransportPopup(0, p, modifiers);
    } else if (Hit(kTransportCountOff, p)) {
        TransportPopup(1, p, modifiers);
    } else if (HitSwitch(kTransportRecordLoop, p)) {
        ToggleSwitch(kSwitchRecordLoop);
    } else if (HitSwitch(kTransportCueLoop, p)) {
        ToggleSwitch(kSwitchCueLoop);
    } else if (int light = -1; [&] {
                   for (int n = 0; n < 4; ++n)
                       if (Hit(kTransportCueLight1 + n, p, 1)) light = n;
                   return light >= 0;
               }()) {
        const Rect r = TransportControlRect(kTransportCueLight1 + light);
        SetScratchRect(&r);
        InsetScratchRect(-1);
        // The mode bit decides what the click does: store a cue point while set-cue mode is on,
        // recall it otherwise. Releasing outside the light does neither, and the redraw then
        // clears the highlight.
        if (TrackScratchRectHilite()) StoreOrRecallCuePoint(light, (gCuePointMask & kSetCueMode) != 0);
        RedrawTransportControl(kTransportCueLight1 + light);
    } else if (Hit(kTransportSetCue, p)) {
        const Rect r = TransportControlRect(kTransportSetCue);
        SetScratchRect(&r);
        if (TrackScratchRectHilite()) gCuePointMask = static_cast<UInt8>(gCuePointMask ^ kSetCueMode);
        RedrawTransportControl(kTransportSetCue);
    } else if (TempoSliderRange() > 0 && Hit(kTransportSlider, p, 4)) {
        DragTempoSlider();
    } else if (Hit(kTransportArrowDown, p) || Hit(kTransportArrowUp, p)) {
        TempoArrowsClick(p);
    } else if (Hit(kTransportTempoDoor, p)) {
        if (TrackDoor(kTransportTempoDoor)) RunTempoDialog();
    } else if (Hit(kTransportTempoField, p)) {
        // With a tempo slider, a plain click returns the tempo scale to unity and Alt opens the
        // song tempo for typing. Without a slider there is nothing to reset, so any click opens
        // the entry.
        if (TempoSliderRange() > 0 && !alt)
            ApplyTempoScale(kUnityTempoScale);
        else
            EnterSongTempo();
    } else if (Hit(kTransportScaledTempo, p)) {
        EnterScaledTempo();
    } else {
        result = 0;
    }
    if (!result) {
        result = 1;
        // Only clicks that missed the controls above raise the window, including those on its
        // empty parts.
        BringWindowToTop(gTransportWindow->window);
        if (Hit(kTransportThru, p)) {
            ThruFieldClick(p);
        } else if (Hit(kTransportCounter, p)) {
            CounterClick(p);
        } else if (Hit(kTransportSmpte, p)) {
            SmpteCounterClick(p);
        } else if (Hit(kTransportSongPosition, p) && gCurrentSection) {
            DragSongPositionBar();
        }
    }
    SetPort(saved);
    return result;
}

// Handles the punch field (0) and the metronome field (1).
void TransportFieldClick(int field, Point p, UInt16 modifiers, bool doubleClick)
{
    const bool alt = (modifiers & optionKey) != 0;
    const int door = field == 0 ? kTransportPunchDoor : kTransportMetronomeDoor;
    const bool onDoor = Hit(door, p);
    if (field == 1) {
        if (onDoor || alt) {
            if (TrackDoor(door)) RunMetronomeDialog();
        } else {
            if (doubleClick) {
                // The first click of the pair switched it; the dialog opens and it stays on.
                RunMetronomeDialog();
                gMetronomeFlags = static_cast<UInt8>(gMetronomeFlags | kMetronomeOn);
            } else {
                gMetronomeFlags = static_cast<UInt8>(gMetronomeFlags ^ kMetronomeOn);
            }
            // Chosen again after the flag has its final value, so the click routine matches the
            // metronome's new state.
            ChooseClickRoutine();
        }
        RedrawTransportControl(kTransportMetronome);
        return;
    }
    // Punch: the door or an Alt click opens the Punch In/Out dialog; a plain click switches punch
    // on or off, and a double click opens the dialog and leaves punch on. Without a range whose
    // in lies before its out, punch stays off.
    if (onDoor || alt) {
        if (TrackDoor(door)) RunPunchDialog();
    } else if (doubleClick) {
        RunPunchDialog();
        gPunchFlags = static_cast<UInt8>(gPunchFlags | 0x01);
    } else {
        gPunchFlags = static_cast<UInt8>(gPunchFlags ^ 0x01);
    }
    // Checked after the dialog as well as after a click, so a range edited there counts. An empty
    // range, such as 960 to 960, also turns punch off. This comes before StoreRecordSettings, so
    // the corrected flag is the one in place when it runs.
    if (gPunchIn >= gPunchOut) gPunchFlags = static_cast<UInt8>(gPunchFlags & ~0x01);
    if (!(gPunchFlags & 0x01) && !(onDoor || alt || doubleClick)) SoundBeep(5);
    StoreRecordSettings();
    RedrawTransportControl(kTransportPunch);
}

// Opens the channel menu for a click on the channel and the port menu for one elsewhere in the
// field. The text widths are measured in the current port, which must be the Transport window's,
// as TransportWindowClickAt sets it. Without an input port nothing happens.
void ThruFieldClick(Point p)
{
    if (!FirstInputPort()) return;
    Rect r = TransportControlRect(kTransportThru);
    if (EmptyRect(&r)) return;
    // The channel is the text after the dash, centred in the field as DrawFieldText puts it.
    bool onChannel = false;
    int start = -1;
    const std::string text = FittedThruFieldText(&start);
    if (start > 0 && static_cast<size_t>(start) <= text.size()) {
        UseTransportLabelFont();
        Str255 whole, head;
        CToPString(text.c_str(), whole);
        CToPString(text.substr(0, static_cast<size_t>(start)).c_str(), head);
        InsetRect(&r, 1, 1);
        const short left = static_cast<short>(r.left + std::max(0, (r.right - r.left - StringWidth(whole)) / 2));
        // `head` is the text up to and including the dash. In a field 47 wide inside, a text of 31
        // starts 8 in; with a head of 20 the channel begins at 28, and everything to the right of
        // that counts as channel.
        onChannel = p.h >= left + StringWidth(head);
    }
    POINT screen{r.left, r.bottom};
    if (gTransportWindow && gTransportWindow->window) ClientToScreen(gTransportWindow->window, &screen);
    const short h = static_cast<short>(screen.x), v = static_cast<short>(screen.y);
    if (onChannel) {
        const int current = CurrentThruChannel();
        BeginPopupMenu();
        // Items count from 0 and channels from 1, so item 0 is channel 1. The entry added after
        // the sixteen is item 16, and choosing it passes 17 to ChooseThruChannel.
        for (int channel = 1; channel <= 16; ++channel) AppendPopupItemC(std::to_string(channel).c_str());
        Str255 all;
        GetIndString(all, kThruStrings, 2);
        char c[257];
        AppendPopupItemC(PToCString(all, c));
        CheckPopupItem(current - 1);
        if (PopUpChoice(h, v, current - 1)) ChooseThruChannel(gPopupChoice + 1);
        return;
    }
    gPortMenuOptions = kPortMenuLayers;
    // The menu's globals are loaded with the present port before it opens and read back after a
    // choice, so nothing may change them in between.
    CurrentThruPort(&gChosenPortKind, &gChosenPort);
    if (PopUpPortMenu(h, v)) ChooseThruPort(gChosenPortKind, gChosenPort);
}

// Opens the sync mode menu (field 0) or the count-off menu (any other value) at the click.
void TransportPopup(int field, Point p, UInt16 modifiers)
{
    POINT screen{p.h, p.v};
    if (gTransportWindow && gTransportWindow->window) ClientToScreen(gTransportWindow->window, &screen);
    if (field == 0) {
        // Every mode but "Deck Sync"; QuickTime needs a movie and ADAT an audio driver that
        // gives an ADAT device's sample position.
        static const UInt16 kModes[7] = {0, 1, 2, 4, 5, 6, 7};
        const UInt16 current = GetSyncMode();
        BeginPopupMenu();
        int preselected = 0;
        for (int i = 0; i < 7; ++i) {
            Str255 text;
            SyncModeText(kModes[i], text);
            char c[257];
            AppendPopupItemC(PToCString(text, c));
            if (kModes[i] == 5 || (kModes[i] == 7 && !AdatSyncAvailable())) DisablePopupItem(i);
            if (kModes[i] == current) {
                CheckPopupItem(i);
                preselected = i;
            }
        }
        if (!PopUpChoice(static_cast<short>(screen.x), static_cast<short>(screen.y), preselected)) return;
        const UInt16 chosen = kModes[std::clamp(gPopupChoice, 0, 6)];
        // Choosing the mode already in use leaves the transport running and the document unmarked.
        if (chosen == current) return;
        // A running transport is dealt with first, so the new sync mode is not set in the middle
        // of playing.
        if (gTransportRunning) {
            TransportCommand(1, 0);
            ReconcileTransport();
        }
        SetSyncMode(chosen);
        MarkDocumentDirty();
        RedrawTransportControl(kTransportSync);
        return;
    }
    (void)modifiers;
    BeginPopupMenu();
    for (int i = 0; i < 3; ++i) {
        Str255 text;
        GetIndString(text, kTransportStrings, static_cast<SInt16>(16 + i));
        char c[257];
        AppendPopupItemC(PToCString(text, c));
        if (i == gCountOffMode) CheckPopupItem(i);
    }
    if (!PopUpChoice(static_cast<short>(screen.x), static_cast<short>(screen.y), gCountOffMode)) return;
    // The clamp keeps the mode within the three strings, which DrawFields relies on when it shows
    // the text.
    gCountOffMode = static_cast<UInt8>(std::clamp(gPopupChoice, 0, 2));
    StoreRecordSettings();
    RedrawTransportControl(kTransportCountOff);
}

// Gives the number of the help tag for the control under p, or -1 for none. -2 means that the text
// was built in `text` instead; that happens only for the thru field and only when a buffer is
// passed. The hit areas are those used for clicks, with the switches' labels and the grown slider
// and cue lights.
SInt16 TransportHelpTag(Point p, StringPtr text)
{
    if (text) text[0] = 0;
    for (int b = 0; b < 6; ++b)
        if (Hit(kTransportButton1 + b, p)) return static_cast<SInt16>(b);
    if (HitSwitch(kTransportRecordLoop, p)) return 6;
    if (HitSwitch(kTransportCueLoop, p)) return 7;
    if (Hit(kTransportPunch, p)) return 8;
    if (Hit(kTransportMetronome, p)) return 9;
    if (Hit(kTransportSync, p)) return 10;
    if (Hit(kTransportCountOff, p)) return 11;
    if (Hit(kTransportCounter, p)) return 13;
    if (Hit(kTransportSignature, p)) return 14;
    if (Hit(kTransportTempoDoor, p)) return 15;
    if (Hit(kTransportArrowDown, p) || Hit(kTransportArrowUp, p)) return 16;
    if (Hit(kTransportTempoField, p) || Hit(kTransportSlider, p, 4)) return 17;
    if (Hit(kTransportSetCue, p)) return 18;
    for (int n = 0; n < 4; ++n)
        if (Hit(kTransportCueLight1 + n, p, 1)) return (gCuePointMask & kSetCueMode) ? 20 : 19;
    if (Hit(kTransportSmpte, p)) return 21;
    if (Hit(kTransportThru, p) && text) {
        GetIndString(text, kHelpStrings, 25);
        AppendPStringChar(text, ':');
        Str255 thru;
        GetIndString(thru, kThruStrings, 1);
        AppendPString(text, thru);
        return -2;
    }
    return -1;
}
