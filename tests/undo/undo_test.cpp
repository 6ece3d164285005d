// The undo ring: edits undo and redo in order to the depth of the ring, exchanges restore the
// exact state, failures clear the history.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "editors/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "songdb/MixerTable.h"
#include "plugins/PluginTable.h"
#include "plugins/host_services.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "songdb/ProgramNames.h"
#include "notation/framework/NotationBridge.h"
#include "media/media_services.h"
#include "media/undo_services.h"
#include "platform/movie/Movies.h"
#include "midi/OutputRouting.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "songdb/Conductor.h"
#include "songdb/TrackLength.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

#include <filesystem>
#include <fstream>

namespace {

// Turns a length-prefixed string into a std::string; the first byte is the length, so a zero
// inside the text does not end it.
std::string Text(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Gives 0 both for a track that does not exist and for one without an events block, so tests that
// care about the difference ask GetTrackRecordByNumber as well. A track with an empty list still
// counts its end marker.
UInt32 EventBytesOfTrack(UInt32 number)
{
    TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(number));
    if (!t || !t->events.get()) return 0;
    return static_cast<UInt32>(GetHandleSize(t->events.get()));
}

// An undoable edit of track 0: one more note.
void AddNoteEdit(int i)
{
    SelectTrackNumber(0);
    // The snapshot follows the track selection, so the selection is narrowed to track 0 alone; the
    // bounds 0 to 98 span every number but only one member is added.
    TrackSetClear(gTrackSelection);
    gTrackSelection.first = 0;
    gTrackSelection.last = 98;
    TrackSetAdd(gTrackSelection, 0);
    // The snapshot has to be taken before the note goes in, because undo puts back what it finds
    // here.
    ASSERT_TRUE(DoUndoableTrackEdit(BeginInsertUndo));
    SelectTrackNumber(0);
    // Each i gives another start tick (1, 11, 21 and so on), so every edit makes the events block
    // longer and its size alone identifies the state.
    ASSERT_EQ(InsertNote(1 + i * 10, 0, static_cast<UInt8>(40 + (i % 40)), 100, 10), noErr);
}

// Gives each test a new song and an empty history of 48 levels, and frees the ring afterwards. The
// order matters: ResetUndoTask comes last, because setting the same number of levels again would
// keep the records that are there.
class UndoTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetSongForTest();
        gUndoLevels = 48;
        SetUndoLevels(48);
        ResetUndoTask();
    }
    void TearDown() override { DisposeUndoRing(); }
};

}  // namespace

TEST_F(UndoTest, EditsUndoAndRedoInOrderToTheDepthOfTheRing)
{
    // Holds 50 sizes at the end: sizes[0] before the first edit and sizes[n] after edit number n.
    std::vector<UInt32> sizes{EventBytesOfTrack(0)};
    for (int i = 0; i < 49; ++i) {
        AddNoteEdit(i);
        sizes.push_back(EventBytesOfTrack(0));
    }
    // The 49th task dropped the oldest record: 48 undos, then no more.
    for (int k = 0; k < 48; ++k) {
        ASSERT_TRUE(CanUndo()) << k;
        UndoCommand();
        SelectSection(0);
        ReselectCurrentTrack();
        // After 49 edits the first undo gives sizes[48], and the last one, with k at 47, gives
        // sizes[1]. The state before edit 1 went with the dropped record.
        EXPECT_EQ(EventBytesOfTrack(0), sizes[49 - 1 - k]) << k;
    }
    EXPECT_FALSE(CanUndo());
    EXPECT_EQ(EventBytesOfTrack(0), sizes[1]);
    // Redo walks forward in order to the newest state.
    for (int k = 0; k < 48; ++k) {
        ASSERT_TRUE(CanRedo()) << k;
        RedoCommand();
        // Redo starts from sizes[1], so the first step gives sizes[2] and the 48th gives
        // sizes[49].
        EXPECT_EQ(EventBytesOfTrack(0), sizes[2 + k]) << k;
    }
    EXPECT_FALSE(CanRedo());
    EXPECT_TRUE(CanUndo());
}

