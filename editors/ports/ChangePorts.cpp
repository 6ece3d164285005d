// The Change Ports dialog and the rewrite of the ports a song names.

#include "editors/ports/ChangePorts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "audio/AudioDriver.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFiles.h"
#include "midi/MidiMessages.h"
#include "midi/MissingPorts.h"
#include "midi/MixerChannels.h"
#include "midi/OutputRouting.h"
#include "midi/PortMenu.h"
#include "midi/Transport.h"
#include "midi/transport/MetronomeSettings.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/Preferences.h"
#include "shell/WindowKinds.h"
#include "songdb/MixerTable.h"
#include "songdb/ProgramNames.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

// Entry i is spread over the four arrays and gEntryNames[i], so all five must change together.
// ReassignPort looks only at entries below gPortReassignCount; CollectOldPorts sets every row to
// Off, port 0, before it lists anything.
PortReassignTable gPortReassignTable{};
SInt32 gPortReassignCount = 0;
UInt8 gChangePortsOptions = 0;

namespace {

constexpr SInt16 kChangePortsDialogId = 146;
constexpr int kOldPortItem = 3;      // 3..10
constexpr int kNewPortItem = 11;     // 11..18
constexpr int kReplaceNamesItem = 31;
constexpr int kProgramNamePortsItem = 32;
constexpr int kSelectedOnlyItem = 33;
constexpr int kConformInputsItem = 34;
constexpr ResType kRememberedChoiceType = FourCharCode("pChg");
// Every section of the port menu but "Movie", missing MIDI ports shown, extra items preferred.
constexpr UInt8 kChangePortsMenuOptions = 239;

// One flag for each value SeenPosition can return, set once an entry covers that position.
// CollectOldPorts must clear it before it lists ports, or ports from the last run would be taken
// as already listed.
std::array<bool, 256> gSeen{};
std::array<std::string, kPortReassignEntries> gEntryNames;

bool IsAudioKind(UInt8 k) { return (k >= 13 && k <= 17) || (k >= 19 && k <= 21) || k == 23 || k == 24; }
bool IsMidiKind(UInt8 k) { return k == 6 || k == 18 || k == kPortKindMidiDevice; }
bool IsDriverKind(UInt8 k) { return FindAudioDriverById(k) != nullptr; }

int DriverChannelCount(UInt8 kind)
{
    const AudioDriver* d = FindAudioDriverById(kind);
    return d && d->CountOutputPairs ? std::max<SInt32>(d->CountOutputPairs(), 0) : 0;
}

// Squeezes a pair into 0..255. MIDI ports get a position each from 25 up, so port 3 is 28, and
// ports from 230 up share 255. Other kinds share one position for all their ports, with 24 as the
// top; AddOldPortEntry uses EntryExists where ports of one kind must be told apart.
int SeenPosition(UInt8 kind, UInt8 port) { return IsMidiKind(kind) ? std::min(25 + port, 255) : std::min<int>(kind, 24); }

bool EntryExists(UInt8 kind, UInt8 port)
{
    for (SInt32 i = 0; i < gPortReassignCount; ++i)
        if (gPortReassignTable.oldKind[i] == kind && gPortReassignTable.oldPort[i] == port) return true;
    return false;
}

std::array<UInt8, 256> PascalName(const std::string& text)
{
    std::array<UInt8, 256> p{};
    const size_t n = std::min<size_t>(text.size(), 255);
    p[0] = static_cast<UInt8>(n);
    std::memcpy(p.data() + 1, text.data(), n);
    return p;
}

// The choice remembered for an old audio port, looked up by its long name.
bool RememberedChoice(const std::string& oldName, UInt8* kind, UInt8* port)
{
    // This makes the preferences file the current one, so every path after it has to reach
    // UseAppResFile. On a false return *kind and *port keep what the caller put there.
    if (!UsePrefsResFile()) return false;
    bool found = false;
    const auto name = PascalName(oldName);
    if (Handle h = Get1NamedResource(kRememberedChoiceType, name.data())) {
        if (GetHandleSize(h) >= 2) {
            *kind = reinterpret_cast<const UInt8*>(*h)[0];
            *port = reinterpret_cast<const UInt8*>(*h)[1];
            found = true;
        }
        ReleaseResource(h);
    }
    UseAppResFile();
    return found;
}

void RememberChoice(const std::string& oldName, UInt8 kind, UInt8 port)
{
    if (!UsePrefsResFile()) return;
    if (!gPrefsForkReadOnly) {
        const auto name = PascalName(oldName);
        // The former choice for this name goes first, so that a name has one resource. Once
        // RemoveResource has taken it out of the file, the handle is plain memory and has to be
        // disposed of here.
        if (Handle old = Get1NamedResource(kRememberedChoiceType, name.data())) {
            RemoveResource(old);
            DisposeHandle(old);
        }
        if (Handle h = NewHandle(2)) {
            reinterpret_cast<UInt8*>(*h)[0] = kind;
            reinterpret_cast<UInt8*>(*h)[1] = port;
            AddResource(h, kRememberedChoiceType, Unique1ID(kRememberedChoiceType), name.data());
            // AddResource hands the handle to the resource file. WriteResource has to come before
            // DetachResource, which makes it plain memory again, so the DisposeHandle below fits
            // both this path and a failed AddResource.
            if (ResError() == noErr) {
                WriteResource(h);
                DetachResource(h);
            }
            DisposeHandle(h);
        }
    }
    UseAppResFile();
}

// The proposal for an old port.
void ProposeNewPort(SInt32 entry, const std::string& name)
{
    // MIDI ports are matched by name, audio ports take the remembered choice or else the default
    // output, a plug-in keeps its own pair, and any other kind is proposed as Off.
    UInt8 kind = gPortReassignTable.oldKind[entry], port = gPortReassignTable.oldPort[entry];
    UInt8 newKind = kPortKindOff, newPort = 0;
    if (IsMidiKind(kind)) {
        FindClosestMidiPort(name, &newKind, &newPort);
    } else if (IsAudioKind(kind)) {
        if (kind == kPortKindPlugin) {
            // The plug-in table names its instruments; a gone one keeps its id until the user
            // chooses another.
            newKind = kind, newPort = port;
        } else if (!RememberedChoice(name, &newKind, &newPort)) {
            newKind = gDefaultAudioOutputKind, newPort = gDefaultAudioOutputPort;
        }
        // A remembered or default pair may lie beyond what the driver offers now: port 5 on a
        // driver with 2 pairs becomes port 0. The kind is kept even when its driver is absent.
        if (newKind != kPortKindPlugin && !(IsDriverKind(newKind) && newPort < DriverChannelCount(newKind))) newPort = 0;
    }
    gPortReassignTable.newKind[entry] = newKind;
    gPortReassignTable.newPort[entry] = newPort;
}

void AddOldPortEntry(UInt8 kind, UInt8 port, const std::string* name)
{
    if (gPortReassignCount >= kPortReassignEntries) return;
    const int position = SeenPosition(kind, port);
    if (gSeen[static_cast<size_t>(position)]) {
        // Two channels of one present driver are two entries; the ports of an absent driver or
        // of one MIDI port are one.
        if (!(IsDriverKind(kind) || kind == kPortKindPlugin) || EntryExists(kind, port)) return;
    }
    gSeen[static_cast<size_t>(position)] = true;
    const SInt32 i = gPortReassignCount++;
    gPortReassignTable.oldKind[i] = kind;
    gPortReassignTable.oldPort[i] = port;
    gEntryNames[static_cast<size_t>(i)] = name ? *name : GetPortName(kind, port, true);
    if (!gLegacyPortNumbering) AddExtraPortItem(kind, port, gEntryNames[static_cast<size_t>(i)]);
    ProposeNewPort(i, gEntryNames[static_cast<size_t>(i)]);
}

// False also when there is no table, the index is past its end or the slot has no id, so callers
// can pass any port number a song holds.
bool PortOpenInTable(UInt8 port)
{
    const MidiOutPort* table = GetMidiPortTable();
    return table && port < kMidiPortTableEntries && PortId(table[port]) && PortIsOpen(table[port]);
}

// The layers in use of a channel; aux busses count their first layer only, and the master, which
// keeps no output port of its own, none.
UInt8 LayersInUse(UInt32 index, const MixerChannel* c)
{
    return index >= gMainChannelCount ? static_cast<UInt8>(c->layerMask & 1) : c->layerMask;
}

void ListChannelOldPorts()
{
    const UInt32 total = MixerRecordCount();
    for (UInt32 i = 0; i < total; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        if (!c) continue;
        const UInt8 mask = LayersInUse(i, c);
        for (int n = 0; n < kMixerLayers; ++n) {
            if (!(mask & (1u << n))) continue;
            const UInt8 kind = c->layerPortKind[n], port = c->layerPort[n];
            bool listed = false;
            // Each kind has its own test. MIDI devices and kind 6 are listed when their table slot
            // is not open; kinds 0 to 3, 9, 10, 18 and ReWire are listed whatever the port. A
            // driver's port is listed when the driver is absent or the number is too high: with 2
            // pairs, ports 0 and 1 exist and 2 is listed. The plug-in test stands before the audio
            // test, which would otherwise judge plug-ins by driver and pair count.
            if (kind == kPortKindMidiDevice) listed = !PortOpenInTable(port);
            else if (kind == 18 || kind <= 3 || kind == 9 || kind == 10 || kind == kPortKindReWire) listed = true;
            else if (kind == 6) listed = !PortOpenInTable(port);
            else if (kind == kPortKindPlugin) listed = IsPortMissing(kind, port);
            else if (IsAudioKind(kind)) listed = !IsDriverKind(kind) || port >= DriverChannelCount(kind);
            if (listed) AddOldPortEntry(kind, port, nullptr);
        }
    }
}

void ListProgramNameSetPorts()
{
    for (UInt32 i = 0; ProgramNameSet* set = ProgramNameSetAt(i); ++i)
        if (set->kind == 6 && !PortOpenInTable(set->port)) AddOldPortEntry(set->kind, set->port, nullptr);
}

void ListTrackOldPort(void*)
{
    const TrackRecord* t = gCurrentTrack;
    if (!t || (t->playFlags & kTrackBound)) return;
    if (IsPortMissing(t->portKind, t->portChannel)) AddOldPortEntry(t->portKind, t->portChannel, nullptr);
}

// Points at the result only while CheckForMissingPorts runs; NoteMissingPort must not be called
// outside it.
MissingPortKinds* gFound = nullptr;
void NoteMissingPort(UInt8 kind, UInt8 port)
{
    if (!IsPortMissing(kind, port)) return;
    // The first port of a kind sets its bit and counts; later ones of the same kind do not. A kind
    // of 32 or more has no bit, and shifting by it would be undefined, so it only raises the
    // count.
    if (kind < 32 && !(gFound->kindMask & (1u << kind))) {
        gFound->kindMask |= 1u << kind;
        ++gFound->count;
    } else if (kind >= 32) {
        ++gFound->count;
    }
}

void CheckTrackPorts(void*)
{
    const TrackRecord* t = gCurrentTrack;
    if (t && !(t->playFlags & kTrackBound)) NoteMissingPort(t->portKind, t->portChannel);
}

// ---- Applying ---------------------------------------------------------------------------------

bool gReplaceNames = false;
bool gProgramNamePorts = false;

// Only MIDI device ports have an identity; any other kind gives 0. It is stored beside kind and
// port in a layer, so whoever changes that pair has to renew it too.
UInt16 PortIdentityOf(UInt8 kind, UInt8 port)
{
    if (kind != kPortKindMidiDevice) return 0;
    const MidiOutPort* table = GetMidiPortTable();
    return table && port < kMidiPortTableEntries ? PortId(table[port]) : 0;
}

void ReassignChannelPorts()
{
    const UInt32 total = MixerRecordCount();
    const bool selectedOnly = gChangePortsOptions & kChangeOnlySelectedOutputs;
    for (UInt32 i = 0; i < total; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        if (!c) continue;
        const bool aux = i >= gMainChannelCount;
        bool changed = false;
        if (selectedOnly) {
            // The old side plays no part here: if the table has an entry, every main channel with
            // kChannelChanged set gets the first new port on layer 0, and the mask of 1 leaves
            // that as its only layer in use.
            if (!aux && (c->switches & kChannelChanged) && gPortReassignCount > 0) {
                c->layerPortKind[0] = gPortReassignTable.newKind[0];
                c->layerPort[0] = gPortReassignTable.newPort[0];
                c->layerPortId[0] = PortIdentityOf(c->layerPortKind[0], c->layerPort[0]);
                c->layerMask = 1;
                changed = true;
            }
        } else {
            const UInt8 mask = LayersInUse(i, c);
            for (int n = 0; n < kMixerLayers; ++n) {
                if (!(mask & (1u << n))) continue;
                if (ReassignPort(&c->layerPortKind[n], &c->layerPort[n])) {
                    c->layerPortId[n] = PortIdentityOf(c->layerPortKind[n], c->layerPort[n]);
                    changed = true;
                }
            }
        }
        if (changed) {
            if (gReplaceNames && !(c->switches & kChannelAuxBus) && i < gMainChannelCount) SetMixerChannelName(c, nullptr);
            MarkDocumentDirty();
        }
        BindChannelOutputLayers(i, c->layerMask);
    }
}

void ReassignTrackPorts(void*)
{
    TrackRecord* t = gCurrentTrack;
    if (!t) return;
    ReassignPort(&t->portKind, &t->portChannel);
    // A track that uses input driver 0 or no input is left as it is; one naming a driver other
    // than the current one falls back. With driver 14 current, an input on 16 becomes 0 and one on
    // 14 stays.
    if ((gChangePortsOptions & kConformAudioInputs) && t->inputDriver != 0 && t->inputDriver != kNoAudioInput &&
        t->inputDriver != static_cast<UInt8>(gAudioDriverId)) {
        t->inputDriver = 0;  // the default input pair
        MarkDocumentDirty();
    }
    UpdateTrackOutputKind();
}

void ReassignSectionTracks(void*) { ForEachTrack(ReassignTrackPorts, nullptr); }

void ApplyChanges()
{
    ReassignChannelPorts();
    if (gChangePortsOptions & kChangeOnlySelectedOutputs) return;
    if (gProgramNamePorts)
        for (UInt32 i = 0; ProgramNameSet* set = ProgramNameSetAt(i); ++i) ReassignPort(&set->kind, &set->port);
    // The walk goes through the song's sections, so the current context is saved first and put
    // back afterwards; without a saved context the walk does not start.
    if (PushSongContext() == noErr) {
        ForEachSectionDeep(ReassignSectionTracks, nullptr);
        PopSongContext();
    }
    ReassignPort(&gMetronome.portKind, &gMetronome.port);
    ReassignPort(&gDefaultAudioOutputKind, &gDefaultAudioOutputPort);
}

// ---- The dialog -------------------------------------------------------------------------------

struct DialogState {
    SInt16 flags = 0;
};

// While "Change only selected outputs" is ticked only the first new port counts.
void EnableChangePortsRows(HWND dialog)
{
    const bool selectedOnly = IsDlgButtonChecked(dialog, kSelectedOnlyItem) == BST_CHECKED;
    // One loop covers both columns because the new-port items, 11..18, follow directly on the old
    // ones, 3..10. Item 11, the first new port, stays enabled in either state.
    for (int item = kOldPortItem; item < kNewPortItem + kPortReassignEntries; ++item)
        EnableWindow(GetDlgItem(dialog, item), !selectedOnly || item == kNewPortItem);
}

void StoreAndApply(HWND dialog)
{
    // Built anew from the boxes, and needed before ApplyPortChanges because the rewriting
    // functions read the options from this global.
    gChangePortsOptions = 0;
    if (IsDlgButtonChecked(dialog, kSelectedOnlyItem) == BST_CHECKED) gChangePortsOptions |= kChangeOnlySelectedOutputs;
    if (IsDlgButtonChecked(dialog, kConformInputsItem) == BST_CHECKED) gChangePortsOptions |= kConformAudioInputs;
    StopPlayback(0);
    for (int i = 0; i < kPortReassignEntries; ++i) {
        // ReassignPort normalizes the song's pair before it compares, so the table has to be in
        // the same form or its entries would not match.
        NormalizeOutputPort(&gPortReassignTable.oldKind[i], &gPortReassignTable.oldPort[i], 0);
        NormalizeOutputPort(&gPortReassignTable.newKind[i], &gPortReassignTable.newPort[i], 0);
    }
    ApplyPortChanges(IsDlgButtonChecked(dialog, kReplaceNamesItem) == BST_CHECKED,
                     IsDlgButtonChecked(dialog, kProgramNamePortsItem) == BST_CHECKED);
    RebuildMixerChannelMap();
}

INT_PTR CALLBACK ChangePortsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<DialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        gPortMenuOptions = kChangePortsMenuOptions;
        for (int r = 0; r < kPortReassignEntries; ++r) {
            const bool used = r < gPortReassignCount;
            FillPortCombo(dialog, kOldPortItem + r, used ? gPortReassignTable.oldKind[r] : kPortKindOff,
                          used ? gPortReassignTable.oldPort[r] : 0);
            FillPortCombo(dialog, kNewPortItem + r, used ? gPortReassignTable.newKind[r] : kPortKindOff,
                          used ? gPortReassignTable.newPort[r] : 0);
        }
        CheckDlgButton(dialog, kReplaceNamesItem, (st->flags & kChangePortsReplaceNames) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kProgramNamePortsItem, BST_UNCHECKED);
        CheckDlgButton(dialog, kSelectedOnlyItem, (gChangePortsOptions & kChangeOnlySelectedOutputs) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kConformInputsItem, (gChangePortsOptions & kConformAudioInputs) ? BST_CHECKED : BST_UNCHECKED);
        EnableChangePortsRows(dialog);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == CBN_SELCHANGE && item >= kOldPortItem && item < kNewPortItem + kPortReassignEntries) {
            gPortMenuOptions = kChangePortsMenuOptions;
            UInt8 kind, port;
            if (!PortComboChoice(dialog, item, &kind, &port)) return TRUE;
            const bool isNew = item >= kNewPortItem;
            const int r = item - (isNew ? kNewPortItem : kOldPortItem);
            // Choosing in a row past the last entry makes the table reach that row: with 2
            // entries, a choice in row index 5 gives a count of 6. The rows passed over still hold
            // Off on both sides from CollectOldPorts, a pair ReassignPort leaves unchanged.
            if (r >= gPortReassignCount) gPortReassignCount = r + 1;
            (isNew ? gPortReassignTable.newKind : gPortReassignTable.oldKind)[r] = kind;
            (isNew ? gPortReassignTable.newPort : gPortReassignTable.oldPort)[r] = port;
            return TRUE;
        }
        if (item == kSelectedOnlyItem) {
            EnableChangePortsRows(dialog);
            return TRUE;
        }
        return EndOnOkOrCancel(dialog, wparam, [&] { StoreAndApply(dialog); });
    }
    default: return FALSE;
    }
}

}  // namespace

