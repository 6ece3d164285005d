// Song files: round trips, older versions, damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "compose/GeneratorSettings.h"
#include "editors/edit_services.h"
#include "media/media_services.h"
#include "midi/Arpeggiator.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/ToolboxTesting.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "songdb/ByteOrder.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/DocumentFile.h"
#include "songdb/EventList.h"
#include "songdb/SongFile.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"
#include "tests/support/services.h"

namespace {

std::vector<UInt8> Save()
{
    std::vector<UInt8> bytes;
    EXPECT_EQ(SaveSongToMemory(&bytes), noErr);
    return bytes;
}

std::vector<UInt8> LoadFixture(const char* name)
{
    std::ifstream in(velto::test::Fixture(std::string("songdb/") + name), std::ios::binary);
    return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
}

// A document read from a file carries kDocumentRead; a new one does not.
std::vector<UInt8> AsRead(std::vector<UInt8> bytes)
{
    bytes[offsetof(SongHeader, documentFlags)] |= kDocumentRead;
    return bytes;
}

SectionHeader* Section(SInt32 slot)
{
    SelectSection(slot);
    ReselectCurrentTrack();
    return gCurrentSection;
}

std::vector<UInt8> EventsOf(UInt16 record)
{
    SelectTrackRecord(record);
    Handle h = gCurrentTrack->events.get();
    if (!h) return {};
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

}  // namespace

TEST(SongFile, RichSongRoundTripsToTheSameBytes)
{
    BuildRichSong();
    const std::vector<UInt8> events0 = (Section(0), EventsOf(0));
    const std::vector<UInt8> events1 = EventsOf(1);
    const std::vector<UInt8> first = Save();
    ASSERT_GT(first.size(), 2000u);
    // Saving twice gives the same bytes: no live address reaches the file.
    EXPECT_EQ(Save(), first);

    ASSERT_EQ(ReadSongFromMemory(first.data(), static_cast<Size>(first.size())), noErr);
    EXPECT_EQ(Save(), AsRead(first));

    // The song read back holds what was saved.
    EXPECT_EQ(gSongHeader.version, kProgramVersion);
    EXPECT_EQ(GetSectionSlotCount(), 32u);
    EXPECT_NE(gSectionTable[1], nullptr);
    EXPECT_EQ(gSectionTable[2], nullptr);
    EXPECT_NE(gSectionTable[3], nullptr);
    SectionHeader* s = Section(0);
    EXPECT_EQ(s->trackCount, 3);
    EXPECT_EQ(s->tempo, 1200);
    EXPECT_EQ(s->lengthTicks, 6145);
    EXPECT_EQ(EventsOf(0), events0);
    EXPECT_EQ(EventsOf(1), events1);
    SelectTrackRecord(1);
    EXPECT_EQ(gCurrentTrack->subCount, 1);
    ASSERT_NE(TrackSubSections(gCurrentTrack)[0].section.get(), nullptr);
    EXPECT_NE(gCurrentTrack->loops.get(), nullptr);
    EXPECT_EQ(std::string(gCurrentTrack->name, 15), "Strings & SysEx");
    SelectTrackRecord(2);
    ASSERT_NE(gCurrentTrack->audio.get(), nullptr);
    EXPECT_EQ(GetHandleSize(GetBlockSlot(gCurrentTrack->audio.get(), kAudioStateRegions)), 2 * kAudioRegionSize);
    EXPECT_EQ(GetHandleSize(gCurrentTrack->drumMap.get()), 4000);
    // Conductor: tempo, meter, key and volume entries survive in order.
    ConductorEntry* list = GetConductorList();
    ASSERT_EQ(s->conductorBytes, 40u);
    EXPECT_EQ(list[0].type, kConductorKey);
    EXPECT_EQ(list[1].type, kConductorTempo);
    EXPECT_EQ(list[1].value, 1400);
    EXPECT_EQ(list[2].type, kConductorVolume);
    EXPECT_EQ(list[3].type, kConductorMeter);
    EXPECT_EQ(list[3].ticksPerBar, 1152);
    EXPECT_EQ(GetHandleSize(s->markers.get()), 64);
    EXPECT_EQ(MixerRecordCount(), 3u);
    EXPECT_NE(MixerChannelAt(0)->knobSysEx.get(), nullptr);
    EXPECT_EQ(gAudioFileCount, 1u);
    EXPECT_NE(gCompositionRecord, nullptr);
    EXPECT_EQ(gSongHeader.portCount, 128);
    EXPECT_EQ(ArpeggiatorSlotMask(), 0x09);
    ASSERT_NE(gArpeggiatorTriggerTable, nullptr);
    EXPECT_EQ(GetHandleSize(gArpeggiatorTriggerTable), 128);
    UInt16 version;
    std::memcpy(&version, *gArpSlots[3], 2);
    EXPECT_EQ(version, 12);
}

TEST(SongFile, FileHoldsMarkersNotAddresses)
{
    BuildRichSong();
    const std::vector<UInt8> bytes = Save();
    // The header's composition slot (+248) and the window layout slot (+296) are markers.
    EXPECT_EQ(GetBE32(bytes.data() + 248), kSlotPresentMarker);
    EXPECT_EQ(GetBE32(bytes.data() + 252), 0u);
    EXPECT_EQ(GetBE32(bytes.data() + 296), kSlotPresentMarker);
    EXPECT_EQ(GetBE32(bytes.data() + 312), kSlotPresentMarker);
    EXPECT_EQ(GetBE16(bytes.data() + 2), kWrittenFileVersion);
    EXPECT_EQ(GetBE32(bytes.data() + 8), 384u);
}

TEST(SongFile, EmptyDocumentRoundTrips)
{
    ResetSongForTest();
    const std::vector<UInt8> first = Save();
    ASSERT_EQ(ReadSongFromMemory(first.data(), static_cast<Size>(first.size())), noErr);
    EXPECT_EQ(Save(), AsRead(first));
    SectionHeader* s = Section(0);
    EXPECT_EQ(s->trackCount, 1);
    SelectTrackRecord(0);
    // A track without events writes no event bytes.
    EXPECT_EQ(gCurrentTrack->eventBytes, 0);
    EXPECT_EQ(gCurrentTrack->events.get(), nullptr);
}

TEST(SongFile, OversizedSectionFailsTheSave)
{
    ResetSongForTest();
    // 99 records with 64 sub-section references each do not fit the 16-bit block size.
    for (UInt32 n = 1; n < 99; ++n) {
        gCurrentTrackNumber = n;
        ASSERT_TRUE(CreateTrackRecord());
    }
    for (UInt16 i = 0; i < 99; ++i) {
        SelectTrackRecord(i);
        ASSERT_EQ(SetSubSectionCount(64), 0);
    }
    std::vector<UInt8> bytes;
    EXPECT_EQ(SaveSongToMemory(&bytes), kSectionTooLargeErr);
}

TEST(SongFile, DamagedFilesAreRefusedAndLeaveTheSongAsItWas)
{
    BuildCompactRichSong();
    const std::vector<UInt8> good = Save();
    ResetSongForTest();
    SelectTrackRecord(0);
    InsertNote(5, 0, 64, 100, 10);
    const std::vector<UInt8> before = Save();
    const Size allocated = ToolboxTestAllocatedBytes();

    struct Case {
        const char* what;
        std::vector<UInt8> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"header only", std::vector<UInt8>(good.begin(), good.begin() + 352)});
    cases.push_back({"cut in the sections", std::vector<UInt8>(good.begin(), good.end() - 100)});
    std::vector<UInt8> ppq = good;
    PutBE32(ppq.data() + 8, 0);
    cases.push_back({"zero PPQ", ppq});
    std::vector<UInt8> newer = good;
    PutBE16(newer.data() + 2, 1889);
    cases.push_back({"too new", newer});
    std::vector<UInt8> slots = good;
    PutBE16(slots.data() + 0, 0);
    cases.push_back({"no section slots", slots});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UInt8 dummy = 0;
        EXPECT_NE(ReadSongFromMemory(c.bytes.empty() ? &dummy : c.bytes.data(), static_cast<Size>(c.bytes.size())),
                  noErr);
        EXPECT_EQ(ToolboxTestAllocatedBytes(), allocated);
        EXPECT_EQ(Save(), before);
    }
}

