// Section and track copies, edit notifications while playing and the section follow-up.

#include "audio/EngineChannel.h"
#include "audio/Workers.h"
#include "midi/MidiClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <cstring>
#include <vector>

#include "editors/edit_services.h"
#include "editors/undo_services.h"
#include "media/undo_services.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/InputPorts.h"
#include "midi/ThruRouting.h"
#include "midi/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/DrawingUtilities.h"
#include "shell/WindowGeometry.h"
#include "songdb/MixerTable.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SectionCopy.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "tests/songdb/song_builder.h"

namespace {

// Writes a length-prefixed string: "Verse" becomes the byte 5 followed by five characters, with no
// terminating zero. The field must have room for the text and its length byte, and bytes past the
// new text keep their old values.
void SetName(UInt8* field, const char* text)
{
    field[0] = static_cast<UInt8>(std::strlen(text));
    std::memcpy(field + 1, text, field[0]);
}

// Makes a section block with room for one track that is not entered in gSectionTable, so the
// caller owns it and frees it with DisposeDetachedSection. The header and list setup work on the
// current section, which is why the new handle is made current between the push and the pop; the
// caller's own section is current again on return.
Handle NewBlankSection()
{
    Handle h = NewHandleClear(SectionBlockSize(1));
    PushSongContext();
    SetCurrentSectionPointers(h);
    InitSectionHeader();
    EnsureSectionLists();
    PopSongContext();
    return h;
}

}  // namespace

TEST(SectionCopy, DeepCopySurvivesTheSource)
{
    BuildRichSong();
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    // The bytes go into a vector because the source track is freed before the comparison; a
    // pointer into its block would not outlive the song.
    const std::vector<UInt8> events(reinterpret_cast<UInt8*>(*gCurrentTrack->events.get()),
                                    reinterpret_cast<UInt8*>(*gCurrentTrack->events.get()) +
                                        GetHandleSize(gCurrentTrack->events.get()));
    const Size conductorSize = GetHandleSize(gCurrentSection->conductor.get());
    Handle copy = NewBlankSection();
    SectionCopyContext c;
    c.source = gSectionTable[0];
    c.destination = copy;
    CopySectionDeep(&c);
    ASSERT_FALSE(c.failed);
    // Free the source: the whole song goes.
    DisposeDocumentData();
    // The copy is read against a fresh empty song, so anything it still shared with the old song
    // would already have been freed.
    NewEmptyDocument();
    PushSongContext();
    SelectSectionByHandle(copy);
    SectionHeader* s = gCurrentSection;
    EXPECT_EQ(s->trackCount, 3);
    EXPECT_EQ(GetHandleSize(s->conductor.get()), conductorSize);
    EXPECT_EQ(GetHandleSize(s->markers.get()), 64);
    EXPECT_EQ(GetHandleSize(s->notation.get()), 33);
    TrackRecord* t = GetNthTrackRecord(0);
    ASSERT_NE(t->events.get(), nullptr);
    EXPECT_EQ(std::vector<UInt8>(reinterpret_cast<UInt8*>(*t->events.get()),
                                 reinterpret_cast<UInt8*>(*t->events.get()) + GetHandleSize(t->events.get())),
              events);
    // Track 1 covers the nested data: its loops and its one sub-section must have come along as
    // handles of the copy, not just as a count.
    TrackRecord* t1 = GetNthTrackRecord(1);
    EXPECT_NE(t1->loops.get(), nullptr);
    EXPECT_EQ(t1->subCount, 1);
    EXPECT_NE(TrackSubSections(t1)[0].section.get(), nullptr);
    PopSongContext();
    // The copy belongs to no song, so disposing of the document did not free it and the test has
    // to.
    DisposeDetachedSection(copy);
}

