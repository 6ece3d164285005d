#pragma once
// A notation track: the score-wide description of one staff of the score (its names, clef,
// transposition, range, display options, staff lines, voice settings and, for percussion and
// tablature tracks, the mapping between MIDI notes and staff positions or strings). The score
// keeps one per track in staff order from the top; every line holds a matching staff record.

#include "notation/score/ScoreItem.h"

class CScore;
struct CStaff;

// Track kinds (low 3 bits of the kind byte).
constexpr UInt8 kNormalTrack = 0;
constexpr UInt8 kPercussionTrack = 1;
constexpr UInt8 kTablatureTrack = 2;
// Name flags (offset 86).
constexpr UInt8 kTrackShowsName = 0x80;
constexpr UInt8 kTrackShowsAbbreviation = 0x40;
constexpr UInt8 kTrackTransposedDisplay = 0x10;
// Display flags (offset 96).
constexpr UInt8 kTrackClefOnFirstLineOnly = 0x01;
constexpr UInt8 kTrackFlatBeams = 0x02;
constexpr UInt8 kTrackFilledRests = 0x04;
constexpr UInt8 kTrackBarlines = 0x08;
constexpr UInt8 kTrackKeySignatures = 0x10;
constexpr UInt8 kTrackTimeSignatures = 0x20;
constexpr UInt8 kTrackClefs = 0x40;
constexpr UInt8 kTrackLedgerLines = 0x80;

constexpr SInt32 kVoiceRecordSize = 14;
constexpr SInt16 kDrumMapEntries = 16;
constexpr SInt16 kMostStrings = 8;
constexpr SInt16 kTrackNameChars = 31;

struct CTrack : CArrayItem {
    char name[32];               // 12: zero-terminated; a comma splits it into rows
    char abbreviation[32];       // 44: the short name on later lines
    FS16 nameX, nameY;           // 76: layout units added to the name's place on the first line
    FS16 abbreviationX, abbreviationY;  // 80: the same on later lines
    UInt8 byte84;                // 84
    UInt8 hidden;                // 85: 1 the track is not shown
    UInt8 nameFlags;             // 86
    UInt8 kindAndVoices;         // 87: low 3 bits the kind, bits 3-6 the voices allowed
    UInt8 byte88;                // 88
    UInt8 transposition;         // 89: signed semitones from sounding to written pitch
    UInt8 highestNote;           // 90
    UInt8 lowestNote;            // 91
    UInt8 clef;                  // 92: in concert display
    UInt8 writtenClef;           // 93: in transposed display
    UInt8 startKey;              // 94
    UInt8 staffSizePercent;      // 95: 25 to 250
    UInt8 displayFlags;          // 96
    UInt8 strings;               // 97: low 4 bits the strings, high 4 bits the capo
    FU16 lineMask;               // 98
    UInt8 openStrings[8];        // 100: MIDI note of each string, top string first
    UInt8 bytes108[2];           // 108
    // Eight voice records of 14 bytes from 110; the last one's two spare bytes lie under the stem
    // directions.
    UInt8 voiceRecords[110];     // 110
    UInt8 stemDirections[8];     // 220: 0 automatic, 1 up, 2 down
    UInt8 drumPositions[16];     // 228: signed staff positions
    UInt8 drumHeads[16];         // 244
    UInt8 drumNotes[16];         // 260
    UInt8 drumVoices[16];        // 276
    UInt8 bytes292[16];          // 292

    // Type and length and the values of a new track of that kind (0 normal, 1 percussion, 2
    // tablature), clef and staff lines; the percussion map from the drum library.
    void Init(UInt8 kind, UInt8 clefCode, UInt16 mask);

    // ---- Names
    // The name, or "Track n" when it is empty and empty names are not kept.
    void GetName(char* out, bool keepEmpty) const;
    void SetName(const char* text);
    void SetDefaultAbbreviation();
    const char* GetLineName(bool firstLine) const { return firstLine ? name : abbreviation; }
    SInt16 GetNameXOffset(bool firstLine) const { return firstLine ? nameX : abbreviationX; }
    SInt16 GetNameYOffset(bool firstLine) const { return firstLine ? nameY : abbreviationY; }
    // Whether the name (first line) or the abbreviation (later lines) is shown.
    bool ShowsNameOn(bool firstLine) const;