TEST(SongFile, VersionLimits)
{
    BuildRichSong();
    std::vector<UInt8> bytes = Save();
    PutBE16(bytes.data() + 2, 1888);
    EXPECT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    PutBE16(bytes.data() + 2, 1889);
    EXPECT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), kSongFileTooNewErr);
}

TEST(SongFile, TruncatedAndFlippedFilesNeverCrash)
{
    BuildCompactRichSong();
    const std::vector<UInt8> good = Save();
    const Size allocated = ToolboxTestAllocatedBytes();
    for (size_t n = 0; n < good.size(); n += (n < 1200 ? 1 : 13)) {
        const UInt8 dummy = 0;
        EXPECT_NE(ReadSongFromMemory(n ? good.data() : &dummy, static_cast<Size>(n)), noErr) << n;
    }
    EXPECT_EQ(ToolboxTestAllocatedBytes(), allocated);
    for (size_t i = 0; i < good.size(); i += 7) {
        std::vector<UInt8> bad = good;
        bad[i] ^= 0xFF;
        if (ReadSongFromMemory(bad.data(), static_cast<Size>(bad.size())) == noErr) {
            // What was read is a song the writer can save again.
            std::vector<UInt8> again;
            EXPECT_EQ(SaveSongToMemory(&again), noErr);
            DisposeDocumentData();
            NewEmptyDocument();
        }
    }
}

