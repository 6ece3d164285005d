#pragma once
// The least form of a bar's drawing, which the bar's Draw calls until bar drawing proper lands
// (barline kinds over groups of staves, multi-bar rests, deferred texts, courtesy signatures,
// carried spans): plain bar lines, the key changes and time signatures inside a line, the notes
// and rests of the staves drawn in this update, and the bar's number and beat chart.

struct CBar;

void DrawBarLeastForm(CBar& bar);
