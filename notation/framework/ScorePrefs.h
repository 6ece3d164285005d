#pragma once
// The notation editor's engraving and display defaults: one record made at start-up from fixed
// values (no file is read or written for it) and kept in gScorePrefs for the life of the
// program. The score model, the notator, the drawing layer and the edit tasks read it; tasks
// save it whole and restore it. Fields whose meaning belongs to their readers are named by their
// byte offset.

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

// A font record: font number, size, face bits.
struct ScoreTextStyle {
    SInt16 font;
    SInt16 size;
    SInt16 face;
};

#pragma pack(push, 2)
struct ScorePrefsRecord {
    // A cleared record with the defaults below; the staff units from the current staff size.
    ScorePrefsRecord();
    // gStaffSize = points, then the staff units from it (u = points x 24 / 16: u, 3.5u, 3.5u,
    // 1.5u, 2u, u, the seventh kept, 2.5u, 5u, each truncated).
    void SetStaffSize(SInt16 points);

    SInt16 version;
    // The first is handed to the notator as an option; commands 6120, 6130 and 6140 toggle the
    // first three.
    UInt8 notationSwitches[10];
    // 0: measurements in inches, 1: in centimetres.
    UInt8 metricUnits;
    UInt8 field13[3];
    UInt8 field16;
    UInt8 field17[2];
    UInt8 field19;
    SInt16 field20[2];
    SInt16 field24;
    SInt16 field26[2];
    SInt16 field30[2];
    SInt16 field34;
    SInt16 field36[2];
    UInt8 field40;
    SInt16 field42;  // at least 1
    UInt8 field44[2];
    SInt32 field46;
    SInt16 field50;
    // The grid duration code of note entry and notation.
    SInt16 gridCode;
    SInt16 field54;
    // Velocities of the dynamic kinds 1 to 16.
    SInt16 dynamicVelocities[16];
    SInt16 barsPerLine;
    SInt16 linesPerPage;
    SInt16 staffGap;
    SInt16 systemGap;
    SInt16 groupGap;
    SInt16 beamSpacing;
    SInt16 beamThickness;
    SInt16 field102;
    SInt16 thinLineWeight;
    SInt16 stemThickness;
    SInt16 staffLineWeight;
    // Staff-relative distances: line header base, space after clef, second space after clef,
    // space before time signature, space after time signature, bar left margin, (unnamed),
    // space after key signature, space after lone clef.
    SInt16 staffUnits[9];
    SInt16 defaultAccidentalDistance;
    SInt16 multiBarRestMinimum;
    SInt16 multiBarRestMaximum;
    UInt8 field134;
    SInt16 field136[2];
    SInt32 field140;
    SInt16 field144;
    SInt16 field146[4];
    UInt8 field154;
    SInt16 field156[2];
    // The library files of the allotment, chord, drum, expression and instrument libraries.
    char libraryNames[5][32];
    // Default styles of the score's text kinds (1-based in the text: style 5 is the lyric
    // window's, 10 the jumper font, 11 the tempo font, 13 the multi-bar rest numbers).
    ScoreTextStyle textStyles[13];
    SInt16 field398[2];
    UInt8 reserved[1384];
};
#pragma pack(pop)

static_assert(sizeof(ScorePrefsRecord) == 1786);
static_assert(offsetof(ScorePrefsRecord, field42) == 42);
static_assert(offsetof(ScorePrefsRecord, gridCode) == 52);
static_assert(offsetof(ScorePrefsRecord, staffUnits) == 110);
static_assert(offsetof(ScorePrefsRecord, field136) == 136);
static_assert(offsetof(ScorePrefsRecord, libraryNames) == 160);
static_assert(offsetof(ScorePrefsRecord, textStyles) == 320);
static_assert(offsetof(ScorePrefsRecord, field398) == 398);

// The music font size of a staff at 100 percent, in points (16 at start-up).
extern SInt16 gStaffSize;
extern ScorePrefsRecord* gScorePrefs;

// The start-up fix-ups of gScorePrefs; answers true.
bool LoadScorePrefs();
// The staff size in points of a section's staff size index ((index - 1) x 4 + 12).
SInt16 StaffSizeOfIndex(SInt16 index);
