// The sequence window's axes: ticks and frames to pixels and back at every zoom, the zoom model,
// the key layout of note lanes, and the value curves and scales of data lanes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "editors/sequence/BarGrid.h"
#include "editors/sequence/BentNotes.h"
#include "editors/sequence/DataLanes.h"
#include "editors/sequence/NotePasses.h"
#include "songdb/TrackLoops.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/PianoStrip.h"
#include "platform/win32/WinBackend.h"
#include "shell/ColorSchemes.h"
#include "shell/Preferences.h"
#include "shell/StyleRecord.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/MixerChannel.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

namespace {

void View(SInt16 level, double factor, SInt32 originTick, SInt64 originFrames, SInt16 left)
{
    gEditorZoomLevel = level;
    gEditorZoom = factor;
    gEditorOriginTick = originTick;
    gEditorOriginFrames = originFrames;
    gLaneAreaLeft = left;
}

}  // namespace

TEST(EditorCoords, TicksAndFramesToPixelsAtEveryZoom)
{
    struct Case {
        SInt16 level;
        double factor;
        SInt32 origin;
        SInt32 tick;
        SInt32 x;  // TickToViewX
    };
    const Case cases[] = {
        {0, 1.0, 1, 1, 28},                  // one pixel per tick
        {0, 1.0, 1, 101, 128},
        {3, 1.0 / 8, 1, 81, 38},             // one pixel per 8 ticks
        {3, 1.0 / 8, 1, 88, 38},             // truncated toward zero
        {3, 1.0 / 8, 801, 1, -72},           // left of the lane area
        {0, 1.0, 1, 100000, kFarRightX},     // far right: the sentinel, not 32767
        {0, 1.0, 100000, 1, kFarLeftX},      // far left
        {4, 1.0 / 16, 1, 32766 * 16, kFarRightX},
    };
    for (const Case& c : cases) {
        View(c.level, c.factor, c.origin, 0, 28);
        EXPECT_EQ(TickToViewX(c.tick), c.x) << "level " << c.level << " tick " << c.tick;
    }
    // Time mode: frames at level -5 (a pixel a frame) and -6 (4 pixels a frame whatever the factor).
    View(-5, 1.0, 1, 1000, 10);
    EXPECT_EQ(PositionToPixel(1100), 110);
    EXPECT_EQ(PositionToPixel(100000), kFarRightX);
    EXPECT_EQ(PositionToPixel(-100000), kFarLeftX);
    EXPECT_EQ(PositionToPixelUnclamped(100000), 99010);
    View(-6, 3.0, 1, 1000, 10);
    EXPECT_EQ(PositionToPixel(1010), 50);
    EXPECT_EQ(PixelOffsetToPosition(40), 1010);
    EXPECT_EQ(PixelOffsetToPosition(-5), 998);  // arithmetic shift
    View(-1, 1.0 / 16, 1, 0, 0);
    EXPECT_EQ(PixelToPosition(160), 2560);
    EXPECT_EQ(PixelToPosition(-160), 0);  // left of the lane area counts from its edge
}

TEST(EditorCoords, PixelsToTicksNeverGoBelowTheFirstTick)
{
    ResetSongForTest();
    View(3, 1.0 / 8, 801, 0, 28);
    EXPECT_EQ(PixelToTick(28), 801);
    EXPECT_EQ(PixelToTick(38), 881);
    EXPECT_EQ(PixelToTick(18), 721);        // before the origin in tick mode
    EXPECT_EQ(PixelToTick(-10000), 1);      // but never below tick 1
    // Time mode: left of the lane area gives the origin's tick, the signed form goes left of it.
    const float rate = EditorSampleRate();
    const SInt64 frames = TicksToSamples(3841, rate);
    View(-1, 1.0 / 16, 3841, frames, 28);
    const SInt32 atOrigin = PixelToTick(28);
    EXPECT_NEAR(atOrigin, 3841, 1);
    EXPECT_EQ(PixelToTick(0), atOrigin);
    EXPECT_LT(PixelToTickSigned(0), atOrigin);
}