TEST(SongFileVersions, Version1600IsBroughtToTheCurrentLayouts)
{
    ResetSongForTest();
    const std::vector<UInt8> bytes = LoadFixture("song-v1600.bysq");
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    // A file of one slot is read with its own count, then given 32 slots.
    EXPECT_EQ(GetSectionSlotCount(), 32u);
    EXPECT_EQ(gSongHeader.version, kProgramVersion);
    SectionHeader* s = Section(0);
    ASSERT_EQ(s->trackCount, 1);
    EXPECT_EQ(GetHandleSize(gCurrentSectionHandle), static_cast<Size>(SectionBlockSize(1)));
    EXPECT_EQ(s->tempo, 1200);
    EXPECT_EQ(s->lengthTicks, 1537);
    EXPECT_EQ(s->name[0], 3);
    SelectTrackRecord(0);
    EXPECT_EQ(gCurrentTrack->length, 384);
    EXPECT_EQ(std::string(gCurrentTrack->name, 9), "Old track");
    // Events: a note and a controller of the older 8-byte stepping, then the end marker.
    SeqEvent* e = GetTrackEvents();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tick, 1u);
    EXPECT_EQ(NoteDuration(e), 384u);
    e = NextEventPtr(e);
    EXPECT_EQ(e->tick, 100u);
    EXPECT_EQ(e->status, 0xB0);
    EXPECT_EQ(NextEventPtr(e)->tick, 0u);
    // The old loop block became a 16-byte header and 48-byte records.
    Handle loops = gCurrentTrack->loops.get();
    ASSERT_NE(loops, nullptr);
    ASSERT_EQ(GetHandleSize(loops), 16 + 48);
    UInt32 words[8];
    std::memcpy(words, *loops, sizeof words);
    EXPECT_EQ(words[2], 1u);   // count
    EXPECT_EQ(words[4], 1u);   // start
    EXPECT_EQ(words[5], 385u); // end
    EXPECT_EQ(words[6], 2u);
    EXPECT_EQ(words[7], 0u);   // the old word at +12 is cleared
    // Conductor entries.
    ASSERT_EQ(s->conductorBytes, 20u);
    EXPECT_EQ(GetConductorList()[0].value, 1400);
    EXPECT_EQ(GetConductorList()[1].ticksPerBar, 1152);
    // The mixer's SysEx record moved from its old place.
    ASSERT_EQ(MixerRecordCount(), 1u);
    Handle sysex = MixerChannelAt(0)->knobSysEx.get();
    ASSERT_NE(sysex, nullptr);
    EXPECT_EQ(EventSize(reinterpret_cast<SeqEvent*>(*sysex)), 42u);
    EXPECT_EQ(GetChannelVolume(0), 100);
    // And it saves in the current format.
    std::vector<UInt8> again;
    EXPECT_EQ(SaveSongToMemory(&again), noErr);
    EXPECT_EQ(GetBE16(again.data() + 2), kWrittenFileVersion);
}

