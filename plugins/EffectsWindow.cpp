/*
 * Draws a plug-in chain as a list of rows under a title, and turns a click in that list into an
 * action on the chain. Drawing and clicking keep no record of row positions between them: both ask
 * again for the shown chain and for the columns of a row, so a change to the layout belongs in
 * those shared functions. The chain is the current track's unless a mixer channel has been made
 * the target, and that choice lapses by itself when the current track changes. Each drawing
 * repaints the whole window from the live chain.
 */
#include "plugins/EffectsWindow.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "plugins/PluginChooser.h"
#include "plugins/PluginDrag.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginEditors.h"
#include "plugins/PluginInstance.h"
#include "plugins/PluginPrograms.h"
#include "platform/win32/OleDragDrop.h"
#include "shell/ColorSchemes.h"
#include "shell/PStrings.h"
#include "shell/WindowKinds.h"
#include "plugins/MixerOperations.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

namespace {

// Scheme colours of the list windows.
constexpr int kHeaderBack = 4, kHeaderText = 24, kListBack = 34, kListAltRow = 35, kListText = 36, kGrid = 38,
              kFrame = 73, kDimText = 77;

// -1 until the first text is drawn; the font number is then kept for later calls.
short gFont = -1;

void Fill(const Rect& r, int colour)
{
    SchemeForeColor(colour, RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    PaintRect(&r);
}

void Line(short x1, short y1, short x2, short y2, int colour)
{
    SchemeForeColor(colour);
    MoveTo(x1, y1);
    LineTo(x2, y2);
}

// The text in the rectangle's width: a text too wide loses its end to "...".
void Text(const Rect& r, const std::string& s, int colour, bool bold = false)
{
    // The length byte is a literal of its own: "D" and "e" are hex digits and would otherwise be
    // read as part of the \x0B escape.
    if (gFont < 0) GetFNum(reinterpret_cast<ConstStr255Param>("\x0B" "DejaVu Sans"), &gFont);
    TextFont(gFont);
    TextSize(11);
    TextFace(bold ? ::bold : normal);
    Str255 t;
    CToPString(s.c_str(), t);
    const short room = static_cast<short>(r.right - r.left);
    if (StringWidth(t) > room) {
        std::string cut = s;
        do {
            cut.pop_back();
            CToPString((cut + "...").c_str(), t);
        } while (!cut.empty() && StringWidth(t) > room);
    }
    SchemeForeColor(colour);
    FontInfo fi;
    GetFontInfo(&fi);
    TextMode(srcOr);
    // Centres the text by its baseline. With a 22 pixel row, ascent 11 and descent 3, the baseline
    // lies (22 + 11 - 3) / 2 = 15 below the top, which leaves 4 pixels above and 4 below.
    MoveTo(r.left, static_cast<short>(r.top + (r.bottom - r.top + fi.ascent - fi.descent) / 2));
    DrawString(t);
}

std::string TrackTitle(const TrackRecord* t)
{
    if (!t) return "No track";
    // The name is read at the field's full size, so it needs no ending zero; the padding of blanks
    // and zeros is then trimmed. A name of padding alone leaves just the track number.
    std::string name(t->name, sizeof t->name);
    while (!name.empty() && (name.back() == ' ' || name.back() == 0)) name.pop_back();
    return "Track " + std::to_string(t->number + 1) + (name.empty() ? std::string() : ": " + name);
}

// Main channels come first in the numbering and the buses follow, so with 64 main channels,
// channel 66 is bus 2. A main channel shows its number counted from 1, followed by its name if it
// has one.
std::string ChannelTitle(SInt32 channel)
{
    if (channel >= static_cast<SInt32>(gMainChannelCount)) return BusDisplayName(channel - static_cast<SInt32>(gMainChannelCount));
    const MixerChannel* c = MixerChannelAt(static_cast<UInt32>(channel));
    // The name's first byte is its length; it is held to 15 so that a larger value can't read
    // further.
    std::string name = c ? std::string(reinterpret_cast<const char*>(c->name + 1), std::min<size_t>(c->name[0], 15)) : std::string();
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string title = "Channel " + std::to_string(channel + 1);
    if (!name.empty()) title.append(": ").append(name);
    return title;
}

}  // namespace

namespace {
// -1 while the current track's chain is shown. Read it through EffectsTargetChannel, which first
// drops a target that no longer holds.
SInt32 gTargetChannel = -1;
const TrackRecord* gTargetSetAt = nullptr;  // the current track when the channel became the target
}  // namespace

// A channel without a mixer entry clears the target. The current track is noted along with the
// channel, because a later difference between the two is what ends the choice.
void SetEffectsTargetChannel(SInt32 channel)
{
    gTargetChannel = channel >= 0 && MixerChannelAt(static_cast<UInt32>(channel)) ? channel : -1;
    gTargetSetAt = gCurrentTrack;
    InvalidateEffectsWindow();
}

// Nothing has to announce a change of track: the target is checked when it is asked for. The reset
// is lasting, so going back to the earlier track does not bring the channel back. The noted track
// is only compared, never followed.
SInt32 EffectsTargetChannel()
{
    if (gTargetChannel >= 0 && (gTargetSetAt != gCurrentTrack || !MixerChannelAt(static_cast<UInt32>(gTargetChannel))))
        gTargetChannel = -1;
    return gTargetChannel;
}

PluginInstance* EffectsShownChain()
{
    const SInt32 channel = EffectsTargetChannel();
    return channel >= 0 ? ChannelChain(channel) : TrackChain(gCurrentTrack);
}

// Places the columns from right to left, each from the one after it. For 0 to 600: kind at 470,
// program 304 to 464, editor button 258 to 298. A kindLeft equal to `right` means there is no kind
// column, and both drawing and clicking test for that.
EffectsRowLayout EffectsRowColumns(short left, short right)
{
    EffectsRowLayout l;
    // The kind column goes first when the window is narrow; the name keeps 100 pixels.
    l.kindLeft = right - left >= 480 ? static_cast<short>(right - 130) : right;
    l.programRight = static_cast<short>(l.kindLeft - 6);
    l.programLeft = static_cast<short>(std::max<int>(left + 140, l.programRight - 160));
    // A narrow client would squeeze the program cell below 40 pixels, so it gives up its right
    // margin: at 160 wide the cell runs from 140 to 160 instead of 154.
    if (l.programRight < l.programLeft + 40) l.programRight = static_cast<short>(std::min<int>(right, l.programLeft + 40));
    l.editorRight = static_cast<short>(l.programLeft - 6);
    l.editorLeft = static_cast<short>(l.editorRight - 40);
    return l;
}

SInt32 EffectsRowAt(short y)
{
    // Needed because integer division rounds toward zero: y = 10 would give -14 / 22 = 0 and pass
    // for the first row. From there y = 24 to 45 is row 0 and 46 starts row 1. There is no upper
    // limit here; the caller compares with the chain's count.
    if (y < kEffectsHeaderHeight) return -1;
    return (y - kEffectsHeaderHeight) / kEffectsRowHeight;
}

void DrawEffectsWindow(GrafPtr port)
{
    Rect c;
    GetPortBounds(port, &c);
    Fill(c, kListBack);
    const TrackRecord* t = gCurrentTrack;
    const SInt32 channel = EffectsTargetChannel();
    Fill(Rect{c.top, c.left, static_cast<SInt16>(c.top + kEffectsHeaderHeight), c.right}, kHeaderBack);
    Line(c.left, static_cast<short>(c.top + kEffectsHeaderHeight - 1), c.right,
         static_cast<short>(c.top + kEffectsHeaderHeight - 1), kFrame);
    // A bus by its name, the master as "Master", a main channel by its name or its number.
    const std::string title = channel < 0 ? TrackTitle(t) : ChannelTitle(channel);
    Text(Rect{c.top, static_cast<SInt16>(c.left + 8), static_cast<SInt16>(c.top + kEffectsHeaderHeight), c.right}, title,
         kHeaderText, true);
    PluginInstance* head = EffectsShownChain();
    SInt32 row = 0;
    auto rowRect = [&](SInt32 n) {
        const short y = static_cast<short>(c.top + kEffectsHeaderHeight + n * kEffectsRowHeight);
        return Rect{y, c.left, static_cast<SInt16>(y + kEffectsRowHeight), c.right};
    };
    for (PluginInstance* p = head; p; p = p->next, ++row) {
        const Rect r = rowRect(row);
        if (row & 1) Fill(r, kListAltRow);
        char place[16];
        std::snprintf(place, sizeof place, "%d", static_cast<int>(row + 1));
        Text(Rect{r.top, static_cast<SInt16>(r.left + 6), r.bottom, static_cast<SInt16>(r.left + kEffectsBypassLeft)}, place,
             kDimText);
        // The bypass switch: filled while the plug-in is bypassed (its name then dim).
        const Rect bypass{static_cast<SInt16>(r.top + 6), static_cast<SInt16>(r.left + kEffectsBypassLeft),
                          static_cast<SInt16>(r.bottom - 6), static_cast<SInt16>(r.left + kEffectsBypassRight)};
        if (p->bypass) Fill(bypass, kHeaderText);
        SchemeForeColor(kGrid);
        FrameRect(&bypass);
        // The preset selector: the program the plug-in plays, a click away from its menu.
        const EffectsRowLayout layout = EffectsRowColumns(c.left, c.right);
        // The click handler tests the same flag bit, so the button reacts just where it is drawn.
        // Without it the name may run up to the program cell.
        const bool editor = (p->flags & 0x04) != 0;
        Text(Rect{r.top, static_cast<SInt16>(r.left + 40), r.bottom,
                  static_cast<SInt16>((editor ? layout.editorLeft : layout.programLeft) - 6)},
             PluginInstanceName(p), p->bypass ? kDimText : kListText, true);
        if (editor) {
            const Rect button{static_cast<SInt16>(r.top + 3), layout.editorLeft, static_cast<SInt16>(r.bottom - 4),
                              layout.editorRight};
            Fill(button, kHeaderBack);
            SchemeForeColor(kGrid);
            FrameRect(&button);
            Text(Rect{button.top, static_cast<SInt16>(button.left + 8), button.bottom, button.right}, "Edit", kHeaderText);
        }
        const Rect cell{static_cast<SInt16>(r.top + 3), layout.programLeft, static_cast<SInt16>(r.bottom - 4),
                        layout.programRight};
        SchemeForeColor(kGrid);
        FrameRect(&cell);
        const std::string program = ShownProgramName(p);
        Text(Rect{cell.top, static_cast<SInt16>(cell.left + 6), cell.bottom, static_cast<SInt16>(cell.right - 14)},
             program.empty() ? "Programs" : program, program.empty() ? kDimText : kListText);
        const short mid = static_cast<short>((cell.top + cell.bottom) / 2 - 1);
        // A small arrow pointing down: four lines, each a pixel shorter at both ends, from 11..5
        // pixels inside the cell's right edge down to a single point at 8. The text above stops 14
        // pixels short to leave it room.
        for (short k = 0; k < 4; ++k)
            Line(static_cast<short>(cell.right - 11 + k), static_cast<short>(mid + k), static_cast<short>(cell.right - 5 - k),
                 static_cast<short>(mid + k), kDimText);
        const PluginInfo* info = GetPluginInfo(p);
        const bool instrument = info && (info->capabilities & kPluginInstrument);
        std::string kind = instrument ? "Instrument" : "Effect";
        if (p->bypass) kind += ", bypassed";
        if (layout.kindLeft < r.right) Text(Rect{r.top, layout.kindLeft, r.bottom, r.right}, kind, kDimText);
        Line(r.left, static_cast<short>(r.bottom - 1), r.right, static_cast<short>(r.bottom - 1), kGrid);
    }
    // After the loop `row` is the chain's length, which is the add row's index; an empty chain has
    // it as row 0.
    const Rect add = rowRect(row);
    if (t || channel >= 0) {
        Text(Rect{add.top, static_cast<SInt16>(add.left + 40), add.bottom, add.right},
             head || channel >= 0 || IsAudioTrackRecord(t) ? "Add a plug-in..." : "Choose a soft-synth...", kDimText);
        Line(add.left, static_cast<short>(add.bottom - 1), add.right, static_cast<short>(add.bottom - 1), kGrid);
    }
}

// The tests go from the small targets to the whole row, so their order matters: whatever no
// earlier test takes ends at the chooser.
SInt16 EffectsWindowClick(EventRecord* event)
{
    const SInt32 channel = EffectsTargetChannel();
    if (!event || !gEffectsWindow || !gEffectsWindow->window || (!gCurrentTrack && channel < 0)) return 1;
    // The event's position is in screen coordinates and only this copy is converted; the menu, the
    // drag and the chooser get the event's own.
    POINT at{event->where.h, event->where.v};
    ScreenToClient(gEffectsWindow->window, &at);
    const SInt32 row = EffectsRowAt(static_cast<short>(at.y));
    PluginInstance* head = EffectsShownChain();
    const SInt32 count = CountPluginChain(head);
    if (row < 0 || row > count) return 1;
    RECT client{};
    GetClientRect(gEffectsWindow->window, &client);
    const EffectsRowLayout layout = EffectsRowColumns(static_cast<short>(client.left), static_cast<short>(client.right));
    // Null on the add row, where the editor and bypass tests therefore fail.
    PluginInstance* item = row < count ? GetPluginChainItem(head, row) : nullptr;
    if (item && (item->flags & 0x04) && at.x >= layout.editorLeft && at.x < layout.editorRight) {
        OpenPluginEditor(item, nullptr, nullptr, -1, true);
        return 1;
    }
    // The bypass switch (and the kind cell) switch the plug-in's bypass: a bypassed effect passes
    // its input through.
    const bool onBypass = at.x >= client.left + kEffectsBypassLeft - 2 && at.x < client.left + kEffectsBypassRight + 2;
    if (item && (onBypass || (layout.kindLeft < client.right && at.x >= layout.kindLeft))) {
        {
            // Not while a block is processed (the render thread sits one out meanwhile).
            std::lock_guard<PluginLock> hold(item->lock);
            SetPluginBypass(item, item->bypass == 0, 2);
        }
        MarkDocumentDirty();
        InvalidateRect(gEffectsWindow->window, nullptr, FALSE);
        return 1;
    }
    if (row < count && at.x >= layout.programLeft && at.x < layout.programRight) {
        ProgramMenu(item, event->where.h, event->where.v);
        InvalidateRect(gEffectsWindow->window, nullptr, FALSE);
        return 1;
    }
    // A plug-in's row that moves before it is let go is dragged (to another place in the
    // chain, or to another track); let go at once, it opens the chooser.
    // (A mixer channel's plug-ins are not dragged: drops go to tracks.)
    if (row < count && channel < 0 && DragDetect(gEffectsWindow->window, POINT{event->where.h, event->where.v})) {
        const short top = static_cast<short>(kEffectsHeaderHeight + row * kEffectsRowHeight);
        BeginPluginDrag(gEffectsWindow->window,
                        Rect{top, static_cast<SInt16>(client.left), static_cast<SInt16>(top + kEffectsRowHeight),
                             static_cast<SInt16>(client.right)},
                        event->where, row);
        InvalidateRect(gEffectsWindow->window, nullptr, FALSE);
        return 1;
    }
    ChooserRequest request;
    // True only for the add row below existing plug-ins: with two in the chain, row 2 adds and row
    // 1 does not. In an empty chain the add row is row 0 and this stays false.
    request.add = row == count && count > 0;
    request.channel = channel;
    ShowPluginChooser(event->where.h, event->where.v, gCurrentTrack, request);
    InvalidateRect(gEffectsWindow->window, nullptr, FALSE);
    return 1;
}

UInt32 gEffectsInvalidations = 0;

// Draws nothing itself, it only sets the window's bit in the shared mask. Repeated calls leave the
// same bit set, while the counter goes up with each.
void InvalidateEffectsWindow()
{
    ++gEffectsInvalidations;
    gWindowDirtyBits |= 1u << kEffectsKind;
}
