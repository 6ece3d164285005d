// Fuzz target: the notator over any played notes. The input is four setting bytes (metre, key,
// grid, flags: bit 0 keeps one voice, bit 1 makes the first bar a pick-up of a quarter), then
// notes of 8 bytes each: the ticks since the previous onset (16 bits, big-endian, taken modulo
// two bars of 4/4), the length (16 bits), pitch, velocity, voice and spelling, and a spare byte.
// Notating must end with a result code; nothing may crash, write out of bounds, hang or leak.

#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Notator.h"
#include "notation/score/Score.h"
#include "notation/score/ScoreItem.h"
#include "notation/score/score_services.h"
#include "tests/score/notation_fixture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    struct Metre {
        int numerator, denominator;
    };
    constexpr Metre kMetres[] = {{4, 4}, {3, 4}, {6, 8}, {5, 4}, {7, 8}, {2, 2}, {12, 8}, {9, 8}};
    NotationPhrase phrase;
    phrase.numerator = kMetres[data[0] % 8].numerator;
    phrase.denominator = kMetres[data[0] % 8].denominator;
    phrase.key = static_cast<SInt16>(data[1] % 15);
    phrase.gridCode = static_cast<SInt16>(1 + data[2] % 8);
    phrase.mode = (data[3] & 1) != 0 ? 1 : 0;
    phrase.pickup = (data[3] & 2) != 0 ? 480 : 0;
    SInt32 onset = 0;
    for (size_t at = 4; at + 8 <= size && phrase.notes.size() < 512; at += 8) {
        const uint8_t* n = data + at;
        onset += ((n[0] << 8) | n[1]) % 3841;
        SequencerNoteRecord note{};
        note.start = onset;
        note.duration = (n[2] << 8) | n[3];
        note.pitch = static_cast<UInt8>(n[4] & 0x7F);
        note.velocity = n[5];
        note.SetFlags(n[6] & 0x07, (n[6] >> 4) % 6);
        phrase.notes.push_back(note);
    }

    ScorePrefsRecord prefs;
    prefs.gridCode = phrase.gridCode;
    gScorePrefs = &prefs;
    CZelDoc doc;
    gCurrentDocument = &doc;
    MakeScoreModelObjects();
    {
        auto score = std::make_unique<CScore>(&doc);
        doc.score = score.get();
        if (score->Build(BarsForPhrase(phrase), 1)) {
            SetUpPhraseScore(*score, phrase);
            const SInt32 result =
                NotateSequencerTrack(*score, 0, phrase.notes.data(), static_cast<SInt32>(phrase.notes.size()), phrase.mode);
            if (result != kNotatorDone && result != kNotatorCancelled && result != kNotatorFailed)
                std::abort();
            // The bars spaced again as the program spaces them after notating.
            if (result == kNotatorDone)
                RespaceScore(*score);
        }
        doc.score = nullptr;
    }
    DisposeScoreModelObjects();
    gCurrentScore = nullptr;
    gCurrentPage = nullptr;
    gCurrentLine = nullptr;
    gCurrentBar = nullptr;
    gCurrentStaff = nullptr;
    gCurrentDocument = nullptr;
    gScorePrefs = nullptr;
    return 0;
}