bool CheckForMissingPorts(MissingPortKinds* found)
{
    MissingPortKinds local;
    gFound = found ? found : &local;
    *gFound = MissingPortKinds{};
    if (gCurrentSection) ForEachTrackWithData(CheckTrackPorts, nullptr);
    const UInt32 total = MixerRecordCount();
    for (UInt32 i = 0; i < total; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        if (!c) continue;
        const UInt8 mask = LayersInUse(i, c);
        for (int n = 0; n < kMixerLayers; ++n)
            if (mask & (1u << n)) NoteMissingPort(c->layerPortKind[n], c->layerPort[n]);
    }
    const bool any = gFound->count > 0;
    // It may point at the local result, which ends with this call.
    gFound = nullptr;
    return any;
}

bool ReassignPort(UInt8* kind, UInt8* port)
{
    UInt8 k = *kind, n = *port;
    NormalizeOutputPort(&k, &n, 0);
    // The first matching entry decides and the result is not looked up again, so a swap works:
    // with 0 to 1 and 1 to 0 in the table, port 0 becomes 1 and stays there.
    for (SInt32 i = 0; i < gPortReassignCount; ++i) {
        if (gPortReassignTable.oldKind[i] != k || gPortReassignTable.oldPort[i] != n) continue;
        // An entry that maps a port to itself reports no change, so the document is not marked.
        if (gPortReassignTable.newKind[i] == k && gPortReassignTable.newPort[i] == n) return false;
        *kind = gPortReassignTable.newKind[i];
        *port = gPortReassignTable.newPort[i];
        MarkDocumentDirty();
        return true;
    }
    return false;
}