TEST(SectionCopy, CopyPrefixCutsTheNameAt31)
{
    ResetSongForTest();
    SetName(gCurrentSection->name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");  // 30 characters
    // The prefix " Copy " takes 6 of the 31 characters a name may have, so 25 of the 30 old ones
    // remain: A to Y stay, and Z1234 is cut.
    PrefixCopyToSectionName();
    const std::string name(reinterpret_cast<char*>(gCurrentSection->name + 1), gCurrentSection->name[0]);
    EXPECT_EQ(name, " Copy ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(name.size(), 31u);
}

// Track numbers run from 0 to 98, so a copy shifted past the end starts again from 0: 97 + 5 =
// 102, and 102 - 99 = 3.
TEST(SectionCopy, TrackOffsetWrapsAt99)
{
    ResetSongForTest();
    gCurrentTrackNumber = 97;
    ASSERT_TRUE(CreateTrackRecord());
    RegisterTrackNumber();
    InsertNote(1, 0, 60, 100, 10);
    Handle copy = NewBlankSection();
    PushSongContext();
    SelectSectionByHandle(copy);
    // NewBlankSection leaves room for one track record. The count is set to 0 and the block cut
    // back to its bare header, so that the copied record becomes the only one and sits at index 0.
    gCurrentSection->trackCount = 0;
    ResizeCurrentSection(kSectionHeaderSize, 0);
    PopSongContext();
    // The pop made the song's own section current again, and the source record is picked there by
    // its number. CopyTrackRecordInto takes it from this selection.
    SelectTrackNumber(97);
    SectionCopyContext c;
    c.source = gCurrentSectionHandle;
    c.destination = copy;
    c.copyData = 1;
    gCopyTrackOffset = 5;
    CopyTrackRecordInto(&c);
    // The offset is a global and not part of the copy context, so left at 5 it would also shift
    // the track numbers of later copies.
    gCopyTrackOffset = 0;
    ASSERT_FALSE(c.failed);
    PushSongContext();
    SelectSectionByHandle(copy);
    ASSERT_EQ(gCurrentSection->trackCount, 1);
    EXPECT_EQ(GetNthTrackRecord(0)->number, 3);
    EXPECT_NE(GetNthTrackRecord(0)->events.get(), gTrackSelection.first == 0 ? nullptr : nullptr);
    PopSongContext();
    DisposeDetachedSection(copy);
}

TEST(SectionCopy, InputPortPastTheMainChannelsGoesToTheLast)
{
    ResetSongForTest();
    DisposeMixerTable();
    // Channels 0 to 7 are the main ones and 8 is the master. The old table is disposed of first
    // because the global is simply overwritten, and the channel count is taken again since the
    // table changed behind its back.
    gMixerTable = NewHandleClear(9 * kMixerChannelSize);  // 8 main channels and the master
    CountMixerChannels();
    gMidiInputPorts[0].open = true;
    gMidiInputPorts[0].mixerChannel = 10;
    gMidiInputPorts[0].storedByte = 4;
    gMidiInputPorts[1].open = true;
    gMidiInputPorts[1].mixerChannel = 3;
    EnsureMidiInputPorts();
    // Port 0 asks for channel 10, past the last main channel, so it ends on 7 and loses its stored
    // byte. Port 1 asks for 3, which exists, and stays as it is.
    RevalidateInputPortChannels(7);
    EXPECT_EQ(gMidiInputPorts[0].mixerChannel, 7);
    EXPECT_EQ(gMidiInputPorts[0].storedByte, 0);
    EXPECT_EQ(gMidiInputPorts[1].mixerChannel, 3);
    EXPECT_EQ(InputPortFlags(), 7);
    DisposeMixerTable();
}

// ---------------------------------------------------------------------------------------------

TEST(EditNotify, StoppedTransportOnlyClearsTheBitsAndTakesNoLock)
{
    ResetSongForTest();
    gTransportRunning = 0;
    gEngineLock.store(7);  // held elsewhere: a stopped transport must not wait for it
    // All eight bits are set beforehand, so the comparison below shows both that the two resync
    // bits go and that the other six are kept.
    gCurrentTrack->stateFlags = 0xFF;
    const auto start = std::chrono::steady_clock::now();
    NotifyTrackChangedWhilePlaying();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // The complement is computed as an int and comes out negative; without the cast back to UInt8
    // it could never equal the byte read from the track.
    EXPECT_EQ(gCurrentTrack->stateFlags, UInt8(~(kTrackResync | kTrackResyncIdle)));
    gEngineLock.store(0);
}

TEST(EditNotify, WaitsForTheEngineAndTheAudioSliceAreBounded)
{
    ResetSongForTest();
    // The same blocked call runs once with a core count of 0 and once with 2, so the waiting of
    // both setups is covered. The lock word and the slice count are set afresh in each pass and
    // put back at its end.
    for (bool multicore : {false, true}) {
        gTransportRunning = 1;
        gCoreCount = multicore ? 2 : 0;
        ResetRenderDone();
        gEngineLock.store(7);               // never released
        gPendingSlices.store(1);      // a slice that never ends
        // The waits end by themselves: the call returns although neither the lock nor the slice
        // ever does. (How long they take is the machine's business; only a wait without a bound
        // would keep the call from returning at all.)
        std::promise<void> returned;
        // The call runs on a thread of its own so that an endless wait shows up as a failed test
        // after two minutes instead of a test program that hangs.
        std::thread call([&] {
            NotifyTrackChangedWhilePlaying();
            returned.set_value();
        });
        const bool ended = returned.get_future().wait_for(std::chrono::minutes(2)) == std::future_status::ready;
        // ASSERT_TRUE leaves the function on failure, and destroying a std::thread that is still
        // joinable ends the whole program, so the thread is detached first.
        if (!ended) call.detach();
        ASSERT_TRUE(ended) << multicore;
        call.join();
        EXPECT_FALSE(IsClockRunning()) << multicore;  // stopped rather than edited under it
        EXPECT_EQ(gEngineLock.load(), 7) << multicore;  // the owner's word is never overwritten
        // With the transport on, the resync bit stays set after the call, whereas the stopped case
        // above clears it.
        EXPECT_TRUE(gCurrentTrack->stateFlags & kTrackResync);
        gEngineLock.store(0);
        gPendingSlices.store(-1);
    }
    gCoreCount = 0;
    // A section is never resized without the lock: the resize is refused.
    gTransportRunning = 1;
    // The section being resized is made the one the engine plays, which is the case where the lock
    // matters.
    gEnginePlaySectionHandle = gCurrentSectionHandle;
    gEngineLock.store(7);
    const Size before = GetHandleSize(gCurrentSectionHandle);
    // Growing the block by 384 bytes could move it while the lock is held elsewhere. The caller
    // gets an error code and must expect it; the handle keeps its old size.
    EXPECT_EQ(ResizeCurrentSection(static_cast<UInt32>(before + 384), 1), kEngineBusyErr);
    EXPECT_EQ(GetHandleSize(gCurrentSectionHandle), before);
    gEngineLock.store(0);
    gTransportRunning = 0;
    gEnginePlaySectionHandle = nullptr;
}

namespace {
// Filled by CountingStep, which has no other way to hand back what it saw; a test clears it before
// the run.
std::vector<Handle> gSteppedSections;
// A step callback that records which section is current at each call. It also checks that the
// caller's argument, 9 here, arrives unchanged in the context.
void CountingStep(TrackStepContext* c)
{
    EXPECT_EQ(c->argument, 9);
    gSteppedSections.push_back(gCurrentSectionHandle);
}
}  // namespace

TEST(EditNotify, LinkedCopiesAreReachedOnceEach)
{
    ResetSongForTest();
    // Section 0's track 0 plays three linked copies of one master; a fourth sub-section is
    // another section.
    SelectTrackRecord(0);
    SetSubSectionCount(4);
    std::vector<Handle> subs;
    for (UInt32 n = 0; n < 4; ++n) {
        // GetSubSectionHandle and CreateDetachedSection leave the sub-section current. Without the
        // push and pop the next round would look for sub-section n + 1 inside the section just
        // made, not in section 0's track 0.
        PushSongContext();
        GetSubSectionHandle(n);
        // Sub-sections 0 to 2 are made as linked copies and share the id 77, which ties them
        // together; number 3 is not linked and has the id 78, so it must be left out.
        CreateDetachedSection(n < 3, SectionBlockSize(1));
        gCurrentSection->trackCount = 1;
        gCurrentSection->sectionId = n < 3 ? 77 : 78;
        SelectTrackRecord(0);
        InitTrackRecord(kTrackRecordSize, 0);
        subs.push_back(gCurrentSectionHandle);
        PopSongContext();
    }
    // Edit inside the first copy while playing.
    gFollowLinks = 0;
    // With gFollowLinks at 0, EnterSubSection stops in the linked copy itself, which the assertion
    // below confirms. It goes back to 1 at the end for the tests that follow.
    PushSongContext();
    EnterSubSection(0);
    ASSERT_EQ(gCurrentSectionHandle, subs[0]);
    gTransportRunning = 1;
    gSteppedSections.clear();
    ApplyToTrackAndPlayingCopies(CountingStep, 9);
    gTransportRunning = 0;
    EXPECT_EQ(gCurrentSection->sectionId, 77);  // put back
    PopSongContext();
    gFollowLinks = 1;
    // The edited copy comes first and the other two follow in sub-section order. An exact list
    // also rules out a second visit to subs[0] and any visit to the section with id 78.
    EXPECT_EQ(gSteppedSections, (std::vector<Handle>{subs[0], subs[1], subs[2]}));
}

TEST(EditNotify, RemovingEventsRepointsTheCursor)
{
    ResetSongForTest();
    SelectTrackRecord(0);
    InsertNote(100, 0, 60, 100, 10);
    gCurrentTrack->lengthTicks = 105;
    gCurrentTrack->flags |= kTrackPlaysLoops;
    // A copy of the note whose selected flag differs still matches.
    SeqEvent note;
    // The event is copied out because the removal changes the block it lies in; the local copy can
    // be used for a second search afterwards.
    std::memcpy(&note, GetTrackEvents(), sizeof note);
    note.flags ^= kEventSelected;
    // The note starts at 100 and lasts 10 ticks, so it ends at 110, past the track length of 105,
    // and the result is true. Only the end marker is left, so the same call further down finds
    // nothing and returns false.
    EXPECT_TRUE(RemoveMatchingEvent(&note));  // the note reaches the track's end
    EXPECT_EQ(GetHandleSize(gCurrentTrack->events.get()), static_cast<Size>(kEndMarkerSize));
    // With the note gone the cursor has to point at the start of the events block, where the end
    // marker now lies; its old target may no longer hold an event.
    EXPECT_EQ(gCurrentTrack->playCursor.ptr(), *gCurrentTrack->events.get());
    EXPECT_EQ(SInt32(gSelectionStart.tick), 100);
    EXPECT_FALSE(RemoveMatchingEvent(&note));
}

// ---------------------------------------------------------------------------------------------

TEST(SectionFollow, SyncModeFollowsTheAudioOfTheSong)
{
    ResetSongForTest();
    // The table covers three outcomes. With audio in the song mode 7 stays and modes 0 and 5
    // become 6. Without audio a movie gives 5, and with neither the mode falls to 0, even from 7.
    struct Case {
        UInt8 before;
        bool audio;
        bool movie;
        UInt8 after;
    } cases[] = {
        {6, false, false, 0}, {6, false, true, 5}, {0, true, false, 6},
        {7, true, false, 7},  {5, true, true, 6},  {5, false, false, 0},
        {7, false, false, 0}, {0, false, true, 5},
    };
    // The code under test needs no real movie, just a pointer that is not null. It points to a
    // local variable, so the global is cleared before the test returns.
    int dummyMovie = 0;
    for (const Case& c : cases) {
        SelectTrackRecord(0);
        gCurrentTrack->kind = c.audio ? 1 : 0;
        gSyncMode = c.before;
        gDocumentMovie = c.movie ? &dummyMovie : nullptr;
        AdjustSyncModeForAudio();
        EXPECT_EQ(gSyncMode, c.after) << int(c.before) << c.audio << c.movie;
    }
    gDocumentMovie = nullptr;
}

TEST(SectionFollow, LengthAndDuration)
{
    ResetSongForTest();
    // The endless length is a marker and is stored as it is, while an ordinary length such as 385
    // ticks is converted to subframes.
    SetSectionLength(kEndlessLength);
    EXPECT_EQ(SInt32(gCurrentSection->lengthSubframes), kEndlessLength);
    SetSectionLength(385);
    EXPECT_EQ(SInt32(gCurrentSection->lengthSubframes), TicksToSubframes(385));
    // What a length change does to the region streams that play is tested with region playback
    // (tests/audio/region_playback_test.cpp).
}

TEST(SectionFollow, LinkedCopyHandsItsEditsToTheMaster)
{
    ResetSongForTest();
    const UInt16 id = gCurrentSection->sectionId;
    SelectSection(1);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(3);
    // The shared id is what ties this section to section 0 as its master; the flags in the next
    // line mark it as a linked copy with changes not yet handed over.
    gCurrentSection->sectionId = id;
    gCurrentSection->flags |= kSectionLinked | kSectionEditedInside;
    gCurrentSection->tempo = 1400;
    gCurrentSection->beatsPerBar = 3;
    gCurrentSection->selectionStart = 385;
    // Copies tempo, bar size, selection and track count to the section with the same id and then
    // takes the pending mark away, so that the same edits are not handed over again.
    SyncLinkedSectionToMaster();
    EXPECT_FALSE(gCurrentSection->flags & kSectionEditedInside);
    SelectSection(0);
    ReselectCurrentTrack();
    EXPECT_EQ(gCurrentSection->tempo, 1400);
    EXPECT_EQ(gCurrentSection->beatsPerBar, 3);
    EXPECT_EQ(gCurrentSection->selectionStart, 385);
    EXPECT_EQ(gCurrentSection->trackCount, 3);
}

TEST(SectionCopy, DuplicateCopiesOrLinksASection)
{
    ResetSongForTest();
    // Section 1 with a note; section 0's track 0 gets two sub-section references.
    SelectSection(1);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(1);
    SelectTrackRecord(0);
    InsertNote(1, 0, 60, 100, 10);
    SetName(gCurrentSection->name, "Verse");
    const UInt16 id = gCurrentSection->sectionId;
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    SetSubSectionCount(2);
    // The first argument chooses a copy (1) or a link (0), the second is the index of the source
    // section, the third the sub-section of the current track that receives the result.
    ASSERT_EQ(DuplicateSection(1, 1, 0), noErr);
    ASSERT_EQ(DuplicateSection(0, 1, 1), noErr);
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    // The handles are followed only after both duplicates exist, since a block may move when
    // memory is allocated and a raw pointer taken earlier could go stale.
    auto* copy = reinterpret_cast<SectionHeader*>(*TrackSubSections(gCurrentTrack)[0].section.get());
    auto* link = reinterpret_cast<SectionHeader*>(*TrackSubSections(gCurrentTrack)[1].section.get());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(copy->name + 1), copy->name[0]), " Copy Verse");
    EXPECT_NE(copy->sectionId, id);
    // Track records lie directly behind the section header, so the first one starts
    // kSectionHeaderSize bytes into the block.
    auto* copyTrack = reinterpret_cast<TrackRecord*>(reinterpret_cast<char*>(copy) + kSectionHeaderSize);
    EXPECT_NE(copyTrack->events.get(), nullptr);
    EXPECT_TRUE(link->flags & kSectionLinked);
    EXPECT_EQ(link->sectionId, id);
    auto* linkTrack = reinterpret_cast<TrackRecord*>(reinterpret_cast<char*>(link) + kSectionHeaderSize);
    // The link has a track record but no events of its own; the notes stay with the section whose
    // id it carries.
    EXPECT_EQ(linkTrack->events.get(), nullptr);
    // A source whose current track refers to sub-sections is refused.
    SetSubSectionCount(3);
    gCurrentSection->currentTrackIndex = 0;
    EXPECT_EQ(DuplicateSection(1, 0, 2), 1);
}

