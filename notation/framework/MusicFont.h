#pragma once
// The music font of the notation editor. The score names its glyphs by character codes of its
// own (116 a note head, 33 a sharp, 128 a treble clef ...); the font behind them is LilyPond's
// Emmentaler (Debian's lilypond-fonts), whose glyphs are taken by glyph name through a table of
// those codes. The face is installed under the music font's name before start-up looks it up.

#include <string>

// The glyph name a character code of the music font stands for, or null when it has none.
const char* MusicGlyphName(unsigned char code);

// The font file behind the music font (empty when lilypond-fonts is not installed).
std::string MusicFontFile();

// Installs the music font under the name; false when its font file is missing or unreadable.
bool InstallMusicFont(const std::string& name);