void FindClosestMidiPort(const std::string& oldName, UInt8* kind, UInt8* port)
{
    *kind = kPortKindOff;
    *port = 0;
    // The characters between the brackets.
    std::array<int, 256> want{};
    // want[c] is how often character c occurs between the brackets; the first and last characters
    // are skipped, and names of up to two characters leave all counts 0.
    for (size_t i = 1; i + 1 < oldName.size(); ++i) ++want[static_cast<UInt8>(oldName[i])];
    const MidiOutPort* table = GetMidiPortTable();
    if (!table) return;
    long best = -1;
    int bestIndex = -1;
    for (int i = 0; i < kMidiPortTableEntries && PortId(table[i]); ++i) {
        if (!PortIsOpen(table[i])) continue;
        std::array<int, 256> have{};
        const UInt8* name = table[i].name;
        for (int c = 1; c <= std::min<int>(name[0], 31); ++c) ++have[name[c]];
        long sum = 0;
        // The distance is the number of characters one name has and the other lacks, whatever
        // their order: for "[Port A]" against "Port B", the A and the B give 2. Equal distances
        // keep the earlier port, and 0 cannot be beaten.
        for (int c = 0; c < 256; ++c) sum += std::abs(want[static_cast<size_t>(c)] - have[static_cast<size_t>(c)]);
        if (best < 0 || sum < best) {
            best = sum;
            bestIndex = i;
            if (sum == 0) break;
        }
    }
    // The distance must be below the length with brackets less one. "[Port A]" has 8 characters,
    // so up to 6 passes; a port sharing no character with it scores 6 for the missing ones plus
    // its own length and is refused. An empty old name accepts nothing.
    if (bestIndex >= 0 && best < static_cast<long>(oldName.size()) - 1) {
        *kind = kPortKindMidiDevice;
        *port = static_cast<UInt8>(bestIndex);
    }
}