TEST(SectionFollow, TitleAndLinkedFlag)
{
    ResetSongForTest();
    SetName(gCurrentSection->name, "Intro");
    // The title counts sections from 1, so index 0 shows as "Sect 1". An empty name, a length byte
    // of 0, shows as "Untitled".
    SetSectionWindowTitle();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gTracksWindowTitle + 1), gTracksWindowTitle[0]), "Sect 1:Intro");
    gCurrentSection->name[0] = 0;
    SetSectionWindowTitle();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gTracksWindowTitle + 1), gTracksWindowTitle[0]), "Sect 1:Untitled");
    // A section whose id another section shares is linked.
    const UInt16 id = gCurrentSection->sectionId;
    RefreshSectionLinkedFlag();
    EXPECT_FALSE(gCurrentSection->flags & kSectionLinked);
    SelectSection(2);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(1);
    // A second section with the same id is enough to make section 0 count as linked; the flag
    // changes only when RefreshSectionLinkedFlag is called for the current section.
    gCurrentSection->sectionId = id;
    SelectSection(0);
    ReselectCurrentTrack();
    RefreshSectionLinkedFlag();
    EXPECT_TRUE(gCurrentSection->flags & kSectionLinked);
}

TEST(SectionFollow, ASectionChangeTakesOverItsStoredState)
{
    ResetSongForTest();
    SelectSection(1);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(1);
    gCurrentSection->tempo = 1300;
    gCurrentSection->tempoScale = 4096;  // the Transport's tempo doubled
    gCurrentSection->recordTrack = 4;
    gCurrentSection->selectionStart = 385;
    gCurrentSection->selectionEnd = 769;
    TrackSetClear(gCurrentSection->lastEdit);
    // A track set consists of its first and last number and its members, and these have to be set
    // together: here track 2 is both bounds and the single member.
    gCurrentSection->lastEdit.first = gCurrentSection->lastEdit.last = 2;
    TrackSetAdd(gCurrentSection->lastEdit, 2);
    gCurrentSection->ranges[3].tick = 1537;
    gCurrentSection->ranges[3].sampleLow = 44100;
    gCurrentSection->ranges[3].rate = 44100.0f;
    // Section 0 is made current first, so the values checked below can only have come in through
    // the change to section 1.
    SelectSection(0);
    ReselectCurrentTrack();
    SelectSectionAndRefresh(1);
    // The clock takes the section's tempo and scale at once: what plays while the transport is
    // stopped (an arpeggio) runs at 260 BPM, not at the tempo of the section before.
    EXPECT_EQ(gCurrentTempo, 1300);
    // Tempo is held in tenths of a BPM and a scale of 2048 means unchanged: 1300 x 4096 / 2048 =
    // 2600, that is 260 BPM.
    EXPECT_EQ(GetScaledTempo(), 2600);
    ASSERT_EQ(gPPQ, 384);
    // The exact quotient is 600.96; the clock keeps whole microseconds and drops the rest.
    EXPECT_EQ(gMidiClock.microsecondsPerTick, 600u);  // 60,000,000 / (384 x 260)
    // The scale is a global that outlives the test, so it returns to the neutral 2048.
    gTempoScale = 2048;
    EXPECT_EQ(gRecordTrack, 4);
    EXPECT_EQ(SInt32(gSelectionStart.tick), 385);
    EXPECT_EQ(SInt32(gSelectionEnd.tick), 769);
    EXPECT_TRUE(TrackSetContains(gTrackSelection, 2));
    EXPECT_EQ(SInt32(gLocatePoints[3].tick), 1537);
    EXPECT_EQ(SInt64(gLocatePoints[3].samples), 44100);
}

