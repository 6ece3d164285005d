#pragma once
// EFX lanes: a row that shows one parameter of one plug-in of its track's chain over time, from
// the track's plug-in automation points (type 3). A point names the plug-in by its place in the
// chain, the parameter by its number (the chain's Send, Dry, Wet and Bypass are -4..-1) and
// holds the normalised value 0..1; the lane shows it as value x the lane's threshold. The row
// keeps the parameter and the plug-in's place in the chain.
// Also the names, scales and choices of parameters the row titles and pop-ups offer.

#include <functional>
#include <string>
#include <vector>

#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataLanes.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacTypes.h"

struct PluginInstance;
struct TrackRecord;

// A row's parameter and the place of its plug-in in the chain (0 the first).
int RowEfxParameter(int row);
int RowEfxSlot(int row);
void SetRowEfxParameter(int row, int parameter);
// The plug-in an EFX row shows: the row's place in its track's chain (null when the chain has
// no plug-in there).
PluginInstance* RowEfxPlugin(int row);
// The EFX rows of a track (by its number) follow a change of its chain: `place` gives the new
// place of the plug-in at an old one, or -1 when it left the chain (the row then keeps its place
// and shows the plug-in that came there).
void FollowChainChange(int trackNumber, const std::function<SInt32(SInt32 oldPlace)>& place);
// The first plug-in of a track's chain, whose parameters the lane-kind pop-up offers.
PluginInstance* TrackFirstPlugin(const TrackRecord* track);

// The name an EFX lane's title shows after "EFX:": the chain's parameters by name, the
// plug-in's by theirs, "Parm " and the number (from 1) for one without a name, and
// `fallback` without a plug-in.
std::string ParameterLaneName(PluginInstance* plugin, int parameter, const std::string& fallback = "EFX");

// The scale of an EFX lane: the chain's parameters in eighths from 0 to 1 (Bypass Off and On);
// a parameter that declares a range of whole values in its own values (the grid a power of two
// steps, at most ten lines); any other in eighths. A declared range wider than the lane's
// 16-bit values (16384 steps) is taken as undeclared.
DataScale EfxLaneScale(PluginInstance* plugin, int parameter);
// A scale label: style 2 "Off" at the minimum and "On" at the maximum (none between); style 3
// "%4g" of the value cut to five characters (values above 1000 in K, above 1000000 in M); other
// styles the plain number.
std::string EfxScaleLabel(const DataScale& scale, double label);
// The curve of an EFX lane from an automation list at `rate` frames a second: each point of
// the plug-in at chain place `slot` and the parameter holds its value x threshold from its
// column on. No plug-in (slot < 0) draws no value.
void BuildEfxCurve(Handle list, int slot, int parameter, float rate, SInt32 threshold, int columns, DataCurve* out);
// The curve of an EFX row from its track's automation.
void BuildRowEfxCurve(int row, SInt32 threshold, int columns, DataCurve* out);
// What a stroke on an EFX row writes to: the row's plug-in place, parameter and scale.
EfxLaneTarget RowEfxTarget(int row);
// The readout of a value on an EFX row: "Off" or "On" (from half way) for Bypass, the value a
// parameter of whole values takes, else the fraction of the full value ("%f", six characters).
std::string EfxReadoutText(int row, SInt32 value, SInt32 threshold);

// The parameters the data-type pop-up of an EFX row lists, in order: the chain's four, then
// the plug-in's; with onlyUsed only those with points (of the plug-in at `slot`) in the list.
// `used` tells which have.
struct EfxMenuItem {
    int parameter = 0;
    bool used = false;
};
std::vector<EfxMenuItem> EfxParameterItems(PluginInstance* plugin, int slot, Handle list, bool onlyUsed);

// Items a column of a long pop-up holds: 25, or as many as the screen's height allows when the
// list has more than 75 and the screen holds more than 25.
int PopupItemsPerColumn(int items, int screenHeight, int lineHeight);

// The data-type pop-up of an EFX row at screen point (h, v): its first item toggles the list
// to the used parameters only; the parameter chosen, or kNoDataTypeChoice.
int ChooseEfxParameter(int row, short h, short v);
// The aux bus pop-up of a send row: the bus chosen, or kNoDataTypeChoice.
int ChooseSendBus(int row, short h, short v);