TEST(EditorCoords, ZoomLevelsFactorsAndModes)
{
    ResetSongForTest();
    EXPECT_EQ(MaxZoomLevelFor(24), 7);
    EXPECT_EQ(MaxZoomLevelFor(48), 8);
    EXPECT_EQ(MaxZoomLevelFor(96), 9);
    EXPECT_EQ(MaxZoomLevelFor(480), 12);
    EXPECT_EQ(MaxZoomLevelFor(384), 12);
    EXPECT_DOUBLE_EQ(ComputeZoomFactor(0), 1.0);
    EXPECT_DOUBLE_EQ(ComputeZoomFactor(3), 1.0 / 8);
    EXPECT_DOUBLE_EQ(ComputeZoomFactor(-5), 1.0);
    EXPECT_DOUBLE_EQ(ComputeZoomFactor(-1), 1.0 / 16);

    struct Case {
        SInt16 currentLevel;
        SInt16 level;
        double factor;
        SInt16 wantLevel;
        double wantZoom;
    };
    const Case cases[] = {
        {0, 3, 0, 3, 1.0 / 8},            // by level
        {0, 40, 0, 12, 1.0 / 4096},       // clamped to the maximum, factor recomputed
        {0, -9, 0, -6, 2.0},              // clamped to -6
        {0, 0, 0.1, 3, 0.1},              // by factor: a factor whose level truncates stays
        {-2, 0, 0.1, -2, 0.1},            // a factor keeps the current mode (time)
        {2, 0, 4.0, 0, 4.0},              // a tick-mode factor of 2 or more stays in tick mode
        {0, 0, 1e-9, 12, 1.0 / 4096},     // past the maximum by factor: the level's own factor
    };
    for (const Case& c : cases) {
        gEditorZoomLevel = c.currentLevel;
        SetEditorZoom(c.level, c.factor);
        EXPECT_EQ(gEditorZoomLevel, c.wantLevel) << "level " << c.level << " factor " << c.factor;
        EXPECT_DOUBLE_EQ(gEditorZoom, c.wantZoom) << "level " << c.level << " factor " << c.factor;
    }
    // At -6 one frame is 4 pixels even when the stored factor says 3.
    gEditorZoomLevel = -6;
    gEditorZoom = 3.0;
    gEditorOriginFrames = 0;
    gLaneAreaLeft = 0;
    EXPECT_EQ(PositionToPixel(10), 40);
    // Line steps in time mode.
    gEditorZoomLevel = -1;
    EXPECT_EQ(LineScrollStep(), 512);
    gEditorZoomLevel = -5;
    EXPECT_EQ(LineScrollStep(), 32);
    gEditorZoomLevel = 4;
    EXPECT_EQ(LineScrollStep(), 1);
}

TEST(EditorCoords, ScrollUnitsKeepTheTimeAtTheLeftEdge)
{
    ResetSongForTest();
    const SInt32 perBar = static_cast<SInt32>(gConductorState.ticksPerBar ? gConductorState.ticksPerBar : 4 * gPPQ);
    SInt32 tick = 0;
    SInt64 frames = 0;
    ScrollUnitsToOrigin(3, 0, &tick, &frames);
    EXPECT_EQ(tick, 1 + 3 * perBar);
    EXPECT_EQ(frames, TicksToSamples(tick, EditorSampleRate()));
    EXPECT_EQ(TicksToScrollUnits(tick, 3), 3);
    ScrollUnitsToOrigin(5, 1, &tick, &frames);
    EXPECT_EQ(tick, 1 + 5 * gPPQ);
    EXPECT_EQ(TicksToScrollUnits(tick, 1), 5);
    ScrollUnitsToOrigin(77, 4, &tick, &frames);
    EXPECT_EQ(tick, 77);
    ScrollUnitsToOrigin(44100, 2, &tick, &frames);
    EXPECT_EQ(frames, 44100);
    EXPECT_EQ(TicksToScrollUnits(0x7FFFFFFF, 2), 0x7FFFFFFF);  // frames past the s32 range
}

