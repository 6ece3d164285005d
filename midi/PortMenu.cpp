// The port menu's sections, the item-to-port mapping both ways, the pop-up and combo forms, the
// extra items and the ports' display names.

#include "midi/PortMenu.h"

#include <algorithm>
#include <vector>

#include "audio/AudioDriver.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "shell/PlatformUtilities.h"
#include "shell/PopupMenu.h"

// Builds one flat, 0-based list of output ports from the sections the options byte switches on,
// and translates between a position in that list and a kind and port pair. Counting, mapping and
// finding each walk the sections afresh in the same order: Off, MIDI ports, audio drivers, Movie,
// plug-ins, ReWire, extras. Nothing is cached, so the options, port table, driver list and extras
// must stay unchanged from filling a menu to reading its choice. The chosen pair is shared state,
// serving both as the search key and as the pop-up's result.
UInt8 gPortMenuOptions = kPortMenuMainChannel;
UInt8 gChosenPortKind = kPortKindOff;
UInt8 gChosenPort = 0;

namespace {

struct ExtraPortItem {
    std::string name;  // at most 63 characters
    UInt8 kind;
    UInt8 port;
};
// Shown after the other sections whatever the options byte says, so entries appear in each menu
// built until DisposeExtraPortItems runs.
std::vector<ExtraPortItem> gExtraPortItems;

bool Has(UInt8 bit) { return (gPortMenuOptions & bit) != 0; }

// The MIDI port entries the menu lists, in table order: all entries in use with
// kPortMenuMissing, else the open ones.
std::vector<UInt8> ShownMidiPorts()
{
    // Holds table indices, not menu positions: with only entries 0 and 2 open it is {0, 2}, so the
    // second MIDI item stands for port 2.
    std::vector<UInt8> shown;
    if (!Has(kPortMenuMidi)) return shown;
    MidiOutPort* table = GetMidiPortTable();
    if (!table) return shown;
    const bool all = Has(kPortMenuMissing);
    // The scan stops at the first entry without an id, so entries in use must sit together at the
    // front of the table.
    for (int i = 0; i < kMidiPortTableEntries && PortId(table[i]); ++i)
        if (all || PortIsOpen(table[i])) shown.push_back(static_cast<UInt8>(i));
    return shown;
}

std::vector<AudioDriver*> ListedDrivers()
{
    std::vector<AudioDriver*> drivers;
    if (!Has(kPortMenuAudio)) return drivers;
    for (AudioDriver* d = gAudioDriverList; d; d = d->next) drivers.push_back(d);
    return drivers;
}

// A driver without the callback, or one reporting a negative count, contributes no items; a
// negative count would otherwise shift every later section.
int DriverChannels(const AudioDriver* d) { return d->CountOutputPairs ? std::max<SInt32>(d->CountOutputPairs(), 0) : 0; }

// Plug-in instruments and ReWire devices come with the plug-in table; until it lists them their
// sections are empty.
int PluginItems() { return 0; }
int ReWireItems() { return 0; }

std::string Bracketed(const std::string& text)
{
    // Text that already starts with a bracket is left alone, so the "[MIDI Output]" fallback of
    // MidiPortName is not bracketed twice.
    if (!text.empty() && text[0] == '[') return text;
    return "[" + text + "]";
}

std::string MidiPortName(UInt8 index)
{
    MidiOutPort* table = GetMidiPortTable();
    if (!table || index >= kMidiPortTableEntries || !PortId(table[index]) || table[index].name[0] == 0)
        return "[MIDI Output]";
    // The name is a Pascal string: its first byte is the length, capped here at 31, and the text
    // follows.
    const UInt8* n = table[index].name;
    return std::string(reinterpret_cast<const char*>(n + 1), std::min<UInt8>(n[0], 31));
}

std::string DriverChannelName(UInt8 kind, UInt8 port)
{
    AudioDriver* d = FindAudioDriverById(kind);
    // Without a driver or a name callback the name is numbered from 1, so port 0 becomes "Audio1".
    if (!d || !d->GetOutputName) return MakeNumberedName("Audio", port + 1);
    Str255 name{};
    d->GetOutputName(port, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// The MIDI-family rule of FindPortMenuItem: the Off item, the MIDI section unless the kind is
// one of the first-port kinds, then the port number.
int MidiFamilyItem(UInt8 kind, UInt8 port, int offCount, int midiCount)
{
    const bool firstPortKind = kind == 0 || kind == 2 || kind == 7 || kind == 9 || kind == 18;
    // With Off and three MIDI ports shown, kind 1 port 0 gives 1 + 3 + 0 = 4, while kind 0 port 0
    // gives 1. The result is not checked against the item count.
    return offCount + (firstPortKind ? 0 : midiCount) + port;
}

}  // namespace

std::string MakeNumberedName(const std::string& text, long number) { return text + std::to_string(number); }

std::string GetPortName(UInt8 kind, UInt8 port, bool longForm)
{
    switch (kind) {
    case 0:
    case 7: return Bracketed("Modem");
    case 1:
    case 8: return Bracketed("Printer");
    case 2:
    case 9: return Bracketed(MakeNumberedName(longForm ? "Modem C" : "M C", port));
    case 3:
    case 10: return Bracketed(MakeNumberedName(longForm ? "Printer C" : "P C", port));
    case 4: return "Sample";
    case 5: return Bracketed("Internal");
    case 6: return Bracketed(MidiPortName(port));
    case 12: {
        const std::string base = longForm ? "SampleCell" : "SC";
        return port == 0 ? base : MakeNumberedName(base, port + 1);
    }
    case 13: return "Audio";
    case 14: return std::string(longForm ? "Korg 1212 I/O" : "Korg");
    case 15: return MakeNumberedName("Digidesign", port + 1);
    case 16: return "StudIO";
    case 17:
    case 19:
    case 23:
    case 24: return DriverChannelName(kind, port);
    case 18: return Bracketed(MidiPortName(static_cast<UInt8>(port + 1)));
    case kPortKindPlugin: return "";
    case kPortKindReWire: return Bracketed("ReWire");
    case kPortKindMidiDevice: return MidiPortName(port);
    case kPortKindMovie: return "Movie";
    default: return "Off";
    }
}

std::string GetPortShortName(UInt8 kind, UInt8 port) { return GetPortName(kind, port, false); }

// The sections counted here must match those PortMenuItemToPort walks, since callers use this
// total as the bound for their indices.
int CountPortMenuItems()
{
    int n = Has(kPortMenuOff) ? 1 : 0;
    n += static_cast<int>(ShownMidiPorts().size());
    for (AudioDriver* d : ListedDrivers()) n += DriverChannels(d);
    if (Has(kPortMenuMovie)) ++n;
    if (Has(kPortMenuPlugins)) n += PluginItems() + ReWireItems();
    return n + static_cast<int>(gExtraPortItems.size());
}

bool PortMenuItemToPort(int index, std::string* name, UInt8* kind, UInt8* port)
{
    // Writes the outputs and returns true; the failure paths use it too, so kind and port are
    // overwritten even when the function returns false.
    auto give = [&](UInt8 k, UInt8 p, const std::string& text) {
        *kind = k;
        *port = p;
        if (name) *name = text;
        return true;
    };
    if (index < 0) return give(0, 0, "Error") && false;
    // From here i is the position relative to the current section, reduced by each section passed.
    // With Off, three MIDI ports and a two-pair driver, index 5 becomes 4, then 1, which is the
    // driver's port 1.
    int i = index;
    if (Has(kPortMenuOff)) {
        if (i == 0) return give(kPortKindOff, 0, "Off");
        --i;
    }
    const std::vector<UInt8> midi = ShownMidiPorts();
    if (i < static_cast<int>(midi.size())) return give(kPortKindMidiDevice, midi[i], MidiPortName(midi[i]));
    i -= static_cast<int>(midi.size());
    for (AudioDriver* d : ListedDrivers()) {
        const int n = DriverChannels(d);
        if (i < n) return give(d->id, static_cast<UInt8>(i), GetPortName(d->id, static_cast<UInt8>(i), true));
        i -= n;
    }
    if (Has(kPortMenuMovie)) {
        if (i == 0) return give(kPortKindMovie, 0, "Movie");
        --i;
    }
    if (Has(kPortMenuPlugins)) i -= PluginItems() + ReWireItems();
    // The lower bound matters because the plug-in subtraction above has no range check of its own
    // and could take i below zero.
    if (i >= 0 && i < static_cast<int>(gExtraPortItems.size())) {
        const ExtraPortItem& e = gExtraPortItems[static_cast<size_t>(i)];
        return give(e.kind, e.port, e.name);
    }
    give(0, 0, "Error");
    return false;
}

int FindPortMenuItem()
{
    const UInt8 kind = gChosenPortKind;
    const UInt8 port = gChosenPort;
    // Returns 0 whether or not the Off item is shown, so a caller that needs an exact match must
    // map the item back.
    if (kind == kPortKindOff) return 0;
    const int off = Has(kPortMenuOff) ? 1 : 0;
    const std::vector<UInt8> midi = ShownMidiPorts();
    const int midiCount = static_cast<int>(midi.size());
    const bool midiFamily = kind <= 3 || (kind >= 7 && kind <= 10) || kind == 18 || kind == kPortKindMidiDevice;
    if (midiFamily) {
        if (kind == kPortKindMidiDevice) {
            // The port is a table index, so its position has to be searched for among the listed
            // ports.
            const auto at = std::find(midi.begin(), midi.end(), port);
            if (at != midi.end()) return off + static_cast<int>(at - midi.begin());
            // A port the menu does not list: after the ports listed before it.
            return off + static_cast<int>(std::count_if(midi.begin(), midi.end(), [&](UInt8 m) { return m < port; }));
        }
        return MidiFamilyItem(kind, port, off, midiCount);
    }
    const int extra = FindExtraPortItem();
    int before = off + midiCount;
    const std::vector<AudioDriver*> drivers = ListedDrivers();
    int audioTotal = 0;
    for (AudioDriver* d : drivers) audioTotal += DriverChannels(d);
    const int movie = Has(kPortMenuMovie) ? 1 : 0;
    const int plugins = Has(kPortMenuPlugins) ? PluginItems() : 0;
    const int rewire = Has(kPortMenuPlugins) ? ReWireItems() : 0;
    const int extraStart = off + midiCount + audioTotal + movie + plugins + rewire;
    // With kPortMenuPreferExtra a matching extra is taken before the drivers are searched;
    // otherwise it is used only when no section claims the pair.
    if (extra >= 0 && Has(kPortMenuPreferExtra)) return extraStart + extra;
    for (AudioDriver* d : drivers) {
        // The port must also lie within the driver's current channels, or the result would point
        // into the next section.
        if (d->id == kind && port < DriverChannels(d)) return before + port;
        before += DriverChannels(d);
    }
    if (kind == kPortKindMovie && movie) return before;
    before += movie;
    if (kind == kPortKindPlugin && Has(kPortMenuPlugins)) return before + plugins;
    before += plugins;
    if (kind == kPortKindReWire && Has(kPortMenuPlugins)) return before + rewire;
    if (extra >= 0) return extraStart + extra;
    // A pair found nowhere still gets a number, possibly past the end of the menu; PopUpPortMenu
    // clamps it and FillPortCombo checks it.
    return MidiFamilyItem(kind, port, off, midiCount);
}

bool PopUpPortMenu(short h, short v)
{
    const int n = CountPortMenuItems();
    if (n == 0) {
        if (!gTransportRunning) SoundBeep(1);
        return false;
    }
    BeginPopupMenu();
    for (int i = 0; i < n; ++i) {
        std::string text;
        UInt8 kind, port;
        PortMenuItemToPort(i, &text, &kind, &port);
        AppendPopupItemC(text.empty() ? " " : text.c_str());
    }
    // The early return for an empty menu guarantees n - 1 is at least 0, which std::clamp needs
    // for a valid range.
    const int current = std::clamp(FindPortMenuItem(), 0, n - 1);
    if (!PopUpChoice(h, v, current)) return false;
    // Locals take the result so that a failed mapping, which writes kind 0 and port 0, leaves the
    // chosen pair untouched.
    UInt8 kind, port;
    if (!PortMenuItemToPort(PopupChoice(), nullptr, &kind, &port)) return false;
    gChosenPortKind = kind;
    gChosenPort = port;
    return true;
}

bool ChoosePortFromMenu(short h, short v)
{
    if (gLegacyPortNumbering) return false;
    return PopUpPortMenu(h, v);
}

void FillPortCombo(HWND dialog, int item, UInt8 kind, UInt8 port)
{
    HWND combo = GetDlgItem(dialog, item);
    if (!combo) return;
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    const int n = CountPortMenuItems();
    for (int i = 0; i < n; ++i) {
        std::string text;
        UInt8 k, p;
        PortMenuItemToPort(i, &text, &k, &p);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // FindPortMenuItem reads its key from the globals, so they are borrowed for the lookup and
    // restored before anything else uses them.
    const UInt8 savedKind = gChosenPortKind, savedPort = gChosenPort;
    gChosenPortKind = kind;
    gChosenPort = port;
    const int at = FindPortMenuItem();
    gChosenPortKind = savedKind;
    gChosenPort = savedPort;
    UInt8 k = 0, p = 0;
    // Mapping the item back rejects approximate positions. With Off and ports 0 and 2 listed, port
    // 1 yields item 2, which stands for port 2, so the combo gets no selection (-1).
    const bool matches = at < n && PortMenuItemToPort(at, nullptr, &k, &p) && k == kind && p == port;
    SendMessageA(combo, CB_SETCURSEL, matches ? static_cast<WPARAM>(at) : static_cast<WPARAM>(-1), 0);
}

bool PortComboChoice(HWND dialog, int item, UInt8* kind, UInt8* port)
{
    HWND combo = GetDlgItem(dialog, item);
    if (!combo) return false;
    const LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (at < 0) return false;
    // The selection index is used directly as the menu item, so the combo box must keep insertion
    // order and not sort its strings.
    return PortMenuItemToPort(static_cast<int>(at), nullptr, kind, port);
}

void AddExtraPortItem(UInt8 kind, UInt8 port, const std::string& name)
{
    // Duplicate pairs are accepted, but FindExtraPortItem returns the first one added.
    gExtraPortItems.push_back({name.substr(0, 63), kind, port});
}

int CountExtraPortItems() { return static_cast<int>(gExtraPortItems.size()); }

void DisposeExtraPortItems() { gExtraPortItems.clear(); }

int FindExtraPortItem()
{
    for (size_t i = 0; i < gExtraPortItems.size(); ++i)
        if (gExtraPortItems[i].kind == gChosenPortKind && gExtraPortItems[i].port == gChosenPort)
            return static_cast<int>(i);
    return -1;
}
