// The use-count sweep of the audio file table: what it keeps (files that regions of the song or
// of the undo history use, files it did not write), what it releases, and which files it deletes.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/AudioFileSweep.h"
#include "media/AudioFiles.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/MixerChannels.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/MixerTable.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "tests/midi/engine_fixture.h"
#include "tests/support/services.h"

namespace fs = std::filesystem;

using velto::test::SpecOf;

namespace {

fs::path Tone(const std::string& name)
{
    const fs::path folder = velto::test::TestHome() / "sweep";
    fs::create_directories(folder);
    const fs::path p = folder / name;
    const std::string command = "sox -n -r 48000 -b 16 -c 1 '" + p.string() + "' synth 0.1 sine 220";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return p;
}

Handle RegionsOf(const TrackRecord* t)
{
    Handle a = t ? t->audio.get() : nullptr;
    return a ? GetBlockSlot(a, kAudioStateRegions) : nullptr;
}

// Imports a file as a temporary one (as a conversion makes it) into a new track; its entry.
SInt32 ImportTemporary(const fs::path& p, bool undoable)
{
    const FSSpec spec = SpecOf(p);
    EXPECT_EQ(ImportAudioFile(&spec, false, true, true, 0, undoable), noErr) << p;
    return FindAudioFileEntry(&spec, 0);
}

bool Released(SInt32 index)
{
    const AudioFileEntry* e = AudioFileEntryAt(static_cast<UInt32>(index));
    return e && !e->alias && !e->openFile && e->flags == 0;
}

void DeleteTrackOf(UInt16 number)
{
    SelectTrackNumber(number);
    ClearTrackContents();
    DeleteCurrentTrackRecord();
    RebuildTrackNumberMap();
}

class AudioFileSweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAudioForTest();
        ForgetSessionTemporaryFiles();
    }
    void TearDown() override
    {
        DisposeUndoRing();
        ClearAudioFileTable();
    }
};

}  // namespace

// The user imports a take, undoes the import and saves: the take's region lives on only in the
// undo history, which Redo brings back, so the file must stay. Once the history lets the step
// go, nothing can bring the region back and the file this run made goes.
TEST_F(AudioFileSweep, AFileWhoseRegionsOnlyTheUndoHistoryHoldsStaysUntilTheHistoryLetsItGo)
{
    ASSERT_EQ(SetUndoLevels(4), noErr);
    ResetUndoTask();
    const fs::path take = Tone("Take.wav");
    NoteSessionTemporaryFile(take.string());
    const SInt32 index = ImportTemporary(take, true);
    ASSERT_GE(index, 0);
    const UInt16 number = gCurrentTrack->number;

    UndoCommand();
    const TrackRecord* gone = GetTrackRecordByNumber(number);
    ASSERT_TRUE(!gone || !RegionsOf(gone)) << "the import is undone";
    const AudioFileEntry* e = AudioFileEntryAt(static_cast<UInt32>(index));
    EXPECT_TRUE(fs::exists(take));
    EXPECT_NE(e->alias, nullptr);
    EXPECT_EQ(e->useCount, 1) << "the redo step's region";
    EXPECT_EQ(e->flags & kAudioFileUsed, 0) << "the song itself does not use it";

    const FSSpec song = SpecOf(velto::test::TestHome() / "sweep" / "song.bysq");
    ASSERT_EQ(WriteSongFile(&song), noErr);
    EXPECT_TRUE(fs::exists(take));
    RedoCommand();
    ASSERT_NE(RegionsOf(GetTrackRecordByNumber(number)), nullptr);
    EXPECT_NE(AudioFileEntryAt(static_cast<UInt32>(index))->openFile, nullptr);

    UndoCommand();
    EXPECT_TRUE(fs::exists(take));
    ASSERT_EQ(SetUndoLevels(2), noErr);  // frees the whole history
    SweepAudioFiles();
    EXPECT_FALSE(fs::exists(take));
    EXPECT_TRUE(Released(index));
    EXPECT_FALSE(IsSessionTemporaryFile(take.string()));
}

