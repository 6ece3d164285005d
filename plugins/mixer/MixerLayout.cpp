/*
 * Computes where each mixer strip and its parts lie, finds the strip and part under a point, and
 * builds the strips' texts. Rectangles come from one fixed table in strip-relative pixels; a
 * strip's column gives its left edge, and the two are added to give window coordinates. Width and
 * scroll position are passed in on each call, so drawing and hit testing agree only if they pass
 * the same values. Main strips are placed by stripPosition, which must be renumbered after
 * channels are shown or hidden. The mixer table is read here, never changed.
 */
#include "plugins/mixer/MixerLayout.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "midi/PortMenu.h"
#include "platform/toolbox/MacResources.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"

int gMixerLayer = 0;

namespace {

// Arguments run top, left, bottom, right: R(126, 3, 140, 23) is 20 wide and 14 high.
constexpr Rect R(short top, short left, short bottom, short right) { return Rect{top, left, bottom, right}; }

MixerMetrics MakeMetrics()
{
    // Zeroed first, so a part number without an entry below keeps an empty rectangle, which
    // StripHasPart reads as absent.
    MixerMetrics m{};
    m.stripWidth = 48;
    m.labelWidth = 40;
    m.busGap = 6;
    m.headerHeight = 28;
    m.namesTop = 30;
    m.stripTop = 58;
    m.stripHeight = 336;
    m.capHeight = 12;
    m.capWidth = 24;
    Rect* p = m.parts;
    p[kPartPort] = R(0, 1, 14, 47);
    p[kPartChannel] = R(14, 1, 28, 47);
    p[kPartBank] = R(28, 1, 42, 47);
    p[kPartProgram] = R(42, 1, 56, 47);
    p[kPartPanArea] = R(58, 0, 96, 48);
    p[kPartPanKnob] = R(60, 8, 92, 40);
    p[kPartPanValue] = R(96, 1, 110, 47);
    p[kPartLevelValue] = R(110, 1, 124, 47);
    p[kPartMute] = R(126, 3, 140, 23);
    p[kPartSolo] = R(126, 25, 140, 45);
    p[kPartClip] = R(143, 33, 147, 45);
    p[kPartFader] = R(149, 4, 313, 30);
    p[kPartMeter] = R(149, 34, 313, 44);
    p[kPartMeterLeft] = R(149, 33, 313, 38);
    p[kPartMeterRight] = R(149, 40, 313, 45);
    // On the master, in the pan rows it has none of, below its plug-in row.
    p[kPartSnapshot] = R(58, 6, 96, 42);
    p[kPartGroup] = R(316, 2, 320, 46);
    p[kPartNumber] = R(321, 1, 335, 47);
    return m;
}

// Table order is main channels, busses, master: with 32 main channels and 4 busses, the busses are
// 32 to 35 and the master is 36.
bool IsBusIndex(UInt32 c) { return c >= gMainChannelCount && c < gMainChannelCount + gAuxChannelCount; }
// The record count is tested because with an empty table and zero counts index 0 would pass for
// the master.
bool IsMasterIndex(UInt32 c) { return MixerRecordCount() != 0 && c == gMainChannelCount + gAuxChannelCount; }

Rect Offset(Rect r, short dx, short dy)
{
    r.left = static_cast<SInt16>(r.left + dx);
    r.right = static_cast<SInt16>(r.right + dx);
    r.top = static_cast<SInt16>(r.top + dy);
    r.bottom = static_cast<SInt16>(r.bottom + dy);
    return r;
}

// Right and bottom edges are outside, so a point at height 14 belongs to the channel row and not
// also to the port row that ends there.
bool Inside(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// The column a strip stands in: main strips count from the scroll position; busses and the
// master come after the main columns.
int StripColumn(UInt32 channel, short width, int scroll)
{
    const int cols = VisibleStripColumns(width);
    if (IsBusIndex(channel)) return cols + static_cast<int>(channel - gMainChannelCount);
    // The extra 1 leaves an empty column between the last bus and the master; VisibleStripColumns
    // reserves it too, and the two must change together.
    if (IsMasterIndex(channel)) return cols + static_cast<int>(gAuxChannelCount) + 1;
    const MixerChannel* c = MixerChannelAt(channel);
    // The result is negative for a strip scrolled off to the left and may pass the last visible
    // column; callers check IsStripVisible first.
    return c ? static_cast<int>(c->stripPosition) - scroll : -1;
}

}  // namespace

const MixerMetrics& Metrics()
{
    static const MixerMetrics m = MakeMetrics();
    return m;
}

short MixerContentHeight() { return static_cast<short>(Metrics().stripTop + Metrics().stripHeight + 2); }

int ShownMainStrips()
{
    // Both bounds are needed: the table may hold fewer records than the channel count says, and
    // the record is used without a null test.
    int n = 0;
    for (UInt32 i = 0; i < gMainChannelCount && i < MixerRecordCount(); ++i)
        if (!MixerChannelAt(i)->hidden) ++n;
    return n;
}

int VisibleStripColumns(short width)
{
    const MixerMetrics& m = Metrics();
    // The busses, the master and the column before it stand right of the main strips.
    const int busColumns = MixerRecordCount() ? static_cast<int>(gAuxChannelCount) + 2 : 0;
    // With width 640 and 2 busses, 4 columns are reserved: (640 - 40 - 6 - 192) / 48 gives 8 main
    // columns.
    const int fit = (width - m.labelWidth - m.busGap - busColumns * m.stripWidth) / m.stripWidth;
    // A narrow window can make the fit zero or negative, so it is raised to 1; the outer limit
    // then brings it to 0 when no main strip is shown.
    return std::min(std::max(fit, 1), ShownMainStrips());
}

int MixerScrollLimit(short width) { return std::max(0, ShownMainStrips() - VisibleStripColumns(width)); }

short StripLeft(UInt32 channel, short width, int scroll)
{
    const MixerMetrics& m = Metrics();
    const int column = StripColumn(channel, width, scroll);
    // In the 640-pixel example with 8 main columns filled, the first bus starts at 40 + 6 + 8 * 48
    // = 430 and the master, in column 11, at 574.
    const int gap = channel >= gMainChannelCount ? m.busGap : 0;
    return static_cast<short>(m.labelWidth + gap + column * m.stripWidth);
}

bool IsStripVisible(UInt32 channel, short width, int scroll)
{
    if (channel >= MixerRecordCount()) return false;
    // Busses and the master do not scroll and count as visible at any width, even where a narrow
    // window cuts them off.
    if (channel >= gMainChannelCount) return true;
    const MixerChannel* c = MixerChannelAt(channel);
    if (c->hidden) return false;
    const int column = static_cast<int>(c->stripPosition) - scroll;
    return column >= 0 && column < VisibleStripColumns(width);
}

bool StripHasPart(UInt32 channel, int part)
{
    if (part < 0 || part >= kPartCount) return false;
    const bool bus = IsBusIndex(channel), master = IsMasterIndex(channel);
    switch (part) {
    case kPartPort:
    case kPartChannel:
    case kPartBank: return !bus && !master;
    case kPartProgram: return true;  // on busses and the master: the plug-in row
    case kPartPanValue:
    case kPartPanKnob:
    case kPartPanArea:
    case kPartMute:
    case kPartSolo: return !master;
    case kPartSnapshot: return master;
    case kPartNumber: return !master;
    case kPartGroup: return !bus && !master;
    case kPartMeter: {
        const MixerChannel* c = MixerChannelAt(channel);
        return !bus && !master && c && !GetChannelAudioDriver(c);
    }
    case kPartMeterLeft:
    case kPartMeterRight: {
        const MixerChannel* c = MixerChannelAt(channel);
        return bus || master || (c && GetChannelAudioDriver(c));
    }
    // Level, fader and clip light exist on every strip. The name has no table entry and so answers
    // false here; StripPartRect handles it before asking.
    default: return Metrics().parts[part].bottom > Metrics().parts[part].top;
    }
}

Rect StripPartRect(UInt32 channel, int part, short width, int scroll)
{
    if (part == kPartName) return StripNameBox(channel, width, scroll);
    if (!StripHasPart(channel, part)) return Rect{0, 0, 0, 0};
    const MixerMetrics& m = Metrics();
    Rect r = m.parts[part];
    // The pan knob of a bus is taken only inside the knob itself.
    if (part == kPartPanArea && IsBusIndex(channel)) r = m.parts[kPartPanKnob];
    return Offset(r, StripLeft(channel, width, scroll), m.stripTop);
}

Rect StripNameBox(UInt32 channel, short width, int scroll)
{
    const MixerMetrics& m = Metrics();
    const short left = StripLeft(channel, width, scroll);
    const int column = StripColumn(channel, width, scroll);
    // Boxes are 94 wide on a 48-pixel pitch, so neighbours would overlap in one row. Alternating
    // rows puts same-row names 96 apart, leaving 2 pixels between them. Parity follows the column
    // on screen, so scrolling by one strip swaps the rows of the main strips' names.
    const short top = static_cast<short>(m.namesTop + ((column & 1) ? 12 : 0));
    const short centre = static_cast<short>(left + m.stripWidth / 2);
    const short half = static_cast<short>(m.stripWidth - 1);
    return Rect{top, static_cast<SInt16>(centre - half), static_cast<SInt16>(top + 12), static_cast<SInt16>(centre + half)};
}

short FaderCapTop(const Rect& fader, SInt32 value)
{
    const SInt32 v = std::clamp<SInt32>(value, 0, 127);
    const SInt32 travel = fader.bottom - fader.top - Metrics().capHeight;
    // The table's fader is 164 high, which leaves a travel of 152. Value 64 gives (64 * 152 + 63)
    // / 127 = 77, so the cap's top is 89 above the fader's bottom. Adding 63 rounds to the nearest
    // pixel.
    return static_cast<short>(fader.bottom - Metrics().capHeight - (v * travel + 63) / 127);
}

Rect LabelRect(int part)
{
    const MixerMetrics& m = Metrics();
    // Only the vertical extent comes from the part, which keeps a label level with its row.
    Rect r = Offset(m.parts[part], 0, m.stripTop);
    r.left = 2;
    r.right = static_cast<SInt16>(m.labelWidth - 2);
    return r;
}

SInt32 StripAtPoint(Point p, short width, int scroll)
{
    const MixerMetrics& m = Metrics();
    if (p.v < m.namesTop || p.v >= m.stripTop + m.stripHeight || p.h < m.labelWidth) return -1;
    const UInt32 n = MixerRecordCount();
    // Names are twice as wide as a strip: in the names' rows the box under the point decides.
    if (p.v < m.stripTop) {
        // Name boxes reach into neighbouring columns, so dividing the point's position by the
        // strip width would not find the right strip here.
        for (UInt32 i = 0; i < n; ++i)
            if (IsStripVisible(i, width, scroll) && Inside(StripNameBox(i, width, scroll), p)) return static_cast<SInt32>(i);
        return -1;
    }
    for (UInt32 i = 0; i < n; ++i) {
        if (!IsStripVisible(i, width, scroll)) continue;
        const short left = StripLeft(i, width, scroll);
        if (p.h >= left && p.h < left + m.stripWidth) return static_cast<SInt32>(i);
    }
    return -1;
}

int PartAtPoint(UInt32 channel, Point p, short width, int scroll)
{
    if (Inside(StripNameBox(channel, width, scroll), p)) return kPartName;
    // The knob before its wider click area, the lights before the fader's column.
    static const int kOrder[] = {kPartSnapshot, kPartPort, kPartChannel, kPartBank, kPartProgram, kPartPanKnob,
                                 kPartPanArea, kPartPanValue, kPartLevelValue, kPartMute, kPartSolo, kPartClip,
                                 kPartFader, kPartMeter, kPartMeterLeft, kPartMeterRight, kPartGroup, kPartNumber};
    for (int part : kOrder) {
        const Rect r = StripPartRect(channel, part, width, scroll);
        // Parts the strip lacks come back empty and are passed over, which lets overlapping
        // entries such as the single and double meters share one list. A hit on the knob is
        // reported as the pan area, so callers have one pan part to handle.
        if (r.bottom > r.top && Inside(r, p)) return part == kPartPanKnob ? kPartPanArea : part;
    }
    return -1;
}

std::string GetInstrumentLabel(int n)
{
    Str255 s;
    // Str255 holds its length in byte 0; zeroing it makes an unfilled buffer read as an empty
    // label.
    s[0] = 0;
    GetIndString(s, 138, static_cast<SInt16>(n));
    std::string t(reinterpret_cast<const char*>(s + 1), s[0]);
    if (!t.empty() && t.back() == '\r') t.pop_back();
    return t;
}

std::string StripNumberText(UInt32 channel)
{
    char text[16];
    if (IsBusIndex(channel))
        std::snprintf(text, sizeof text, "A%02u", static_cast<unsigned>(channel - gMainChannelCount + 1));
    else
        std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(channel + 1));
    return text;
}

