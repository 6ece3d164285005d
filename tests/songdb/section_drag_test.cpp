// A section dropped on the sequence window, in the running program (headless): a copy with
// Alt or a linked copy becomes the next sub-section of the pane's track, and the drops the
// program refuses say why: the section being edited, an audio track with regions, a track with
// all 64 sub-sections; an empty slot only beeps and a point off the panes does nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/sequence/MouseEdit.h"
#include "media/media_services.h"
#include "shell/EditorPanes.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/SectionDrag.h"
#include "songdb/SongRecords.h"
#include "tests/songdb/section_drag_song.h"

using namespace section_drag_test;

namespace {

std::vector<std::string> gShown;
void RecordError(ConstStr255Param message) { gShown.emplace_back(reinterpret_cast<const char*>(message + 1), message[0]); }

}  // namespace

TEST(SectionDrop, CopiesBecomeSubSectionsAndRefusedDropsSayWhy)
{
    const fs::path song = WriteSong();
    SetSaveChangesAnswerProc([](ConstStr255Param, ConstStr255Param) -> SInt16 { return 3; });
    struct Result {
        OSErr err;
        std::vector<std::string> shown;
        size_t plays;
    };
    std::vector<Result> results;
    std::string copyName, linkedName;
    bool copyLinked = true, linkedLinked = false;
    std::vector<Play> plays;
    SInt32 firstTick = 0, secondTick = 0;
    velto::test::RunProgram("\"" + song.string() + "\"", [&] {
        WaitOnProgram([] { return gCurrentSectionIndex == 0 && HasDocumentName() && gGraphicEditorWindow; });
        OnProgramThread([&] {
            SetErrorDialogProc(RecordError);
            RECT c{};
            GetClientRect(gGraphicEditorWindow->window, &c);
            const SInt16 y = static_cast<SInt16>(PaneTop(0) + kPaneTitleHeight + 40);
            const Point first{y, static_cast<SInt16>(c.right - 300)}, second{y, static_cast<SInt16>(c.right - 100)};
            firstTick = TickAtX(first.h);
            secondTick = TickAtX(second.h);
            auto drop = [&](SInt32 index, Point at, bool copy) {
                gShown.clear();
                const OSErr err = DropSectionOnGraphicEditor(index, at, copy);
                results.push_back({err, gShown, PlaysNow().size()});
            };
            drop(1, first, true);    // 0: a copy of its own
            drop(1, second, false);  // 1: a linked copy
            drop(0, first, false);   // 2: the section being edited
            drop(5, first, false);   // 3: an empty slot
            drop(1, Point{static_cast<SInt16>(PaneTop(0) + 2), first.h}, false);  // 4: on the pane's title
            plays = PlaysNow();
            copyName = SubSectionNow(0, &copyLinked);
            linkedName = SubSectionNow(1, &linkedLinked);

            // Every one of the 64 entries taken.
            TrackRecord* t = GetTrackRecordByNumber(0);
            Handle taken = TrackSubSections(t)[0].section.get();
            SetSubSectionCount(64);
            t = GetTrackRecordByNumber(0);
            for (int n = 2; n < 64; ++n) TrackSubSections(t)[n].section.set(taken);
            drop(1, first, false);  // 5
            t = GetTrackRecordByNumber(0);
            for (int n = 2; n < 64; ++n) TrackSubSections(t)[n].section.set(nullptr);
            SetSubSectionCount(2);

            // An audio track with a region.
            t = GetTrackRecordByNumber(0);
            Handle audio = NewHandleClear(kChannelAudioStateSize);
            SetBlockSlot(audio, kAudioStateRegions, NewHandleClear(kAudioRegionSize));
            t->audio.set(audio);
            t->kind = 1;
            drop(1, first, false);  // 6
            t = GetTrackRecordByNumber(0);
            t->kind = 0;
            DisposeHandle(GetBlockSlot(audio, kAudioStateRegions));
            t->audio.set(nullptr);
            DisposeHandle(audio);
        });
    });
    SetSaveChangesAnswerProc(nullptr);
    ASSERT_EQ(results.size(), 7u);
    const std::vector<std::string> none;
    EXPECT_EQ(results[0].err, noErr);
    EXPECT_EQ(results[0].plays, 1u);
    EXPECT_EQ(results[1].err, noErr);
    EXPECT_EQ(results[1].plays, 2u);
    EXPECT_EQ(results[2].shown, std::vector<std::string>{"Sorry, SubSection nesting not supported!"});
    EXPECT_EQ(results[3].err, noErr);
    EXPECT_EQ(results[3].shown, none);
    EXPECT_EQ(results[4].shown, none);
    EXPECT_EQ(results[4].plays, 2u);
    EXPECT_EQ(results[5].shown, std::vector<std::string>{"Subsection limit reached."});
    EXPECT_EQ(results[6].shown, std::vector<std::string>{"Only MIDI Tracks can accept subsections."});
    EXPECT_EQ(results[6].plays, 2u);

    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(static_cast<SInt32>(plays[0].tick), firstTick);
    EXPECT_EQ(plays[0].reference, 0);
    EXPECT_EQ(static_cast<SInt32>(plays[1].tick), secondTick);
    EXPECT_EQ(plays[1].reference, 1 << 2);
    EXPECT_EQ(plays[1].length, static_cast<UInt32>(kBassLength - 1));
    EXPECT_FALSE(copyLinked);
    EXPECT_NE(copyName.find("Bass"), std::string::npos);
    EXPECT_TRUE(linkedLinked);
    EXPECT_EQ(linkedName, "Bass");
}