void CollectOldPorts()
{
    std::memset(gPortReassignTable.oldKind, kPortKindOff, kPortReassignEntries);
    std::memset(gPortReassignTable.newKind, kPortKindOff, kPortReassignEntries);
    std::memset(gPortReassignTable.oldPort, 0, kPortReassignEntries);
    std::memset(gPortReassignTable.newPort, 0, kPortReassignEntries);
    gPortReassignCount = 0;
    gSeen.fill(false);
    for (std::string& n : gEntryNames) n.clear();
    // The mixer is listed before the program names and the tracks, so its ports take rows first
    // when more than eight are missing.
    ListChannelOldPorts();
    ListProgramNameSetPorts();
    if (gCurrentSection) ForEachTrackWithData(ListTrackOldPort, nullptr);
}

void ApplyPortChanges(bool replaceNames, bool programNamePorts)
{
    gReplaceNames = replaceNames;
    gProgramNamePorts = programNamePorts;
    // The snapshot of every section and the mixer is taken before anything changes.
    if (DoUndoableSectionsEdit(BeginChangePortsUndo, true) != noErr) return;
    ApplyChanges();
    // The next song that misses the same audio port is offered the same choice.
    for (SInt32 i = 0; i < gPortReassignCount; ++i)
        if (IsAudioKind(gPortReassignTable.oldKind[i]) && gPortReassignTable.oldKind[i] != kPortKindPlugin &&
            !gEntryNames[static_cast<size_t>(i)].empty())
            RememberChoice(gEntryNames[static_cast<size_t>(i)], gPortReassignTable.newKind[i], gPortReassignTable.newPort[i]);
    RedrawSequenceWindow();
    RedrawTracksWindow();
    RedrawMixerWindow();
}

