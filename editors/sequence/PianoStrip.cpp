#include "editors/sequence/PianoStrip.h"

#include <algorithm>
#include <cmath>

#include "compose/ScaleLists.h"

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/InputPorts.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "midi/Transport.h"
#include "midi/MidiClock.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/win32/Windows.h"
#include "shell/ColorSchemes.h"
#include "shell/EditorPanes.h"
#include "shell/MenuBar.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

// Scheme colours.
constexpr int kGridPen = 25, kBarPen = 28, kBeatPen = 29, kWhiteKey = 40, kBlackKey = 41, kShadedKey = 65,
              kLaneBack = 27, kDrawnStripBack = 80, kDrawnBlackKey = 81, kDrawnKeyFrame = 82;

void Fore(int n, RGBColor fallback) { SchemeForeColor(n, fallback); }

RGBColor Colour(int n, RGBColor fallback)
{
    RGBColor c = fallback;
    SchemeColor(n, &c);
    return c;
}

Rect R(int left, int top, int right, int bottom)
{
    auto s = [](int v) { return static_cast<SInt16>(std::clamp(v, -32000, 32000)); };
    return Rect{s(top), s(left), s(bottom), s(right)};
}

void Paint(const Rect& r)
{
    if (r.left < r.right && r.top < r.bottom) PaintRect(&r);
}

void HLine(int left, int right, int y)
{
    MoveTo(static_cast<short>(left), static_cast<short>(y));
    LineTo(static_cast<short>(right), static_cast<short>(y));
}

// The window y of a key's top and of the key below's top (the key's bottom edge).
struct KeyRows {
    int origin;
    int Top(int key) const { return origin + KeyOffsetY(key); }
    int Bottom(int key) const { return key > 0 ? origin + KeyOffsetY(key - 1) : Top(key) + gKeyLayout.keyHeight; }
};

// The y of the line that separates a key from the key above it (the row just above its top).
int LineAbove(const KeyRows& k, int key) { return k.Top(key) - 1; }

// The audition note the strip holds: its key, velocity and when it began (for the recording).
struct StripNote {
    int key = -1;        // the key under the pointer (-1 before the first)
    int velocity = 0;
    bool sounding = false;
    UInt8 channel = 0;
    SInt32 startTick = 0;
};

void ReleaseStripNote(StripNote& n)
{
    if (!n.sounding) return;
    StopPreviewNotes();
    n.sounding = false;
    // A note played while recording goes into the take like one played on the first input;
    // the recording keeps what lies in its record range.
    if (IsRecording()) {
        if (MidiInputPort* port = FirstInputPort()) {
            InputEvent on;
            on.tick = static_cast<UInt32>(n.startTick);
            on.status = static_cast<UInt8>(0x90 | n.channel);
            on.data1 = static_cast<UInt8>(n.key);
            on.data2 = static_cast<UInt8>(n.velocity);
            InputEvent off = on;
            off.tick = static_cast<UInt32>(std::max<SInt32>(n.startTick, gCurrentTick.load()));
            off.status = static_cast<UInt8>(0x80 | n.channel);
            off.data2 = 64;
            QueueInputEvent(port, on);
            QueueInputEvent(port, off);
        }
    }
}

void PlayStripNote(StripNote& n, TrackRecord* track)
{
    if (n.velocity <= 0) return;  // a note-on of velocity 0 would be a release
    n.channel = track->midiChannel < 16 ? track->midiChannel : 0;
    gScratchEvent = SeqEvent{};
    gScratchEvent.tick = 1;
    gScratchEvent.status = static_cast<UInt8>(0x90 | n.channel);
    gScratchEvent.data[0] = static_cast<UInt8>(n.key);
    gScratchEvent.data[1] = static_cast<UInt8>(n.velocity);
    gScratchEvent.data[2] = 64;
    // Held until the button comes up: the longest duration a note can carry, ended by hand.
    SetNoteDuration(&gScratchEvent, 0xFFFFFF);
    SetNoteOnStatusForTrack();
    n.sounding = true;
    n.startTick = gCurrentTick.load();
}

}  // namespace

UInt8 PianoStripStyle()
{
    const UInt8 v = PrefU8(kPrefNoteGrid);
    return v <= kKeyGridShaded ? v : UInt8(kKeyGridNone);
}

bool VerticalGridShown() { return PrefU8(kPrefVerticalGrid) != 0; }

void SetNoteEditorGrid(SInt16 item)
{
    if (item == kVerticalGridItem)
        SetPrefU8(kPrefVerticalGrid, VerticalGridShown() ? 0 : 1);
    else if (item >= 1 && item <= 4)
        SetPrefU8(kPrefNoteGrid, static_cast<UInt8>(item - 1));
    else
        return;
    UpdateNoteEditorGridMarks();
    RedrawSequenceWindow();
}