TEST(SongFileVersions, Version1911IsReadAs1847)
{
    ResetSongForTest();
    const std::vector<UInt8> bytes = LoadFixture("song-v1911.bysq");
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    Section(0);
    SelectTrackRecord(0);
    EXPECT_EQ(gCurrentTrack->length, 384);
    Handle drum = gCurrentTrack->drumMap.get();
    ASSERT_NE(drum, nullptr);
    // 1024 zero bytes at 1588, the 128 entries spread to 16 bytes each.
    ASSERT_EQ(GetHandleSize(drum), 1600 + 1024);
    const auto* d = reinterpret_cast<const UInt8*>(*drum);
    EXPECT_EQ(d[564 + 16 * 5], 5);
    EXPECT_EQ(d[564 + 16 * 5 + 7], 7);
    EXPECT_EQ(d[564 + 16 * 5 + 8], 0);
    EXPECT_EQ(d[564 + 16 * 127], 127);
    EXPECT_EQ(std::memcmp(d + 2612, "TAIL-OF-MAP!", 12), 0);
    UInt16 word;
    std::memcpy(&word, d + 32, 2);
    EXPECT_EQ(word, 0x0102);
}

TEST(SongFileVersions, Version800WithItsShortRecordsAndMarkedEvents)
{
    ResetSongForTest();
    const std::vector<UInt8> bytes = LoadFixture("song-v800.bysq");
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(gSongHeader.version, kProgramVersion);
    // The 128-byte channels became whole ones.
    EXPECT_EQ(MixerRecordCount(), 2u);
    SectionHeader* s = Section(0);
    ASSERT_EQ(s->trackCount, 2);
    EXPECT_EQ(GetHandleSize(gCurrentSectionHandle), static_cast<Size>(SectionBlockSize(2)));
    EXPECT_EQ(s->tempo, 1200);
    EXPECT_EQ(s->lengthTicks, 192 * 3 + 1);
    EXPECT_EQ(s->horizontalZoom, 12);  // kept in quarters before 835
    EXPECT_EQ(s->beatsPerBar, 4);
    const char* names[] = {"Bass", "Piano"};
    for (UInt16 t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        SelectTrackRecord(t);
        EXPECT_EQ(gCurrentTrack->length, static_cast<SInt16>(kTrackRecordSize));
        EXPECT_EQ(std::string(gCurrentTrack->name, 4), std::string(names[t], 4));
        // The leading note keeps only its note marks, the later ones only their selection.
        SeqEvent* e = GetTrackEvents();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->tick, 1u);
        EXPECT_EQ(e->flags, kEventNoteMarks);
        EXPECT_EQ(e->data[0], 60 + 4 * t);
        EXPECT_EQ(NoteDuration(e), 180u);
        for (int n = 1; n < 3; ++n) {
            e = NextEventPtr(e);
            EXPECT_EQ(e->tick, 1u + 192 * n);
            EXPECT_EQ(e->flags, kEventSelected);
        }
        EXPECT_EQ(NextEventPtr(e)->tick, 0u);
    }
}

// The song reader's fuzz seeds are songs it reads, each version a seed of a song's size, except
// the ones older than the oldest it reads.
TEST(SongFileVersions, TheFuzzSeedsAreSongsOfEveryVersion)
{
    std::map<UInt16, size_t> largest;  // the largest seed of each version
    for (const auto& entry : std::filesystem::directory_iterator(velto::test::Fixture("fuzz/songfile"))) {
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<UInt8> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GE(bytes.size(), 4u);
        const UInt16 version = GetBE16(bytes.data() + 2);
        largest[version] = std::max(largest[version], bytes.size());
        ResetSongForTest();
        const OSErr read = ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size()));
        if (name == "sub-section-track-with-sub-sections.bysq")
            EXPECT_EQ(read, kBadSongFileErr);  // the damaged one
        else if (version < kOldestReadableVersion)
            EXPECT_EQ(read, kSongFileTooOldErr);
        else
            EXPECT_EQ(read, noErr);
    }
    for (UInt16 v : {UInt16{700}, UInt16{800}, UInt16{1400}, UInt16{1600}, UInt16{1911}, kWrittenFileVersion}) {
        ASSERT_EQ(largest.count(v), 1u) << v;
        EXPECT_GT(largest[v], 5000u) << v;
    }
}

TEST(SongFileVersions, TooOldFilesAreRefused)
{
    ResetSongForTest();
    const std::vector<UInt8> before = Save();
    const std::vector<UInt8> bytes = LoadFixture("song-v700.bysq");
    EXPECT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), kSongFileTooOldErr);
    EXPECT_EQ(Save(), before);
}