TEST_F(UndoTest, NewEditAfterUndosDropsTheRedoRecords)
{
    for (int i = 0; i < 3; ++i) AddNoteEdit(i);
    UndoCommand();
    UndoCommand();
    EXPECT_TRUE(CanRedo());
    // Two of three edits have been undone, so one record is left behind the current state. The new
    // edit becomes the second, which is why exactly two undos follow.
    AddNoteEdit(7);
    EXPECT_FALSE(CanRedo());
    UndoCommand();
    EXPECT_TRUE(CanUndo());  // the first edit is still there
    UndoCommand();
    EXPECT_FALSE(CanUndo());
}

TEST_F(UndoTest, UndoThenRedoRestoresSelectionKeyRangeAndEffectsWindow)
{
    const SInt16 before[4] = {10, 20, 300, 400};
    PlaceEffectsWindow(before);
    gSelectionHighKey = 100;
    gSelectionLowKey = 20;
    AddNoteEdit(0);
    const UInt32 afterEdit = EventBytesOfTrack(0);
    const SInt16 moved[4] = {50, 60, 200, 250};
    // The window and key range change after the edit and outside any snapshot. Undo has to store
    // them as it finds them, or redo could not bring back the moved values.
    PlaceEffectsWindow(moved);
    gSelectionHighKey = 90;
    gSelectionLowKey = 30;
    TrackSet editSet = gTrackSelection;

    UndoCommand();
    EXPECT_EQ(std::memcmp(gEffectsWindowBounds, before, sizeof before), 0);
    EXPECT_EQ(gSelectionHighKey, 100);
    EXPECT_EQ(gSelectionLowKey, 20);
    RedoCommand();
    EXPECT_EQ(EventBytesOfTrack(0), afterEdit);
    EXPECT_EQ(std::memcmp(gEffectsWindowBounds, moved, sizeof moved), 0);
    EXPECT_EQ(gSelectionHighKey, 90);
    EXPECT_EQ(gSelectionLowKey, 30);
    EXPECT_EQ(std::memcmp(&gTrackSelection, &editSet, sizeof editSet), 0);
}

TEST_F(UndoTest, SnapshotOutOfMemoryDoesNotRunTheEditAndClearsTheHistory)
{
    AddNoteEdit(0);
    AddNoteEdit(1);
    ASSERT_TRUE(CanUndo());
    // A track whose events cannot be copied.
    SelectTrackNumber(0);
    // The events block is grown to 300,000 bytes and free memory limited to 150,000, so a copy of
    // it cannot be made.
    SetHandleSize(gCurrentTrack->events.get(), 300000);
    ToolboxTestSetFreeMemory(150000);
    // The step is passed like BeginInsertUndo, as a plain function, so the lambda captures nothing
    // and reports through a static variable. That keeps its value when the test is repeated, hence
    // the assignment after it.
    static bool ran = false;
    ran = false;
    EXPECT_FALSE(DoUndoableTrackEdit([] { ran = true; }));
    // -1 lifts the memory limit; it has to go before the checks so that nothing else in the
    // program runs short.
    ToolboxTestSetFreeMemory(-1);
    EXPECT_FALSE(ran);
    // The older records go too: both edits made before the failed one can no longer be undone.
    EXPECT_FALSE(CanUndo());
    EXPECT_EQ(Text(gUndoMenuText), "Undo ");
}