void UpdateNoteEditorGridMarks()
{
    HMENU menu = MenuHandleForId(kNoteEditorGridsMenuId);
    if (!menu) return;
    const UInt8 style = PianoStripStyle();
    for (SInt16 item = 1; item <= 4; ++item) SetMenuItemChecked(menu, item, style == item - 1);
    SetMenuItemChecked(menu, kVerticalGridItem, VerticalGridShown());
}

void UseGridPen() { Fore(kGridPen, RGBColor{0xE0E0, 0xE0E0, 0xE0E0}); }
void UseBarPen() { Fore(kBarPen, RGBColor{0x8000, 0x8000, 0x8000}); }
void UseBeatPen() { Fore(kBeatPen, RGBColor{0x8000, 0x8000, 0x8000}); }

void WhiteKeyBoundaries(int out[7])
{
    const int* o = gKeyLayout.offsets;
    // Between two white keys with a black key between them the boundary lies inside the black
    // key, two pixels down at the program's own scale (two thirds of a key); between B and C
    // and between E and F it is the upper key's edge. Offsets go from B (index 0) down to C.
    const int inside = static_cast<int>(std::lround((o[1] - o[0]) * 2.0 / 3.0));
    static const int kAbove[7] = {0, 1, 3, 5, 7, 8, 10};  // C|B, B|A, A|G, G|F, F|E, E|D, D|C
    static const bool kInside[7] = {false, true, true, true, false, true, true};
    for (int i = 0; i < 7; ++i) out[i] = o[kAbove[i]] + (kInside[i] ? inside : 0) - 1;
}

