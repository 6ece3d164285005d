#pragma once
// A song for the generator tests: PPQ 480, 4/4, one MIDI track holding a bar-long pattern of
// notes and chords repeated over four bars, the four bars selected, the settings at their
// initial values and the random generator seeded.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "compose/GeneratorState.h"

#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

struct NoteOf {
    SInt32 tick;
    UInt8 key;
    UInt8 velocity;
    SInt32 duration;
    bool operator==(const NoteOf&) const = default;
};

inline void PrintTo(const NoteOf& n, std::ostream* os)
{
    *os << n.tick << '/' << int(n.key) << '/' << int(n.velocity) << '/' << n.duration;
}

// The notes of a list (or the current track's), in list order.
std::vector<NoteOf> NotesOf(Handle list);
std::vector<NoteOf> TrackNotes();
// A readable dump for failure messages and fixtures: "tick key velocity duration" per line.
std::string DumpNotes(const std::vector<NoteOf>& notes);

// A phrase of (pitch in steps, duration) notes: written as played, without harmony, at velocity
// 64, seven steps an octave; the tests set what else they need.
std::unique_ptr<PhraseRecord> PhraseOfNotes(std::initializer_list<std::pair<SInt8, SInt16>> notes);
// The sum of the phrase's durations.
SInt32 PhraseTotal(const PhraseRecord& phrase);

class ComposeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new document at another resolution (its one track empty).
    void ResetSongForTestAt(SInt32 ppq);
    // Replaces the current track's list with these notes (channel 1).
    void PutNotes(const std::vector<NoteOf>& notes);
    // The selection: bars [first, first + count).
    void SelectBars(int first, int count);

    static constexpr SInt32 kBar = 4 * 480;
};