TEST_F(UndoTest, CreatedTrackIsRemovedAndDeletedTrackComesBack)
{
    // Track 5 does not exist: an edit of "all tracks" creates it; undo removes it again.
    SelectSection(0);
    ReselectCurrentTrack();
    // The snapshot is taken while track 5 is still missing, so undo knows that the track has to be
    // removed and not just emptied.
    ASSERT_EQ(DoUndoableEditAllTracks(BeginInsertUndo), noErr);
    gCurrentTrackNumber = 5;
    ASSERT_TRUE(CreateTrackRecord());
    RegisterTrackNumber();
    InsertNote(1, 0, 60, 100, 10);
    ASSERT_NE(GetTrackRecordByNumber(5), nullptr);
    UndoCommand();
    EXPECT_EQ(GetTrackRecordByNumber(5), nullptr);
    RedoCommand();
    ASSERT_NE(GetTrackRecordByNumber(5), nullptr);
    // An empty list consists of the end marker alone, so a larger size means that the note came
    // back with the track.
    EXPECT_GT(EventBytesOfTrack(5), kEndMarkerSize);

    // Deleting track 5 and undoing brings it back with its number and events.
    const UInt32 bytes = EventBytesOfTrack(5);
    ASSERT_EQ(DoUndoableEditAllTracks(BeginDeleteUndo), noErr);
    SelectTrackNumber(5);
    ClearTrackContents();
    DeleteCurrentTrackRecord();
    // Lookups by number go through a map that still has the deleted record in it until it is
    // rebuilt.
    RebuildTrackNumberMap();
    ASSERT_EQ(GetTrackRecordByNumber(5), nullptr);
    UndoCommand();
    ASSERT_NE(GetTrackRecordByNumber(5), nullptr);
    EXPECT_EQ(EventBytesOfTrack(5), bytes);
    RedoCommand();
    EXPECT_EQ(GetTrackRecordByNumber(5), nullptr);
    EXPECT_NE(GetTrackRecordByNumber(0), nullptr);
}

TEST_F(UndoTest, SnapshotOfSection200RestoresThere)
{
    // A section can only be made in an existing slot, so the table grows to 256 before index 200
    // is used.
    SetSectionSlotCount(256);
    SelectSection(200);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(1);
    RebuildTrackNumberMap();
    SelectTrackNumber(0);
    TrackSetFill(gTrackSelection);
    ASSERT_TRUE(DoUndoableTrackEdit(BeginInsertUndo));
    SelectTrackNumber(0);
    InsertNote(1, 0, 60, 100, 10);
    const UndoRecord* r = CurrentUndoRecord();
    UInt16 index;
    UInt8 sub, track;
    // The snapshot stores section, sub-section and track packed into one word. Index 200 would
    // turn negative in a signed byte, so it shows that the section part is read back at full
    // width.
    ReadUndoPosition(GetUndoPositionWord(r->trackSnapshot), &index, &sub, &track);
    EXPECT_EQ(index, 200);
    // Another section is made current so that undo has to find section 200 through the stored
    // position.
    SelectSection(0);
    ReselectCurrentTrack();
    UndoCommand();
    EXPECT_EQ(gCurrentSectionIndex, 200);
    SelectSection(200);
    ReselectCurrentTrack();
    RebuildTrackNumberMap();
    // The track had no events block before the note was inserted, so undo takes the block away
    // again and the size is 0, not that of an end marker.
    EXPECT_EQ(EventBytesOfTrack(0), 0u);
}

TEST_F(UndoTest, ChangingTheLevelsClearsTheHistorySameCountKeepsIt)
{
    AddNoteEdit(0);
    ASSERT_EQ(SetUndoLevels(48), noErr);
    EXPECT_TRUE(CanUndo());
    ASSERT_EQ(SetUndoLevels(10), noErr);
    EXPECT_FALSE(CanUndo());
    for (int i = 0; i < 12; ++i) AddNoteEdit(i);
    int undos = 0;
    while (CanUndo()) {
        UndoCommand();
        ++undos;
    }
    // Twelve edits at ten levels lose the two oldest records, so ten undos remain.
    EXPECT_EQ(undos, 10);
}

TEST_F(UndoTest, ProgramNamesAndNotationKindsOnlyTouchTheirOwnState)
{
    // The undo copy is deep: a name changed after the copy comes back on undo.
    const SInt32 set = NewProgramNameSet(1, reinterpret_cast<ConstStr255Param>("\x01" "A"));
    ASSERT_GE(set, 0);
    ASSERT_EQ(SetNameListEntry(ProgramNameSetAt(set)->names.get(), 0, "One"), noErr);
    const UInt32 events = EventBytesOfTrack(0);
    // The snapshot function is called directly, without one of the DoUndoable wrappers, since no
    // track data takes part; the size of the events is checked afterwards to show it.
    BeginProgramNamesUndo();
    ASSERT_EQ(SetNameListEntry(ProgramNameSetAt(set)->names.get(), 0, "Two"), noErr);
    UndoCommand();
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(set), 0), "One");
    EXPECT_EQ(EventBytesOfTrack(0), events);
    RedoCommand();
    EXPECT_EQ(ProgramNameOf(ProgramNameSetAt(set), 0), "Two");

    const UInt32 runs = gNotationUndoRuns;
    BeginNotationUndo();
    BeginNotationUndo();  // a second step of the same kind shares the record
    EXPECT_EQ(GetUndoKind(), kUndoKindNotation);
    UndoCommand();
    EXPECT_EQ(gNotationUndoRuns, runs + 1);
    EXPECT_EQ(EventBytesOfTrack(0), events);
    // The history is freed before the name sets. TearDown calls DisposeUndoRing again, so that
    // function has to accept a ring that is already gone.
    DisposeUndoRing();
    DisposeProgramNameSets(gProgramNameSets, true);
    gProgramNameSets = nullptr;
}