TEST(SectionCopy, ALinkedCopyTakesTheColourOfItsSourceIndex)
{
    struct Case {
        bool hueWheel;
        SInt32 index;
        UInt8 rgba[4];
    } const cases[] = {
        // The wheel: 22 hues, each round more saturated, past full saturation darker.
        {true, 0, {255, 115, 115, 170}},  {true, 7, {115, 255, 115, 170}}, {true, 22, {255, 77, 77, 170}},
        {true, 66, {255, 0, 0, 170}},     {true, 88, {217, 0, 0, 170}},
        // Eight colours, at half brightness when bit 3 of the index is set.
        {false, 0, {0xE0, 0x4B, 0x4B, 255}}, {false, 8, {0x70, 0x25, 0x25, 255}}, {false, 9, {0x74, 0x47, 0x17, 255}},
        {false, 16, {0xE0, 0x4B, 0x4B, 255}},
    };
    for (const Case& c : cases) {
        gDisplayOptionByte = c.hueWheel ? kDisplayHueWheel : 0;
        UInt8 rgba[4];
        // Index 22 starts the second round of the wheel: red again, with the other channels down
        // from 115 to 77. Index 66 starts the fourth, where they reach 0, and 88 the fifth, where
        // red itself drops to 217. In the table, index 8 halves colour 0 and rounds down (0x4B
        // becomes 0x25), and 16 has bit 3 clear again, so it equals index 0.
        SectionIndexColour(c.index, rgba);
        EXPECT_EQ(std::vector<UInt8>(rgba, rgba + 4), std::vector<UInt8>(c.rgba, c.rgba + 4))
            << (c.hueWheel ? "wheel " : "table ") << c.index;
    }

    // A linked duplicate carries the colour of the section it links to; a copy keeps its own.
    ResetSongForTest();
    gDisplayOptionByte = kDisplayHueWheel;
    SelectSection(7);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(1);
    // A stored colour that no case above produces, so that the checks can tell it from the colour
    // computed for index 7.
    std::memset(gCurrentSection->colour, 0x11, 4);
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    SetSubSectionCount(2);
    ASSERT_EQ(DuplicateSection(0, 7, 0), noErr);
    ASSERT_EQ(DuplicateSection(1, 7, 1), noErr);
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    auto* link = reinterpret_cast<SectionHeader*>(*TrackSubSections(gCurrentTrack)[0].section.get());
    auto* copy = reinterpret_cast<SectionHeader*>(*TrackSubSections(gCurrentTrack)[1].section.get());
    // The link gets the wheel colour of index 7, the same as in the table of cases, while the copy
    // brings the 0x11 bytes stored in its source.
    EXPECT_EQ(std::vector<UInt8>(link->colour, link->colour + 4), (std::vector<UInt8>{115, 255, 115, 170}));
    EXPECT_EQ(std::vector<UInt8>(copy->colour, copy->colour + 4), (std::vector<UInt8>{0x11, 0x11, 0x11, 0x11}));
    gDisplayOptionByte = 0;
}

