#pragma once
// Transpose: every selected note gets a new key through a map of the 128 keys, built by moving
// the keys a number of steps along a scale, by mapping one scale onto another, by setting every
// key to one note, or edited by hand row by row. Poly pressure follows its note. The Options
// menu's "Transpose..." runs dialog 530; Reverse mirrors pitches through the same map.

#include <functional>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "compose/ScaleLists.h"
#include "editors/options/NoteOps.h"  // FoldPitch

struct SeqEvent;

// The map's modes (the low three bits of gPitchOptions).
enum : UInt16 {
    kTransposeInScale = 0,
    kTransposeScaleToScale = 1,
    kTransposeSetAll = 2,
    kTransposeUsingMap = 3,
    kTransposeMarkerChords = 4,
};
constexpr UInt16 kTransposeModeMask = 0x0007;
constexpr UInt16 kPitchChromatic = 0x0100;  // Reverse mirrors chromatically
constexpr UInt16 kPitchConstrainToScale = 0x3000;

// Options of the pitch operations (the mode, Reverse's chromatic mirror, the constraint to the
// scale), kept between uses.
extern UInt16 gPitchOptions;

// A scale of the scale list with the key (a key-signature byte) it starts from.
struct ScaleChoice {
    SInt32 scale;
    UInt8 key;
};
// The scale id that moves by semitones, and the major scale's.
constexpr SInt32 kChromaticScaleId = 3, kMajorScaleId = 1;

// What the map is built from, kept between uses.
struct TransposeSettings {
    UInt16 mode = kTransposeInScale;
    // The interval of "In the scale of" (the from-note is also Reverse's pivot).
    UInt8 fromNote = 60, toNote = 60;
    UInt8 setAllNote = 60;
    ScaleChoice inScale{kChromaticScaleId, 0}, source{kMajorScaleId, 0}, target{kMajorScaleId, 0};
};
extern TransposeSettings gTransposeSettings;

extern UInt8 gTransposeMap[128];

// The degree of a pitch on a scale that starts at the tonic's pitch class (0 for the tonic of
// octave 0, the scale's tone count for the next octave's, negative below): a pitch off the scale
// is first put onto the nearer tone of it (the lower one when both are as near).
int ScaleDegreeOf(int pitch, const UInt8 table[kScaleTableSize], int tonic);
// The pitch of a degree (not folded).
int PitchOfScaleDegree(int degree, const UInt8 table[kScaleTableSize], int tonic);

// Fills `map` for the settings' mode (the hand-edited map of "Using map" is left as it is).
void BuildTransposeMap(const TransposeSettings& settings, UInt8 map[128]);
// Scale A from key a onto scale B from key b (the keys are pitch classes); keys off scale A take
// the mapping of the key below.
void BuildScaleToScaleMap(const UInt8 a[kScaleTableSize], int aKey, const UInt8 b[kScaleTableSize], int bKey,
                          UInt8 map[128]);

// The current track's notes of the time selection that the note filter takes get their keys
// from the map (or the key function); its poly pressure follows them. Gives the number of notes
// changed.
int ApplyTransposeMap(const UInt8 map[128]);
int ApplyKeyFunction(const std::function<UInt8(const SeqEvent&)>& keyOf);

// The chords of the current section's chord markers in tick order: the chord's pitch-class
// mask from its root, and the lead scale's from its root when the marker names one.
struct MarkerChordSpan {
    SInt32 tick = 0;
    UInt16 chordMask = 0;
    int chordRoot = 0;
    UInt16 scaleMask = 0;
    int scaleRoot = 0;
};
std::vector<MarkerChordSpan> MarkerChordsOfSection();
// The nearest key whose pitch class lies in the mask (seen from root), looking up and down by
// turns from the key; the key itself for an empty mask.
int ConstrainKeyToMask(int key, UInt16 mask, int root);
// Each note of the current track's selection onto the chord in force at its time (the last
// chord marker at or before it), or with toScale onto that marker's lead scale when it has one;
// notes before the first chord stay. Gives the number of notes changed.
int ConstrainToMarkerChords(const std::vector<MarkerChordSpan>& chords, bool toScale);
// The same over every selected track as one undoable Transpose.
void ConstrainSelectedTracksToMarkerChords(bool toScale);

// The map applied to every selected track (and the sections they play) as one undoable edit of
// the undo kind.
void TransposeSelectedTracks(const UInt8 map[128], SInt32 undoKind);

// The keys' transposition: up by semitones (folded into 0..127), or, given a drum map, each key
// of a drum row to the key of the row as many rows up (round from the first to the last).
void BuildTransposeByMap(int semitones, Handle drums, UInt8 map[128]);
// The selection transposed from the keys (up by semitones; on a drum lane of a track with a drum
// map, by drum rows), as one undoable edit.
void TransposeBy(int semitones);

// Options > Transpose...: dialog 530 over the time selection.
void TransposeCommand();
// Dialog 530; true on OK (with the settings stored and the map built).
bool RunTransposeDialog();