TEST_F(UndoTest, SongSnapshotRestoresADeletedSection)
{
    BuildRichSong();
    // The fixture started the history with another song; after BuildRichSong it begins anew, so
    // that no record refers to tracks that were replaced.
    ResetUndoTask();
    ASSERT_NE(gSectionTable[1], nullptr);
    // The whole song is recorded, since a snapshot of tracks alone could not bring back a section
    // whose table entry has become null.
    ASSERT_EQ(DoUndoableSectionsEdit(BeginDeleteUndo, true), noErr);
    SelectSection(1);
    ReselectCurrentTrack();
    DeleteSection();
    ASSERT_EQ(gSectionTable[1], nullptr);
    UndoCommand();
    ASSERT_NE(gSectionTable[1], nullptr);
    SelectSection(1);
    ReselectCurrentTrack();
    RebuildTrackNumberMap();
    EXPECT_GT(EventBytesOfTrack(0), kEndMarkerSize);
    RedoCommand();
    EXPECT_EQ(gSectionTable[1], nullptr);
}

TEST_F(UndoTest, MenuTextsNameTheKinds)
{
    // The length byte 0x0B is 11: four letters, the tab and the six characters of the shortcut.
    // The part from the tab on is kept and added to each menu text.
    CaptureUndoAcceleratorTexts(reinterpret_cast<const unsigned char*>("\x0BUndo\tCtrl+Z"),
                                reinterpret_cast<const unsigned char*>("\x0BRedo\tCtrl+Y"));
    ResetUndoMenuTexts();
    // No task is recorded, so its name is empty: the space after "Undo" stays, followed directly
    // by the tab.
    EXPECT_EQ(Text(gUndoMenuText), "Undo \tCtrl+Z");
    EXPECT_EQ(Text(gRedoMenuText), "Redo \tCtrl+Y");
}

TEST_F(UndoTest, MenuTextsNameTheTaskFromTheProgramsLists)
{
    namespace fs = std::filesystem;
    fs::path exe = velto::test::TestHome() / "velto";
    // The program file needs to exist but not to run, so one byte is enough; the resources are
    // read from the ".#res" file copied next to it.
    std::ofstream(exe).put('x');
    fs::copy_file(velto::test::BinDir() / "velto.#res", exe.string() + ".#res", fs::copy_options::overwrite_existing);
    FSSpec spec{};
    NativePathNameToFSSpec(exe.c_str(), &spec, 0);
    const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    CaptureUndoAcceleratorTexts(reinterpret_cast<const unsigned char*>("\x0BUndo\tCtrl+Z"),
                                reinterpret_cast<const unsigned char*>("\x0BRedo\tCtrl+Y"));
    AddNoteEdit(0);
    EXPECT_EQ(Text(gUndoMenuText), "Undo Insert\tCtrl+Z");
    // An edit that records no tracks still takes a step in the history, so the menu names it and
    // the insert moves one step back.
    ASSERT_TRUE(DoUndoableEditNoTracks(BeginTempoUndo));
    EXPECT_EQ(Text(gUndoMenuText), "Undo Tempo\tCtrl+Z");
    UndoCommand();
    EXPECT_EQ(Text(gUndoMenuText), "Undo Insert\tCtrl+Z");
    EXPECT_EQ(Text(gRedoMenuText), "Redo Tempo\tCtrl+Y");
    CloseResFile(ref);
}