std::string ProgramPartText(const MixerChannel* c)
{
    if (!c) return {};
    // A plug-in takes precedence over whatever program number the channel still holds.
    if (GetChannelPlugin(c)) return "EFX";
    if (c->program & 0x80) return "--";
    return std::to_string(c->program + ((c->options & kChannelProgramsFromOne) ? 1 : 0));
}

std::string PortPartText(const MixerChannel* c, int layer)
{
    if (!c) return {};
    // Clamped before use, since the layer is both a shift count and an array index below.
    layer = std::clamp(layer, 0, kMixerLayers - 1);
    const int layers = std::popcount(static_cast<unsigned>(c->layerMask));
    if (layers >= 2) return GetInstrumentLabel(11);
    if (c->layerMask & (1u << layer)) return GetPortShortName(c->layerPortKind[layer], c->layerPort[layer]);
    // Reached when the shown layer is unused: label 13 if no layer is in use, 12 if one other is.
    // With mask 4, layer 0 gives label 12 and layer 2 its port name.
    return GetInstrumentLabel(layers == 0 ? 13 : 12);
}

std::string MixerTitleForPage(int page)
{
    Str255 s;
    s[0] = 0;
    GetIndString(s, 129, 110);
    std::string title(reinterpret_cast<const char*>(s + 1), s[0]);
    if (title.empty()) title = "Mixer";
    // Pages count sends from 1 and busses from 0, so page 1 names bus 0.
    if (page > 0) title += " - " + BusDisplayName(page - 1);
    return title;
}

