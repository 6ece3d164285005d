// Finding the output ports a song names that are not here, and telling the user.

#include "midi/MissingPorts.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioDriver.h"
#include "midi/MidiMessages.h"
#include "midi/PortMenu.h"
#include "plugins/PluginTable.h"
#include "shell/ErrorReporter.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"

// Counts the alerts shown; a check that finds nothing missing leaves it alone.
UInt32 gMissingPortReports = 0;

namespace {

// Points to the local vector of MissingOutputPorts only while its section walk runs, because the
// walk callbacks are given no argument.
std::vector<bool>* gUsed = nullptr;

// A bound track plays through mixer channels, whose ports are collected separately, so only an
// unbound track's own port is noted. For this port kind, portChannel is the index into the port
// table.
void NoteTrackPort(void*)
{
    const TrackRecord* t = gCurrentTrack;
    if (t && !(t->playFlags & kTrackBound) && t->portKind == kPortKindMidiDevice && t->portChannel < gUsed->size())
        (*gUsed)[t->portChannel] = true;
}

void NoteSectionPorts(void*) { ForEachTrack(NoteTrackPort, nullptr); }

}  // namespace

// Marks table indices in two passes, first the layers in use of the main channels, then the tracks
// of the sections. Reading the marks back in table order gives each port once, however many users
// it has.
std::vector<UInt8> MissingOutputPorts()
{
    std::vector<UInt8> missing;
    MidiOutPort* table = GetMidiPortTable();
    // Without any MIDI output there is no port to play on instead: nothing to tell.
    if (!table || CountMidiPorts(false) == 0) return missing;
    std::vector<bool> used(kMidiPortTableEntries, false);
    const UInt32 main = std::min(gMainChannelCount, MixerRecordCount());
    for (UInt32 i = 0; i < main; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        for (int n = 0; n < kMixerLayers; ++n)
            if ((c->layerMask & (1u << n)) && c->layerPortKind[n] == kPortKindMidiDevice && c->layerPort[n] < used.size())
                used[c->layerPort[n]] = true;
    }
    // The walk works through the current section and track, so the song context is saved around
    // it. If that fails, only the ports of mixer channels are reported.
    if (gCurrentSection && PushSongContext() == noErr) {
        gUsed = &used;
        ForEachSectionDeep(NoteSectionPorts, nullptr);
        gUsed = nullptr;
        PopSongContext();
    }
    for (int i = 0; i < kMidiPortTableEntries && PortId(table[i]); ++i)
        if (used[static_cast<size_t>(i)] && !PortIsOpen(table[i])) missing.push_back(static_cast<UInt8>(i));
    return missing;
}

bool HasMissingOutputPorts() { return !MissingOutputPorts().empty(); }

std::string MissingPortsMessage(const std::vector<UInt8>& ports)
{
    std::string text = "These output ports are not on this machine: ";
    for (size_t i = 0; i < ports.size(); ++i) {
        if (i) text += ", ";
        text += GetPortName(kPortKindMidiDevice, ports[i], true);
    }
    return text + ". What plays on them goes to the first MIDI output.";
}

void ReportMissingOutputPorts(SInt16)
{
    const std::vector<UInt8> ports = MissingOutputPorts();
    if (ports.empty()) return;
    ++gMissingPortReports;
    std::string text = MissingPortsMessage(ports);
    // A Str255 holds at most 255 characters after its length byte: 252 kept plus three dots fill
    // it exactly.
    if (text.size() > 255) text = text.substr(0, 252) + "...";
    Str255 message;
    message[0] = static_cast<UInt8>(text.size());
    std::memcpy(message + 1, text.data(), text.size());
    ShowErrorAlert(message);
}

bool IsPortMissing(UInt8 kind, UInt8 port)
{
    if (kind == kPortKindMidiDevice || kind == 18 || kind == 6) {
        const MidiOutPort* table = GetMidiPortTable();
        if (kind == 6 && !table) return false;
        const bool open = table && port < kMidiPortTableEntries && PortId(table[port]) != 0 && PortIsOpen(table[port]);
        if (open) return false;
        // A port the table no longer has, or whose device is gone (named in brackets).
        const std::string name = GetPortName(kind, port, true);
        // A port that is not open still counts as present if its entry is in use and its name is
        // neither empty nor bracketed.
        return name.empty() || name[0] == '[' || !table || port >= kMidiPortTableEntries || PortId(table[port]) == 0;
    }
    if (kind <= 3 || kind == 9 || kind == 10) return true;
    if (kind == kPortKindPlugin) return FindPluginTableEntryById(port, kPluginEntryGone) == nullptr;
    if (kind == kPortKindReWire) return true;
    if ((kind >= 13 && kind <= 17) || kind == 19 || kind == 23 || kind == 24) {
        // Kind 19 is resolved first, so the driver lookup and the comparisons below see the kind
        // it stands for.
        const UInt8 k = kind == 19 ? gDefaultAudioPortKind : kind;
        const AudioDriver* d = FindAudioDriverById(k);
        // Ports count output pairs from 0: a driver with 4 pairs has ports 0 to 3, and port 4 is
        // not present.
        const bool present = d && d->CountOutputPairs && port < d->CountOutputPairs();
        // The default audio kind stands in for whatever driver runs: it is missing only when
        // the port menu cannot name it.
        if (!present && k != gDefaultAudioPortKind) return true;
        // For the default kind, a listed driver without this pair is not reported as missing;
        // having no driver at all is.
        if (!present) return !d;
        return GetPortName(k, port, true).rfind('[', 0) == 0;
    }
    return false;
}
