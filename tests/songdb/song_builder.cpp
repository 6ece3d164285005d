/*
 * Fills the global song document with test content. ResetSongForTest leaves an empty document,
 * BuildRichSong calls it and adds tracks, sections, mixer channels and document blocks, and
 * BuildCompactRichSong runs that and then swaps the arpeggiators. Nearly everything goes through
 * globals: a helper that names a track or inserts an event works on the section and track selected
 * last, so the order of the select, create and insert calls decides where the data lands.
 */
#include "tests/songdb/song_builder.h"

#include <cstdlib>
#include <cstring>

#include "compose/GeneratorSettings.h"
#include "editors/edit_services.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/Arpeggiator.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/MixerTable.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

// Copies the bytes into a new handle. An empty vector gives a zero-length handle and skips the
// copy, since data() may then be null.
Handle HandleOf(const std::vector<UInt8>& bytes)
{
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
    return h;
}

// Handles kept in record slots sit at addresses the leak checker does not scan (the records'
// fixed layouts put them at four-byte offsets), so each test process disposes its song before
// the checker runs (registered at run time, so that it runs before the globals go).
static void DisposeSongAtExit()
{
    DisposeDocumentData();
    DisposeMixerTable();
    gSectionTable.clear();
    // clear() keeps the vector's capacity; this asks for the storage to be given back too.
    gSectionTable.shrink_to_fit();
}

void ResetSongForTest()
{
    // atexit runs a function once per registration, so the flag keeps repeated resets in one
    // process from queueing the disposal again.
    static bool registered = false;
    if (!registered) {
        std::atexit(DisposeSongAtExit);
        registered = true;
    }
    // The tick positions in the builders count on 384 ticks per quarter and start at 1, so 1537 is
    // four quarters in (1 + 4 * 384).
    gPPQ = 384;
    gSmpteRateIndex = 3;
    gConductorState = ConductorState{};
    gConductorState.ticksPerBeat = 0;
    DerivePpqLengths();
    DisposeDocumentData();
    AllocateMixerTable();  // as at start-up: the mixer outlives every document
    NewEmptyDocument();
}

// Makes n repeatable bytes that rise by 7 and wrap at 256: seed 3 gives 3, 10, 17 and, at index
// 37, 262 - 256 = 6. A shifted or shortened copy therefore shows up in a comparison, which a
// constant fill would hide.
static std::vector<UInt8> Pattern(size_t n, UInt8 seed)
{
    std::vector<UInt8> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<UInt8>(seed + i * 7);
    return v;
}

// Builds a Pascal string, a length byte and then the characters without a terminator. The buffer
// holds at most 32 characters, and the length is not checked.
static void NameTrack(const char* name)
{
    unsigned char p[33];
    p[0] = static_cast<unsigned char>(std::strlen(name));
    std::memcpy(p + 1, name, p[0]);
    SetCurrentTrackName(p);
}

// Callers name and fill the track straight afterwards, so they rely on the new record being the
// current track.
static void AddNewTrack(UInt32 number)
{
    gCurrentTrackNumber = number;
    CreateTrackRecord();
    RegisterTrackNumber();
}

static Handle MakeAudioState(float rate)
{
    Handle a = NewHandleClear(kChannelAudioStateSize);
    std::memcpy(*a + kAudioStateRate, &rate, 4);
    const UInt32 word = 0x01020304;
    std::memcpy(*a + 0, &word, 4);
    // Offset 70 is not a multiple of four, hence memcpy and not a store through a UInt32 pointer.
    std::memcpy(*a + 70, &word, 4);
    SetBlockSlot(a, kAudioStateRegions, HandleOf(Pattern(2 * kAudioRegionSize, 3)));
    // Two automation points, the second closing the list.
    std::vector<UInt8> points(32, 0);
    points[12] = 1;
    // Points are 16 bytes each, so this sets the first four bytes of the second one.
    points[16] = points[17] = points[18] = points[19] = 0xFF;
    SetBlockSlot(a, kAudioStateAutomation, HandleOf(points));
    return a;
}