TEST(SongFileVersions, FewerThan32SlotsKeepsTheStreamInStep)
{
    BuildRichSong();
    SetSectionSlotCount(20);
    const std::vector<UInt8> bytes = Save();
    EXPECT_EQ(GetBE16(bytes.data()), 20);
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(GetSectionSlotCount(), 32u);
    EXPECT_EQ(MixerRecordCount(), 3u);
    EXPECT_NE(gSectionTable[3], nullptr);
}

TEST(SongFileOnDisk, WriteAndReadThroughTheFileLayer)
{
    BuildRichSong();
    const std::vector<UInt8> memory = Save();
    const std::string path = (velto::test::TestHome() / "Song.bysq").string();
    FSSpec spec;
    ASSERT_EQ(NativePathNameToFSSpec(path.c_str(), &spec, 0), fnfErr);
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    std::ifstream in(path, std::ios::binary);
    const std::vector<UInt8> disk{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(disk, memory);
    FInfo info{};
    ASSERT_EQ(FSpGetFInfo(&spec, &info), noErr);
    EXPECT_EQ(info.fdType, kSongFileType);
    EXPECT_EQ(info.fdCreator, kSongFileCreator);
    ResetSongForTest();
    ASSERT_EQ(ReadSongFile(&spec), noErr);
    EXPECT_EQ(Save(), AsRead(memory));
    // Saving again over the file replaces its contents.
    ResetSongForTest();
    ASSERT_EQ(WriteSongFile(&spec), noErr);
    EXPECT_LT(std::filesystem::file_size(path), memory.size());
    FSSpec missing;
    NativePathNameToFSSpec((velto::test::TestHome() / "none.bysq").string().c_str(), &missing, 0);
    EXPECT_EQ(ReadSongFile(&missing), fnfErr);
}

// Not a test: writes the seeds of the song file fuzz target (run it with
// --gtest_also_run_disabled_tests --gtest_filter=*WriteFuzzSeeds after a format change).
TEST(SongFileSeeds, DISABLED_WriteFuzzSeeds)
{
    const auto folder = velto::test::SourceDir() / "tests/fixtures/fuzz/songfile";
    BuildCompactRichSong();  // small seeds keep the fuzzer fast
    std::vector<UInt8> rich = Save();
    std::ofstream(folder / "rich.bysq", std::ios::binary).write(reinterpret_cast<const char*>(rich.data()),
                                                                 static_cast<std::streamsize>(rich.size()));
    // A song of another resolution, rescaled on reading.
    gSongHeader.ppq = 480;
    ForEachSectionDeep([](void*) { gCurrentSection->ppq = 480; }, nullptr);
    rich = Save();
    std::ofstream(folder / "rich-480.bysq", std::ios::binary)
        .write(reinterpret_cast<const char*>(rich.data()), static_cast<std::streamsize>(rich.size()));
    ResetSongForTest();
    std::vector<UInt8> empty = Save();
    std::ofstream(folder / "empty.bysq", std::ios::binary).write(reinterpret_cast<const char*>(empty.data()),
                                                                  static_cast<std::streamsize>(empty.size()));
}

TEST(SongFile, HeaderSlotsArePresentWhenEitherWordIsSet)
{
    BuildRichSong();
    std::vector<UInt8> bytes = Save();
    // The remote-control slot (+264): its marker moved to the second word.
    ASSERT_EQ(GetBE32(bytes.data() + 264), kSlotPresentMarker);
    PutBE32(bytes.data() + 264, 0);
    PutBE32(bytes.data() + 268, 0x12345678);
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    ASSERT_NE(gSongHeader.remoteControl.get(), nullptr);
    EXPECT_EQ(GetHandleSize(gSongHeader.remoteControl.get()), 128);
}

TEST(SongFile, DocumentErrorsStopAtTheFirst)
{
    std::vector<UInt8> out;
    OpenDocumentMemoryForWrite(&out);
    EXPECT_EQ(WriteHandleBlob(nullptr), noErr);
    EXPECT_TRUE(out.empty());
    CloseDocumentFile();
    const UInt8 bytes[6] = {0, 0, 0, 9, 1, 2};
    OpenDocumentMemoryForRead(bytes, sizeof bytes);
    // A blob that claims more bytes than the file holds is refused before anything is made.
    EXPECT_EQ(ReadHandleBlob(), nullptr);
    EXPECT_EQ(GetDocumentIOError(), eofErr);
    EXPECT_FALSE(IsDocumentIOOk());
    UInt32 value = 0;
    EXPECT_EQ(ReadBE32FromDocument(&value), eofErr);
    CloseDocumentFile();
}

TEST(SongFile, ShortPortTablesArePaddedTo128Entries)
{
    BuildRichSong();
    Handle ports = gSongHeader.portTable.get();
    SetHandleSize(ports, 3 * 64);
    gSongHeader.portCount = 3;
    const std::vector<UInt8> bytes = Save();
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(gSongHeader.portCount, 128);
    EXPECT_EQ(GetHandleSize(gSongHeader.portTable.get()), 128 * 64);
    EXPECT_EQ((*gSongHeader.portTable.get())[3 * 64], 0);
}

TEST(SongFile, SongOfAnotherResolutionIsRescaledOnReading)
{
    BuildCompactRichSong();
    // The same song as if written at 480 ticks a quarter note.
    gSongHeader.ppq = 480;
    ForEachSectionDeep([](void*) { gCurrentSection->ppq = 480; }, nullptr);
    std::vector<UInt8> bytes = Save();
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(gSongHeader.ppq, 384);
    Section(0);
    ConductorEntry* list = GetConductorList();
    // The tempo change at 1537 lies at 1 + 1536 x 384 / 480 = 1229.8, rounded.
    EXPECT_EQ(list[1].type, kConductorTempo);
    EXPECT_EQ(list[1].tick, 1230);
    // Damaged copies of such a file go through the rescaling without harm.
    for (size_t i = 352; i < bytes.size(); i += 17) {
        std::vector<UInt8> bad = bytes;
        bad[i] ^= 0x80;
        ReadSongFromMemory(bad.data(), static_cast<Size>(bad.size()));
    }
}

TEST(SongFile, LaneRowsGiveUpTheirPendingLaneKind)
{
    BuildRichSong();
    gLaneRows[2 * 44 + 15] = 5;
    const std::vector<UInt8> bytes = Save();
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(gLaneRows[2 * 44 + 15], 0xFF);
}

TEST(SongFile, TemposAreClampedToTheTempoTable)
{
    BuildRichSong();
    Section(0);
    gCurrentSection->tempo = 50;
    SetTempoAt(9000, 1537);  // the setter takes any value; the file may hold it
    const std::vector<UInt8> bytes = Save();
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    SectionHeader* s = Section(0);
    EXPECT_EQ(s->tempo, 120);
    EXPECT_EQ(GetConductorList()[1].type, kConductorTempo);
    EXPECT_EQ(GetConductorList()[1].value, 4500);
}

TEST(SongFile, SectionsKeepTheIdsOfTheFile)
{
    ResetSongForTest();
    // 3000 sections: reading takes their ids from the file instead of searching for free ones
    // (a search per section would make reading quadratic in the number of sections).
    SetSectionSlotCount(3000);
    for (SInt32 i = 1; i < 3000; ++i) {
        SelectSection(i);
        gNewSectionId = static_cast<UInt16>(i + 1);
        Handle h = NewHandleClear(kSectionHeaderSize);
        gSectionTable[static_cast<size_t>(i)] = h;
        SelectSection(i);
        RelockCurrentSection();
        InitSectionHeader();
        InitMarkerList();
        InitConductorList();
    }
    const std::vector<UInt8> bytes = Save();
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(GetSectionSlotCount(), 3000u);
    EXPECT_EQ(Section(2999)->sectionId, 3000);
}

TEST(SongFileVersions, Version1400WithItsWindowLayoutAndSubSection)
{
    ResetSongForTest();
    const std::vector<UInt8> bytes = LoadFixture("song-v1400.bysq");
    ASSERT_EQ(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    // The window layout: rebuilt in the current form.
    ASSERT_NE(gWindowLayout, nullptr);
    ASSERT_EQ(GetHandleSize(gWindowLayout), kWindowLayoutSize);
    const auto* layout = reinterpret_cast<const UInt8*>(*gWindowLayout);
    UInt16 word;
    std::memcpy(&word, layout + 2, 2);
    EXPECT_EQ(word, 0x0203);  // bytes 2, 3 of the old record, now host order
    std::memcpy(&word, layout + 512, 2);
    EXPECT_EQ(word, (201 << 8) | 200);
    UInt32 visible;
    std::memcpy(&visible, layout + 576, 4);
    EXPECT_EQ(visible, 0x1234u);
    // The lane rows: 32-byte rows widened to 44, their lane kind given up into +22.
    UInt16 row3;
    std::memcpy(&row3, gLaneRows + 3 * 44, 2);
    EXPECT_EQ(row3, 4);
    EXPECT_EQ(gLaneRows[3 * 44 + 6], 3);
    EXPECT_EQ(gLaneRows[3 * 44 + 15], 0xFF);
    std::memcpy(&word, gLaneRows + 3 * 44 + 22, 2);
    EXPECT_EQ(word, 3);
    // The section, its track and the sub-section behind the 4-byte reference.
    SectionHeader* s = Section(0);
    EXPECT_EQ(s->tempo, 1000);
    ASSERT_EQ(s->trackCount, 1);
    SelectTrackRecord(0);
    EXPECT_EQ(gCurrentTrack->length, 384 + 8);
    EXPECT_EQ(gCurrentTrack->kept122, 0xFFFF);
    ASSERT_EQ(gCurrentTrack->subCount, 1);
    Handle sub = TrackSubSections(gCurrentTrack)[0].section.get();
    ASSERT_NE(sub, nullptr);
    const auto* inner = reinterpret_cast<SectionHeader*>(*sub);
    EXPECT_EQ(inner->trackCount, 1);
    EXPECT_EQ(inner->lengthTicks, 193);
    const auto* innerTrack = reinterpret_cast<const TrackRecord*>(*sub + kSectionHeaderSize);
    EXPECT_EQ(innerTrack->length, 384);
    ASSERT_NE(innerTrack->events.get(), nullptr);
    EXPECT_EQ(GetHandleSize(innerTrack->events.get()), 14 + 14 + 14);
    ASSERT_EQ(s->conductorBytes, 10u);
    EXPECT_EQ(GetConductorList()[0].value, 1200);
    // Saved again, it reads back the same.
    const std::vector<UInt8> again = Save();
    ASSERT_EQ(ReadSongFromMemory(again.data(), static_cast<Size>(again.size())), noErr);
    EXPECT_EQ(Save(), again);
}

TEST(SongFileDamage, ASubSectionWhoseTrackClaimsSubSectionsIsDisposedSafely)
{
    // A damaged file of version 1400: a track of its sub-section claims sub-sections of its own.
    // Disposing the half-read song once wrote into a section block that disposing that track had
    // moved. Now the song before stays, and other songs read after it.
    BuildCompactRichSong();
    const std::vector<UInt8> before = Save();
    const std::vector<UInt8> bytes = LoadFixture("sub-section-track-with-sub-sections.bysq");
    ASSERT_EQ(bytes.size(), 2243u);
    EXPECT_NE(ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size())), noErr);
    EXPECT_EQ(Save(), before);
    for (const char* name : {"song-v1400.bysq", "song-v1600.bysq", "song-v1911.bysq"}) {
        SCOPED_TRACE(name);
        const std::vector<UInt8> other = LoadFixture(name);
        EXPECT_EQ(ReadSongFromMemory(other.data(), static_cast<Size>(other.size())), noErr);
    }
}