TEST(SectionFollow, ASectionChangeReachesTheEditorsWindowsAndThru)
{
    ResetSongForTest();
    ResetEditorRequests();
    // The layout counter keeps running across tests, so the checks compare it with this starting
    // value.
    const UInt32 laidOut = gPaneLayouts;
    SelectSection(1);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(3);
    // Its lane rows, window rectangles, Tracks columns, two armed tracks and
    // a track that plays through its drum map but is not armed.
    Handle rows = NewHandleClear(kLaneRowTableSize);
    (*rows)[5] = 42;
    gCurrentSection->laneRows.set(rows);
    gCurrentSection->sequenceWindowRect[0] = 10;
    gCurrentSection->tracksWindowRect[0] = 20;
    gCurrentSection->columns[0] = 30;
    gCurrentSection->paneScroll = 250;
    for (UInt16 i : {UInt16(0), UInt16(2)}) GetNthTrackRecord(i)->flags |= kTrackArmed;
    GetNthTrackRecord(1)->flags |= kTrackDrumMap;
    // Thru follows a track by its number, not by its index in the section, so both numbers are
    // noted while section 1 is current.
    const UInt8 armed0 = GetNthTrackRecord(0)->number, armed2 = GetNthTrackRecord(2)->number;
    // Two input ports, each to follow one of the armed tracks.
    SetAutomaticMidiThru(true);
    EnsureMidiInputPorts();
    ReallocateMidiInputRings(64, 2);
    SelectSection(0);
    ReselectCurrentTrack();
    SelectSectionAndRefresh(1);

    EXPECT_EQ(gLaneRows[5], 42);
    EXPECT_EQ(gPlacedSequenceRect[0], 10);
    EXPECT_EQ(gPlacedTracksRect[0], 20);
    EXPECT_EQ(gTracksColumns[0], 30);
    // The ports are handed out to armed tracks in track order: port 0 gets index 0, and port 1
    // skips the drum map track at index 1 and gets index 2.
    EXPECT_EQ(NthInputPort(0)->thru.followedTrack, armed0);
    EXPECT_EQ(NthInputPort(1)->thru.followedTrack, armed2);
    // The followed tracks belong to this test's song; the ports are cleared, then cut back to one,
    // before automatic thru is turned off.
    for (MidiInputPort* p = FirstInputPort(); p; p = p->next) p->thru = InputThruState{};
    ReallocateMidiInputRings(64, 1);
    SetAutomaticMidiThru(false);
    EXPECT_EQ(gPaneLayouts, laidOut + 1);
    EXPECT_EQ(gEditorRequests.tracksSetUp, 1u);
    EXPECT_EQ(gEditorRequests.paneTracksRefreshed, 1u);
    EXPECT_EQ(gEditorRequests.trackFollowUps, 1u);
    EXPECT_EQ(gEditorRequests.sectionEventsRefreshed, 1u);
    EXPECT_EQ(gEditorRequests.markersRefreshed, 1u);

    // Under the switch that keeps the lane rows out of the sections, a section's rows and
    // window rectangles are not applied; its Tracks columns still are.
    gLaneRowsOutOfSections = true;
    // The working row is set to 0 while the section still stores 42, so a row that was applied by
    // mistake would show. The new column value 31 shows in the same way that columns are still
    // taken over.
    gLaneRows[5] = 0;
    gCurrentSection->columns[0] = 31;
    SelectSectionAndRefresh(1);
    EXPECT_EQ(gLaneRows[5], 0);
    // The counter stands where the first change left it: the second change laid out no windows.
    EXPECT_EQ(gPaneLayouts, laidOut + 1);
    EXPECT_EQ(gTracksColumns[0], 31);
    gLaneRowsOutOfSections = false;
}

