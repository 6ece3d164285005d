/*
 * Builds the editor's engraving defaults and patches them at start-up. The record's constructor
 * reads the globals gTextFont, gMusicFont and gStaffSize, so these must hold their values before a
 * record is made. LoadScorePrefs works on the record gScorePrefs points to, which must exist by
 * then, and overrides some of what the constructor or SetStaffSize put there.
 */
#include "notation/framework/ScorePrefs.h"

#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/NotationStrings.h"

#include <cstring>

SInt16 gStaffSize = 16;
ScorePrefsRecord* gScorePrefs = nullptr;

namespace {

constexpr SInt16 kLibraryNameStrings = 2701;  // 2700:2 .. 2700:6
constexpr SInt16 kDefaultTextSize = 10;
constexpr SInt16 kJumperTextSize = 12;

void FillLibraryName(char* name, int library)
{
    // strncpy writes no terminator when the string has 31 characters or more, so the last byte is
    // set by hand.
    std::strncpy(name, GetScoreCString(static_cast<SInt16>(kLibraryNameStrings + library)), 31);
    name[31] = 0;
}

void WriteFrameSizes(ScorePrefsRecord& r)
{
    r.field102 = 288;
    r.thinLineWeight = 172;
    r.stemThickness = 172;
    r.staffLineWeight = 144;
}

}  // namespace

ScorePrefsRecord::ScorePrefsRecord()
{
    // The clearing must come first, since it would wipe any default set before it; fields not
    // named below stay 0.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    std::memset(notationSwitches, 1, sizeof notationSwitches);
    std::memset(field13, 1, sizeof field13);
    field16 = 1;
    std::memset(field17, 1, sizeof field17);
    field19 = 60;
    field20[0] = 76;
    field20[1] = 120;
    field24 = 50;
    field26[1] = 9;
    field30[0] = 76;
    field30[1] = 50;
    field34 = 40;
    field36[1] = 9;
    field40 = 1;
    field42 = 1;
    std::memset(field44, 1, sizeof field44);
    gridCode = 5;
    field54 = 10;
    static constexpr SInt16 kVelocities[16] = {20, 30, 40, 50, 60, 70, 80, 90, 100, 120, 120, 120, 120, 120, 120, 110};
    std::memcpy(dynamicVelocities, kVelocities, sizeof dynamicVelocities);
    barsPerLine = 3;
    linesPerPage = 4;
    staffGap = 120;
    systemGap = 168;
    groupGap = 120;
    beamSpacing = 20;
    beamThickness = 12;
    WriteFrameSizes(*this);
    SetStaffSize(gStaffSize);
    defaultAccidentalDistance = 4;
    multiBarRestMinimum = 2;
    multiBarRestMaximum = 16;
    field134 = 1;
    field136[0] = 150;
    field136[1] = 28;
    field140 = 2;
    field144 = 80;
    field146[0] = 120;
    field146[1] = 10;
    field146[2] = 280;
    field146[3] = 508;
    field154 = 1;
    field156[0] = 20;
    field156[1] = 454;
    for (int i = 0; i < 5; ++i)
        FillLibraryName(libraryNames[i], i);
    // Every style gets the plain text font first; the lines after the loop then change single
    // entries.
    for (ScoreTextStyle& style : textStyles)
        style = {gTextFont, kDefaultTextSize, 0};
    textStyles[5].size = 7;
    textStyles[8].size = 7;
    textStyles[10].face = 1;
    textStyles[11] = {gMusicFont, gStaffSize, 0};
    textStyles[12] = {gMusicFont, gStaffSize, 0};
    field398[0] = -1;
    field398[1] = -1;
}

void ScorePrefsRecord::SetStaffSize(SInt16 points)
{
    gStaffSize = points;
    // At 16 points u is 24, which gives 84, 120, 36, 60 and 48 below. Entry 6 is not touched.
    double u = points * 24 * 0.0625;
    staffUnits[0] = staffUnits[5] = static_cast<SInt16>(u);
    staffUnits[1] = staffUnits[2] = static_cast<SInt16>(u * 3.5);
    staffUnits[8] = static_cast<SInt16>(u * 5);
    staffUnits[3] = static_cast<SInt16>(u * 1.5);
    staffUnits[7] = static_cast<SInt16>(u * 2.5);
    staffUnits[4] = static_cast<SInt16>(u * 2);
}

bool LoadScorePrefs()
{
    ScorePrefsRecord& r = *gScorePrefs;
    r.field50 = 0;
    if (r.field42 < 1)
        r.field42 = 1;
    r.field398[0] = -1;
    r.field398[1] = -1;
    // These widths are fixed whatever the staff size. The first three match 16 points, but entry 8
    // becomes 132 where 5u gives 120; a later SetStaffSize replaces them.
    r.staffUnits[3] = 36;
    r.staffUnits[5] = 24;
    r.staffUnits[7] = 60;
    r.staffUnits[8] = 132;
    r.defaultAccidentalDistance = 4;
    for (int i = 0; i < 5; ++i)
        if (r.libraryNames[i][0] == 0)
            FillLibraryName(r.libraryNames[i], i);
    for (int i = 9; i < 15; ++i)
        r.dynamicVelocities[i] = 120;
    // A size of 0 marks a style as unset; a style with a size is kept.
    if (r.textStyles[9].size == 0)
        r.textStyles[9] = {gTextFont, kJumperTextSize, 0};
    if (r.textStyles[12].size == 0)
        r.textStyles[12] = {gMusicFont, gStaffSize, 0};
    WriteFrameSizes(r);
    return true;
}

// Index 1 gives 12 points and index 2 gives 16.
SInt16 StaffSizeOfIndex(SInt16 index) { return static_cast<SInt16>((index - 1) * 4 + 12); }
