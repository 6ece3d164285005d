#pragma once
// Played phrases and the notation they come out as, in the text form of the fixture files under
// tests/fixtures/notation (the first file describes the form): reading a file into phrases,
// building a score for a phrase, and writing a track's notated voices in the same form.

#include "notation/framework/SequencerNotes.h"
#include "notation/score/Score.h"

#include <ostream>
#include <string>
#include <vector>

struct NotationPhrase {
    std::string name;
    int line = 0;              // where the phrase starts in its file
    int numerator = 4, denominator = 4;
    SInt16 key = 0;            // key table index
    SInt16 clef = 0;           // clef table index
    SInt16 pickup = 0;         // ticks of a pick-up first bar; 0 none
    SInt16 gridCode = 5;       // the quantize value
    SInt16 mode = 0;           // the track's notation mode (1: voices not split by overlap)
    std::vector<SequencerNoteRecord> notes;
    std::vector<std::string> expected;  // "bar 1: ..." lines in bar and voice order
};

// The phrases of a fixture file; a line that does not read adds a phrase named "error: ..." at
// that line, which the test reports.
std::vector<NotationPhrase> ReadNotationPhrases(const std::string& path);

// The MIDI pitch of a name such as "C4" (60), "F#3", "Bb5", "Ebb4"; -1 when it is none.
int PitchOfName(const std::string& name);
// The key table index of a major key's name ("C", "G", "Bb", "F#", ...); -1 when unknown.
SInt16 KeyOfName(const std::string& name);

// Gives every bar of the score the metre (and bar 0 the pick-up), and every track and its staff
// on every line the clef and key.
void SetUpPhraseScore(CScore& score, const NotationPhrase& phrase);
// The bars that hold the phrase's notes.
SInt16 BarsForPhrase(const NotationPhrase& phrase);

// The notated voices of the track, one line per bar and voice that holds notes or rests, in the
// fixture form. Problems that the form cannot show (a raw note left over, a tie without its
// record or its partner) are added to `problems`.
std::vector<std::string> DescribeNotatedTrack(const CScore& score, SInt16 track, std::vector<std::string>* problems);

// Test names show the phrase's name and line, not its bytes.
void PrintTo(const NotationPhrase& phrase, std::ostream* out);