TEST(KeyLayout, OctavesFollowTheVerticalZoomStep)
{
    struct Case {
        SInt16 step;
        int scheme;
        int octave;
        int key;
    };
    const Case cases[] = {
        {0, 0, 38, 3},
        {4, 0, 76, 6},
        {-4, 0, 19, 2},
        {11, 0, 38, 3},    // beyond the table: ratio 1
        {-20, 120, 12, 0}, // a scheme's octave never below 12
        {0, 120, 120, 9},
        {2, 100, 144, 11}, // 150 rounded down to a multiple of 12
    };
    for (const Case& c : cases) {
        gSchemeOctaveHeight = c.scheme;
        KeyLayout k;
        ComputeKeyLayout(c.step, &k);
        EXPECT_EQ(k.octaveHeight, c.octave) << "step " << c.step;
        EXPECT_EQ(k.keyHeight, c.key) << "step " << c.step;
    }
    gSchemeOctaveHeight = 0;
    KeyLayout k;
    ComputeKeyLayout(0, &k);
    EXPECT_EQ(k.y[131], 1);                  // key 131 at the top
    EXPECT_EQ(k.y[0], 10 * 38 + 35);         // key 0: 10 octaves and 11 key offsets lower
    EXPECT_EQ(k.y[119], 38 + 1);             // an octave below key 131
    for (int key = 1; key < 132; ++key) EXPECT_LT(k.y[key], k.y[key - 1]);
    EXPECT_TRUE(IsBlackKey(61));
    EXPECT_FALSE(IsBlackKey(60));
    EXPECT_FALSE(IsBlackKey(64));
}

TEST(KeyLayout, ASchemesOctaveHeightAndKeyboardWidthLayOutTheKeysWithinBounds)
{
    struct Case {
        SInt16 octave, width;
        int usedOctave, keyHeight, keyWidth;
        bool laidOut;
    };
    const Case cases[] = {
        {84, 36, 84, 6, 36, true},
        {0, 40, 38, 3, 28, false},     // no octave height: the program's own layout
        {11, 40, 38, 3, 28, false},    // too low to give a key any height
        {-60, 40, 38, 3, 28, false},
        {1000, 900, 480, 39, 200, true},  // kept to what a lane can show
        {120, 0, 120, 9, 28, true},     // no width: the program's strip
    };
    Handle saved = gCurrentStyle;
    Handle style = NewHandleClear(style::kShortSize);
    ASSERT_TRUE(style);
    gCurrentStyle = style;
    for (const Case& c : cases) {
        std::memcpy(*style + style::kPianoOctaveHeight, &c.octave, 2);
        std::memcpy(*style + style::kPianoKeyWidth, &c.width, 2);
        ApplySchemeKeyLayout();
        EXPECT_EQ(SchemeKeyLayout(), c.laidOut) << c.octave;
        EXPECT_EQ(gKeyLayout.octaveHeight, c.usedOctave) << c.octave;
        EXPECT_EQ(gKeyLayout.keyHeight, c.keyHeight) << c.octave;
        EXPECT_EQ(gKeyLayout.keyWidth, c.keyWidth) << c.octave;
    }
    // Without a scheme the program's layout comes back.
    gCurrentStyle = nullptr;
    ApplySchemeKeyLayout();
    EXPECT_FALSE(SchemeKeyLayout());
    EXPECT_EQ(gKeyLayout.octaveHeight, 38);
    gCurrentStyle = saved;
    DisposeHandle(style);
}

