#pragma once
// The Event Editor's automation view: the mix automation points of the current track's audio
// (volume, pan, effect parameters, aux sends) one per row in time order, closed by the END
// row, each point's location, kind and value typed in place, new points inserted by kind. The
// view is the track's while its remembered lane kind is one of the automation lanes; the Filter
// pop-up's "Show MIDI Data" and "Show Audio and Effects Automation" switch it.

#include <string>
#include <vector>

#include "audio/MixerValues.h"
#include "editors/events/EventEditor.h"
#include "platform/toolbox/MacTypes.h"

bool IsAutomationView();
// Stores lane kind 10 (automation) or 0 (notes) as the track's remembered kind; leaving the
// automation view also leaves an aux bus shown.
void SetAutomationView(bool automation);
// The aux bus (1 .. the song's aux busses) whose points the view lists instead of the track's;
// 0 lists the track's. An edit of a bus's points is undone with the mixer.
extern int gShownAuxBus;
bool ShowAuxBusAutomation(int bus);
// The shown bus's name ("Aux n" when it has none); "" while a track's points are listed.
std::string ShownAuxBusName();
// Bits 0..4 list kinds 1..5 (all set: nothing filtered).
extern UInt8 gAutomationViewFilter;

// The current track's points that the filter lists (their indexes in its list), and a row's
// point (null for the END row or past it).
std::vector<int> ListedAutomationPoints();
AutomationRecord* AutomationPointOfRow(int row);
int CountAutomationRows();
// The tick of a point's time (frames of the track's timeline at its audio's rate).
SInt32 AutomationPointTick(const AutomationRecord& point);

struct AutomationRowText {
    std::string location, type, value;
};
// A point's texts ("Audio Volume" and its level, "Aux 2 Send Pan" and its pan, ...); a null point
// is the END row at the track's end.
AutomationRowText FormatAutomationRow(const AutomationRecord* point);

// The range of a point's field: the location fields as the MIDI view's, the value 0..32768 for
// levels and 0..127 for pans. False for the other columns (and for an effect parameter's value).
bool AutomationFieldRange(const AutomationRecord* point, EventColumn column, SInt32* value, SInt32* minimum,
                          SInt32* maximum, UInt8* chars);
// Writes a typed value back to a row's point as one undoable edit; a new location takes the point
// out and puts it back in time order. The point's row afterwards (-1 when it is not listed).
int ApplyAutomationFieldEdit(int row, EventColumn column, SInt32 typed);
// The same for an effect point's value, held to 0..1 (a beep when it was outside).
int ApplyAutomationParameterValue(int row, double value);
// Puts a changed copy of a row's point in its place (one undoable edit, the point moved to its
// time); the row it is listed at afterwards, -1 when it is not.
int ReplaceAutomationPoint(int row, const AutomationRecord& point);
// A new point of kind 1..5 at the start (time 0, selected; levels 32768, pans 64), replacing one
// of the same curve there. 0, or an error with nothing inserted.
int InsertAutomationPointOfKind(int kind);
// An effect point's plug-in in the shown chain (null when the chain holds nothing at the point's
// place), and the name of one of a plug-in's parameters (-4..-1: Send, Dry, Wet, Bypass; "Parm n"
// for a parameter without a name).
struct PluginInstance;
const PluginInstance* AutomationPointPlugin(const AutomationRecord& point);
// The insert chain of the listed points' owner (the track or the shown bus).
const PluginInstance* ShownChain();
std::string AutomationParameterName(const PluginInstance* plugin, int index);
// The pop-ups of a point's name column at screen point (h, v): a send point's aux bus; an effect
// point's plug-in of the chain, or (`parameter`) its parameter. A choice is applied at once; true
// when one was.
bool ChooseAutomationPointTarget(int row, bool parameter, short h, short v);
// The row of the point the play position has reached (-1 before the first).
int AutomationRowAtTick(SInt32 tick);
