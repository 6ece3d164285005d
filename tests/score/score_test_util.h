#pragma once
// Helpers of the score model tests: the notation preferences and a document for the length of a
// test, scores built in memory, and a comparison of two scores record by record.

#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Score.h"
#include "tests/notation/measuring_artist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ScoreTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A score of the document, built with that many bars and tracks.
    std::unique_ptr<CScore> NewScore(SInt16 barTotal, SInt16 trackTotal);

    MeasuringArtist artist;
    ScorePrefsRecord prefs;
    CZelDoc doc;
};

// A fresh song with the score model's objects and the document current, into which MIDI files of
// the fixtures are imported.
class ScoreSongTest : public ScoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void Import(const std::string& fixture);
};

// A new record of the type in the bar, on the track, at the time (asserting that it was made).
CBarItem* AddItem(CBar* bar, UInt8 type, SInt16 time, SInt16 track);

// Fills a score of at least 4 bars and 2 tracks with a record of every kind that is stored, some
// with variable parts: clef, key signature, tempo, styled text, dynamic, slur over two bars,
// graphic, ottava, pedal with points, expression with text; an ending, a repeat end and a text
// jumper; a bar number; a page text; two lyric lines (one with text, styles and syllables); a
// renamed track; a pick-up bar. Also adds a note and a tie, which are not stored.
void FillWithStoredKinds(CScore& score);

// The records of a bar's buffer that are stored (not deleted, not made again by the notator), in
// their bar order, as copies.
std::vector<std::vector<UInt8>> StoredItemsOf(const CBar& bar);

// Expects the two scores to hold the same records (bindings and link slots aside).
void ExpectSameScore(const CScore& a, const CScore& b);

// The bytes of the record.
std::vector<UInt8> BytesOf(const void* record, SInt32 length);