TEST_F(UndoTest, TimeEditKeepsTheWholeSectionAndTheMixer)
{
    BuildRichSong();
    ResetUndoTask();
    SelectSection(0);
    ReselectCurrentTrack();
    RebuildTrackNumberMap();
    SetTimeSelection(100, 200);
    TrackSetClear(gTrackSelection);
    TrackSetAdd(gTrackSelection, 1);
    gTrackSelection.first = gTrackSelection.last = 1;
    // Kept for comparison because the snapshot of a time edit covers all tracks and has to widen
    // the selection for a moment.
    const TrackSet selection = gTrackSelection;
    const Size mixerBytes = GetHandleSize(gMixerTable);
    const UInt32 track2 = EventBytesOfTrack(2);
    ASSERT_TRUE(DoUndoableTimeEdit(BeginInsertUndo));
    // The selection is put back after the snapshot.
    EXPECT_EQ(SInt32(gSelectionStart.tick), 100);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 200);
    EXPECT_EQ(std::memcmp(&gTrackSelection, &selection, sizeof selection), 0);
    // A time edit touches every track: track 2 (not selected) loses its events.
    SelectTrackNumber(2);
    // Track 2 is emptied by hand down to a zeroed end marker. It is outside the selection, so only
    // a snapshot of the whole section can bring its events back.
    SetHandleSize(gCurrentTrack->events.get(), static_cast<Size>(kEndMarkerSize));
    std::memset(*gCurrentTrack->events.get(), 0, kEndMarkerSize);
    const UndoRecord* r = CurrentUndoRecord();
    ASSERT_NE(r->mixerSnapshot, nullptr);
    EXPECT_EQ(GetHandleSize(r->mixerSnapshot), mixerBytes);
    UndoCommand();
    RebuildTrackNumberMap();
    EXPECT_EQ(EventBytesOfTrack(2), track2);
}

TEST_F(UndoTest, MasterOfALinkedSubSectionComesBack)
{
    // Section 1 is a master; track 0 of section 0 plays a linked copy of it.
    SelectSection(1);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(1);
    SelectTrackRecord(0);
    InsertNote(1, 0, 60, 100, 10);
    // The linked copy below gets this id, which is how the snapshot finds its master in section 1.
    const UInt16 id = gCurrentSection->sectionId;
    const UInt32 masterBytes = static_cast<UInt32>(GetHandleSize(gCurrentTrack->events.get()));
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    SetSubSectionCount(1);
    // Making the sub-section changes the current section, so the work is enclosed in a push and
    // pop and section 0 is current again for the edit.
    PushSongContext();
    GetSubSectionHandle(0);
    CreateDetachedSection(true, SectionBlockSize(1));
    gCurrentSection->trackCount = 1;
    gCurrentSection->sectionId = id;
    SelectTrackRecord(0);
    InitTrackRecord(kTrackRecordSize, 0);
    PopSongContext();
    RebuildTrackNumberMap();
    SelectTrackNumber(0);
    TrackSetFill(gTrackSelection);

    // The edit is started in section 0, yet the snapshot must also take in the events of section
    // 1, reached through the linked sub-section.
    ASSERT_TRUE(DoUndoableTrackEdit(BeginInsertUndo));
    // The edit also changes the master's events.
    SelectSection(1);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    InsertNote(50, 0, 62, 100, 10);
    ASSERT_GT(static_cast<UInt32>(GetHandleSize(gCurrentTrack->events.get())), masterBytes);
    SelectSection(0);
    ReselectCurrentTrack();
    UndoCommand();
    SelectSection(1);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    EXPECT_EQ(static_cast<UInt32>(GetHandleSize(gCurrentTrack->events.get())), masterBytes);
    EXPECT_EQ(gCurrentSection->sectionId, id);
    // The undo must have stored the master's edited events in exchange for the old ones; otherwise
    // redo would have nothing to bring back.
    RedoCommand();
    SelectSection(1);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    EXPECT_GT(static_cast<UInt32>(GetHandleSize(gCurrentTrack->events.get())), masterBytes);
}

