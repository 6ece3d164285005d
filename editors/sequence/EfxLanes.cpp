/*
 * Turns a track's plug-in automation into EFX lane curves, and supplies the scales, labels,
 * readouts and pop-ups that go with them. A pane row stores the plug-in's place in the chain and
 * the parameter number; the plug-in itself is looked up from these on each use, so no pointer
 * outlives a chain change. The scale's threshold is the lane's full height in value steps: curves
 * multiply normalised values by it and readouts divide by it. Drawing, strokes and readouts
 * therefore have to use the same threshold, and the same test for a whole-value range.
 */
#include "editors/sequence/EfxLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/MixerValues.h"
#include "editors/sequence/AutomationLanes.h"
#include "editors/sequence/DataTypeField.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/LaneRows.h"
#include "midi/MixerChannels.h"
#include "platform/win32/Windows.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginParameters.h"
#include "shell/EditorPanes.h"
#include "shell/PopupMenu.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

namespace {

// Pane rows are byte arrays, so the 16-bit fields are copied out instead of read through a cast
// pointer that might be misaligned.
SInt16 ReadS16(const UInt8* p)
{
    SInt16 v;
    std::memcpy(&v, p, 2);
    return v;
}

// The widest declared range an EFX lane's 16-bit columns hold in whole steps.
constexpr double kWidestRange = 16384;

// Returns a pointer into the handle's own block and counts the records before the end marker, or
// before the block's end if there is no marker. The pointer must be fetched again after anything
// that can move or reorder the list.
const AutomationRecord* Points(Handle list, size_t* count)
{
    *count = 0;
    if (!list || !*list) return nullptr;
    const auto* r = reinterpret_cast<const AutomationRecord*>(*list);
    const size_t n = static_cast<size_t>(GetHandleSize(list)) / sizeof(AutomationRecord);
    while (*count < n && r[*count].time < kAutomationEnd) ++*count;
    return r;
}

TrackRecord* RowTrackOf(int row)
{
    // A row whose source byte is not 0 has no track here, and callers treat null as a lane without
    // plug-in or automation.
    if (static_cast<SInt8>(PaneRow(row)[kPaneSource]) != 0) return nullptr;
    return GetTrackRecordByNumber(PaneRow(row)[kPaneTrack]);
}

// "%4g" of a value without its leading blanks, cut to `room` characters, no "." at its end.
std::string Short(double v, size_t room)
{
    char text[32];
    std::snprintf(text, sizeof text, "%4g", v);
    std::string s(text);
    s.erase(0, s.find_first_not_of(' '));
    // The cut can leave a bare point at the end, which the next step drops: 123.4 with room 4
    // becomes "123." and then "123".
    if (s.size() > room) s.resize(room);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Whether a parameter declares a range of whole values the lane holds in its own steps.
bool DeclaresWholeRange(const PluginParameterInfo& info)
{
    // Kind 1 with a span of 1 to 16384 qualifies, such as 0..127; an empty or reversed range does
    // not, which keeps the span usable as a divisor.
    return info.kind == 1 && info.maximum > info.minimum && info.maximum - info.minimum <= kWidestRange;
}

}  // namespace

int RowEfxParameter(int row) { return ReadS16(PaneRow(row) + kPaneParameter); }

// A negative stored place reads as the first plug-in.
int RowEfxSlot(int row) { return std::max<int>(0, ReadS16(PaneRow(row) + kPaneController)); }

void SetRowEfxParameter(int row, int parameter)
{
    // -4 is the lowest of the chain's own parameters, and 0x7FFF the highest number the 16-bit
    // field holds.
    const SInt16 v = static_cast<SInt16>(std::clamp(parameter, -4, 0x7FFF));
    std::memcpy(PaneRow(row) + kPaneParameter, &v, 2);
}

PluginInstance* RowEfxPlugin(int row)
{
    const TrackRecord* t = RowTrackOf(row);
    PluginInstance* head = t ? GetLiveChain(t->audio.get()) : nullptr;
    return head ? GetPluginChainItem(head, RowEfxSlot(row)) : nullptr;
}

void FollowChainChange(int trackNumber, const std::function<SInt32(SInt32)>& place)
{
    for (int row = 0; row < gLaneRowCount; ++row) {
        if (PaneRow(row)[kPaneKind] != kLaneEfx || static_cast<SInt8>(PaneRow(row)[kPaneSource]) != 0 ||
            PaneRow(row)[kPaneTrack] != trackNumber)
            continue;
        // Each row is mapped once from its own old place, so a swap works: with 0 to 1 and 1 to 0,
        // a row moved to 1 is not moved back.
        const SInt32 now = place(RowEfxSlot(row));
        if (now < 0) continue;
        const SInt16 v = static_cast<SInt16>(std::min<SInt32>(now, 0x7FFF));
        std::memcpy(PaneRow(row) + kPaneController, &v, 2);
    }
}

PluginInstance* TrackFirstPlugin(const TrackRecord* t) { return t ? GetLiveChain(t->audio.get()) : nullptr; }

std::string ParameterLaneName(PluginInstance* plugin, int parameter, const std::string& fallback)
{
    if (!plugin) return fallback;
    std::string name = GetPluginParameterName(plugin, parameter);
    if (name.empty()) name = "Parm " + std::to_string(parameter + 1);
    return name;
}

DataScale EfxLaneScale(PluginInstance* plugin, int parameter)
{
    DataScale s = ComputeDataLaneScale(10);
    if (parameter == kParameterBypass) {
        s.style = 2;
        // Two grid steps with labels half a unit apart give 0, 0.5 and 1 when the scale starts at
        // 0; EfxScaleLabel shows them as "Off", nothing and "On".
        s.gridStep = s.maximum / 2;
        s.labelStep = 0.5;
        return s;
    }
    // The chain's other parameters keep the plain scale.
    if (parameter < 0) return s;
    s.style = parameter < PluginParameterCount(plugin) ? 3 : 0;
    PluginParameterInfo info;
    if (!GetPluginParameterInfo(plugin, parameter, &info)) return s;
    if (DeclaresWholeRange(info)) {
        // Computing the scale for the declared range replaces the whole structure, so the style
        // chosen above is carried over.
        const int style = s.style;
        s = ComputeDataLaneScale(10, 2, info.minimum, info.maximum);
        s.style = style;
        return s;
    }
    if (info.kind == 2) s.style = 2;
    // The display range: the values 0 and 1 stand for (the user's range, else 0..1, since a VST
    // plug-in names only the value it holds).
    const double low = ParamToPlain(plugin, parameter, 0.0f), d = ParamToPlain(plugin, parameter, 1.0f) - low;
    // A span between 2 and 18 gets one division per whole unit: 12 gives 12 divisions with labels
    // 1 apart. Other spans get eighths, so 100 is labelled every 12.5 and 1 every 0.125.
    const int divisions = d > 2 && d < 18 ? static_cast<int>(d) : 8;
    s.gridStep = s.maximum / divisions;
    s.firstLabel = low;
    s.labelStep = d / divisions;
    return s;
}

std::string EfxScaleLabel(const DataScale& s, double label)
{
    if (s.style == 2) {
        // The label at the top line is rebuilt from the number of grid steps. The 1e-9 floor
        // avoids a division by zero, and the tolerance below lets a label with a rounding error
        // still read "On".
        const double top = s.firstLabel + (s.maximum - s.minimum) / std::max(1e-9, s.gridStep) * s.labelStep;
        return label <= s.firstLabel ? "Off" : label >= top - 1e-9 ? "On" : "";
    }
    if (s.style == 3) {
        // A VST plug-in gives the text of the value it holds only, which would make one label
        // speak its units among numbers: every label is the number.
        if (std::fabs(label) > 1000000) return Short(label / 1000000, 4) + "M";
        // The limits are exclusive: 1000 stays "1000", 1500 becomes "1.5K", and 1000000 is still
        // "1000K".
        if (std::fabs(label) > 1000) return Short(label / 1000, 4) + "K";
        return Short(label, 5);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%g", label);
    return text;
}

// Walks the points in time order and fills the columns up to each point with the value held before
// it. Columns ahead of the first matching point stay kNoValue. With threshold 100 and points of
// 0.5 at column 3 and 1.0 at column 7, columns 3 to 6 hold 50 and the rest 100.
void BuildEfxCurve(Handle list, int slot, int parameter, float rate, SInt32 threshold, int columns, DataCurve* out)
{
    DataCurve& c = *out;
    c.leftTick = gEditorOriginTick;
    c.values.assign(static_cast<size_t>(std::max(0, columns)), kNoValue);
    c.channels.assign(c.values.size(), 0);
    size_t n = 0;
    const AutomationRecord* r = Points(list, &n);
    if (columns <= 0 || n == 0 || slot < 0) return;
    // The fill needs ascending times. When the sort reports true, the pointer and count are taken
    // again, as both describe the list before it.
    if (SortAutomationList(list)) {
        MessageBeep(0);
        r = Points(list, &n);
    }
    // Staying below kNoValue keeps a full value from being taken for an empty column.
    threshold = std::clamp<SInt32>(threshold, 1, kNoValue - 1);
    SInt16 held = kNoValue;
    int column = 0;
    for (size_t i = 0; i < n && column < columns; ++i) {
        const AutomationRecord& a = r[i];
        if (a.type != kAutomationPlugin || a.index != parameter || AutomationPluginSlot(a) != UInt32(slot)) continue;
        const SInt32 tick = AutomationFrameToTick(a.time, rate);
        // Points left of the view land on column 0, where each replaces the one before, so the
        // last of them supplies the value at the left edge. Of several points on one column the
        // last also wins.
        const int x = std::clamp(TickToPixelFrom(tick, c.leftTick) - gLaneAreaLeft, 0, columns);
        for (int k = column; k < x; ++k) c.values[static_cast<size_t>(k)] = held;
        column = std::max(column, x);
        // A value that is not finite counts as 0, because rounding it to an integer would be
        // undefined.
        const double v = std::isfinite(a.parameter) ? std::clamp<double>(a.parameter, 0.0, 1.0) : 0.0;
        held = static_cast<SInt16>(std::lround(v * threshold));
    }
    for (int k = column; k < columns; ++k) c.values[static_cast<size_t>(k)] = held;
}

std::vector<EfxMenuItem> EfxParameterItems(PluginInstance* plugin, int slot, Handle list, bool onlyUsed)
{
    const SInt32 count = PluginParameterCount(plugin);
    // Entries are shifted by 4 so that the chain's parameters -4..-1 take indices 0..3 and the
    // plug-in's own start at 4.
    std::vector<bool> used(static_cast<size_t>(count) + 4, false);
    size_t n = 0;
    const AutomationRecord* r = Points(list, &n);
    for (size_t i = 0; i < n; ++i)
        if (r[i].type == kAutomationPlugin && AutomationPluginSlot(r[i]) == UInt32(slot) && r[i].index >= -4 &&
            r[i].index < count)
            used[static_cast<size_t>(r[i].index + 4)] = true;
    std::vector<EfxMenuItem> items;
    for (int p = -4; p < count; ++p) {
        const bool has = used[static_cast<size_t>(p + 4)];
        if (!onlyUsed || has) items.push_back(EfxMenuItem{p, has});
    }
    return items;
}

int PopupItemsPerColumn(int items, int screenHeight, int lineHeight)
{
    // With a line height of 16 a row takes 20 pixels: on a screen 1080 high, 80 items go 54 to a
    // column, while 75 items keep to 25.
    const int row = std::max(1, lineHeight + 4);
    if (items > 75 && screenHeight > 25 * row) return screenHeight / row;
    return 25;
}

// Item 0 is the toggle, item i + 1 is items[i], and the properties command, when present, comes
// last. The toggle and the properties command both return kNoDataTypeChoice, so the row keeps its
// parameter.
int ChooseEfxParameter(int row, short h, short v)
{
    PluginInstance* plugin = RowEfxPlugin(row);
    if (!plugin) return kNoDataTypeChoice;
    const bool onlyUsed = ShowsOnlyUsedParameters(plugin);
    const std::vector<EfxMenuItem> items = EfxParameterItems(plugin, RowEfxSlot(row), TrackAutomationList(RowTrackOf(row)), onlyUsed);
    const int current = RowEfxParameter(row);
    BeginPopupMenu();
    SetPopupItemsPerColumn(PopupItemsPerColumn(static_cast<int>(items.size()) + 1, GetSystemMetrics(SM_CYSCREEN),
                                               gEditorLineHeight));
    AppendPopupItemC("Show only used parameters");
    if (onlyUsed) CheckPopupItem(0);
    // Stays 0 when the row's parameter is not listed, as happens when only used ones are shown and
    // it has no points.
    int checked = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string text = ParameterLaneName(plugin, items[i].parameter);
        // Parameters with points are marked.
        if (items[i].used) text += " *";
        AppendPopupItemC(text.c_str());
        if (items[i].parameter == current) {
            CheckPopupItem(static_cast<int>(i) + 1);
            checked = static_cast<int>(i) + 1;
        }
    }
    // The shown parameter's range and kind, for a parameter of the plug-in's own.
    const int properties = current >= 0 && current < PluginParameterCount(plugin) ? static_cast<int>(items.size()) + 1 : -1;
    if (properties > 0) AppendPopupItemC("Parameter Properties...");
    if (!PopUpChoice(h, v, checked)) return kNoDataTypeChoice;
    const int chosen = PopupChoice();
    if (chosen == 0) {
        SetShowsOnlyUsedParameters(plugin, !onlyUsed);
        return kNoDataTypeChoice;
    }
    if (chosen == properties) {
        RunParameterPropertiesDialog(plugin, current, ParameterLaneName(plugin, current));
        return kNoDataTypeChoice;
    }
    if (chosen < 1 || chosen > static_cast<int>(items.size())) return kNoDataTypeChoice;
    return items[static_cast<size_t>(chosen - 1)].parameter;
}

int ChooseSendBus(int row, short h, short v)
{
    if (gAuxChannelCount == 0) return kNoDataTypeChoice;
    // Read raw and not through RowEfxSlot, which would turn a negative value into bus 0 and check
    // it.
    const int current = ReadS16(PaneRow(row) + kPaneController);
    BeginPopupMenu();
    for (UInt32 i = 0; i < gAuxChannelCount; ++i) {
        AppendPopupItemC(GetAuxBusName(i).c_str());
        if (static_cast<int>(i) == current) CheckPopupItem(static_cast<int>(i));
    }
    if (!PopUpChoice(h, v, std::max(0, current))) return kNoDataTypeChoice;
    const int chosen = PopupChoice();
    return chosen >= 0 && chosen < static_cast<int>(gAuxChannelCount) ? chosen : kNoDataTypeChoice;
}

EfxLaneTarget RowEfxTarget(int row)
{
    EfxLaneTarget t;
    PluginInstance* plugin = RowEfxPlugin(row);
    t.slot = static_cast<UInt32>(RowEfxSlot(row));
    t.parameter = static_cast<SInt16>(RowEfxParameter(row));
    // Taken from the same scale the lane is drawn with, so a stroke's height converts back to the
    // value shown there.
    t.threshold = EfxLaneScale(plugin, t.parameter).threshold;
    PluginParameterInfo info;
    t.stepped = t.parameter >= 0 && GetPluginParameterInfo(plugin, t.parameter, &info) && DeclaresWholeRange(info);
    // A whole value of the user's range that is rounded is written exactly: the middle of its
    // step would round up to the next one.
    if (t.stepped && HasRangeTables(plugin) && !(plugin->flags2 & kTruncateIntegers)) t.stepped = false;
    return t;
}

std::string EfxReadoutText(int row, SInt32 value, SInt32 threshold)
{
    const int parameter = RowEfxParameter(row);
    // The divisor is at least 1, and a value outside the lane is limited to 0..1.
    const double fraction = std::clamp(static_cast<double>(value) / std::max<SInt32>(1, threshold), 0.0, 1.0);
    if (parameter == kParameterBypass) return fraction >= 0.5 ? "On" : "Off";
    // A parameter of whole values reads as the value it takes.
    PluginParameterInfo info;
    PluginInstance* plugin = RowEfxPlugin(row);
    // The lane value counts steps from the minimum: a range starting at 10 shows value 5 as "15".
    if (parameter >= 0 && GetPluginParameterInfo(plugin, parameter, &info) && DeclaresWholeRange(info))
        return std::to_string(static_cast<long>(info.minimum) + std::min<SInt32>(value, threshold));
    // A parameter the user gave a range reads in it.
    std::string shown;
    const float normalised = static_cast<float>(fraction);
    if (parameter >= 0 && HasRangeTables(plugin) && GetParameterDisplay(plugin, parameter, &normalised, &shown) == noErr &&
        !shown.empty()) {
        shown.erase(0, shown.find_first_not_of(' '));
        // Limited to ten characters, whatever length of text the plug-in's display gives.
        return shown.substr(0, 10);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%f", fraction);
    // Half of the full value prints as "0.500000" and is cut to "0.5000".
    return std::string(text).substr(0, 6);
}

void BuildRowEfxCurve(int row, SInt32 threshold, int columns, DataCurve* out)
{
    const TrackRecord* t = RowTrackOf(row);
    // Without a plug-in at the row's place the slot is passed as -1, so points left for that place
    // draw nothing.
    BuildEfxCurve(TrackAutomationList(t), RowEfxPlugin(row) ? RowEfxSlot(row) : -1, RowEfxParameter(row),
                  AutomationRate(t ? t->audio.get() : nullptr), threshold, columns, out);
}
