#pragma once
// The small icons of the tool bar and its palettes, 16 x 16 pixels, by icon id: a list base
// (1200 notes and rests, 1300 ornaments, 1600 dynamics, 1700 barlines, 2000 texts, 2400 the
// plain tools, 3100 expressions) plus the entry. They are drawn from the music font and lines,
// in the current foreground colour, so that they scale with nothing and need no bitmaps.

#include "platform/toolbox/MacTypes.h"

// Draws icon `id` with its top left corner at (h, v) of the current port.
void DrawToolIcon(SInt16 id, SInt16 h, SInt16 v);