void ChangePorts(SInt16 flags)
{
    if (!(flags & kChangePortsNoSelectedOnly)) {
        // The option is kept between uses, so it is cleared first and set only for a mixer window
        // in front with at least one channel flagged kChannelChanged.
        gChangePortsOptions &= static_cast<UInt8>(~kChangeOnlySelectedOutputs);
        if (gMixerWindow && FrontWindowRecord() == gMixerWindow &&
            CountMixerChannelsWithFlag(kChannelChanged) > 0)
            gChangePortsOptions |= kChangeOnlySelectedOutputs;
    } else {
        // The flag values for start-up (14) and after opening (6) both contain this bit, 2, so a
        // choice left from an earlier dialog cannot limit those runs to selected channels.
        gChangePortsOptions &= static_cast<UInt8>(~kChangeOnlySelectedOutputs);
    }
    CollectOldPorts();
    if (flags & kChangePortsConfirm) {
        // Confirming by itself, the program never turns a port the song names into "Off": an
        // entry without a proposal keeps its old port (what plays on it goes to the first MIDI
        // output) and the user is told which ports those are.
        for (SInt32 i = 0; i < gPortReassignCount; ++i)
            if (gPortReassignTable.newKind[i] == kPortKindOff) {
                gPortReassignTable.newKind[i] = gPortReassignTable.oldKind[i];
                gPortReassignTable.newPort[i] = gPortReassignTable.oldPort[i];
            }
        bool anyChange = false;
        for (SInt32 i = 0; i < gPortReassignCount; ++i) {
            // Both sides are compared in normalized form, so two spellings of one port do not
            // count as a change. Without one real change playback goes on and no undo step is
            // made.
            UInt8 ok = gPortReassignTable.oldKind[i], op = gPortReassignTable.oldPort[i];
            UInt8 nk = gPortReassignTable.newKind[i], np = gPortReassignTable.newPort[i];
            NormalizeOutputPort(&ok, &op, 0);
            NormalizeOutputPort(&nk, &np, 0);
            gPortReassignTable.oldKind[i] = ok, gPortReassignTable.oldPort[i] = op;
            gPortReassignTable.newKind[i] = nk, gPortReassignTable.newPort[i] = np;
            anyChange = anyChange || ok != nk || op != np;
        }
        if (anyChange) {
            StopPlayback(0);
            ApplyPortChanges((flags & kChangePortsReplaceNames) != 0, false);
            RebuildMixerChannelMap();
        }
        DisposeExtraPortItems();
        if (HasMissingOutputPorts()) ReportMissingOutputPorts(flags);
        return;
    }
    DialogState st{flags};
    RunModalDialog(kChangePortsDialogId, ChangePortsDialogProc, &st);
    DisposeExtraPortItems();
}
