// The control strip's tool palette and note-duration controls: where the buttons lie, that a
// press on one chooses its tool, and the note-duration arithmetic the pencil's notes take.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/KeyCommands.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/SequenceWindow.h"
#include "editors/sequence/Tools.h"
#include "shell/EditorPanes.h"
#include "songdb/SongModel.h"

namespace {

bool Overlap(const Rect& a, const Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::string Show(const Rect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

Point Centre(const Rect& r) { return Point{static_cast<SInt16>((r.top + r.bottom) / 2), static_cast<SInt16>((r.left + r.right) / 2)}; }

void ResetDurations()
{
    gPPQ = 480;
    gSongHeader.stepLength = 0.0f;
    gDurationSlots[0] = {1u << 2, 2};
    gDurationSlots[1] = {0, 2};
    gQuantizeDurationTicks = 0;
}

}  // namespace

TEST(ToolPalette, ButtonsLieInTheirColumnsAndRowsAndCoverNothingElse)
{
    struct Case {
        int tool, left, top, right, bottom;
    };
    // Columns of 26 from x 1, the last one 2 pixels narrower; the strip's rows from y 1.
    for (const Case& c : std::vector<Case>{{0, 1, 14, 26, 39}, {1, 27, 14, 52, 39}, {3, 53, 14, 78, 39}, {4, 79, 14, 102, 39},
                                           {2, 1, 1, 52, 13}, {5, 53, 1, 78, 13}, {6, 79, 1, 102, 13}}) {
        const Rect r = GetStripRect(c.tool);
        EXPECT_EQ(Show(r), Show(Rect{SInt16(c.top), SInt16(c.left), SInt16(c.bottom), SInt16(c.right)})) << c.tool;
        // Each button's corners find it, and a point just outside does not.
        EXPECT_EQ(ToolButtonAt(Point{r.top, r.left}), c.tool);
        EXPECT_EQ(ToolButtonAt(Point{SInt16(r.bottom - 1), SInt16(r.right - 1)}), c.tool);
        EXPECT_NE(ToolButtonAt(Point{SInt16(r.bottom - 1), r.right}), c.tool);
    }
    // The palette, the duration controls, the add-row box and the readout overlap nothing else
    // the strip draws or takes presses on.
    std::vector<std::pair<std::string, Rect>> items;
    for (int t = 0; t < kPaletteTools; ++t) items.push_back({"tool " + std::to_string(t), GetStripRect(t)});
    items.push_back({"duration", StripDurationPopupRect()});
    items.push_back({"rest", StripRestButtonRect()});
    for (int n = 0; n < 4; ++n) items.push_back({"modifier " + std::to_string(n), StripModifierRect(n)});
    items.push_back({"add row", kAddPaneBox});
    for (int n = 0; n < 3; ++n) items.push_back({"readout " + std::to_string(n), DragReadoutBox(n)});
    const size_t own = items.size();
    items.push_back({"zoom in", kZoomInButton});
    items.push_back({"zoom out", kZoomOutButton});
    items.push_back({"bend display", StripBendButtonRect()});
    for (auto [name, r] : {std::pair{"channel", StripChannelRect()}, {"legato", StripLegatoRect()}, {"step", StripStepLengthRect()},
                           {"velocity", StripVelocityRect()}, {"bar", StripVelocityBarRect()}, {"program", StripProgramRect()},
                           {"instrument", StripInstrumentRect()}, {"swing", StripSwingRect()}, {"volume", StripVolumeRect()},
                           {"pan", StripPanRect()}, {"status", StripStatusRect()}})
        items.push_back({name, r});
    // The section button, 25 by 20 at the panel's top right.
    items.push_back({"section button", Rect{kStripTop, SInt16(kStripPanelRight + 4), SInt16(kStripTop + 20), SInt16(kStripPanelRight + 29)}});
    for (size_t i = 0; i < own; ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(Overlap(items[i].second, items[j].second)) << items[i].first << " " << Show(items[i].second) << " and "
                                                                    << items[j].first << " " << Show(items[j].second);
}

TEST(ToolPalette, APressOnAButtonMakesItsToolCurrent)
{
    gLaneRowCount = 0;  // a note lane
    for (int tool : {1, 2, 3, 4, 5, 6, 0}) {
        EXPECT_TRUE(ControlStripFieldClick(Centre(GetStripRect(tool))));
        EXPECT_EQ(CurrentTool(), tool);
        EXPECT_EQ(gNoteLaneTool, tool);
    }
    // Outside every button and field the strip leaves the press alone.
    EXPECT_FALSE(ControlStripFieldClick(Point{SInt16(kStripTop + 2), 230}));
    EXPECT_EQ(gNoteLaneTool, kArrowTool);
}

TEST(NoteDuration, LengthOfValuesAndModifiers)
{
    struct Case {
        UInt32 flags;
        double ticks;
    };
    const UInt32 whole = 1, quarter = 4, eighth = 8, sixteenth = 16, sixtyFourth = 64;
    for (const Case& c : std::vector<Case>{{quarter, 480},
                                           {quarter | eighth, 720},  // a tied value adds up
                                           {whole | sixtyFourth, 1950},
                                           {quarter | kDottedFlag, 720},
                                           {quarter | kDottedFlag | kTripletFlag, 480},  // n 3 and d 3
                                           {eighth | kTripletFlag, 160},
                                           {sixteenth | kQuintupletFlag, 48},
                                           {quarter | kSeptupletFlag, 960.0 / 7},
                                           {kTripletFlag, 0}})
        EXPECT_DOUBLE_EQ(DurationOfFlags(c.flags, 480), c.ticks) << std::hex << c.flags;
}

TEST(NoteDuration, ValuesAndModifiersChosenSetTheLengthThePencilDraws)
{
    ResetDurations();
    gLegatoPercent = 100;
    EXPECT_EQ(NoteLength(), 480);  // a quarter before anything is chosen
    SetNoteValue(3, 0, true);      // Shift adds the eighth
    EXPECT_EQ(NoteLength(), 720);
    SetNoteValue(3, 0, false);  // without Shift the eighth replaces both
    EXPECT_EQ(NoteLength(), 240);
    ToggleDurationModifier(kTripletCode, 0);
    EXPECT_EQ(NoteLength(), 160);
    ToggleDurationModifier(kDottedCode, 0);  // another modifier replaces the triplet
    EXPECT_EQ(gDurationSlots[0].flags & kModifierBits, kDottedFlag);
    EXPECT_EQ(NoteLength(), 360);
    SetNoteValue(4, 0, false);  // a new value keeps the modifier
    EXPECT_EQ(NoteLength(), 180);
    ToggleDurationModifier(kDottedCode, 0);  // the same again takes it off
    EXPECT_EQ(NoteLength(), 120);
    SetNoteValue(7, 0, false);  // no such value
    EXPECT_EQ(NoteLength(), 120);
    gLegatoPercent = 50;
    EXPECT_EQ(InsertedNoteLength(), 60);
    gLegatoPercent = 100;

    // The quantize slot starts as a copy of the note duration and is 0 while it equals it.
    ToggleDurationModifier(kTripletCode, 1);
    EXPECT_EQ(gDurationSlots[1].flags, (1u << 4) | kTripletFlag);
    EXPECT_EQ(gQuantizeDurationTicks, 80);
    EXPECT_EQ(NoteLength(), 120);
    ToggleDurationModifier(kTripletCode, 1);
    EXPECT_EQ(gQuantizeDurationTicks, 0);

    // The step length field sets the length directly, 1 to 9999.
    SetStepLengthTicks(0);
    EXPECT_EQ(NoteLength(), 1);
    SetStepLengthTicks(12000);
    EXPECT_EQ(NoteLength(), 9999);
    ResetDurations();
}

TEST(NoteDuration, DigitKeysChooseTheValueAndModifierKeysToggle)
{
    ResetDurations();
    struct Case {
        char key;
        SInt32 length;
    };
    // Each key acts on what the one before left.
    for (const Case& c : std::vector<Case>{{'1', 1920}, {'2', 960}, {'8', 240}, {'4', 480}, {'6', 120}, {'3', 80}, {'3', 120},
                                           {'5', 48}, {'7', 240 / 7}, {'.', 180}, {'.', 120}}) {
        EXPECT_EQ(KeyCommand(static_cast<UInt8>(c.key), 0, -1, nullptr), static_cast<UInt8>(c.key)) << c.key;
        EXPECT_EQ(NoteLength(), c.length) << c.key;
    }
    ResetDurations();
}