    // ---- Kind, voices, clefs, range
    UInt8 GetKind() const { return kindAndVoices & 0x07; }
    bool IsNormal() const { return GetKind() == kNormalTrack; }
    bool IsPercussion() const { return GetKind() == kPercussionTrack; }
    bool IsTablature() const { return GetKind() == kTablatureTrack; }
    void SetKind(UInt8 kind);
    SInt16 GetVoiceLimit() const { return (kindAndVoices >> 3) & 0x0F; }
    void SetVoiceLimit(SInt16 n);
    // True below the voice limit; otherwise the general alert says so and the answer is false.
    bool CheckVoice(SInt16 voice) const;
    UInt8 GetClef() const { return clef; }
    void SetClef(UInt8 code) { clef = code; }
    UInt8 GetWrittenClef() const { return writtenClef; }
    void SetWrittenClef(UInt8 code) { writtenClef = code; }
    bool ShowsTransposed() const { return (nameFlags & kTrackTransposedDisplay) != 0; }
    UInt8 GetEffectiveClef() const { return ShowsTransposed() ? writtenClef : clef; }
    SInt16 GetTransposition() const { return static_cast<SInt8>(transposition); }
    void SetTransposition(SInt16 semitones) { transposition = static_cast<UInt8>(semitones); }
    SInt16 GetSoundingShift() const { return ShowsTransposed() ? static_cast<SInt16>(-GetTransposition()) : SInt16{0}; }
    SInt16 GetHighNote() const;
    SInt16 GetLowNote() const;
    void SetHighNote(SInt16 note) { highestNote = static_cast<UInt8>(note); }
    void SetLowNote(SInt16 note) { lowestNote = static_cast<UInt8>(note); }
    void SetFlatBeams(bool on);
    bool HasFlatBeams() const { return (displayFlags & kTrackFlatBeams) != 0; }
    // Sounds a written pitch on the track's song track (at its sounding pitch in transposed
    // display); velocity 0 stops it.
    void Audition(SInt16 note, SInt16 velocity) const;

    // ---- Voice records and stems (a negative voice reads voice 0)
    SInt16 GetVoiceWord(SInt16 voice) const;
    SInt8 GetVoiceByte(SInt16 voice) const;
    UInt8 GetVoiceByte6() const { return voiceRecords[6]; }
    void SetVoiceByte6(UInt8 value);
    void ClearVoiceRecords();
    void ResetVoiceRecords();
    UInt8 GetStemDirection(SInt16 voice) const;
    // A voice, or -1 for all.
    void SetStemDirection(SInt16 voice, UInt8 direction);
    bool IsStemAutomatic(SInt16 voice) const { return GetStemDirection(voice) == 0; }

    // ---- The percussion map (an entry outside 0 to 15 gives 0)
    SInt16 DrumNote(SInt16 entry) const;
    SInt16 DrumHead(SInt16 entry) const;
    SInt16 DrumPosition(SInt16 entry) const;
    SInt16 FindDrumNote(SInt16 note) const;
    SInt16 FindDrumPosition(SInt16 position) const;
    // Fills the map from the notes (at most 16, in the order given).
    void BuildDrumMap(const SInt16* notes, SInt16 count);
    // The distinct notes of the track's shown notes and raw notes over the score (at most 16),
    // made into the map.
    void CollectDrumNotes(CScore& score);
    // Every shown note and raw note of the track takes the map's positions and noteheads.
    void ApplyDrumMap(CScore& score);

    // ---- Tablature
    // The staff positions of the strings, top string first (at most 8); the count goes into the
    // strings byte.
    SInt16 ListStrings(SInt16* positions);
    SInt16 StringCount() const { return strings & 0x0F; }
    SInt16 Capo() const { return strings >> 4; }
    SInt16 StringOfPosition(SInt16 position) const;
    // Open note + capo.
    SInt16 StringPitch(SInt16 string) const;

    // ---- Conversions between notes, staff positions and heads
    SInt16 PositionForNote(SInt16 n, SInt16 clefCode, SInt16 key) const;
    SInt16 NoteForPosition(SInt16 position, SInt16 fret, SInt16 key) const;
    SInt16 HeadForNote(SInt16 note, SInt16 string) const;

    // Whether the track's staff on the score's first line is the upper staff of a braced grand
    // staff (treble over bass).
    bool IsGrandStaffTop(const CScore& score) const;
    // The rectangle of the name (first line) or abbreviation on the current line; empty when not
    // shown.
    void NameBounds(Rect* rect, bool firstLine) const;
    // Draws the name (first line) or abbreviation on the current line, one row per comma-
    // separated part, each centred in the name's rectangle.
    void DrawName(bool firstLine) const;
};
static_assert(sizeof(CTrack) == 308);
constexpr SInt16 kTrackLength = 308;

// The rows of a name: the text split at every comma (at most 8 rows).
SInt16 SplitNameRows(const char* text, const char** rows, SInt16* lengths, SInt16 room);

const CScoreItemClass& TrackClassObject();
