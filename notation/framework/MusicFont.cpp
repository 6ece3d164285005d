#include "notation/framework/MusicFont.h"

#include "platform/win32/WinBackend.h"

#include <array>
#include <filesystem>

namespace {

// The music font's codes and the Emmentaler glyphs that stand for them. Codes without a glyph
// of their own in Emmentaler (the halves of a brace, the bracket column, the repeat bar lines)
// draw nothing; the rule 187 is always drawn as a line.
struct CodeGlyph {
    unsigned char code;
    const char* glyph;
};
constexpr CodeGlyph kCodes[] = {
    // Accidentals (the parenthesised forms 38 to 42 draw the plain accidental).
    {33, "accidentals.sharp"}, {34, "accidentals.flat"}, {35, "accidentals.natural"},
    {36, "accidentals.doublesharp"}, {37, "accidentals.flatflat"}, {38, "accidentals.sharp"},
    {39, "accidentals.flat"}, {40, "accidentals.natural"}, {41, "accidentals.doublesharp"},
    {42, "accidentals.flatflat"},
    // Time signature digits and the plus sign.
    {'+', "plus"}, {'0', "zero"}, {'1', "one"}, {'2', "two"}, {'3', "three"}, {'4', "four"}, {'5', "five"},
    {'6', "six"}, {'7', "seven"}, {'8', "eight"}, {'9', "nine"}, {203, "plus"},
    // Bracket ends.
    {59, "brackettips.up"}, {60, "brackettips.down"},
    // Note heads by value: whole bar, whole, half, quarter and shorter.
    {64, "noteheads.sM1"}, {65, "noteheads.s0"}, {124, "noteheads.s1"}, {116, "noteheads.s2"},
    // Note heads of the drum maps, slash and cross entries by shape code: 2 and 5 slashes, 3 a
    // cross in a circle, 4, 6 and 7 crosses, 8 and 9 triangles, 10 and 11 diamonds.
    {80, "noteheads.s2slash"}, {79, "noteheads.s1slash"}, {81, "noteheads.s2xcircle"}, {78, "noteheads.s2cross"},
    {94, "noteheads.s2cross"}, {95, "noteheads.s1cross"}, {112, "noteheads.s2triangle"}, {120, "noteheads.s1triangle"},
    {113, "noteheads.s2diamond"}, {121, "noteheads.s1diamond"},
    // Flags, stem up (69 + value code) and down (85 + value code), eighth to 128th.
    {73, "flags.u3"}, {74, "flags.u4"}, {75, "flags.u5"}, {76, "flags.u6"}, {77, "flags.u7"},
    {89, "flags.d3"}, {90, "flags.d4"}, {91, "flags.d5"}, {92, "flags.d6"}, {93, "flags.d7"},
    // Rests by value code 0 (the whole bar) to 8.
    {96, "rests.0"}, {97, "rests.0"}, {98, "rests.1"}, {99, "rests.2"}, {100, "rests.3"}, {101, "rests.4"},
    {102, "rests.5"}, {103, "rests.6"}, {104, "rests.7"},
    // The grace note's slash.
    {111, "flags.ugrace"},
    // Clefs: treble, bass, C, the two neutral clefs, treble and bass an octave up and down,
    // tablature.
    {128, "clefs.G"}, {129, "clefs.F"}, {130, "clefs.C"}, {131, "clefs.percussion"}, {132, "clefs.percussion"},
    {133, "clefs.G"}, {134, "clefs.G"}, {135, "clefs.F"}, {136, "clefs.F"}, {137, "clefs.tab"},
    // Common and cut time.
    {138, "timesig.C44"}, {139, "timesig.C22"},
    // Trill sign, the trill's wavy line and the arpeggio's column.
    {160, "scripts.trill"}, {162, "scripts.trill_element"}, {172, "scripts.arpeggio"},
    // The dot of dotted notes, curves and arcs; the parentheses around heads.
    {199, "dots.dot"}, {252, "accidentals.leftparen"}, {253, "accidentals.rightparen"},
};

// Emmentaler's staff space is a quarter of its em; the score's is 3/8 of its music font size.
constexpr double kEmPerSize = 1.5;

}  // namespace

const char* MusicGlyphName(unsigned char code)
{
    for (const CodeGlyph& c : kCodes)
        if (c.code == code)
            return c.glyph;
    return nullptr;
}

std::string MusicFontFile()
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root = "/usr/share/lilypond";
    if (!fs::is_directory(root, error))
        return {};
    // The version folder of the installed lilypond-fonts.
    for (const auto& version : fs::directory_iterator(root, error)) {
        const fs::path file = version.path() / "fonts" / "otf" / "emmentaler-20.otf";
        if (fs::is_regular_file(file, error))
            return file.string();
    }
    return {};
}

bool InstallMusicFont(const std::string& name)
{
    const std::string file = MusicFontFile();
    if (file.empty() || name.empty())
        return false;
    std::array<const char*, 256> names{};
    for (const CodeGlyph& c : kCodes)
        names[c.code] = c.glyph;
    return velto::win32::InstallGlyphNamedFace(name, file, names.data(), kEmPerSize);
}