std::vector<SInt32> ChannelBankSets(const MixerChannel* c)
{
    std::vector<SInt32> sets;
    // Only layer 0 decides the sets, so a channel with that layer off gets none, whatever its
    // other layers use.
    if (!c || !(c->layerMask & 1)) return sets;
    for (UInt32 i = 0, n = ProgramNameSetCount(); i < n; ++i) {
        const ProgramNameSet* s = ProgramNameSetAt(i);
        if (SetHasNames(s) && (s->channelMask & (1u << (c->layerChannel[0] & 15))) &&
            SetServesPort(s, c->layerPort[0], c->layerPortKind[0]))
            sets.push_back(static_cast<SInt32>(i));
    }
    return sets;
}

SInt32 ChannelBankSet(const MixerChannel* c)
{
    // The first match in table order wins when several sets share a bank. A null channel yields an
    // empty list, so c is not read in the loop.
    for (SInt32 i : ChannelBankSets(c))
        if (ProgramNameSetAt(static_cast<UInt32>(i))->bank == static_cast<SInt16>(c->bank)) return i;
    return -1;
}

std::string ChannelBankName(const MixerChannel* c)
{
    const SInt32 set = ChannelBankSet(c);
    if (set < 0) return "--";
    const ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(set));
    // The length byte is capped at 31, so a larger one cannot carry the read past that many
    // characters.
    return std::string(reinterpret_cast<const char*>(s->name + 1), std::min<int>(s->name[0], 31));
}
