/*
 * Builds the song that the generator tests start from and turns event lists into plain note
 * records that can be compared and printed. Nearly everything works on the program's globals,
 * chiefly gCurrentTrack, so a document must be set up before notes are put in or read back. SetUp
 * does this in order: document, settings, notes, selection, random seed. TearDown then releases
 * the takes and tables so that they don't reach the next test.
 */
#include "tests/compose/compose_fixture.h"

#include <sstream>

#include "compose/ArtistPresets.h"
#include "compose/GeneratorRecord.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/MusicCodeTables.h"
#include "compose/PulsewrightWindow.h"
#include "editors/generator_services.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/RandomNumbers.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"
#include "tests/songdb/song_builder.h"

std::vector<NoteOf> NotesOf(Handle list)
{
    std::vector<NoteOf> out;
    if (!list || !*list) return out;
    // An event with tick 0 ends the list, which is why song positions here start at 1.
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*list); UInt32(e->tick) != 0; e = NextEventPtr(e))
        if ((e->status & 0xF0) == 0x90)
            out.push_back({SInt32(UInt32(e->tick)), e->data[0], e->data[1], SInt32(NoteDuration(e))});
    return out;
}

std::vector<NoteOf> TrackNotes() { return NotesOf(gCurrentTrack->events.get()); }

std::string DumpNotes(const std::vector<NoteOf>& notes)
{
    std::ostringstream s;
    // The casts make the bytes print as numbers; a UInt8 would be streamed as a character.
    for (const NoteOf& n : notes) s << n.tick << ' ' << int(n.key) << ' ' << int(n.velocity) << ' ' << n.duration << '\n';
    return s.str();
}

void ComposeTest::ResetSongForTestAt(SInt32 ppq)
{
    ResetSongForTest();
    DisposeDocumentData();
    gPPQ = ppq;
    gConductorState = ConductorState{};
    gConductorState.ticksPerBeat = 0;
    // Needs gPPQ already set, since the lengths are derived from it.
    DerivePpqLengths();
    NewEmptyDocument();
    SelectTrackRecord(0);
    RefreshNoteValueTicks();
}

void ComposeTest::SetUp()
{
    ResetSongForTestAt(480);
    ResetGeneratorSettings();
    // As the window leaves them when it opens: upgraded, with the keyboard's insert range.
    UpgradeGeneratorSettings(gGeneratorSettings->version);
    SetDefaultRangesForType(1, true);
    ChooseEditEventFilter();
    gWindowTrack = gJamTrack = -1;
    // One bar: a chord of three on each beat, a run of eighths on beat 3, a held note on 4.
    std::vector<NoteOf> bar;
    for (UInt8 k : {60, 64, 67}) bar.push_back({1, k, 96, 400});
    bar.push_back({1 + 480, 62, 80, 220});
    bar.push_back({1 + 960, 64, 90, 230});
    bar.push_back({1 + 1200, 65, 70, 230});
    for (UInt8 k : {57, 60, 65}) bar.push_back({1 + 1440, k, 100, 470});
    std::vector<NoteOf> song;
    for (int b = 0; b < 4; ++b)
        for (NoteOf n : bar) {
            // The copy n is shifted, not the bar itself: the last chord, at 1441, lands on 7201 in
            // the fourth bar.
            n.tick += b * kBar;
            song.push_back(n);
        }
    PutNotes(song);
    SelectBars(0, 4);
    SeedRandom(20240601);
    ResetRandomBits();
}

void ComposeTest::TearDown()
{
    ReleaseTakes(nullptr);
    ResetGeneratorSettings();
    // The artist presets and music-code tables a test loaded.
    ClearArtistPresets(gArtistPresets);
    ForgetArtistPresetFile();
    ClearMusicCodeTables();
}

void ComposeTest::PutNotes(const std::vector<NoteOf>& notes)
{
    // A zeroed end marker alone reads as an empty list, so PutNotes({}) clears the track.
    Handle list = NewHandleClear(kEndMarkerSize);
    DisposeHandle(gCurrentTrack->events.get());
    gCurrentTrack->events.set(list);
    // A failed insert leaves only this function, skipping the byte update; the calling test runs
    // on.
    for (const NoteOf& n : notes) ASSERT_EQ(InsertNote(n.tick, 0, n.key, n.velocity, static_cast<UInt32>(n.duration)), noErr);
    UpdateEventBytes();
}

// The end is exclusive: SelectBars(1, 2) selects 1921 up to 5761. kBar stays 1920 ticks at any
// resolution.
void ComposeTest::SelectBars(int first, int count) { SetTimeSelection(1 + first * kBar, 1 + (first + count) * kBar); }

std::unique_ptr<PhraseRecord> PhraseOfNotes(std::initializer_list<std::pair<SInt8, SInt16>> notes)
{
    auto p = std::make_unique<PhraseRecord>();
    int i = 0;
    for (auto [pitch, duration] : notes) {
        // The index isn't checked, so the notes given must fit the record's arrays.
        p->pitches[i] = pitch;
        p->durations[i] = p->writtenDurations[i] = duration;
        p->velocityPattern[i] = 64;
        p->chordIntervals[i] = kNoChordInterval;
        ++i;
    }
    p->noteCount = static_cast<UInt16>(i);
    p->plannedCount = p->velocityCount = i;
    p->stepsPerOctave = 7;
    return p;
}

SInt32 PhraseTotal(const PhraseRecord& phrase)
{
    SInt32 t = 0;
    for (int i = 0; i < phrase.noteCount; ++i) t += phrase.durations[i];
    return t;
}