void BuildRichSong()
{
    ResetSongForTest();
    // Section 0, track 0: short events of every kind and notes.
    SelectSection(0);
    ReselectCurrentTrack();
    SelectTrackRecord(0);
    NameTrack("Piano");
    // Notes start 96 ticks apart and last 90 + i, so from i = 7 (97 ticks) each overlaps the start
    // of the next.
    for (int i = 0; i < 40; ++i) InsertNote(1 + i * 96, 0, static_cast<UInt8>(40 + i), 100, 90 + i);
    // A length of 70000 does not fit in 16 bits.
    InsertNote(1, 0, 30, 90, 70000);
    // These ticks come out of order (10, 20, then 5) and after notes at far later ticks. Program
    // change (0xC0) and channel pressure (0xD0) carry one data byte, so their last argument is 0.
    InsertShortEvent(0xB0, 10, 0, 7, 100);
    InsertShortEvent(0xB0, 20, 0, 10, 64);
    InsertShortEvent(0xC0, 5, 0, 12, 0);
    InsertShortEvent(0xE0, 30, 0, 0, 64);
    InsertShortEvent(0xD0, 40, 0, 50, 0);
    InsertShortEvent(0xA0, 50, 0, 60, 70);

    // Track 1: SysEx, loops, a sub-section played by a section-play event.
    AddNewTrack(1);
    NameTrack("Strings & SysEx");
    const UInt8 sysex[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    InsertSysEx(100, sysex, sizeof sysex);
    InsertSysEx(200, sysex, 7);  // odd length
    // A 16-byte header with the count at offset 8, then two 48-byte records. The loops adjoin: 1
    // to 385, then 385 to 769.
    std::vector<UInt8> loops(16 + 2 * 48, 0);
    const UInt32 two = 2;
    std::memcpy(loops.data() + 8, &two, 4);
    for (int r = 0; r < 2; ++r) {
        const UInt32 start = 1 + 384 * r, end = 385 + 384 * r;
        std::memcpy(loops.data() + 16 + 48 * r, &start, 4);
        std::memcpy(loops.data() + 16 + 48 * r + 4, &end, 4);
    }
    gCurrentTrack->loops.set(HandleOf(loops));
    SetSubSectionCount(1);
    // The scratch event is shared, so it is cleared to keep fields of an earlier event out of this
    // one.
    std::memset(&gScratchEvent, 0, sizeof gScratchEvent);
    gScratchEvent.status = 0x50;
    gScratchEvent.data[1] = 0;  // sub-section 0
    SetNoteDuration(&gScratchEvent, 1536);
    gScratchEvent.tick = 1537;
    InsertNewEventAt(1537);
    // Building the sub-section changes the current section and track. The matching pop restores
    // them, so that track 2 is added to section 0.
    PushSongContext();
    GetSubSectionHandle(0);
    CreateDetachedSection(false, SectionBlockSize(1));
    gCurrentSection->trackCount = 1;
    SelectTrackRecord(0);
    InitTrackRecord(kTrackRecordSize, 0);
    gCurrentTrack->number = 0;
    NameTrack("Inner");
    InsertNote(1, 1, 60, 80, 192);
    InsertNote(193, 1, 62, 80, 192);
    PopSongContext();

    // Track 2: a drum map and audio data.
    AddNewTrack(2);
    NameTrack("Drums");
    InsertNote(1, 9, 36, 127, 10);
    gCurrentTrack->drumMap.set(HandleOf(Pattern(4000, 11)));
    gCurrentTrack->flags |= kTrackDrumMap;
    gCurrentTrack->audio.set(MakeAudioState(48000.0f));

    // The conductor map.
    SetTempoAt(1200, 1);
    SetTempoAt(1400, 1537);
    // The meter and key setters take only a tick, so their values go into gConductorState first.
    // Three beats of 384 ticks make 1152.
    gConductorState.beatsPerBar = 3;
    gConductorState.ticksPerBar = 1152;
    SetMeterFromState(3073);
    gConductorState.key = 3;
    SetKeySignatureAt(769);
    InsertMasterVolumeEntry(100, 2000);
    // Markers: a name after the default list.
    Handle markers = gCurrentSection->markers.get();
    SetHandleSize(markers, 64);
    // Resizing may move the block, so the handle is dereferenced only now. Bytes 42 to 63 are the
    // 22 added to the text.
    std::memset(*markers + 42, 'M', 22);
    gCurrentSection->lengthTicks = 6145;
    std::vector<UInt8> lanes = Pattern(kLaneRowTableSize, 21);
    // Each row is 44 bytes. Without this the pattern would leave its own value here, 126 in row 0
    // (21 + 15 * 7).
    for (size_t r = 0; r < 16; ++r) lanes[r * 44 + 15] = 0xFF;  // no pending lane kind
    gCurrentSection->laneRows.set(HandleOf(lanes));
    gCurrentSection->notation.set(HandleOf(Pattern(33, 5)));

    // Section 1 (slot 1) and section 3 (slot 3, slot 2 left empty).
    for (SInt32 slot : {1, 3}) {
        SelectSection(slot);
        CreateSection(SectionBlockSize(0));
        SetTrackRecordCount(1);
        // The map is one global for all sections, so the previous section's entries are
        // overwritten before this track registers. It is rebuilt for section 0 after the loop.
        std::memset(gTrackNumberMap, 99, sizeof gTrackNumberMap);
        SelectTrackRecord(0);
        RegisterTrackNumber();
        NameTrack(slot == 1 ? "Bass" : "Lead");
        for (int i = 0; i < 10; ++i) InsertNote(1 + i * 48, 2, static_cast<UInt8>(30 + i), 70, 40);
        InsertShortEvent(0xB0, 3, 2, 1, 20);
        gCurrentSection->lengthTicks = 1537;
    }
    SelectSection(0);
    ReselectCurrentTrack();
    RebuildTrackNumberMap();

    // The mixer: two channels with SysEx records and the master with audio data.
    DisposeMixerTable();
    gMixerTable = NewHandleClear(3 * kMixerChannelSize);
    CountMixerChannels();
    for (UInt32 c = 0; c < 3; ++c) {
        MixerChannelAt(c)->volume = static_cast<SInt16>(100 + c);
        MixerChannelAt(c)->layerChannel[0] = static_cast<UInt8>(c);
    }
    for (int c = 0; c < 2; ++c) {
        // The six data bytes sit at 30 to 35, ending in 0xF7. The record size is stored twice,
        // before them at 6 and after them at 36.
        std::vector<UInt8> x(SysExEventSize(6), 0);
        x[5] = 0x40;
        const UInt32 size = static_cast<UInt32>(x.size()), n = 6, marker = 512;
        std::memcpy(x.data() + 6, &size, 4);
        std::memcpy(x.data() + 10, &n, 4);
        std::memcpy(x.data() + 36, &size, 4);
        std::memcpy(x.data() + 40, &marker, 4);
        x[30] = 0x7E;
        x[35] = 0xF7;
        MixerChannelAt(static_cast<UInt32>(c))->knobSysEx.set(HandleOf(x));
    }
    MixerChannelAt(2)->audioState.set(MakeAudioState(44100.0f));
    PrepareMasterChannel(true);

    // The audio-file table: one entry with its alias.
    gAudioFiles = NewHandleClear(kAudioFileEntrySize);
    gAudioFileCount = 1;
    (*gAudioFiles)[21] = 2;
    SetBlockSlot(gAudioFiles, kAudioFileAlias, HandleOf(Pattern(40, 9)));

    // Document blocks.
    gCompositionRecord = NewHandleClear(kCompositionRecordSize);
    SetBlockSlot(gCompositionRecord, kCompositionSubBlock1, HandleOf(Pattern(20, 1)));
    const char rtf[] = "{\\rtf1\\ansi Notes}";
    // The - 1 drops the string's terminating zero.
    gNotePadText = HandleOf(std::vector<UInt8>(rtf, rtf + sizeof rtf - 1));
    gNotationDocumentData = HandleOf(Pattern(50, 2));
    // Arpeggiators in slots 0 and 3 (version 12 records with two step lists) and a trigger
    // table after them.
    for (int slot : {0, 3}) {
        std::vector<UInt8> record = Pattern(34900, static_cast<UInt8>(slot));
        const UInt16 version = 12;
        const UInt32 lists = 2;
        // The version and list count overwrite the first six pattern bytes; the rest stays
        // patterned and differs by slot.
        std::memcpy(record.data(), &version, 2);
        std::memcpy(record.data() + 2, &lists, 4);
        ApplyArpeggiatorRecord(slot, HandleOf(record));
    }
    gArpeggiatorTriggerTable = HandleOf(Pattern(128, 12));  // one remote event
    gSongHeader.remoteControl.set(HandleOf(Pattern(128, 4)));
    gSongHeader.portTable.set(HandleOf(Pattern(128 * 64, 6)));
    gSongHeader.portCount = 128;
    gSongHeader.pluginTable.set(HandleOf(Pattern(80, 8)));
    gWindowLayout = HandleOf(Pattern(kWindowLayoutSize, 10));
    for (size_t i = 0; i < kLaneRowTableSize; ++i) gLaneRows[i] = static_cast<UInt8>(i * 3);
    for (size_t r = 0; r < 16; ++r) gLaneRows[r * 44 + 15] = 0xFF;
}

void BuildCompactRichSong()
{
    BuildRichSong();
    // Both slots are emptied first; otherwise slot 3 would keep its version 12 record beside the
    // version 6 one.
    DisposeArpeggiators();
    std::vector<UInt8> arp(static_cast<size_t>(ArpeggiatorRecordSize(6)), 0);
    const UInt16 version = 6;
    const UInt32 lists = 2;
    std::memcpy(arp.data(), &version, 2);
    std::memcpy(arp.data() + 2, &lists, 4);
    ApplyArpeggiatorRecord(0, HandleOf(arp));
}