TEST_F(UndoTest, AnUndoThatRunsOutOfMemoryClearsTheHistory)
{
    gCurrentTrackNumber = 5;
    ASSERT_TRUE(CreateTrackRecord());
    RegisterTrackNumber();
    InsertNote(1, 0, 60, 100, 10);
    AddNoteEdit(0);
    ASSERT_EQ(DoUndoableEditAllTracks(BeginDeleteUndo), noErr);
    SelectTrackNumber(5);
    ClearTrackContents();
    DeleteCurrentTrackRecord();
    RebuildTrackNumberMap();
    // Bringing track 5 back needs a larger section block.
    ToolboxTestSetFreeMemory(0);
    // The undo fails part of the way, with no memory for the larger block. A record that was only
    // partly exchanged fits neither state, so undo and redo are both emptied.
    UndoCommand();
    ToolboxTestSetFreeMemory(-1);
    EXPECT_FALSE(CanUndo());
    EXPECT_FALSE(CanRedo());
    EXPECT_EQ(Text(gUndoMenuText), "Undo ");
    // The history works again afterwards.
    AddNoteEdit(1);
    EXPECT_TRUE(CanUndo());
    UndoCommand();
    EXPECT_FALSE(CanUndo());
}

// A movie of three seconds counted in 600ths, made by ffmpeg in the test's home.
Movie MakeTestMovie(const char* name)
{
    const std::string path = std::string(std::getenv("HOME")) + "/" + name;
    // Thirty frames at ten a second, with 600 time units a second: the movie is 1800 units long
    // and one frame lasts 60.
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=gray:s=32x24:r=10:d=3 "
                             "-c:v mpeg4 -video_track_timescale 600 '" + path + "'";
    // Returns null if ffmpeg is missing or fails, or if the file cannot be opened, so callers
    // check the result before they use it. On success the caller owns the movie and disposes of
    // it.
    if (std::system(make.c_str()) != 0) return nullptr;
    Movie movie = nullptr;
    return OpenMovieAtPath(path.c_str(), &movie) == noErr ? movie : nullptr;
}

TEST_F(UndoTest, MovieInUseLooksAtTheSongAndTheHistory)
{
    Movie movie = MakeTestMovie("inuse.mov");
    Movie other = MakeTestMovie("other.mov");
    ASSERT_TRUE(movie && other);
    SelectTrackNumber(0);
    gCurrentTrack->kind = 2;
    gCurrentTrack->audio.set(NewHandleClear(kChannelAudioStateSize));
    // Kind 2 is a movie track, and its stream slot holds the movie itself, cast to a Handle
    // because the slots of a block store handles.
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateStream, reinterpret_cast<Handle>(movie));
    EXPECT_TRUE(IsMovieInUse(movie));
    AddNoteEdit(0);  // the history holds a copy of the movie track
    SelectTrackNumber(0);
    EXPECT_TRUE(IsMovieInUse(movie));
    // The song no longer plays the movie; the copy in the history still does, so that an undo
    // can bring it back.
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateStream, nullptr);
    EXPECT_TRUE(IsMovieInUse(movie));
    EXPECT_FALSE(IsMovieInUse(other));
    // With the slot in the song already null, the history holds the last reference. Only after it
    // is emptied may the movie be disposed of.
    ResetUndoTask();
    EXPECT_FALSE(IsMovieInUse(movie));
    DisposeMovie(movie);
    DisposeMovie(other);
}

TEST_F(UndoTest, AnAudioTracksStreamNeverTravelsWithItsSnapshot)
{
    int stream = 0;
    SelectTrackNumber(0);
    gCurrentTrack->kind = 1;
    gCurrentTrack->audio.set(NewHandleClear(kChannelAudioStateSize));
    // The address of a local variable serves as a stream that can be recognised; it is only stored
    // and compared here, never played.
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateStream, reinterpret_cast<Handle>(&stream));
    AddNoteEdit(0);
    UndoCommand();
    SelectTrackNumber(0);
    ASSERT_NE(gCurrentTrack->audio.get(), nullptr);
    // The audio state comes back with the track, but its stream slot is empty. A movie track
    // differs: its snapshot keeps the movie, as the test before this one relies on.
    EXPECT_EQ(GetBlockSlot(gCurrentTrack->audio.get(), kAudioStateStream), nullptr);
}