void DrawPianoStrip(const Rect& strip, int topKey)
{
    const KeyRows k{strip.top - KeyOffsetY(topKey)};
    const int left = std::max<int>(strip.left, strip.right - gKeyLayout.keyWidth);
    const UInt8 style = PianoStripStyle();
    if (SchemeKeyLayout()) {
        // The scheme lays the keys out: every key a framed row down the strip, one pixel
        // taller than the distance to the next so that neighbours share their frame line, the
        // black keys filled.
        Fore(kDrawnStripBack, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
        Paint(strip);
        const RGBColor black = Colour(kDrawnBlackKey, RGBColor{0x2000, 0x2000, 0x2000});
        const RGBColor frame = Colour(kDrawnKeyFrame, RGBColor{0x8000, 0x8000, 0x8000});
        for (int key = std::min(topKey, 131); key >= 0 && k.Top(key) - 1 < strip.bottom; --key) {
            const Rect r = R(left, k.Top(key) - 1, strip.right - 2, k.Bottom(key));
            if (r.bottom <= strip.top) continue;
            if (IsBlackKey(key)) {
                RGBForeColor(&black);
                Paint(r);
            }
            RGBForeColor(&frame);
            FrameRect(&r);
        }
        // The Fifths and Octave lines still mark the keyboard's octaves and fifths.
        if (style == kKeyGridFifthsAndOctave) {
            UseBarPen();
            for (int key = topKey; key >= 0 && k.Top(key) - 1 < strip.bottom; --key)
                if (key % 12 == 11 || key % 12 == 4) HLine(left, strip.right - 2, LineAbove(k, key));
        }
        UseBeatPen();
        MoveTo(static_cast<short>(strip.right - 1), strip.top);
        LineTo(static_cast<short>(strip.right - 1), static_cast<short>(strip.bottom - 1));
        return;
    }
    const RGBColor white = Colour(kWhiteKey, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    RGBForeColor(&white);
    Paint(strip);
    switch (style) {
    case kKeyGridFifthsAndOctave:
        UseBeatPen();
        for (int key = topKey; key >= 0 && k.Top(key) - 1 < strip.bottom; --key)
            if (key % 12 == 11 || key % 12 == 4) HLine(left, strip.right - 1, LineAbove(k, key));
        break;
    case kKeyGridWhiteKeys: {
        // The keys beyond MIDI's range (128 to 131) are shaded lighter than the rest.
        const RGBColor lane = Colour(kLaneBack, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
        const RGBColor grey = Colour(kBlackKey, RGBColor{0x2000, 0x2000, 0x2000});
        const RGBColor light{static_cast<UInt16>((UInt32(lane.red) * 3 + grey.red) / 4),
                             static_cast<UInt16>((UInt32(lane.green) * 3 + grey.green) / 4),
                             static_cast<UInt16>((UInt32(lane.blue) * 3 + grey.blue) / 4)};
        if (topKey > 127) {
            RGBForeColor(&light);
            Paint(R(left, strip.top, strip.right - 1, std::min<int>(k.Top(127), strip.bottom)));
        }
        int lines[7];
        WhiteKeyBoundaries(lines);
        bool first = true;
        // Octaves from the one holding key 131 (its top at the layout's origin) down to key 0.
        for (int octave = 0; octave < 11; ++octave) {
            const int top = k.origin + gKeyLayout.y[131 - 12 * octave] - gKeyLayout.offsets[0];
            if (top >= strip.bottom) break;
            for (int i = 0; i < 7; ++i) {
                const int y = top + lines[i];
                if (y < strip.top || y >= strip.bottom) continue;
                if (first) UseBarPen(); else UseBeatPen();
                first = false;
                HLine(left, strip.right - 1, y);
            }
        }
        break;
    }
    case kKeyGridShaded: {
        // The black keys only, as bars of the black-key height around each black key's row
        // across the keyboard (but its edge).
        const int h = gKeyLayout.offsets[1] - gKeyLayout.offsets[0];
        Fore(kShadedKey, RGBColor{0x2000, 0x2000, 0x2000});
        for (int key = topKey; key >= 0 && k.Top(key) - h < strip.bottom; --key) {
            if (!IsBlackKey(key)) continue;
            const int middle = (k.Top(key) + k.Bottom(key)) / 2;
            Paint(R(left, std::max<int>(strip.top, middle - h / 2), strip.right - 2, std::min<int>(strip.bottom, middle - h / 2 + h)));
        }
        break;
    }
    default: break;
    }
    // The keyboard: the black keys over the left part of the white ones, and over the white
    // keys' boundaries (the Shaded style has drawn its own).
    if (style != kKeyGridShaded) {
        Fore(kBlackKey, RGBColor{0x2000, 0x2000, 0x2000});
        for (int key = topKey; key >= 0 && k.Top(key) < strip.bottom; --key)
            if (IsBlackKey(key)) Paint(R(left, k.Top(key), strip.right - 8, k.Bottom(key)));
    }
    UseBeatPen();
    MoveTo(static_cast<short>(strip.right - 1), strip.top);
    LineTo(static_cast<short>(strip.right - 1), static_cast<short>(strip.bottom - 1));
}

void DrawKeyGridLines(const Rect& lane, int topKey)
{
    // With the scheme's layout the notes are framed and the lane's key rows are enough.
    if (SchemeKeyLayout()) return;
    const UInt8 style = PianoStripStyle();
    if (style != kKeyGridFifthsAndOctave && style != kKeyGridWhiteKeys) return;
    const KeyRows k{lane.top - KeyOffsetY(topKey)};
    UseGridPen();
    for (int key = topKey; key >= 0 && k.Top(key) < lane.bottom; --key) {
        const int pc = key % 12;
        // Fifths and octave: above every B and every E; white keys: once an octave, above B.
        if (pc == 11 || (pc == 4 && style == kKeyGridFifthsAndOctave)) HLine(lane.left, lane.right - 1, k.Top(key));
    }
}

int PianoStripVelocity(int defaultVelocity, int dx, int screenWidth, int laneAreaLeft)
{
    if (dx <= 0) return std::clamp(defaultVelocity, 0, 127);
    const double v = static_cast<double>(defaultVelocity) * (screenWidth - laneAreaLeft - dx) / dx;
    return static_cast<int>(std::clamp<long>(std::lround(std::clamp(v, -1000.0, 1000.0)), 0, 127));
}

bool PianoStripClick(int row, Point p)
{
    if (row < 0 || row >= gLaneRowCount || !IsNoteLikeKind(PaneKind(row))) return false;
    if (p.h >= gLaneAreaLeft) return false;
    TrackRecord* track = RowTrackRecord(row);
    if (!track) return true;
    HWND window = gGraphicEditorWindow ? gGraphicEditorWindow->window : nullptr;
    if (window) SetCapture(window);
    StripNote note;
    UInt32 since = TickCount();
    bool shown = false;
    const int screen = GetSystemMetrics(SM_CXSCREEN);
    // With Option at the press the keys walk the current scale from the first one pressed.
    const bool inScale = GetKeyState(VK_MENU) < 0;
    const int firstKey = PitchAtEditorRow(row, p.v);
    if (inScale) {
        LoadCurrentScale(&gScaleList);
        GetConductorStateAt(std::max<SInt32>(1, SInt32(gPlayPosition.tick)));
    }
    for (Point now = p;; now = SequenceMouse()) {
        const int under = PitchAtEditorRow(row, now.v);
        const int key = inScale ? TransposeInScale(firstKey, under - firstKey) : under;
        if (key != note.key) {
            ReleaseStripNote(note);
            note.key = key;
            note.velocity = PianoStripVelocity(gDefaultVelocity, now.h - gLaneAreaLeft, screen, gLaneAreaLeft);
            PlayStripNote(note, track);
            since = TickCount();
            shown = false;
        } else if (!shown && TickCount() - since > 2) {
            // A key held a moment shows its name and velocity in the readout.
            ShowDragReadout(0, key, 0, note.velocity);
            if (window) UpdateWindow(window);
            shown = true;
        }
        if (!IsMouseStillDown()) break;
        Sleep(10);
    }
    ReleaseStripNote(note);
    StopPreviewNotes();
    if (window && GetCapture() == window) ReleaseCapture();
    return true;
}
