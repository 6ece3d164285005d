#pragma once
// The Sequence window's help tags: what lies under a resting pointer, named from the window's
// string list of tags (a tool, a control of the strip, a part of a pane's header), or for a
// lane the drum, key and position under the pointer.

#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

constexpr SInt16 kSequenceHelpTagList = 187;

// The tag's text at a point of the window (client coordinates), empty for none; *hot gets the
// item's rectangle.
std::string SequenceWindowHelpTag(Point p, Rect* hot);
// The lane's text for a point in the lane of pane `row`: a polyrhythm lane's field name, a drum
// lane's drum name and ";", the key's name and "," (always on a Notes lane), and the position as
// bar:beat:tick.
std::string LanePositionHelpText(int row, Point p);