namespace {

// A song of two sections whose first track is named and holds three notes, the last at a tick
// found again in the file.
constexpr UInt32 kLastNoteTick = 0x00C0FFEE;

void BuildDamageSong()
{
    ResetSongForTest();
    SelectTrackRecord(0);
    const unsigned char name[] = "\x0b" "DamageTrack";
    SetCurrentTrackName(name);
    InsertNote(1, 0, 60, 100, 96);
    InsertNote(97, 0, 62, 100, 96);
    InsertNote(kLastNoteTick, 0, 64, 100, 96);
    const unsigned char section[] = "\x0d" "DamageSection";
    std::memcpy(gCurrentSection->name, section, sizeof section - 1);
    SelectSection(1);
    CreateSection(SectionBlockSize(0));
    SelectSection(0);
    ReselectCurrentTrack();
}

size_t Find(const std::vector<UInt8>& bytes, const std::vector<UInt8>& what)
{
    auto at = std::search(bytes.begin(), bytes.end(), what.begin(), what.end());
    EXPECT_NE(at, bytes.end());
    return static_cast<size_t>(at - bytes.begin());
}

std::vector<UInt8> Text(const char* s) { return std::vector<UInt8>(s, s + std::strlen(s)); }

UInt8* EventAt(UInt32 index)
{
    SelectTrackRecord(0);
    UInt8* e = reinterpret_cast<UInt8*>(*gCurrentTrack->events.get());
    for (UInt32 i = 0; i < index; ++i) e += EventSize(reinterpret_cast<SeqEvent*>(e));
    return e;
}

}  // namespace