TEST_F(AudioFileSweep, ReleasesWhatNothingUsesButDeletesOnlyTheTemporaryFilesThisRunWrote)
{
    ResetUndoTask();
    const fs::path ours = Tone("Ours.wav"), foreign = Tone("Foreign.wav"), kept = Tone("Kept.wav"), used = Tone("Used.wav");
    NoteSessionTemporaryFile(ours.string());
    NoteSessionTemporaryFile(used.string());
    const SInt32 oursIndex = ImportTemporary(ours, false);
    const UInt16 oursTrack = gCurrentTrack->number;
    // A temporary flag that came with a song or another song's region: not a file of this run.
    const SInt32 foreignIndex = ImportTemporary(foreign, false);
    const UInt16 foreignTrack = gCurrentTrack->number;
    const SInt32 keptIndex = ImportTemporary(kept, false);
    const UInt16 keptTrack = gCurrentTrack->number;
    const SInt32 usedIndex = ImportTemporary(used, false);
    AudioFileEntry* keptEntry = AudioFileEntryAt(static_cast<UInt32>(keptIndex));
    keptEntry->flags = static_cast<UInt16>(keptEntry->flags | kAudioFileKeep);
    for (UInt16 n : {oursTrack, foreignTrack, keptTrack}) DeleteTrackOf(n);

    // While the regions cannot all be walked, nothing is released.
    int pushed = 0;
    while (PushSongContext() == noErr) ++pushed;
    SweepAudioFiles();
    for (; pushed > 0; --pushed) PopSongContext();
    EXPECT_TRUE(fs::exists(ours));
    EXPECT_FALSE(Released(oursIndex));

    SweepAudioFiles();
    struct Case {
        const char* name;
        fs::path file;
        SInt32 index;
        bool exists, released;
    };
    const Case cases[] = {
        {"ours, unused", ours, oursIndex, false, true},
        {"foreign, unused", foreign, foreignIndex, true, true},
        {"kept", kept, keptIndex, true, false},
        {"ours, used", used, usedIndex, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(c.file), c.exists) << c.name;
        EXPECT_EQ(Released(c.index), c.released) << c.name;
    }
    EXPECT_EQ(AudioFileEntryAt(static_cast<UInt32>(usedIndex))->useCount, 1);
}

TEST_F(AudioFileSweep, RegionsShowTheirFileOfflineWhileItIsNotFoundAndDropAStaleOverview)
{
    const fs::path p = Tone("Offline.wav");
    const SInt32 index = ImportTemporary(p, false);
    ASSERT_GE(index, 0);
    Handle regions = RegionsOf(gCurrentTrack);
    ASSERT_NE(regions, nullptr);
    AudioFileEntry* e = AudioFileEntryAt(static_cast<UInt32>(index));
    e->flags = static_cast<UInt16>(e->flags | kAudioFileSkip);
    SweepAudioFiles();
    EXPECT_NE(RegionAt(regions, 0)->flags & kRegionOffline, 0);
    e->flags = static_cast<UInt16>(e->flags & ~kAudioFileSkip);
    SweepAudioFiles();
    EXPECT_EQ(RegionAt(regions, 0)->flags & kRegionOffline, 0);
    EXPECT_NE(e->flags & kAudioFileUsed, 0);

    // A file replaced under its region: the track's overview file is no longer its picture.
    Handle audio = gCurrentTrack->audio.get();
    SetBlockSlot(audio, kAudioStateOverviewAlias, NewHandle(8));
    SweepAudioFiles();
    EXPECT_NE(GetBlockSlot(audio, kAudioStateOverviewAlias), nullptr) << "nothing was replaced";
    e->flags = static_cast<UInt16>(e->flags | kAudioFileStaleOverview);
    SweepAudioFiles();
    EXPECT_EQ(GetBlockSlot(audio, kAudioStateOverviewAlias), nullptr);
    EXPECT_EQ(e->flags & kAudioFileStaleOverview, 0);
}
