#pragma once
// The notator: turns the raw notes of a notation track (performance notes with exact onsets and
// durations) into notated voices: notes with note values, dots and ties, laid into the bars of
// the score, with rests in the gaps. It works on a range of bars of one track, on one voice or
// on all eight voices of a bar, in three passes: voices by overlap (raw notes that start while a
// voice still sounds go to the next voice), quantizing to the grid and merging the notes of a
// chord, then splitting each note into the pieces that the metre asks for.
//
// Times: 480 ticks to a quarter. Item times in a bar count from the start of its metre, so the
// notes of a pick-up bar lie in its last part, from the ticks it lacks to its end.

#include "notation/score/Bar.h"

#include <vector>

class CScore;
struct CRawNote;
struct SequencerNoteRecord;

// Results of a run.
constexpr SInt32 kNotatorDone = 0, kNotatorCancelled = 1, kNotatorFailed = 100;

class CNotator {
public:
    // One notated part of a performed note.
    struct NotePiece {
        SInt16 start = 0;
        SInt16 duration = 0;
        CBar* bar = nullptr;
        bool tiedFromPrevious = false;
        bool tieToNext = false;
    };

    // The score, the grid (ticks) and the options that hold for the following runs.
    void Init(CScore* score, SInt16 grid, bool allRawNotes, bool autoBeam, bool splitVoices);
    // Notates the track over the bars (lastBar is kept within the score) from the voice on:
    // kNotatorDone, kNotatorCancelled when the progress dialog was cancelled (the bars done stay
    // notated), kNotatorFailed when memory ran out (what was changed stays; the caller's undo
    // restores it). Init comes first.
    SInt32 Run(SInt16 track, SInt16 firstBar, SInt16 lastBar, SInt16 voice);
    // The nearest multiple of the grid; half a grid goes up.
    SInt32 Quantize(SInt32 t) const;
    // The pieces of a note from s to its performed end c, cut at limit (ticks from the current
    // bar's start): within each bar, values that show the metre's beats, tied over bar lines.
    std::vector<NotePiece> SplitIntoPieces(SInt32 s, SInt32 limit, SInt32 c);

    SInt16 Grid() const { return grid_; }

private:
    struct VoiceSlot {
        SInt32 start = 0;
        SInt32 end = 0;
        CBarItem* item = nullptr;
    };

    bool IsEligible(const CBarItem& item) const;
    void ClearSlots();
    // Brings the buffer of bar b (when there is one) towards the cache ahead of its turn.
    void PrefetchBar(SInt32 b) const;
    void SortChordNotes();
    void AssignVoices();
    bool QuantizeBar();
    bool MergeChords();
    bool MergeNoteInto(SInt32 targetOffset, SInt32 sourceOffset);
    bool NotateVoice();
    // Where the last piece went into a bar: every record before it is deleted or no later than
    // its time, so a later piece of that bar is placed by looking from there.
    struct InsertHint {
        CBar* bar = nullptr;
        SInt32 offset = 0;
        SInt16 time = 0;
    };
    bool WritePieces(const std::vector<UInt8>& source, std::vector<NotePiece>& pieces, InsertHint* hint = nullptr);
    CBarItem* AddTies(SInt32 noteOffset, SInt16 endTime, CBar* endBar, SInt16 voices);
    void MakeNote(CRawNote& item, SInt16 time, SInt32 ticks);
    bool ExtendTupletEnds();
    bool VoiceMarked(SInt16 v) const { return slots_[v].end != 0; }

    bool autoBeam_ = true;
    bool allRawNotes_ = true;
    bool splitVoices_ = true;
    SInt16 track_ = 0;
    SInt16 voice_ = 0;
    SInt16 grid_ = 120;
    SInt16 halfGrid_ = 59;
    SInt16 lastBar_ = -1;
    SInt32 barOffset_ = 0;
    CScore* score_ = nullptr;
    CBar* currentBar_ = nullptr;
    // The bar the grid pass sorted last and the score's edit count just after.
    const CBar* sortedBar_ = nullptr;
    UInt32 sortedGeneration_ = 0;
    VoiceSlot slots_[8];
};

// The one notator, made when the notation module starts.
extern CNotator* gNotator;

// The notation progress dialog's step, while one is open: false once the user has cancelled it.
// Null while no dialog is open.
extern bool (*gNotationProgressStep)();

// The ticks from the start of the score to time 0 of a bar (a pick-up bar's time 0 lies the
// ticks it lacks before the score's start).
SInt32 BarStartTick(const CScore& score, SInt32 bar);

// The notes of a sequencer track, in onset order, made raw notes of the notation track in the
// bars that hold their onsets (bars are added at the end while a note reaches past the score)
// and notated: every raw note, from voice 0, beamed when the preferences ask for it, with voices
// split by overlap unless the track's notation mode is 1. The bars are spaced again afterwards.
// Gives the notator's result; kNotatorFailed also when a raw note or bar cannot be made.
SInt32 NotateSequencerTrack(CScore& score, SInt16 track, const SequencerNoteRecord* notes, SInt32 count, SInt16 notationMode);
// Every bar spaced again over all the score's tracks. Each track notated spaces the bars for its
// own notes, so once several have been, this brings what sounds together on different staves to
// one place. False when a bar's spacing could not be made.
bool RespaceScore(CScore& score);
