// The Mixer window's mouse: fader and knob drags, mute and solo, strip selection, value entry,
// the output-layer pop-up, the strip's context menu, the window's buttons and its scroll bar.

#include "plugins/mixer/MixerWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editors/sequence/SongRefresh.h"
#include "midi/MixerChannels.h"
#include "midi/OutputDialogs.h"
#include "midi/OutputRouting.h"
#include "midi/PortMenu.h"
#include "plugins/MixerOperations.h"
#include "plugins/EffectsWindow.h"
#include "plugins/PluginChooser.h"
#include "plugins/menu_services.h"
#include "plugins/mixer/AssignSlider.h"
#include "plugins/mixer/MixerLayout.h"
#include "shell/DialogHelpers.h"
#include "shell/DocumentWindow.h"
#include "shell/FieldEntry.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"
#include "shell/ScrollBars.h"
#include "shell/WindowGeometry.h"
#include "shell/WindowKinds.h"
#include "songdb/MixerTable.h"
#include "platform/toolbox/MacResources.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"

// The strip of the last click handled to its end, -1 before the first. MixerClick compares it so
// that two quick clicks on different strips are no double click.
SInt32 gLastMixerClickChannel = -1;

namespace {

DWORD gLastClickTime = 0;

HWND Window() { return gMixerWindow ? gMixerWindow->window : nullptr; }

// Asks for the pointer's present place instead of an event's, as the drag loops need. A POINT has
// x first and a Point v first, hence the swapped order.
Point LocalMouse()
{
    POINT p{};
    GetCursorPos(&p);
    if (Window()) ScreenToClient(Window(), &p);
    return Point{static_cast<SInt16>(p.y), static_cast<SInt16>(p.x)};
}

// The rectangle depends on the window's width and scroll position, so it is worked out afresh for
// each use.
Rect PartRect(UInt32 channel, int part) { return StripPartRect(channel, part, MixerWindowWidth(), MixerScrollPosition()); }

// The right and bottom edges are outside, so a point on the border of two adjoining parts belongs
// to one of them.
bool Inside(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

bool IsMaster(UInt32 c) { return c == MasterChannelIndex(); }

// Shows what was drawn into the window's port during a drag (the parts drawn, not the window).
void Flush() { GdiFlush(); }

// The current channel's level moved to `value`; with `all` every main channel moves by the
// same difference.
void MoveLevel(SInt32 value, bool all)
{
    // The level routines act on gCurrentChannel, so the loop below makes each main channel current
    // in turn and puts the old one back.
    const SInt32 old = GetCurrentLevel(true);
    if (all && gCurrentChannel < gMainChannelCount) {
        const SInt32 delta = value - old;
        const UInt32 saved = gCurrentChannel;
        for (UInt32 i = 0; i < gMainChannelCount; ++i) {
            gCurrentChannel = i;
            // Each channel is held to 0..127 by itself: with a move from 100 to 110, a channel at
            // 120 stops at 127 and loses 3 of its distance to the others.
            SetChannelLevel(std::clamp<SInt32>(GetCurrentLevel(true) + delta, 0, 127));
        }
        gCurrentChannel = saved;
        InvalidateMixerWindow();
    } else {
        SetChannelLevel(value);
    }
    MarkDocumentDirty();
}

// While a group moved along with the current channel, its members' strips follow.
void RedrawLevelStrips()
{
    const MixerChannel* c = MixerChannelAt(gCurrentChannel);
    if (c && c->group != 0) {
        for (UInt32 i = 0; i < gMainChannelCount; ++i)
            if (i != gCurrentChannel && MixerChannelAt(i)->group == c->group) {
                // Drawing also goes by gCurrentChannel, so it is lent to each other member of the
                // group and restored before the next.
                const UInt32 saved = gCurrentChannel;
                gCurrentChannel = i;
                DrawFader(GetCurrentLevel(gMixerPage == 0));
                DrawLevelValue();
                gCurrentChannel = saved;
            }
    }
    if (IsMaster(gCurrentChannel)) {
        DrawFader(GetCurrentLevel(true));
        DrawLevelValue();
        return;
    }
    // A bus has no send levels, so its main level is shown on the send pages too.
    DrawFader(GetCurrentLevel(gMixerPage == 0 || gCurrentChannel >= gMainChannelCount));
    DrawLevelValue();
}

void FaderDrag(bool doubleClick, EventModifiers modifiers)
{
    // On the send pages a main channel's fader moves its send; buses keep their main level on
    // every page.
    const bool main = gMixerPage == 0 || gCurrentChannel >= gMainChannelCount;
    if (doubleClick) {
        SetChannelLevel(127);
        MarkDocumentDirty();
        RedrawLevelStrips();
        return;
    }
    const Rect fader = PartRect(gCurrentChannel, kPartFader);
    // The cap takes up part of the slot, so its travel is the slot's height less the cap. At least
    // 1 keeps the division below defined in a tiny window.
    const SInt32 travel = std::max(1, fader.bottom - fader.top - Metrics().capHeight);
    const Point start = LocalMouse();
    const SInt32 startLevel = GetCurrentLevel(main);
    if (Window()) SetCapture(Window());
    while (IsMouseStillDown()) {
        const Point now = LocalMouse();
        // Measured from where the button went down, so rounding does not add up over the drag.
        // With a travel of 100, 20 pixels up give 25.4, so the level rises by 25.
        const SInt32 moved = static_cast<SInt32>(std::lround((start.v - now.v) * 127.0 / travel));
        const SInt32 value = std::clamp<SInt32>(startLevel + moved, 0, 127);
        if (value != GetCurrentLevel(main)) {
            // Shift is read anew at each move, besides the event's modifiers, so pressing it in
            // mid-drag starts moving all main channels.
            if (main) MoveLevel(value, (modifiers & shiftKey) != 0 || GetKeyState(VK_SHIFT) < 0);
            else {
                SetCurrentLevel(value, false);
                // This branch sets a send's level, which is handed to the engine by a call of its
                // own.
                PushChannelToEngine();
                MarkDocumentDirty();
            }
            RedrawLevelStrips();
            Flush();
        } else {
            // The loop holds up the normal event handling, so the mixer's idle work is run from
            // here while the pointer rests.
            MixerIdle();
            Sleep(1);
        }
    }
    // The capture is released only if this window still has it; another window may have taken it
    // during the drag.
    if (Window() && GetCapture() == Window()) ReleaseCapture();
    InvalidateMixerWindow();
}

void PanKnobDrag(bool doubleClick, EventModifiers modifiers)
{
    // Same rule as in FaderDrag: the main pan on the main page and for buses, the send's pan
    // otherwise.
    const bool main = gMixerPage == 0 || gCurrentChannel >= gMainChannelCount;
    UInt8* pan = GetCurrentPanPtr(main);
    if (!pan) return;
    // Alt on a main channel's knob: what the knob sends.
    if (((modifiers & optionKey) || GetKeyState(VK_MENU) < 0) && gMixerPage == 0 && gCurrentChannel < gMainChannelCount) {
        while (IsMouseStillDown()) Sleep(5);
        RunAssignSliderDialog(MixerChannelAt(gCurrentChannel), false);
        return;
    }
    if (doubleClick) {
        SetChannelPan(64, true);
        MarkDocumentDirty();
        DrawPanKnob();
        DrawPanValue();
        return;
    }
    Point last = LocalMouse();
    // Only the low seven bits of the pan byte are the position; the top bit is masked off wherever
    // it is compared.
    SInt32 lastValue = *pan & 0x7F;
    if (Window()) SetCapture(Window());
    while (IsMouseStillDown()) {
        const Point now = LocalMouse();
        const bool fine = (modifiers & shiftKey) != 0 || GetKeyState(VK_SHIFT) < 0;
        // The full sweep takes about 200 pixels, or 2000 with Shift. One pixel gives 0.64, which
        // rounds to a step of 1; with Shift it takes 8 pixels (0.512).
        const double d = fine ? 2000.0 : 200.0;
        const SInt32 value =
            std::clamp<SInt32>(lastValue + static_cast<SInt32>(std::lround(128.0 * (last.v - now.v) / d)), 0, 127);
        if (value != (*pan & 0x7F)) {
            SetChannelPan(value, true);
            MarkDocumentDirty();
            // The reference point moves only when the value does, so slow movement adds up to a
            // step instead of being rounded away. It also keeps the knob from jumping when Shift
            // changes in mid-drag.
            last = now;
            lastValue = value;
            DrawPanKnob();
            DrawPanValue();
            Flush();
        } else {
            Sleep(1);
        }
    }
    if (Window() && GetCapture() == Window()) ReleaseCapture();
}

// The strip's outline follows the pointer sideways while the button is held; let go a strip or
// more away, the channel moves to the place it was let go at.
void DragChannelStrip(UInt32 channel, Point start)
{
    const MixerMetrics& m = Metrics();
    const short width = MixerWindowWidth();
    const int scroll = MixerScrollPosition();
    const short left = StripLeft(channel, width, scroll);
    // The outline spans the name area as well as the strip, from namesTop to the strip's bottom.
    const Rect column{m.namesTop, left, static_cast<SInt16>(m.stripTop + m.stripHeight), static_cast<SInt16>(left + m.stripWidth)};
    int dx = 0;
    bool outlined = false;
    if (Window()) SetCapture(Window());
    while (IsMouseStillDown()) {
        const int now = LocalMouse().h - start.h;
        // Drawn only when the sideways distance changed; without a port there is no outline, but
        // the move at release still works.
        if (now != dx && gMixerWindow && gMixerWindow->port) {
            dx = now;
            GrafPtr saved = CurrentPort();
            SetPort(gMixerWindow->port);
            Rect r = column;
            OffsetRect(&r, static_cast<short>(dx), 0);
            DrawDragOutline(&r);
            outlined = true;
            SetPort(saved);
            Flush();
        }
        Sleep(5);
    }
    if (Window() && GetCapture() == Window()) ReleaseCapture();
    if (outlined) EraseDragOutline();
    // Read once more, since the pointer may have moved between the last pass and the release.
    dx = LocalMouse().h - start.h;
    // Rounds to the nearest strip, so half a width is enough to move: with strips 60 wide, 25
    // pixels give 0 steps and 35 give 1.
    const int steps = static_cast<int>(std::lround(static_cast<double>(dx) / m.stripWidth));
    if (steps == 0) {
        if (outlined) InvalidateMixerWindow();
        return;
    }
    // Let go beyond either end, the strip goes to the first or last place; buses and the master
    // are no targets.
    const int to = std::clamp(static_cast<int>(channel) + steps, 0, static_cast<int>(gMainChannelCount) - 1);
    if (to != static_cast<int>(channel)) {
        MoveChannelStrip(channel, static_cast<UInt32>(to), true);
        // The move changes which index a channel has, so the group links are rebuilt before
        // anything else relies on them.
        RebuildGroupLinks();
        const UInt32 saved = gCurrentChannel;
        // The selection follows the moved channel to its new index. SelectCurrentChannel works on
        // gCurrentChannel, which is put back afterwards.
        gCurrentChannel = static_cast<UInt32>(to);
        DeselectAllChannels(false, false);
        SelectCurrentChannel(false, false);
        gCurrentChannel = saved;
        // The channel map comes after the move, so it is built from the new order.
        RebuildMixerChannelMap();
        FitMixerWindowHeight();
        MarkDocumentDirty();
        InvalidateWindowContent(gTracksWindow);
    }
    InvalidateMixerWindow();
}

// Tracks a light while the button is held; true when it is released over the light.
bool TrackLight(const Rect& r)
{
    while (IsMouseStillDown()) Sleep(5);
    // The place is read after the release, so sliding off the light before letting go cancels the
    // click.
    return Inside(r, LocalMouse());
}

// Runs when the number field is committed, perhaps with another channel current by then. The
// channel therefore travels as an index in the entry's context (put there by StartEntry) and is
// current only during the commit.
void CommitLevel(FieldEntry* entry)
{
    const UInt32 saved = gCurrentChannel;
    gCurrentChannel = static_cast<UInt32>(reinterpret_cast<uintptr_t>(entry->context));
    const bool main = gMixerPage == 0 || gCurrentChannel >= gMainChannelCount;
    // An unchanged value is not stored, so opening and closing the field does not mark the
    // document dirty.
    if (entry->value != GetCurrentLevel(main)) {
        if (main) SetChannelLevel(entry->value);
        else {
            SetCurrentLevel(entry->value, false);
            PushChannelToEngine();
        }
        MarkDocumentDirty();
    }
    gCurrentChannel = saved;
    InvalidateMixerWindow();
}

void CommitPan(FieldEntry* entry)
{
    const UInt32 saved = gCurrentChannel;
    gCurrentChannel = static_cast<UInt32>(reinterpret_cast<uintptr_t>(entry->context));
    // The page is read at commit, not when the field was opened, and decides whether the main or
    // the send pan is compared. A null pan means there is nothing to set.
    const UInt8* pan = GetCurrentPanPtr(gMixerPage == 0 || gCurrentChannel >= gMainChannelCount);
    if (pan && entry->value != (*pan & 0x7F)) {
        SetChannelPan(entry->value, true);
        MarkDocumentDirty();
    }
    gCurrentChannel = saved;
    InvalidateMixerWindow();
}

void CommitChannelNumber(FieldEntry* entry)
{
    const UInt32 saved = gCurrentChannel;
    gCurrentChannel = static_cast<UInt32>(reinterpret_cast<uintptr_t>(entry->context));
    // The field counts from 1 and the record from 0: typed 10 is stored as 9. StartEntry's minimum
    // of 1 keeps this from going below 0. Layer 0 is the one edited.
    SetLayerChannel(0, static_cast<UInt8>(entry->value - 1));
    LinkSameOutputChannels(false);
    MarkDocumentDirty();
    gCurrentChannel = saved;
    InvalidateMixerWindow();
}

void CommitProgram(FieldEntry* entry)
{
    const UInt32 saved = gCurrentChannel;
    gCurrentChannel = static_cast<UInt32>(reinterpret_cast<uintptr_t>(entry->context));
    // Passes the number as typed, including the base of 1 for channels that count from one, just
    // as ProgramClick's menu does.
    SendProgramChange(entry->value);
    MarkDocumentDirty();
    gCurrentChannel = saved;
    InvalidateMixerWindow();
}

// Opens a number field of up to three digits over a strip's part and returns; the result arrives
// later through `commit`. The channel index is packed into the context pointer, so there is
// nothing to free.
void StartEntry(UInt32 channel, int part, SInt32 value, SInt32 minimum, SInt32 maximum, void (*commit)(FieldEntry*))
{
    if (!gMixerWindow || !gMixerWindow->port) return;
    Rect r = PartRect(channel, part);
    InsetRect(&r, 2, 1);
    BeginNumberField(gMixerWindow->port, r, 1, value, minimum, maximum, 3, kNumberRight, commit,
                     reinterpret_cast<void*>(static_cast<uintptr_t>(channel)));
}

void LevelValueClick(UInt32 channel)
{
    StartEntry(channel, kPartLevelValue, GetCurrentLevel(gMixerPage == 0 || channel >= gMainChannelCount), 0, 127,
               CommitLevel);
}

void PanValueClick(UInt32 channel)
{
    const UInt8* pan = GetCurrentPanPtr(gMixerPage == 0 || channel >= gMainChannelCount);
    // 64, the middle that a double click on the knob sets, stands in when there is no pan to read.
    StartEntry(channel, kPartPanValue, pan ? *pan & 0x7F : 64, 0, 127, CommitPan);
}

void PopUpAt(Point local, short* h, short* v)
{
    // Pop-ups are placed in screen coordinates, while the part rectangles are the window's.
    // Without a window the point goes through unchanged.
    POINT p{local.h, local.v};
    if (Window()) ClientToScreen(Window(), &p);
    *h = static_cast<short>(p.x);
    *v = static_cast<short>(p.y);
}

// A channel's plug-in row (an audio channel's, an aux bus's, the master's): the chooser for its
// chain (Shift adds to it).
void BusPluginClick(UInt32 channel, bool add)
{
    short h, v;
    const Rect r = PartRect(channel, kPartProgram);
    // The chooser opens at the row's lower left corner, leaving the row itself visible.
    PopUpAt(Point{r.bottom, r.left}, &h, &v);
    ChooserRequest request;
    request.add = add;
    request.channel = static_cast<SInt32>(channel);
    ShowPluginChooser(h, v, nullptr, request);
    // The Effects/Synths window shows this chain from now on (until another track is chosen).
    SetEffectsTargetChannel(static_cast<SInt32>(channel));
    // Main strips need the window redrawn; for a bus or the master it is enough to draw the bus
    // strips.
    if (channel < gMainChannelCount) InvalidateMixerWindow();
    else DrawBusStrips();
}

// The program of a MIDI channel: its instrument's names when it has them, else typed in. An
// audio channel's row is its plug-in row: the chooser for its chain (Shift adds to it).
void ProgramClick(UInt32 channel, bool add)
{
    MixerChannel* c = MixerChannelAt(channel);
    if (!c) return;
    if (GetChannelAudioDriver(c)) {
        BusPluginClick(channel, add);
        return;
    }
    // Programs are stored from 0; this is what a channel that counts from one adds for display and
    // entry.
    const SInt32 base = (c->options & kChannelProgramsFromOne) ? 1 : 0;
    const SInt32 set = ChannelBankSet(c);
    if (set >= 0) {
        const ProgramNameSet* names = ProgramNameSetAt(static_cast<UInt32>(set));
        BeginPopupMenu();
        for (int p = 0; p < 128; ++p) {
            const std::string name = ProgramNameOf(names, static_cast<UInt8>(p));
            AppendPopupItemC((std::to_string(p + base) + " " + name).c_str());
        }
        SetPopupItemsPerColumn(32);
        // A set top bit means that no program is chosen: nothing is checked, and the menu opens at
        // its first item.
        const int current = (c->program & 0x80) ? -1 : c->program;
        if (current >= 0) CheckPopupItem(current);
        short h, v;
        const Rect r = PartRect(channel, kPartProgram);
        PopUpAt(Point{r.top, r.left}, &h, &v);
        if (!PopUpChoice(h, v, std::max(current, 0))) return;
        const UInt32 saved = gCurrentChannel;
        gCurrentChannel = channel;
        // The item's index is the program from 0. With base 1, program 5 is listed as "6", gives
        // index 5 and is sent as 6.
        SendProgramChange(PopupChoice() + base);
        gCurrentChannel = saved;
        MarkDocumentDirty();
        InvalidateMixerWindow();
        return;
    }
    // One below the lowest program stands for "none": the field runs 0 to 128 with base 1, and -1
    // to 127 with base 0.
    const SInt32 program = (c->program & 0x80) ? base - 1 : c->program + base;
    StartEntry(channel, kPartProgram, program, base - 1, 127 + base, CommitProgram);
}

// On a send page: whether the send is taken before or after the channel's fader.
void PrePostClick(UInt32 channel)
{
    MixerChannel* c = MixerChannelAt(channel);
    // Pages 1 to 8 are sends 0 to 7; page 0 has no send, and a higher page would index past them.
    if (!c || gMixerPage == 0 || gMixerPage > 8) return;
    MixerSend& send = c->sends[gMixerPage - 1];
    BeginPopupMenu();
    for (SInt16 item : {2, 3}) {
        Str255 s;
        s[0] = 0;
        GetIndString(s, 168, item);
        AppendPopupItemC(std::string(reinterpret_cast<const char*>(s + 1), s[0]).c_str());
    }
    const int current = (send.switches & kSendPostFader) ? 1 : 0;
    CheckPopupItem(current);
    short h, v;
    const Rect r = PartRect(channel, kPartProgram);
    PopUpAt(Point{r.top, r.left}, &h, &v);
    if (!PopUpChoice(h, v, current)) return;
    // The second item (index 1) sets the post-fader bit and the first clears it; the other
    // switches are kept.
    send.switches = static_cast<UInt8>(PopupChoice() == 1 ? send.switches | kSendPostFader : send.switches & ~kSendPostFader);
    const UInt32 saved = gCurrentChannel;
    // PushChannelToEngine takes no channel, so the clicked one is made current for the call.
    gCurrentChannel = channel;
    PushChannelToEngine();
    gCurrentChannel = saved;
    MarkDocumentDirty();
    InvalidateMixerWindow();
}

// The bank: the program-name sets that serve the channel's output, by name.
void BankClick(UInt32 channel)
{
    MixerChannel* c = MixerChannelAt(channel);
    const std::vector<SInt32> sets = ChannelBankSets(c);
    if (!c || sets.empty()) return;
    BeginPopupMenu();
    const SInt32 current = ChannelBankSet(c);
    int checked = 0;
    for (size_t i = 0; i < sets.size(); ++i) {
        const ProgramNameSet* s = ProgramNameSetAt(static_cast<UInt32>(sets[i]));
        AppendPopupItemC(std::string(reinterpret_cast<const char*>(s->name + 1), std::min<int>(s->name[0], 31)).c_str());
        // `checked` is a place in this menu, while `current` numbers the set among all sets.
        // Without a match it stays 0, where the menu then opens.
        if (sets[i] == current) checked = static_cast<int>(i);
    }
    if (current >= 0) CheckPopupItem(checked);
    short h, v;
    const Rect r = PartRect(channel, kPartBank);
    PopUpAt(Point{r.top, r.left}, &h, &v);
    if (!PopUpChoice(h, v, checked)) return;
    // The channel stores the bank number of the chosen set, not the set's index or its place in
    // the menu.
    c->bank = ProgramNameSetAt(static_cast<UInt32>(sets[static_cast<size_t>(PopupChoice())]))->bank;
    MarkDocumentDirty();
    InvalidateMixerWindow();
}

}  // namespace

// True means that "Define Output..." was chosen and the caller must open that dialog; any other
// choice is carried out here and gives false, as does a cancelled menu. `screen` is in screen
// coordinates.
bool ChooseChannelOutput(UInt32 channel, int layer, Point screen)
{
    MixerChannel* c = MixerChannelAt(channel);
    if (!c || channel >= gMainChannelCount) return false;
    layer = std::clamp(layer, 0, kMixerLayers - 1);
    // An audio channel has no layers, so its menu holds "Define Output..." alone.
    const bool hasLayers = GetChannelAudioDriver(c) == nullptr;
    // The layer's port (the MIDI ports and "Off"), then the Layers dialog and Define Output.
    gPortMenuOptions = kPortMenuLayers;
    const int ports = hasLayers ? CountPortMenuItems() : 0;
    BeginPopupMenu();
    for (int i = 0; i < ports; ++i) {
        std::string text;
        UInt8 kind, port;
        PortMenuItemToPort(i, &text, &kind, &port);
        AppendPopupItemC(text.empty() ? " " : text.c_str());
    }
    // FindPortMenuItem takes no arguments, so the layer's port is put in the globals first. A
    // layer that is not in the mask counts as "Off", whatever port it still stores.
    gChosenPortKind = (c->layerMask & (1u << layer)) ? c->layerPortKind[layer] : kPortKindOff;
    gChosenPort = (c->layerMask & (1u << layer)) ? c->layerPort[layer] : 0;
    const int current = ports ? std::clamp(FindPortMenuItem(), 0, ports - 1) : -1;
    if (current >= 0) CheckPopupItem(current);
    if (ports) AppendPopupItemC("-");
    // The index is taken just before the item is added. With 5 ports the separator is 5,
    // "Layers..." 6 and "Define Output..." 7; an audio channel has "Define Output..." at 0.
    const int layersItem = hasLayers ? CountPopupItems() : -1;
    if (hasLayers) AppendPopupItemC("Layers...");
    const int defineItem = CountPopupItems();
    AppendPopupItemC("Define Output...");
    if (!PopUpChoice(screen.h, screen.v, current)) return false;
    const int chosen = PopupChoice();
    if (chosen == defineItem) return true;
    // The Layers dialog and StoreLayerEdit are given no channel, so the clicked one is made
    // current around them.
    const UInt32 saved = gCurrentChannel;
    gCurrentChannel = channel;
    if (chosen == layersItem) {
        RunLayersDialog();
    } else if (chosen >= 0 && chosen < ports) {
        UInt8 kind, port;
        // An item that stands for no port changes nothing and does not mark the document dirty.
        if (PortMenuItemToPort(chosen, nullptr, &kind, &port)) {
            StoreLayerEdit(layer, kind, port);
            RebuildMixerChannelMap();
            MarkDocumentDirty();
        }
    }
    gCurrentChannel = saved;
    InvalidateMixerWindow();
    return false;
}

namespace {

void ContextMenu(UInt32 channel, Point local)
{
    // A right click outside the selection selects the clicked strip alone; inside it the selection
    // stays, so the commands reach all of it.
    if (!IsChannelSelected(channel) && channel < gMainChannelCount) {
        DeselectAllChannels(false, false);
        SelectCurrentChannel(false, false);
        DrawStripNames();
    }
    // View: the visibility commands; Group and Ungroup; Clear; Edit (Define Output).
    enum { kShowAll, kAudio, kMidi, kHideSelection, kSep1, kGroup, kUngroup, kSep2, kClear, kEdit };
    // The items must be added in the order of the enum above, separators included, because the
    // choice is compared with its values.
    BeginPopupMenu();
    // Read once, for both the label and the command: with all audio strips shown, label 34 appears
    // and true is passed below; otherwise label 31 and false.
    const bool audioShown = AreAllAudioStripsShown(), midiShown = AreAllMidiStripsShown();
    AppendPopupItemC(GetInstrumentLabel(30).c_str());
    AppendPopupItemC(GetInstrumentLabel(audioShown ? 34 : 31).c_str());
    AppendPopupItemC(GetInstrumentLabel(midiShown ? 35 : 32).c_str());
    AppendPopupItemC(GetInstrumentLabel(33).c_str());
    AppendPopupItemC("-");
    AppendPopupItemC("Group");
    AppendPopupItemC("Ungroup");
    AppendPopupItemC("-");
    AppendPopupItemC("Clear");
    AppendPopupItemC("Edit");
    bool allShown = true;
    for (UInt32 i = 0; i < gMainChannelCount; ++i)
        if (MixerChannelAt(i)->hidden) allShown = false;
    if (allShown) DisablePopupItem(kShowAll);
    const bool main = channel < gMainChannelCount;
    // Hiding, grouping and ungrouping are for main channels, and Group also needs a count of at
    // least two.
    if (!main) DisablePopupItem(kHideSelection);
    if (!main || CountMixerChannelsWithFlag(7) < 2) DisablePopupItem(kGroup);
    if (!main) DisablePopupItem(kUngroup);
    if (gMainChannelCount < 2 || IsMaster(channel)) DisablePopupItem(kClear);
    short h, v;
    PopUpAt(local, &h, &v);
    if (!PopUpChoice(h, v, -1)) return;
    switch (PopupChoice()) {
    case kShowAll: SetStripVisibility(1, false); break;
    case kAudio: SetStripVisibility(3, audioShown); break;
    case kMidi: SetStripVisibility(4, midiShown); break;
    case kHideSelection: SetStripVisibility(5, true); break;
    case kGroup: GroupSelectedChannels(false); break;
    case kUngroup: UngroupSelectedChannels(); break;
    case kClear:
        // Clearing takes another path for a bus, which is not among the main channels; the master
        // never gets here, its item being disabled.
        if (main) RefreshMixerRouting(7);
        else RunModifyOutputsDialog(kPortKindOff, 0);
        break;
    case kEdit: RunDefineOutputDialog(MixerChannelAt(channel), 5, true); break;
    default: return;
    }
    // Any command may have changed which strips exist or are shown, so the channel map, the
    // window's height and the scroll range are all brought up to date before the redraw.
    RebuildMixerChannelMap();
    MarkDocumentDirty();
    FitMixerWindowHeight();
    UpdateMixerScrollBar();
    InvalidateMixerWindow();
}

}  // namespace

bool AreAllAudioStripsShown()
{
    // With no audio channels at all both counts are 0 and the answer is true; the MIDI test below
    // behaves the same.
    const MixerChannelCounts n = CountMixerChannelsByKind();
    return n.shownAudio == n.allAudio;
}

bool AreAllMidiStripsShown()
{
    const MixerChannelCounts n = CountMixerChannelsByKind();
    return n.shownMidi == n.allMidi;
}

// The clicked strip is made current for the length of the click, because most of the routines
// called here work on gCurrentChannel. Every way out after that point has to restore it.
SInt16 MixerClick(EventRecord* event)
{
    if (!event || !Window() || MixerRecordCount() == 0) return 1;
    // An open number field is committed first, before the click can change the page's values or
    // the selection under it.
    if (IsFieldEntryActive()) CommitFieldEntry();
    POINT at{event->where.h, event->where.v};
    ScreenToClient(Window(), &at);
    const Point p{static_cast<SInt16>(at.y), static_cast<SInt16>(at.x)};
    const short width = MixerWindowWidth();
    const int scroll = MixerScrollPosition();
    const SInt32 strip = StripAtPoint(p, width, scroll);
    // A click beside the strips clears the selection and is not remembered for a double click.
    if (strip < 0) {
        if (DeselectAllChannels(false, false)) DrawStripNames();
        return 1;
    }
    const UInt32 saved = gCurrentChannel;
    gCurrentChannel = static_cast<UInt32>(strip);
    const UInt32 channel = gCurrentChannel;
    // IsDoubleClick stands first so that it is asked for each click on a strip, even when the
    // strip differs from the last one.
    const bool twice = IsDoubleClick(&gLastClickTime) && gLastMixerClickChannel == strip;
    const EventModifiers mods = event->modifiers;
    // The context menu leaves early, so it neither counts as the last clicked strip nor clears the
    // selection at the end.
    if (gClickedButton == 2) {
        ContextMenu(channel, p);
        gCurrentChannel = saved;
        return 1;
    }
    // Stays false for all parts but the name and number; a click on any other part drops the
    // selection at the end.
    bool selection = false;
    const int part = PartAtPoint(channel, p, width, scroll);
    switch (part) {
    case kPartSnapshot:
        // The button stays pressed while the pointer is over it; let go there, the mixer is
        // captured into the song.
        DrawSnapshotButton(true);
        Flush();
        if (TrackLight(PartRect(channel, kPartSnapshot))) SnapshotMixerChannels();
        DrawSnapshotButton(false);
        InvalidateMixerWindow();
        break;
    case kPartFader:
        // Done before the drag, since it settles which channels on the same output move along;
        // Ctrl is passed on as the choice.
        if (channel < gMainChannelCount) LinkSameOutputChannels((mods & controlKey) || GetKeyState(VK_CONTROL) < 0);
        FaderDrag(twice, mods);
        break;
    case kPartMute:
        if (!IsMaster(channel) && TrackLight(PartRect(channel, kPartMute))) {
            ClickMute((mods & optionKey) != 0);
            InvalidateMixerWindow();
            // The graphic editor is redrawn as well after a mute or solo click.
            InvalidateWindowContent(gGraphicEditorWindow);
        }
        break;
    case kPartSolo:
        if (!IsMaster(channel) && TrackLight(PartRect(channel, kPartSolo))) {
            ClickSolo((mods & optionKey) != 0);
            InvalidateMixerWindow();
            InvalidateWindowContent(gGraphicEditorWindow);
        }
        break;
    case kPartName:
    case kPartNumber:
        selection = true;
        if (twice && channel < gMainChannelCount) {
            if (RunDefineOutputDialog(MixerChannelAt(channel), 5, true)) {
                RebuildMixerChannelMap();
                MarkDocumentDirty();
            }
        } else if (mods & shiftKey) {
            ExtendChannelSelection();
            DrawStripNames();
        } else {
            const bool ctrl = (mods & controlKey) != 0;
            // A plain click on a strip that is already selected keeps the others selected; with
            // Ctrl nothing is deselected beforehand.
            if (!ctrl && !IsChannelSelected(channel)) DeselectAllChannels(false, false);
            SelectCurrentChannel(ctrl, false);
            DrawStripNames();
            // The new selection is put on the screen before the drag, whose loop runs until the
            // button is let go.
            Flush();
            if (!ctrl && channel < gMainChannelCount) DragChannelStrip(channel, p);
        }
        break;
    case kPartPanArea:
        if (!IsMaster(channel)) PanKnobDrag(twice, mods);
        break;
    case kPartLevelValue: LevelValueClick(channel); break;
    case kPartPanValue:
        if (!IsMaster(channel)) PanValueClick(channel);
        break;
    case kPartProgram:
        // The same row has three uses: a main channel's program or plug-in on the main page, its
        // pre or post choice on a send page, and the plug-in chain of a bus or the master.
        if (channel < gMainChannelCount && gMixerPage == 0) ProgramClick(channel, (mods & shiftKey) != 0);
        else if (channel < gMainChannelCount) PrePostClick(channel);
        else BusPluginClick(channel, (mods & shiftKey) != 0);
        break;
    case kPartBank:
        if (channel < gMainChannelCount) BankClick(channel);
        break;
    case kPartPort: {
        short h, v;
        const Rect r = PartRect(channel, kPartPort);
        PopUpAt(Point{r.bottom, r.left}, &h, &v);
        // The dialog opens only when the menu asked for it; a port chosen there has already been
        // stored.
        if (ChooseChannelOutput(channel, gMixerLayer, Point{v, h}) &&
            RunDefineOutputDialog(MixerChannelAt(channel), 5, true)) {
            RebuildMixerChannelMap();
            MarkDocumentDirty();
        }
        InvalidateMixerWindow();
        break;
    }
    case kPartChannel: {
        const MixerChannel* c = MixerChannelAt(channel);
        // The number belongs to layer 0, so without that layer there is nothing to edit. The low
        // six bits count from 0: a stored 9 is shown as 10, with a top of 16 for MIDI and 64 for
        // audio channels.
        if (c && (c->layerMask & 1))
            StartEntry(channel, kPartChannel, (c->layerChannel[0] & 0x3F) + 1, 1, GetChannelAudioDriver(c) ? 64 : 16,
                       CommitChannelNumber);
        break;
    }
    default: break;
    }
    gLastMixerClickChannel = strip;
    // DeselectAllChannels tells whether anything was selected, so the names are redrawn only when
    // needed.
    if (!selection && DeselectAllChannels(false, false)) DrawStripNames();
    gCurrentChannel = saved;
    return 1;
}

void MixerScroll(SInt16 part, SInt32 thumb)
{
    const int limit = MixerScrollLimit(MixerWindowWidth());
    // A page is one column less than fits, so one strip stays in view for orientation: 8 visible
    // columns move by 7. It is at least 1, or a narrow window would not page at all.
    const int page = std::max(1, VisibleStripColumns(MixerWindowWidth()) - 1);
    int pos = MixerScrollPosition();
    switch (part) {
    case 20: pos -= 1; break;
    case 21: pos += 1; break;
    case 22: pos -= page; break;
    case 23: pos += page; break;
    // The thumb gives a position outright, the other parts a step from the present one; an unknown
    // part leaves the scroll as it is.
    case 129: pos = thumb; break;
    default: return;
    }
    // One clamp serves every case, so neither a step past an end nor a thumb value out of range
    // gets through.
    SetMixerScrollPos(std::clamp(pos, 0, limit));
    InvalidateMixerWindow();
}

std::string MixerHelpTag(Point where)
{
    // `where` is in the window's coordinates, as StripAtPoint and PartAtPoint expect; outside the
    // strips there is no tag.
    const SInt32 strip = StripAtPoint(where, MixerWindowWidth(), MixerScrollPosition());
    if (strip < 0) return {};
    const UInt32 channel = static_cast<UInt32>(strip);
    const bool bus = channel >= gMainChannelCount;
    const MixerChannel* c = MixerChannelAt(channel);
    switch (PartAtPoint(channel, where, MixerWindowWidth(), MixerScrollPosition())) {
    case kPartSnapshot: return "Snap shot mixer channels";
    case kPartFader:
        // The fader shows the channel's name, a Pascal string cut to 31 characters.
        return c ? std::string(reinterpret_cast<const char*>(c->name + 1), std::min<int>(c->name[0], 31)) : std::string();
    case kPartMute: return IsMaster(channel) ? "" : "mute";
    case kPartSolo: return IsMaster(channel) ? "" : "solo";
    case kPartPanArea: return "click and drag to change pan";
    case kPartLevelValue: return "click to change volume";
    case kPartPanValue: return "click to change pan";
    case kPartProgram:
        // The order follows the program row's click: a bus opens plug-ins on every page, a main
        // channel has pre or post on the send pages, and on the main page its kind decides.
        if (bus) return "click to select|edit plugin";
        if (gMixerPage != 0) return "click to specify pre or post";
        return c && GetChannelAudioDriver(c) ? "click to select|edit plugin" : "click to specify program or preset";
    case kPartBank: return bus ? "" : "click to change bank";
    case kPartPort: return bus ? "" : "click to change layers or port";
    case kPartChannel: return bus ? "" : "click to change channel";
    default: return {};
    }
}