TEST_F(UndoTest, ApplyingARecordAsksTheEditorsAndWindowsToFollow)
{
    AddNoteEdit(0);
    // Cleared after the edit, so that the counters show the requests of the undo alone.
    ResetEditorRequests();
    const UInt32 effects = gEffectsInvalidations;
    UndoCommand();
    EXPECT_EQ(gEditorRequests.laneRowsSaved, 1u);
    EXPECT_EQ(gEditorRequests.laneRowsReset, 1u);
    EXPECT_EQ(gEditorRequests.sectionsRedrawn, 1u);
    EXPECT_EQ(gEditorRequests.armedRecounts, 1u);
    EXPECT_EQ(gEditorRequests.laneViewRefreshed, 1u);
    EXPECT_EQ(gEffectsInvalidations, effects + 1);
    EXPECT_EQ(gEditorRequests.onlySelectedSection, -1);  // the same section stayed current

    // A snapshot of another section makes that section the only one selected.
    SelectSection(3);
    ASSERT_EQ(CreateSection(SectionBlockSize(1)), noErr);
    ReselectCurrentTrack();
    ASSERT_TRUE(DoUndoableEditCurrentTrack(BeginInsertUndo));
    // Section 0 is made current so that the undo has to change back to section 3, where the
    // snapshot was taken; only such a change is reported as a new single selection.
    SelectSection(0);
    ReselectCurrentTrack();
    ResetEditorRequests();
    UndoCommand();
    EXPECT_EQ(gEditorRequests.onlySelectedSection, 3);

    // Every track's edit invalidates the lane rows; a song snapshot updates the Sections
    // window's scroll range.
    ResetEditorRequests();
    ASSERT_EQ(DoUndoableEditAllTracks(BeginClearUndo), noErr);
    EXPECT_EQ(gEditorRequests.laneRowsInvalidated, 1u);
    ASSERT_EQ(DoUndoableSectionsEdit(BeginClearUndo, false), noErr);
    UndoCommand();
    EXPECT_EQ(gEditorRequests.sectionsScrollUpdated, 1u);
}

TEST_F(UndoTest, UndoAndRedoPutTheMovieBackWhereEachStateLeftIt)
{
    Movie movie = MakeTestMovie("undo.mov");
    ASSERT_NE(movie, nullptr);
    SelectTrackNumber(0);
    gCurrentTrack->kind = 2;
    gCurrentTrack->audio.set(NewHandleClear(kChannelAudioStateSize));
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateStream, reinterpret_cast<Handle>(movie));
    // The position is set before the edit because the snapshot notes it: 500 belongs to the state
    // before, and the 900 set afterwards to the state that redo returns to.
    SetMovieTimeValue(movie, 500);
    AddNoteEdit(0);
    SetMovieTimeValue(movie, 900);
    SetMovieActiveSegment(movie, 600, 600);
    UndoCommand();
    EXPECT_EQ(GetMovieTime(movie), 500);
    TimeValue start = 0, duration = 0;
    GetMovieActiveSegment(movie, &start, &duration);
    EXPECT_EQ(duration, -1);  // the active range is cleared
    RedoCommand();
    EXPECT_EQ(GetMovieTime(movie), 900);
    // The history and then the track's slot let go of the movie before it is disposed of, so that
    // no record or track is left with a dead pointer.
    ResetUndoTask();
    SelectTrackNumber(0);
    SetBlockSlot(gCurrentTrack->audio.get(), kAudioStateStream, nullptr);
    DisposeMovie(movie);
}

