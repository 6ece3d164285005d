#pragma once
// The data type of a Controller or Poly After Touch row: the number or key shown after the lane
// title's "Controller:" or "Poly After Touch:", and the pop-up a press there opens to choose
// another controller (the favourites, the ones the track uses and the current one) or key.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

// The controller pop-up's items in menu order; showAll lists all 128 without marks and without
// the closing "Favorite Controllers..." item.
struct ControllerItem {
    int number = 0;
    bool used = false;  // the track's events use it: its text ends with "*"
};
std::vector<ControllerItem> ControllerMenuItems(const UInt8 favourites[16], const bool used[128], int current,
                                                bool showAll);
// The controller's name in the names in use (the track's patch-name set, else the standard
// names); "" when it has none.
std::string ControllerName(int number);
// An item's text: the name or else the number, "*" after it for a used controller.
std::string ControllerItemText(const ControllerItem& item, bool showAll);
// What the title shows after the kind's name: "7.Volume" on Controller rows, the key's name on
// Poly After Touch rows, the parameter's name on EFX rows, the aux bus (or "--" without a valid
// one) on send rows, "" on other rows.
std::string DataTypeText(int row);
// The part of a row's lane title field a press opens the data-type pop-up from: right of the
// kind's name, at least 20 pixels (40 on Poly After Touch rows), on Controller, Poly After
// Touch, EFX and send rows; empty on other kinds.
// nameWidth is the drawn width of the kind's name.
Rect DataTypeFieldRect(int row, const Rect& laneTitle, int nameWidth);

// The pop-ups at screen point (h, v): the chosen controller or key, or -190 when none was taken.
constexpr int kNoDataTypeChoice = -190;
int ChooseControllerNumber(int row, short h, short v, bool showAll);
// The same pop-up over a track's controllers (none used for a null track) with `current` checked.
struct TrackRecord;
int ChooseTrackController(const TrackRecord* track, int current, short h, short v, bool showAll);
int ChoosePolyAfterTouchKey(int row, short h, short v);
// A press on a row's data-type field: the choice becomes the row's controller, key, parameter
// or aux bus (and a track row's remembered controller), the curve is built again and the row
// redrawn. 0, or -9874 when the row's kind offers no choice.
int DataTypeFieldClick(int row, short h, short v, bool showAll);