TEST(KeyLayout, TheBandsAreALineOfTheListFontNeverLowerThanFivePixels)
{
    velto::win32::UseHeadlessDisplay();
    struct Case {
        short points;
        short used;
        int line;
    };
    // The list font at its default 9 points gives the 13-pixel line the window is laid out
    // for; a list font too small for a 5-pixel line is measured larger until it gives one.
    const Case cases[] = {{9, 9, 13}, {16, 16, 20}, {1, 3, 5}, {0, 3, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(SetupEditorFonts(EditorFace(), c.points), c.used) << c.points;
        EXPECT_EQ(gEditorLineHeight, c.line) << c.points;
        EXPECT_EQ(LanesTop(), kStripHeight + 2 * c.line + 8) << c.points;
    }
    gEditorLineHeight = 13;
}

TEST(PianoStrip, WhiteKeyBoundariesLieInsideTheBlackKeysBetweenThem)
{
    // At step 0 the keys' tops are 1, 4, 7 ... 35 (B first): the B|C and E|F boundaries are the
    // rows above B and E, the others two pixels into the black key between.
    gSchemeOctaveHeight = 0;
    ComputeKeyLayout(0);
    int lines[7];
    WhiteKeyBoundaries(lines);
    EXPECT_EQ(std::vector<int>(lines, lines + 7), (std::vector<int>{0, 5, 11, 17, 22, 27, 33}));
    // Doubled with the octave at step 4.
    ComputeKeyLayout(4);
    WhiteKeyBoundaries(lines);
    EXPECT_EQ(std::vector<int>(lines, lines + 7), (std::vector<int>{1, 11, 23, 35, 45, 55, 67}));
    ComputeKeyLayout(0);
}

TEST(PianoStrip, VelocityFallsWithTheDistanceRightOfTheStrip)
{
    // Screen 1280 wide, lane area from x 100: W - L = 1180.
    struct Case {
        int velocity, dx, want;
    };
    const Case cases[] = {
        {75, 0, 75},     // on the strip: the default velocity
        {75, -30, 75},
        {75, 590, 75},   // half the way: (1180 - 590) / 590 = 1
        {75, 1, 127},    // just right of the strip: clamped
        {80, 885, 27},   // 80 x 295 / 885 = 26.67, rounded
        {100, 1180, 0},  // at the screen's edge
        {100, 1500, 0},  // beyond it: negative, clamped to 0
        {200, 0, 127},
    };
    for (const Case& c : cases) EXPECT_EQ(PianoStripVelocity(c.velocity, c.dx, 1280, 100), c.want) << c.dx;
}

TEST(PianoStrip, TheStyleIsTheNoteEditorGridPreference)
{
    const UInt8 saved = PrefU8(kPrefNoteGrid);
    for (UInt8 v : {0, 1, 2, 3}) {
        SetPrefU8(kPrefNoteGrid, v);
        EXPECT_EQ(PianoStripStyle(), v);
    }
    SetPrefU8(kPrefNoteGrid, 9);  // a damaged value draws no grid
    EXPECT_EQ(PianoStripStyle(), kKeyGridNone);
    SetNoteEditorGrid(3);  // "White Keys"
    EXPECT_EQ(PrefU8(kPrefNoteGrid), kKeyGridWhiteKeys);
    SetNoteEditorGrid(5);  // the separator: not a style
    EXPECT_EQ(PrefU8(kPrefNoteGrid), kKeyGridWhiteKeys);
    // "Vertical" switches the ruler's grid and leaves the style alone.
    const UInt8 savedVertical = PrefU8(kPrefVerticalGrid);
    SetPrefU8(kPrefVerticalGrid, 0);
    SetNoteEditorGrid(kVerticalGridItem);
    EXPECT_TRUE(VerticalGridShown());
    EXPECT_EQ(PrefU8(kPrefNoteGrid), kKeyGridWhiteKeys);
    SetNoteEditorGrid(kVerticalGridItem);
    EXPECT_FALSE(VerticalGridShown());
    SetPrefU8(kPrefVerticalGrid, savedVertical);
    SetPrefU8(kPrefNoteGrid, saved);
}

namespace {

// A packed event list and its end marker.
struct ListBuilder {
    std::vector<UInt8> bytes;
    void Add(SInt32 tick, UInt8 status, UInt8 d0, UInt8 d1, UInt8 flags = 0)
    {
        SeqEvent e{};
        e.tick = tick;
        e.status = status;
        e.flags = flags;
        e.data[0] = d0;
        e.data[1] = d1;
        // Notes take 14 bytes, the channel messages 8.
        const auto* p = reinterpret_cast<const UInt8*>(&e);
        bytes.insert(bytes.end(), p, p + EventKindSize(status));
    }
    void Note(SInt32 tick, UInt8 key, UInt8 velocity, UInt32 duration)
    {
        Add(tick, 0x90, key, velocity);
        SetNoteDuration(reinterpret_cast<SeqEvent*>(bytes.data() + bytes.size() - 14), duration);
    }
    const UInt8* End()
    {
        bytes.insert(bytes.end(), 14, 0);
        return bytes.data();
    }
};

}  // namespace

TEST(DataLanes, CurvesHoldEachValueToTheNextEvent)
{
    ResetSongForTest();
    View(0, 1.0, 1, 0, 0);  // a column per tick
    ListBuilder l;
    l.Add(5, 0xB0, 7, 100);
    l.Add(8, 0xB0, 10, 20);             // another controller
    l.Add(10, 0xB0, 7, 50);
    l.Add(12, 0xB0, 7, 90, kEventMarked);  // a marked event is not drawn
    l.Add(14, 0xE0, 0, 0x60);
    const UInt8* events = l.End();
    DataCurve c;
    BuildDataCurve(1, events, static_cast<UInt32>(l.bytes.size()), 7, 20, &c);
    ASSERT_EQ(c.values.size(), 20u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.values[i], kNoValue) << i;
    for (int i = 4; i < 9; ++i) EXPECT_EQ(c.values[i], 100) << i;
    for (int i = 9; i < 20; ++i) EXPECT_EQ(c.values[i], 50) << i;
    // Pitch bend starts at the centre.
    BuildDataCurve(0, events, static_cast<UInt32>(l.bytes.size()), 0, 20, &c);
    EXPECT_EQ(c.values[0], 8192);
    EXPECT_EQ(c.values[19], 0x60 * 128);
    // An empty controller lane has no value anywhere.
    BuildDataCurve(1, events, static_cast<UInt32>(l.bytes.size()), 64, 20, &c);
    for (SInt16 v : c.values) EXPECT_EQ(v, kNoValue);
    // Events left of the view only set the held value.
    View(0, 1.0, 11, 0, 0);
    BuildDataCurve(1, events, static_cast<UInt32>(l.bytes.size()), 7, 5, &c);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(c.values[i], 50) << i;
}

TEST(DataLanes, VelocityIsTheMeanOfTheNotesInAColumn)
{
    ResetSongForTest();
    View(3, 1.0 / 8, 1, 0, 0);  // 8 ticks a column
    ListBuilder l;
    l.Note(1, 60, 100, 10);
    l.Note(3, 64, 50, 10);   // same column as the first: mean 75
    l.Note(17, 67, 31, 10);  // one note: its own velocity
    const UInt8* events = l.End();
    DataCurve c;
    BuildDataCurve(2, events, static_cast<UInt32>(l.bytes.size()), 0, 6, &c);
    EXPECT_EQ(c.values[0], 75);
    EXPECT_EQ(c.values[1], 75);  // held to the next note
    EXPECT_EQ(c.values[2], 31);
    EXPECT_EQ(c.values[5], 31);
}

TEST(DataLanes, TempoFollowsTheConductorAndStopsAtItsRange)
{
    ResetSongForTest();
    View(0, 1.0, 1, 0, 0);
    gCurrentSection->tempo = 1200;
    ASSERT_EQ(SetTempoAt(2500, 11), noErr);  // 250.0 BPM: above the lane's range
    DataCurve c;
    BuildDataCurve(6, nullptr, 0, 0, 20, &c);
    EXPECT_EQ(c.values[0], 1200);
    EXPECT_EQ(c.values[9], 1200);
    EXPECT_EQ(c.values[10], 2500);
    const DataScale s = ComputeDataLaneScale(6);
    EXPECT_GE(c.values[10], s.threshold);  // not drawn
    EXPECT_EQ(ValueToY(c.values[10], 10, 110, s.threshold), 10);
}

TEST(DataLanes, ScalesAndTheValueAxis)
{
    struct Case {
        int index;
        int bendRange;
        double grid;
        double firstLabel;
        double labelStep;
        SInt32 threshold;
    };
    const Case cases[] = {
        {0, 2, 4096, -200, 100, 16384}, {0, 1, 4096, -100, 50, 16384}, {0, 12, 8192.0 / 12 * 2, -1200, 200, 16384},
        {1, 2, 32, 0, 32, 128},         {6, 2, 600, 0, 60, 2400},       {8, 2, 32769.0 / 8, 0, 32769.0 / 8, 32769},
    };
    for (const Case& c : cases) {
        const DataScale s = ComputeDataLaneScale(c.index, c.bendRange);
        EXPECT_DOUBLE_EQ(s.gridStep, c.grid) << c.index;
        EXPECT_DOUBLE_EQ(s.firstLabel, c.firstLabel) << c.index;
        EXPECT_DOUBLE_EQ(s.labelStep, c.labelStep) << c.index;
        EXPECT_EQ(s.threshold, c.threshold) << c.index;
    }
    // A parameter's declared range narrower than one step still gives a divisor of 1.
    const DataScale narrow = ComputeDataLaneScale(10, 2, 0.0, 0.5);
    EXPECT_EQ(narrow.threshold, 1);
    EXPECT_EQ(ValueToY(0, 0, 104, narrow.threshold), 100);
    EXPECT_EQ(ValueToY(0, 0, 104, 0), 100);  // a zero threshold never divides by zero
    EXPECT_EQ(YToValue(50, 0, 104, 0, 10), 0);
    // Rounded to the nearest pixel; values at or above the threshold at the top.
    EXPECT_EQ(ValueToY(0, 10, 114, 128), 110);
    EXPECT_EQ(ValueToY(64, 10, 114, 128), 60);
    EXPECT_EQ(ValueToY(128, 10, 114, 128), 10);
    // The pitch-bend dead band lands on the centre.
    const int y = ValueToY(8250, 0, 16388, 16384);
    EXPECT_EQ(YToValue(y, 0, 16388, 16384, 0), 8192);
    EXPECT_EQ(YToValue(-50, 0, 104, 128, 1), 127);
}

namespace {
int gTicksPerPixel = 1;
int PixelsAtScale(SInt32 ticks) { return ticks / gTicksPerPixel; }
}  // namespace

TEST(BarGrid, SubdivisionsFollowTheZoomAndThirdsFollowATripletDuration)
{
    struct Case {
        int level, ticksPerPixel;
        bool triplet;
        SInt32 ticks;
        int code;
    } cases[] = {
        {0, 4, false, 120, 3},   // sixteenths 30 pixels apart
        {0, 1, false, 30, 15},   // 120 pixels: halved twice, to a quarter of a sixteenth
        {2, 40, false, 240, 1},  // 3 pixels: half beats
        {6, 40, false, 480, 0},  // far out: whole beats only
        {-1, 40, false, 120, 3}, // the time mode keeps the sixteenths
        {0, 4, true, 160, 2},    // thirds of a beat
        {0, 1, true, 40, 11},    // thirds halved twice
        {2, 40, true, 160, 2},   // narrow thirds stay thirds
        {6, 40, true, 480, 0},
    };
    for (const Case& c : cases) {
        gTicksPerPixel = c.ticksPerPixel;
        const GridSubdivision g = ChooseGridSubdivision(c.level, 480, c.triplet, PixelsAtScale);
        EXPECT_EQ(g.ticks, c.ticks) << "level " << c.level << " scale " << c.ticksPerPixel << " triplet " << c.triplet;
        EXPECT_EQ(g.code, c.code) << "level " << c.level << " scale " << c.ticksPerPixel << " triplet " << c.triplet;
    }
}

TEST(DataLanes, TheReadoutShowsEachLanesValueInItsOwnUnits)
{
    struct Case {
        int index;
        SInt32 value, threshold;
        int bendRange;
        const char* text;
    } cases[] = {
        {0, 8192, 16384, 2, "    0 Cents"},   // the centre
        {0, 0, 16384, 2, " -200 Cents"},
        {0, 16383, 16384, 2, "  199 Cents"},  // truncated, not rounded up to 200
        {0, 12288, 16384, 12, "  600 Cents"},
        {0, 4096, 16384, 0, "  -50 Cents"},   // an unset range counts as one semitone
        {1, 64, 128, 2, "  64"},
        {1, 200, 128, 2, " 127"},             // clamped
        {2, -3, 128, 2, "   0"},
        {5, 127, 128, 2, " 127"},
        {13, 90, 128, 2, "  90"},
        {6, 1200, 2400, 2, "120.0"},          // tenths of BPM
        {6, 5, 2400, 2, ".5"},
        {8, 16384, 32769, 2, ""},             // automation levels are not this lane's
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDataReadoutValue(c.index, c.value, c.threshold, c.bendRange), c.text)
            << "index " << c.index << " value " << c.value;
}

TEST(DataLanes, LaneKindsAndTheirClasses)
{
    EXPECT_TRUE(IsNoteLaneKind(kLaneDrumPolyrhythms));
    EXPECT_FALSE(IsNoteLaneKind(kLaneAudio));
    EXPECT_TRUE(IsNoteLikeKind(kLaneAudio));
    EXPECT_TRUE(IsAudioLaneKind(kLaneSendPan));
    EXPECT_FALSE(IsAudioLaneKind(kLaneMasterVolume));
    EXPECT_EQ(DataLaneIndexOf(kLaneController), 1);
    EXPECT_EQ(DataLaneIndexOf(kLaneDrumBars), 0);
    EXPECT_EQ(DataLaneIndexOf(kLaneNotes), 0);
    EXPECT_EQ(DataLaneIndexOf(kLaneTempo), 6);
    EXPECT_STREQ(LaneKindName(kLanePolyAfterTouch), "Poly After Touch:");
    EXPECT_STREQ(LaneKindName(kLaneDrumPolyrhythms), "Drum Polyrhythms");
}

TEST(NotePasses, LoopsRepeatTheirRegionsAsGhostsAndTheTrackGoesOnAfterThem)
{
    auto offsets = [](const std::vector<NotePass>& passes) {
        std::vector<std::vector<SInt32>> out;
        for (const NotePass& p : passes) out.push_back({p.from, p.to, p.offset, p.ghost ? 1 : 0});
        return out;
    };
    using V = std::vector<std::vector<SInt32>>;
    const SInt32 kEnd = 0x7FFFFFFF;
    // Not looped: one pass over everything.
    EXPECT_EQ(offsets(PlanNotePasses({}, false, 1000, 1, 5000)), (V{{1, kEnd, 0, 0}}));
    // A region 100..199 played 3 times: two ghost repeats, then the track from its resume.
    const std::vector<LaneLoop> three = {{100, 200, 3, 400}};
    EXPECT_EQ(offsets(PlanNotePasses(three, true, 1000, 1, 5000)),
              (V{{1, 200, 0, 0}, {100, 200, 100, 1}, {100, 200, 200, 1}, {400, kEnd, 0, 0}}));
    // Played once, or forever: no repeat; forever never resumes.
    EXPECT_EQ(offsets(PlanNotePasses({{100, 200, 1, 200}}, true, 1000, 1, 5000)), (V{{1, 200, 0, 0}, {200, kEnd, 0, 0}}));
    EXPECT_EQ(offsets(PlanNotePasses({{100, 200, 0, kLoopForever}}, true, 1000, 1, 5000)), (V{{1, 200, 0, 0}}));
    // Repeats right of the view are left out.
    EXPECT_EQ(offsets(PlanNotePasses(three, true, 1000, 1, 250)), (V{{1, 200, 0, 0}, {100, 200, 100, 1}, {400, kEnd, 0, 0}}));
    // Two loops: the stretch between them, then the second's repeats.
    EXPECT_EQ(offsets(PlanNotePasses({{100, 200, 2, 300}, {500, 600, 2, 700}}, true, 1000, 1, 5000)),
              (V{{1, 200, 0, 0}, {100, 200, 100, 1}, {200, 600, 0, 0}, {500, 600, 100, 1}, {700, kEnd, 0, 0}}));
    // Looped as a whole: period length - 1 from the period holding the left edge, ghosts after
    // the first period.
    EXPECT_EQ(offsets(PlanNotePasses({}, true, 101, 1, 250)), (V{{1, 100, 0, 0}, {1, 100, 100, 1}, {1, 100, 200, 1}}));
    EXPECT_EQ(offsets(PlanNotePasses({}, true, 101, 230, 250)), (V{{1, 100, 200, 1}}));
    // A length without a period draws the track once; the passes are bounded.
    EXPECT_EQ(offsets(PlanNotePasses({}, true, 1, 1, 5000)), (V{{1, kEnd, 0, 0}}));
    EXPECT_EQ(PlanNotePasses({}, true, 3, 1, 2000000000).size(), 4096u);
    // What the repeats cover: from a loop's end up to its resume.
    EXPECT_FALSE(InsideLoopRepeat(three, 199));
    EXPECT_TRUE(InsideLoopRepeat(three, 200));
    EXPECT_TRUE(InsideLoopRepeat(three, 399));
    EXPECT_FALSE(InsideLoopRepeat(three, 400));
}

TEST(BentNotes, EachChannelHoldsItsBendAndNotesStepWhereTheOffsetChanges)
{
    ListBuilder l;
    l.Add(2, 0xE1, 0, 0x50);      // channel 1, left of column 0: only the value held there
    l.Add(5, 0xE0, 0x7F, 0x7F);   // channel 0 full up (16383) from column 5
    l.Add(8, 0x90, 60, 100);      // a note is not a bend
    l.Add(12, 0xE1, 0, 0x20);     // channel 1 down from column 12
    l.Add(30, 0xE0, 0, 0);        // past the end: nothing
    const UInt8* events = l.End();
    const auto columnOf = [](SInt32 tick) { return tick - 4; };
    const BendCurves curves = BuildBendCurves(events, UInt32(l.bytes.size()), 20, columnOf);
    ASSERT_EQ(curves[0].size(), 20u);
    EXPECT_EQ(curves[0][0], 8192);
    EXPECT_EQ(curves[0][1], 16383);
    EXPECT_EQ(curves[0][19], 16383);
    ASSERT_EQ(curves[1].size(), 20u);
    EXPECT_EQ(curves[1][0], 0x50 * 128);
    EXPECT_EQ(curves[1][7], 0x50 * 128);
    EXPECT_EQ(curves[1][8], 0x20 * 128);
    EXPECT_TRUE(curves[2].empty());
    // A track bound to a mixer channel bends every note by its channel's bends.
    const BendCurves fixed = BuildBendCurves(events, UInt32(l.bytes.size()), 20, columnOf, 3);
    EXPECT_TRUE(fixed[0].empty() && fixed[1].empty());
    EXPECT_EQ(fixed[3][8], 0x20 * 128);

    // Offsets: a full bend up moves up by the whole range, down by it, truncated toward zero.
    struct Case {
        SInt16 value;
        int offset;
    };
    for (const Case& c : {Case{8192, 0}, Case{16383, -24}, Case{0, 24}, Case{12288, -12}, Case{8193, 0}, Case{8191, 0},
                          Case{4095, 12}})
        EXPECT_EQ(BendOffsetAtColumn(std::vector<SInt16>(4, c.value), 2, 24), c.offset) << c.value;
    EXPECT_EQ(BendOffsetAtColumn({}, 2, 24), 0);
    EXPECT_EQ(BendOffsetAtColumn(curves[0], 99, 24), -24);  // past the end: the last column

    // A note across the bend: one run before it, one after.
    const std::vector<BendRun> runs = BentNoteRuns(curves[0], 0, 6, 24);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].from, 0);
    EXPECT_EQ(runs[0].to, 1);
    EXPECT_EQ(runs[0].offset, 0);
    EXPECT_EQ(runs[1].from, 1);
    EXPECT_EQ(runs[1].to, 6);
    EXPECT_EQ(runs[1].offset, -24);
}