TEST_F(UndoTest, AnExchangedMixerKeepsItsPluginChainsLiveOnEachSide)
{
    BuildRichSong();
    ResetUndoTask();
    SelectSection(0);
    ReselectCurrentTrack();
    ASSERT_GE(MixerRecordCount(), 1u);
    Handle audio = NewHandleClear(kChannelAudioStateSize);
    Handle chain = NewHandle(4);
    std::memcpy(*chain, "ABCD", 4);
    SetBlockSlot(audio, kAudioStatePluginChain, chain);
    // The channel's old audio state is freed before its slot is overwritten, as nothing else here
    // would free it.
    DisposeChannelAudioState(MixerChannelAt(0)->audioState.get());
    MixerChannelAt(0)->audioState.set(audio);
    ASSERT_TRUE(DoUndoableTimeEdit(BeginInsertUndo));

    // The live chain counts as whole if its stashed flag is clear and its four bytes are
    // unchanged. The channel is looked up at each call, because undo and redo exchange the mixer
    // block.
    auto liveChainIsWhole = [] {
        Handle a = MixerChannelAt(0)->audioState.get();
        if (!a) return false;
        Handle c = GetBlockSlot(a, kAudioStatePluginChain);
        return !((*a)[kAudioStateFlags] & kAudioChainStashed) && c && GetHandleSize(c) == 4 && std::memcmp(*c, "ABCD", 4) == 0;
    };
    // The opposite check for the mixer held in the undo record: its audio state must be there and
    // carry the stashed flag, so that a chain is live on one side only.
    auto heldChainIsStashed = [] {
        Handle a = reinterpret_cast<MixerChannel*>(*CurrentUndoRecord()->mixerSnapshot)->audioState.get();
        return a && ((*a)[kAudioStateFlags] & kAudioChainStashed);
    };
    const UInt32 routing = gMixerMapRebuilds, fits = gMixerHeightFits;
    UndoCommand();
    EXPECT_TRUE(liveChainIsWhole());
    RedoCommand();
    EXPECT_TRUE(liveChainIsWhole());
    EXPECT_TRUE(heldChainIsStashed());
    // One undo and one redo each exchange the mixer once, and each exchange rebuilds the map and
    // fits the height, hence two more of both.
    EXPECT_EQ(gMixerMapRebuilds, routing + 2);
    EXPECT_EQ(gMixerHeightFits, fits + 2);
}

// A section may be longer than its tracks (a length stored in the song, the test's fixture
// here). An undo gives back the length that stood before the edit, and a redo the edit's,
// whether the record holds the edited tracks or the whole song.
TEST_F(UndoTest, UndoGivesBackASectionLengthLongerThanItsTracks)
{
    const SInt32 fourBars = BarToTicks(4), sixBars = BarToTicks(6);
    struct Case {
        const char* name;
        bool songSnapshot;
    } cases[] = {{"track edit", false}, {"song edit", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetSongForTest();
        ResetUndoTask();
        SelectSection(0);
        ReselectCurrentTrack();
        SelectTrackRecord(0);
        InsertNote(1, 0, 60, 90, 96);
        RecalcTrackLength(true);
        // The length is written straight into the header, after the recalculation, which would
        // otherwise work from the short track. Bar count and ticks describe the same length and
        // are set together.
        gCurrentSection->lengthTicks = fourBars;
        gCurrentSection->barsLow = 4;
        ASSERT_LT(TicksToBarsRoundedUp(gCurrentTrack->lengthTicks), 4) << "the track is shorter";

        // The edit puts a note into bar 6: the section grows with its track.
        SelectTrackNumber(0);
        TrackSetClear(gTrackSelection);
        gTrackSelection.first = gTrackSelection.last = 0;
        TrackSetAdd(gTrackSelection, 0);
        if (c.songSnapshot)
            ASSERT_EQ(DoUndoableSectionsEdit(BeginInsertUndo, false), noErr);
        else
            ASSERT_TRUE(DoUndoableTrackEdit(BeginInsertUndo));
        SelectSection(0);
        ReselectCurrentTrack();
        SelectTrackNumber(0);
        // Five full bars plus 10 ticks falls into the sixth bar, so the recalculation rounds the
        // section up to six bars.
        ASSERT_EQ(InsertNote(BarToTicks(5) + 10, 0, 62, 90, 96), noErr);
        RecalcTrackLength(true);
        ASSERT_EQ(SInt32(gCurrentSection->lengthTicks), sixBars);

        UndoCommand();
        SelectSection(0);
        // The old length has to come from the record: worked out again from the restored track it
        // would be less than four bars.
        EXPECT_EQ(SInt32(gCurrentSection->lengthTicks), fourBars);
        EXPECT_EQ(gCurrentSection->barsLow, 4);
        RedoCommand();
        SelectSection(0);
        EXPECT_EQ(SInt32(gCurrentSection->lengthTicks), sixBars);
        EXPECT_EQ(gCurrentSection->barsLow, 6);
    }
}