TEST(SectionFollow, ALinkedCopysOwnLoopsReplaceTheMastersWithoutALeak)
{
    ResetSongForTest();
    const UInt16 id = gCurrentSection->sectionId;
    SelectTrackRecord(0);
    gCurrentTrack->loops.set(NewHandleClear(16));  // the master's own loops
    SelectSection(1);
    ASSERT_EQ(CreateSection(SectionBlockSize(0)), noErr);
    SetTrackRecordCount(1);
    gCurrentSection->sectionId = id;
    gCurrentSection->flags |= kSectionLinked | kSectionEditedInside;
    SelectTrackRecord(0);
    // Different size and content from the master's 16 zero bytes, so the checks can tell whose
    // loops the master ends up with.
    Handle ownLoops = NewHandleClear(24);
    (*ownLoops)[3] = 9;
    gCurrentTrack->loops.set(ownLoops);
    // The flag marks these loops as the copy's own, which is what makes them replace the master's
    // when the section is synced.
    gCurrentTrack->flags |= kTrackOwnsLoops;
    // Ticks count from 1 and a bar has 4 x 384 = 1536 of them, so a track of two bars ends at
    // 3073.
    gCurrentTrack->lengthTicks = 2 * 1536 + 1;  // the copy's track grew to two bars
    SyncLinkedSectionToMaster();
    SelectSection(0);
    ReselectCurrentTrack();
    EXPECT_EQ(SInt32(gCurrentSection->lengthTicks), 2 * 1536 + 1);  // the master's length follows
    SelectTrackRecord(0);
    Handle masterLoops = gCurrentTrack->loops.get();
    ASSERT_NE(masterLoops, nullptr);
    // Master and copy must not share one handle, or freeing the loops of one would leave the other
    // with a dangling handle.
    EXPECT_NE(masterLoops, ownLoops);  // a copy of its own
    EXPECT_EQ(GetHandleSize(masterLoops), 24);
    EXPECT_EQ((*masterLoops)[3], 9);
    EXPECT_FALSE(gCurrentTrack->flags & kTrackOwnsLoops);
    // A linked copy's records are not freed with its section: the test frees its loops.
    SelectSection(1);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    DisposeHandle(gCurrentTrack->loops.get());
    // The slot is emptied as well, so that nothing later uses or frees the handle again.
    gCurrentTrack->loops.clear();
}

