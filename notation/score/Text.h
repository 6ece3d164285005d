#pragma once
// Texts placed in a bar (type 29): a fixed part of 42 bytes (the bar item header, the text
// flags, the box's width and height, its border record and its offsets from the item's place)
// and a tail that holds a small styled text: the characters, their style runs and their laid-out
// lines. A text draws its lines through the current artist, each in its run's font.

#include <string_view>

#include "notation/score/BarItem.h"

struct CBar;

// Byte offsets of a text's fixed part.
constexpr int kTextWidthAt = 16, kTextHeightAt = 18, kTextBorderAt = 20, kTextDXAt = 32, kTextDYAt = 34;
constexpr SInt16 kTextFixedLength = 42;
// The text flags (byte 14): bits 3-5 the justification (0 left, 1 centred, -1 right), bit 6
// opaque, bit 7 bordered.
constexpr UInt8 kTextJustifyMask = 0x38;
constexpr int kTextJustifyShift = 3;
constexpr UInt8 kTextOpaque = 0x40, kTextBordered = 0x80;
// The placement kind of a chord symbol's text, and the width of a style run and of a line entry
// in the tail.
constexpr UInt8 kTextChordKind = 2;
constexpr int kTextRunBytes = 20, kTextLineBytes = 8;

const CBarItemClass& TextClassObject();

// The placement kind (bits 0-2 of the text flags) and the justification of a text.
UInt8 TextKind(const CBarItem& text);
SInt16 TextJustification(const CBarItem& text);
// The characters of a text's tail (up to its terminating zero); empty for a damaged tail.
std::string_view TextCharacters(const CBarItem& text);

// A one-line text of a kind in the bar at a time (score ticks in the bar), on the track, in a
// font, size and face, with a justification: its box fits the characters (widths measured in
// the current artist's font when there is one), and a text of the chord kind stands above the
// staff. None when the bar's buffer could not grow.
CBarItem* AddBarText(CBar& bar, SInt16 time, SInt16 track, std::string_view characters, UInt8 kind, SInt16 justification,
                     SInt16 font, SInt16 size, SInt16 face);
