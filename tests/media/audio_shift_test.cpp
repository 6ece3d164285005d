// Shift on an audio track: the selection's audio moves over what lay at its new place and
// leaves silence behind, its automation points move with it, and one Undo takes it back.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "audio/MixerValues.h"
#include "editors/options/NoteOps.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/EditTargets.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/SelectionFilter.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

namespace {

struct Piece {
    SInt64 start, length;
    bool hidden;
    UInt32 fileOffset;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> Pieces()
{
    std::vector<Piece> out;
    Handle list = AudioBlockRegions(gCurrentTrack->audio.get());
    SInt64 at = 0;
    for (SInt32 i = 0; list && i < CountRegionRecords(list); ++i) {
        const AudioRegion* r = RegionAt(list, i);
        out.push_back({at, r->length, (r->flags & kRegionHidden) != 0, (r->flags & kRegionHidden) ? 0u : r->fileOffset});
        at += r->length;
    }
    return out;
}

std::vector<UInt32> PointTimes()
{
    std::vector<UInt32> out;
    Handle list = TrackAutomationList(gCurrentTrack);
    if (!list) return out;
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    for (size_t i = 0; i * sizeof(AutomationRecord) < static_cast<size_t>(GetHandleSize(list)); ++i)
        if (r[i].time < kAutomationEnd - 1) out.push_back(r[i].time);
    return out;
}

}  // namespace

TEST(AudioShift, TheSelectionsAudioAndAutomationMoveAndUndoTakesThemBack)
{
    ResetAudioForTest();
    gUndoLevels = 8;
    SetUndoLevels(8);
    ResetUndoTask();
    // One second of a sine at 96 kHz; at 120 BPM and 384 ticks a beat a tick is 125 frames.
    const fs::path folder = velto::test::TestHome() / "shift";
    fs::create_directories(folder);
    const fs::path p = folder / "Sine.wav";
    ASSERT_EQ(velto::test::RunCommand({"sox", "-D", "-n", "-r", "96000", "-b", "16", "-c", "1", p.string(), "synth", "1",
                                       "sine", "300"}),
              0);
    FSSpec spec{};
    NativePathNameToFSSpec(p.c_str(), &spec, 0);
    ASSERT_EQ(ImportAudioFile(&spec, false, false, true, 0, false), noErr);
    gCurrentSection->tempo = 1200;
    ASSERT_EQ(gCurrentTrack->kind, 1);
    const std::vector<Piece> imported = Pieces();
    ASSERT_EQ(imported.size(), 1u);
    const UInt32 data = imported[0].fileOffset;
    ASSERT_EQ(InsertTrackAutomation(1000, 0, 10000, kAutomationVolume), noErr);
    ASSERT_EQ(InsertTrackAutomation(2000, 0, 50000, kAutomationVolume), noErr);
    gTrackSelection = TrackSet{};
    gTrackSelection.first = gTrackSelection.last = static_cast<UInt8>(gCurrentTrack->number);
    TrackSetAdd(gTrackSelection, gCurrentTrack->number);
    gEditEventFilter = IsEventEditable;
    // The second half second (frames 48000 to 96000) half a second later.
    SetTimeSelection(385, 769);
    Handle before = gCurrentTrack->audio.get();
    ASSERT_NE(before, nullptr);
    ApplyShift(384);
    const std::vector<Piece> shifted = Pieces();
    ASSERT_EQ(shifted.size(), 3u);
    EXPECT_EQ(shifted[0], (Piece{0, 48000, false, data}));
    EXPECT_EQ(shifted[1], (Piece{48000, 48000, true, 0}));
    EXPECT_EQ(shifted[2], (Piece{96000, 48000, false, data + 48000 * 2}));
    EXPECT_EQ(PointTimes(), (std::vector<UInt32>{10000, 98000}));
    EXPECT_EQ(GetUndoKind(), 15);
    UndoCommand();
    SelectTrackRecord(0);
    EXPECT_EQ(Pieces(), imported);
    EXPECT_EQ(PointTimes(), (std::vector<UInt32>{10000, 50000}));
    // Ahead of the section's start the move is held to it (the silence it leaves at the end of
    // the track is no region).
    SetTimeSelection(385, 769);
    ApplyShift(-1000);
    EXPECT_EQ(Pieces(), (std::vector<Piece>{{0, 48000, false, data + 48000 * 2}}));
    ClearAudioFileTable();
}