TEST(EditNotify, ANoteLongerThanSixteenBitsReachesTheTrackEnd)
{
    struct Case {
        UInt32 duration;
        SInt32 trackLength;
        bool reaches;
    } const cases[] = {
        {70000, 70050, true},   // 100 + 70,000 is past the end; its low 16 bits (4,464) are not
        {70000, 70200, false},
        {10, 110, true},
        {10, 111, false},
    };
    for (const Case& c : cases) {
        ResetSongForTest();
        SelectTrackRecord(0);
        InsertNote(100, 0, 60, 100, 10);
        SeqEvent note;
        std::memcpy(&note, GetTrackEvents(), sizeof note);
        // The duration is set in the track's event and in the search copy alike, because an event
        // is removed only if the two match.
        SetNoteDuration(reinterpret_cast<SeqEvent*>(GetTrackEvents()), c.duration);
        SetNoteDuration(&note, c.duration);
        gCurrentTrack->lengthTicks = c.trackLength;
        // The result tells whether start plus duration reaches the track length, and equality
        // counts: 100 + 10 reaches 110 but not 111, and 100 + 70,000 = 70,100 reaches 70,050 but
        // not 70,200.
        EXPECT_EQ(RemoveMatchingEvent(&note), c.reaches) << c.duration << " " << c.trackLength;
    }
}