TEST(BentNotes, TheBendRangeIsTheBoundChannelsOrTwo)
{
    ResetSongForTest();
    DisposeMixerTable();
    gMixerTable = NewHandleClear(static_cast<Size>(4 * kMixerChannelSize));
    const UInt8 ranges[4] = {12, 0, 2, 24};
    for (UInt32 i = 0; i < 4; ++i) reinterpret_cast<MixerChannel*>(*gMixerTable + i * kMixerChannelSize)->bendRange = ranges[i];
    CountMixerChannels();
    LockMixerTable();
    TrackRecord track{};
    EXPECT_EQ(LaneBendRange(nullptr), 2);
    EXPECT_EQ(LaneBendRange(&track), 2);  // not bound: its own range
    track.playFlags = kTrackBound;
    struct Case {
        UInt16 channel;
        int range;
    };
    // Channel 1 has no range set: one semitone.
    for (const Case& c : {Case{0, 12}, Case{1, 1}, Case{2, 2}}) {
        track.outputLayers[0] = static_cast<UInt16>(c.channel << 8);
        EXPECT_EQ(LaneBendRange(&track), c.range) << c.channel;
    }
    DisposeMixerTable();
}

// A zoom step in from a pixel per tick goes on in sample frames, and one out of the frames comes
// back to a pixel per tick; the closest zoom is 4 pixels a frame.
TEST(EditorZoom, ZoomStepsGoFromTicksIntoFramesAndBack)
{
    struct Case {
        SInt16 from;
        int direction;  // < 0 in
        SInt16 want;
    };
    for (const Case& c : {Case{1, -1, 0}, Case{0, -1, -1}, Case{-1, 1, 0}, Case{-5, -1, -6}, Case{-6, -1, -6},
                          Case{-6, 1, -5}}) {
        SetEditorZoom(c.from, 0);
        StepEditorZoom(c.direction);
        EXPECT_EQ(gEditorZoomLevel, c.want) << c.from << (c.direction < 0 ? " in" : " out");
        EXPECT_DOUBLE_EQ(gEditorZoom, ComputeZoomFactor(c.want));
    }
}