TEST(SongFileDamage, FilesTheReaderRepairsOpenAndTheOthersAreRefused)
{
    // Each case damages the song as a damaged file would be (in the song before it is saved, or
    // in the saved bytes) and says whether the reader keeps it.
    struct Case {
        const char* what;
        std::function<void()> beforeSave;
        std::function<void(std::vector<UInt8>&)> inFile;
        bool kept;
    };
    const Case cases[] = {
        {"an event list without its end marker", nullptr,
         [](std::vector<UInt8>& b) {
             // The end marker follows the last note; the track's event byte count loses it too.
             const size_t last = Find(b, {0x00, 0xC0, 0xFF, 0xEE});
             b.erase(b.begin() + static_cast<long>(last + 14), b.begin() + static_cast<long>(last + 28));
             const size_t track = Find(b, Text("DamageTrack")) - offsetof(TrackRecord, name);  // blank-padded, no length
             PutBE32(b.data() + track + offsetof(TrackRecord, eventBytes), GetBE32(b.data() + track + offsetof(TrackRecord, eventBytes)) - 14);
         },
         true},
        {"the current section 0xFFFF", nullptr,
         [](std::vector<UInt8>& b) { PutBE16(b.data() + offsetof(SongHeader, currentSection), 0xFFFF); }, true},
        {"a conductor byte count of 0xFFFFFFFF in the section header", nullptr,
         [](std::vector<UInt8>& b) {
             const size_t section = Find(b, Text("DamageSection")) - 1 - offsetof(SectionHeader, name);
             PutBE32(b.data() + section + offsetof(SectionHeader, conductorBytes), 0xFFFFFFFF);
         },
         true},
        {"a tick before the one of the event before it",
         [] {
             reinterpret_cast<SeqEvent*>(EventAt(1))->tick = UInt32(kLastNoteTick + 1);
         },
         nullptr, false},
        {"a note turned into a section-play event",
         [] { reinterpret_cast<SeqEvent*>(EventAt(1))->status = 0x50; }, nullptr, false},
        {"a marker count past the markers",
         [] {
             const UInt32 huge = 0x00FFFFFF;
             std::memcpy(*gCurrentSection->markers.get(), &huge, 4);
         },
         nullptr, false},
        {"a section table cleared", nullptr,
         [](std::vector<UInt8>& b) {
             std::vector<UInt8> table(32 * 4, 0);
             PutBE32(table.data(), kSlotPresentMarker);
             PutBE32(table.data() + 4, kSlotPresentMarker);
             const size_t at = Find(b, table);
             std::fill(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + table.size()), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildDamageSong();
        if (c.beforeSave) c.beforeSave();
        std::vector<UInt8> bytes = Save();
        if (c.inFile) c.inFile(bytes);
        BuildDamageSong();
        const std::vector<UInt8> before = Save();
        const OSErr err = ReadSongFromMemory(bytes.data(), static_cast<Size>(bytes.size()));
        if (!c.kept) {
            EXPECT_EQ(err, kBadSongFileErr);
            EXPECT_EQ(Save(), before);
            continue;
        }
        ASSERT_EQ(err, noErr);
        // What was kept is the song with its damage repaired.
        EXPECT_EQ(gCurrentSectionIndex, 0);
        SelectTrackRecord(0);
        const std::vector<UInt8> events = EventsOf(0);
        ASSERT_EQ(events.size(), 3 * 14 + 14u);
        EXPECT_EQ(std::vector<UInt8>(events.end() - 14, events.end()), std::vector<UInt8>(14, 0));
        EXPECT_LT(UInt32(gCurrentSection->conductorBytes), 1000u);
    }
}
