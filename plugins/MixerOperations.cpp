/*
 * Edits the mixer's channel records and carries the changes to the audio engine or to the MIDI
 * ports. The records lie in one table: main channels first, then the busses, then the master. Many
 * functions take no index but work on the cursor gCurrentChannel and the page gMixerPage, so code
 * that needs another record moves these globals and puts them back. An edit usually writes the
 * record, calls PushChannelToEngine and SendFaderMove or SendKnobMove, and marks the document
 * dirty. Groups are chains of one-based indices stored in the records, with 0 for no neighbour.
 */
#include "plugins/MixerOperations.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDriver.h"
#include "audio/EngineChannel.h"
#include "audio/MixerValues.h"
#include "media/media_services.h"
#include "editors/sequence/EditTargets.h"
#include "midi/Engine.h"
#include "midi/InputPorts.h"
#include "midi/MidiClock.h"
#include "midi/MidiDevices.h"
#include "midi/MidiMessages.h"
#include "midi/OutputDialogs.h"
#include "midi/OutputRouting.h"
#include "midi/Recording.h"
#include "midi/Scheduler.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/GainTable.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentFile.h"
#include "songdb/EventList.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "editors/sequence/AutomationLanes.h"
#include "audio/RunBuild.h"

// Page 0 shows the channels' own controls; pages 1 to 8 address a main channel's sends, so page 3
// works on sends[2].
UInt8 gMixerPage = 0;
// Automation playback is on from the start, so that the tracks' volume and pan data and their
// automation lanes play.
UInt8 gMixerAutomationSwitches = 0x01;
// The master's level in three forms: 0 to 127, a linear share of 4096, and the gain table's value
// on the same 4096 scale. SetMasterVolume computes them together, so assigning just one would put
// them out of step.
SInt16 gMasterVolume = 127;
SInt32 gMasterGain = 4096;
SInt32 gMasterLevel = 4096;

namespace {

constexpr UInt8 kNoOutputKind = 11;

SInt32 Clamp127(SInt32 v) { return std::clamp<SInt32>(v, 0, 127); }

// A negative index or one past the end lands on the last record, the master, which is why callers
// pass -1 for it. Null comes back when the table is empty.
MixerChannel* ChannelOrMaster(SInt32 channel)
{
    const UInt32 n = MixerRecordCount();
    if (n == 0) return nullptr;
    if (channel < 0 || static_cast<UInt32>(channel) >= n) channel = static_cast<SInt32>(n - 1);
    return MixerChannelAt(static_cast<UInt32>(channel));
}

MixerChannel* Current() { return MixerChannelAt(gCurrentChannel); }

// The send the current page addresses, null on the main page; busses and the master have no
// sends, so their main controls answer on every page.
MixerSend* PageSend(MixerChannel* c)
{
    if (!c || gMixerPage == 0 || gMixerPage > 8 || gCurrentChannel >= gMainChannelCount) return nullptr;
    return &c->sends[gMixerPage - 1];
}

bool IsBus(UInt32 index) { return index >= gMainChannelCount && index < gMainChannelCount + gAuxChannelCount; }

bool RoutedToPluginOrReWire(const MixerChannel* c)
{
    return c->layerPortKind[0] == kPortKindPlugin || c->layerPortKind[0] == kPortKindReWire;
}

// Runs fn with each record of [0, count) current, putting the cursor back afterwards.
template <class Fn>
void WalkRecords(UInt32 count, Fn fn)
{
    // The callbacks and the functions they call read gCurrentChannel, so the cursor itself has to
    // move. A callback that returns true ends the walk early, and the cursor is restored on that
    // path too.
    const UInt32 saved = gCurrentChannel;
    count = std::min(count, MixerRecordCount());
    for (UInt32 i = 0; i < count; ++i) {
        gCurrentChannel = i;
        if (fn(MixerChannelAt(i))) break;
    }
    gCurrentChannel = saved;
}

UInt32 MainAndBusCount() { return gMainChannelCount + gAuxChannelCount; }

// Bits of a channel's control switches: its knob and its fader send their SysEx templates.
constexpr UInt8 kKnobSendsSysEx = 0x04;
constexpr UInt8 kFaderSendsSysEx = 0x08;

// While set, fader moves are sent but not handed to the recorder (a mute is no fader move).
bool gMovesUnrecorded = false;

// The record-armed track that plays on a MIDI channel's first output while a recording runs,
// which takes the channel's moves; null when none does or the moves are not recorded now.
const TrackRecord* RecordingTrackOf(UInt32 index, const MixerChannel* c)
{
    if (gMovesUnrecorded || !IsRecordingStarted() || !gCurrentSection || !(c->layerMask & 1) || GetChannelAudioDriver(c))
        return nullptr;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || !(t->flags & kTrackArmed)) continue;
        // A track bound to the mixer is matched by the channel its first layer resolves to; an
        // unbound one is matched by comparing its own port kind and port with the channel's first
        // layer. The first armed track that fits takes the moves.
        const bool bound = (t->playFlags & kTrackBound) && t->layerCount > 0;
        const bool plays = bound ? GetTrackMixerChannelForLayer(t, 0) == static_cast<SInt32>(index)
                                 : t->portKind == c->layerPortKind[0] && t->portChannel == c->layerPort[0];
        if (plays) return t;
    }
    return nullptr;
}

// Moves made at or before the start are stamped with tick 1, never 0 or a negative tick.
SInt32 MoveTick() { return std::max<SInt32>(1, gCurrentTick.load()); }

// A move of a MIDI channel's control (or its program) is recorded like a message played in,
// into the record-armed track that plays on the channel's first output: queued in that track's
// input port without thru, since the channel's layers are sent the move already.
void HandMoveToRecorder(UInt32 index, const MixerChannel* c, UInt8 status, UInt8 data1, UInt8 data2)
{
    const TrackRecord* t = RecordingTrackOf(index, c);
    if (!t) return;
    // A track without an input port of its own falls back to the first port; with no port at all
    // the move is dropped from the recording, though the caller still sends it.
    const int n = InputPortOfTrack(t->number);
    MidiInputPort* port = n >= 0 ? NthInputPort(n) : FirstInputPort();
    if (!port) return;
    InputEvent e;
    e.tick = static_cast<UInt32>(MoveTick());
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    QueueInputEvent(port, e);
}

// The channel's template filled for the value, handed to the recorder as SysEx played in
// (named by the control that made it) and sent through its first layer.
void SendSysExTemplate(UInt32 index, const MixerChannel* c, Handle templ, SInt16 value, bool fader)
{
    if (!templ || !(c->layerMask & 1)) return;
    std::vector<UInt8> filled;
    if (!FillSysExTemplateRecord(reinterpret_cast<const UInt8*>(*templ), static_cast<size_t>(GetHandleSize(templ)), value,
                                 c->layerChannel[0] & 0x0F, &filled))
        return;
    if (const TrackRecord* t = RecordingTrackOf(index, c)) {
        // The filled bytes hold a header followed by the message. The recorder gets the message
        // without the header, while SendSysExOut below takes the whole event.
        SysExEventHeader h;
        std::memcpy(&h, filled.data(), sizeof h);
        RecordSysExMove(t->number, MoveTick(), filled.data() + sizeof h, h.dataLength,
                        fader ? "Vertical Slider" : "Rotary Knob");
    }
    SendSysExOut(reinterpret_cast<const SeqEvent*>(filled.data()), MixerLayerRoutine(index, 0), c->layerPort[0]);
}

void SendControllerOnLayers(UInt32 index, MixerChannel* c, UInt8 controller, SInt16 value)
{
    // Only controller 7 is scaled by the master volume, which is why a master move has to send the
    // channels' faders again. Other controllers go out as they are, clamped to 0 to 127 below.
    if (controller == 7) value = std::clamp<SInt16>(ScaleByMasterVolume(value, c->layerPortKind[0]), 0, 127);
    for (int l = 0; l < kMixerLayers; ++l) {
        if (!(c->layerMask & (1u << l))) continue;
        MidiMessage m;
        m.data[0] = static_cast<UInt8>(0xB0 | (c->layerChannel[l] & 0x0F));
        m.data[1] = controller;
        m.data[2] = static_cast<UInt8>(Clamp127(value));
        SendPortControlMessage(&m, 3, MixerLayerRoutine(index, l), c->layerPort[l]);
    }
}

}  // namespace

bool IsMasterChannelCurrent() { return MixerRecordCount() != 0 && gCurrentChannel == MainAndBusCount(); }
bool IsBusOrMasterCurrent() { return gCurrentChannel >= gMainChannelCount; }

SInt16 GetChannelVolume(SInt32 channel)
{
    const MixerChannel* c = ChannelOrMaster(channel);
    return c ? static_cast<SInt16>(c->volume) : 127;
}

// With no mixer table the answer is 32768, the top of the range SetChannelGain accepts, just as
// GetChannelVolume answers 127.
SInt32 GetChannelGain(SInt32 channel)
{
    const MixerChannel* c = ChannelOrMaster(channel);
    return c ? static_cast<SInt32>(c->gain) : 32768;
}

// The record keeps the volume unclamped while the gain and the result use 0 to 127. A group member
// pushed past the end thus remembers its distance: 120 moved by +20 is stored as 140 and sounds as
// 127, and a later move by -20 brings it back to 120. Code that reads the volume for output must
// clamp it.
SInt16 SetChannelVolume(SInt32 channel, SInt32 volume)
{
    const SInt16 clamped = static_cast<SInt16>(Clamp127(volume));
    if (MixerChannel* c = ChannelOrMaster(channel)) {
        c->volume = static_cast<SInt16>(std::clamp<SInt32>(volume, -32768, 32767));
        c->gain = static_cast<SInt32>(GainTable[clamped]);
    }
    return clamped;
}

// The reverse of SetChannelVolume: the gain leads and the volume is derived from it, capped at
// 127, so both fields still describe one level.
void SetChannelGain(SInt32 channel, SInt32 gain)
{
    gain = std::clamp<SInt32>(gain, 0, 32768);
    if (MixerChannel* c = ChannelOrMaster(channel)) {
        c->gain = gain;
        c->volume = std::min<SInt16>(GainToVelocity(gain), 127);
    }
}

bool SetMasterVolume(SInt16 volume)
{
    // The record is left alone when it already holds the volume: a loaded song's master keeps
    // its bytes as they were read.
    const MixerChannel* master = ChannelOrMaster(-1);
    const SInt16 c = master && static_cast<SInt16>(master->volume) == volume ? static_cast<SInt16>(Clamp127(volume))
                                                                           : SetChannelVolume(-1, volume);
    const bool changed = c != gMasterVolume;
    gMasterVolume = c;
    // Adding 63, half of 127, rounds to the nearest step: volume 127 gives 4096 and volume 100
    // gives 3225.
    gMasterGain = (c * 4096 + 63) / 127;
    // The gain table counts 32768 as full level, so this brings its entry down to the 4096 scale.
    gMasterLevel = static_cast<SInt32>(GainTable[c]) * 4096 / 32768;
    return changed;
}

// Returns the stored level, which for a channel can lie outside 0 to 127 after a group move. With
// main set, the channel's own volume is read whatever page is shown.
SInt32 GetCurrentLevel(bool main)
{
    MixerChannel* c = Current();
    if (!c) return 0;
    if (MixerSend* s = main ? nullptr : PageSend(c)) return static_cast<SInt16>(s->level);
    return static_cast<SInt16>(c->volume);
}

void SetCurrentLevel(SInt32 value, bool main)
{
    MixerChannel* c = Current();
    if (!c) return;
    // A send has just a level, which is clamped here; a channel goes through SetChannelVolume so
    // that its gain follows.
    if (MixerSend* s = main ? nullptr : PageSend(c)) s->level = static_cast<SInt16>(Clamp127(value));
    else SetChannelVolume(static_cast<SInt32>(gCurrentChannel), value);
}

UInt8* GetCurrentPanPtr(bool main)
{
    MixerChannel* c = Current();
    if (!c) return nullptr;
    if (MixerSend* s = main ? nullptr : PageSend(c)) return &s->pan;
    return &c->pan;
}

// The level as it should sound or be sent, with the on switch applied: an off send or an off
// volume fader gives 0. A fader assigned to another controller returns its stored value whether
// the channel is on or off, since 0 on that controller would not mean silence. Busses and the
// master count as volume faders.
SInt16 GetCurrentChannelVolume(bool sends)
{
    MixerChannel* c = Current();
    if (!c) return 0;
    if (MixerSend* s = sends ? PageSend(c) : nullptr) {
        if (!(s->switches & kSendOn)) return 0;
        return static_cast<SInt16>(s->level);
    }
    const bool controller7 = c->faderController == 7 || IsBusOrMasterCurrent();
    if (!controller7) return static_cast<SInt16>(c->volume);
    if (!(c->switches & kChannelOn)) return 0;
    return static_cast<SInt16>(Clamp127(static_cast<SInt16>(c->volume)));
}

// This query and the mute and on functions below follow the page: for a main channel on a send
// page they use the send's bits, otherwise the record's own.
bool IsChannelSoloed()
{
    MixerChannel* c = Current();
    if (!c) return false;
    if (MixerSend* s = PageSend(c)) return (s->switches & kSendSolo) != 0;
    return (c->options & kChannelSolo) != 0;
}

bool IsChannelMuted()
{
    MixerChannel* c = Current();
    if (!c) return false;
    if (MixerSend* s = PageSend(c)) return (s->switches & kSendMute) != 0;
    return (c->options & kChannelMute) != 0;
}

bool IsChannelOn()
{
    MixerChannel* c = Current();
    if (!c) return false;
    if (MixerSend* s = PageSend(c)) return (s->switches & kSendOn) != 0;
    return (c->switches & kChannelOn) != 0;
}

void ToggleChannelSolo()
{
    MixerChannel* c = Current();
    if (!c) return;
    if (MixerSend* s = PageSend(c)) s->switches ^= kSendSolo;
    else c->options ^= kChannelSolo;
}

void ToggleChannelMute()
{
    MixerChannel* c = Current();
    if (!c) return;
    if (MixerSend* s = PageSend(c)) s->switches ^= kSendMute;
    else c->options ^= kChannelMute;
}

// Solo and mute are what the user asked for, while the on bit is the outcome that ApplyMuteSolo
// works out from them. Toggling solo or mute alone does not change what is heard until that
// function has run.
void SetChannelOn(bool on)
{
    MixerChannel* c = Current();
    if (!c) return;
    if (MixerSend* s = PageSend(c)) s->switches = static_cast<UInt8>(on ? s->switches | kSendOn : s->switches & ~kSendOn);
    else c->switches = static_cast<UInt8>(on ? c->switches | kChannelOn : c->switches & ~kChannelOn);
}

SInt32 CountSoloedChannels()
{
    SInt32 n = 0;
    // On a send page the busses are left out: they have no sends, so IsChannelSoloed would report
    // their own solo and mix it into the count for the sends.
    WalkRecords(gMixerPage == 0 ? MainAndBusCount() : gMainChannelCount, [&](MixerChannel*) {
        if (IsChannelSoloed()) ++n;
        return false;
    });
    return n;
}

void ClickSolo(bool alt)
{
    // With alt, every solo found among the main channels and busses is cleared, and the clicked
    // channel's is not toggled.
    if (alt) {
        WalkRecords(MainAndBusCount(), [](MixerChannel*) {
            if (IsChannelSoloed()) ToggleChannelSolo();
            return false;
        });
    } else {
        ToggleChannelSolo();
    }
    ApplyMuteSolo();
}

void ClickMute(bool alt)
{
    // While anything is soloed, a mute click acts as a solo click, because solo alone decides then
    // which channels are on. The master takes no part in solo and keeps its mute.
    if (!IsMasterChannelCurrent() && CountSoloedChannels() > 0) {
        ClickSolo(alt);
        return;
    }
    ToggleChannelMute();
    ApplyMuteSolo();
}

void ApplyMuteSolo()
{
    if (MixerRecordCount() == 0) return;
    // The master's on state depends on its own mute alone. The mute is also mirrored in bit 0x04
    // of the automation switches, so the two must change together.
    if (IsMasterChannelCurrent()) {
        MixerChannel* m = Current();
        const bool muted = (m->options & kChannelMute) != 0;
        m->switches = static_cast<UInt8>(muted ? m->switches & ~kChannelOn : m->switches | kChannelOn);
        gMixerAutomationSwitches = static_cast<UInt8>(muted ? gMixerAutomationSwitches | 0x04 : gMixerAutomationSwitches & ~0x04);
        PushChannelToEngine();
        MarkDocumentDirty();
        return;
    }
    const SInt32 soloed = CountSoloedChannels();
    WalkRecords(MainAndBusCount(), [&](MixerChannel* c) {
        const UInt8 page = gMixerPage;
        if (IsBus(gCurrentChannel)) gMixerPage = 0;
        // With one channel soloed, that channel is on and the rest are off, whatever their mutes
        // say. With no solo, a channel is on exactly when it is not muted.
        SetChannelOn(soloed > 0 ? IsChannelSoloed() : !IsChannelMuted());
        PushChannelToEngine();
        gMovesUnrecorded = true;
        // A MIDI channel is silenced by sending its fader again: GetCurrentChannelVolume gives 0
        // for an off channel on controller 7. The flag keeps these messages out of a running
        // recording.
        if (!RoutedToPluginOrReWire(c)) SendFaderMove();
        gMovesUnrecorded = false;
        gMixerPage = page;
        return false;
    });
    MarkDocumentDirty();
}

void PushChannelToEngine()
{
    const MixerChannel* c = Current();
    // Does nothing for a channel without an audio driver, while SendControlMove does nothing for a
    // channel with one. Callers can therefore call both in a row without asking what kind of
    // channel it is.
    if (!c || !GetChannelAudioDriver(c)) return;
    PushMixerChannelToEngine(static_cast<SInt32>(gCurrentChannel));
}

namespace {

// A fader or knob move of a MIDI channel: its SysEx template when the control sends one, else
// its controller on every layer in use; either way handed to the recorder first.
void SendControlMove(bool fader)
{
    MixerChannel* c = Current();
    if (!c || GetChannelAudioDriver(c)) return;
    const UInt8 controller = fader ? c->faderController : c->knobController;
    const SInt16 value = fader ? GetCurrentChannelVolume(false) : static_cast<SInt16>(c->pan);
    Handle templ = fader ? c->faderSysEx.get() : c->knobSysEx.get();
    // The switch alone is not enough: without a stored template the control still sends its
    // controller. A template replaces the controller message altogether.
    if ((c->controlSwitches & (fader ? kFaderSendsSysEx : kKnobSendsSysEx)) && templ) {
        SendSysExTemplate(gCurrentChannel, c, templ, value, fader);
        return;
    }
    HandMoveToRecorder(gCurrentChannel, c, static_cast<UInt8>(0xB0 | (c->layerChannel[0] & 0x0F)), controller & 0x7F,
                       static_cast<UInt8>(Clamp127(value)));
    SendControllerOnLayers(gCurrentChannel, c, controller, value);
}

}  // namespace

void SendFaderMove() { SendControlMove(true); }
void SendKnobMove() { SendControlMove(false); }

// There are three cases: the master, which makes the other channels send their levels again; a
// send or a bus, which changes alone; and a main channel, which takes its whole group along.
void SetChannelLevel(SInt32 value)
{
    MixerChannel* c = Current();
    if (!c) return;
    if (IsMasterChannelCurrent()) {
        SetMasterVolume(static_cast<SInt16>(Clamp127(value)));
        PushChannelToEngine();
        const UInt8 page = gMixerPage;
        // The walk is about the channels' own faders, so the send page is put aside until it ends.
        // Plug-in and ReWire channels are passed over.
        gMixerPage = 0;
        SInt32 midiChannels = 0;
        WalkRecords(MainAndBusCount(), [&](MixerChannel* each) {
            if (RoutedToPluginOrReWire(each)) return false;
            PushChannelToEngine();
            SendFaderMove();
            // Every eighth MIDI channel gives the ports a moment while the song plays, so that
            // the volume messages do not crowd out its notes.
            if (!GetChannelAudioDriver(each) && ++midiChannels % 8 == 0 && gTransportRunning)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return false;
        });
        gMixerPage = page;
        MarkDocumentDirty();
        return;
    }
    if (gMixerPage != 0 || IsBus(gCurrentChannel)) {
        // A bus has no sends: its fader is always its own level.
        SetCurrentLevel(value, gMixerPage == 0 || IsBus(gCurrentChannel));
        PushChannelToEngine();
        SendFaderMove();
        MarkDocumentDirty();
        return;
    }
    // A main channel moves its group: the head of the chain first, every member in turn.
    const SInt32 delta = value - static_cast<SInt16>(c->volume);
    const bool inverted = (c->switches & kChannelGroupInverted) != 0;
    const UInt32 clicked = gCurrentChannel;
    // Follows the one-based back links to the head of the chain. Here and in the loop below the
    // guard limits the steps to about the number of main channels, so damaged links that form a
    // ring cannot hang the program.
    UInt32 member = clicked;
    for (UInt32 guard = 0; guard < gMainChannelCount && MixerChannelAt(member)->groupPrev != 0; ++guard)
        member = MixerChannelAt(member)->groupPrev - 1u;
    const UInt32 saved = gCurrentChannel;
    for (UInt32 guard = 0; guard <= gMainChannelCount && member < gMainChannelCount; ++guard) {
        MixerChannel* m = MixerChannelAt(member);
        SInt32 v = value;
        // Members keep their distance from the clicked channel. If that goes from 100 to 90, a
        // member at 60 goes to 50, or to 70 when its inverted flag differs from the clicked
        // channel's. A member linked by output takes 90 itself, since both drive the same
        // controller on the same output.
        if (member != clicked && !(m->options & kChannelLinkedByOutput)) {
            const bool against = ((m->switches & kChannelGroupInverted) != 0) != inverted;
            v = static_cast<SInt16>(m->volume) + (against ? -delta : delta);
        }
        gCurrentChannel = member;
        SetChannelVolume(static_cast<SInt32>(member), v);
        PushChannelToEngine();
        SendFaderMove();
        if (m->groupNext == 0 || m->group == 0) break;
        member = m->groupNext - 1u;
    }
    gCurrentChannel = saved;
    MarkDocumentDirty();
}

void SetChannelPan(SInt32 value, bool send)
{
    UInt8* pan = GetCurrentPanPtr(gMixerPage == 0);
    if (!pan) return;
    const UInt8 v = static_cast<UInt8>(Clamp127(value));
    // An unchanged pan returns early, so it neither sends a message nor marks the document dirty.
    if (*pan == v) return;
    *pan = v;
    PushChannelToEngine();
    // Only the channel's own pan has a knob message; a send's pan goes no further than the engine.
    if (send && gMixerPage == 0) SendKnobMove();
    MarkDocumentDirty();
}

namespace {

template <class Fn>
void OnMainControls(UInt32 index, Fn fn)
{
    // An index outside the table is ignored. For the length of the call the cursor stands on the
    // given channel and the page is 0, so functions that follow the page act on the channel's own
    // controls even while the window shows sends.
    if (index >= MixerRecordCount()) return;
    const UInt32 cursor = gCurrentChannel;
    const UInt8 page = gMixerPage;
    gCurrentChannel = index;
    gMixerPage = 0;
    fn();
    gMixerPage = page;
    gCurrentChannel = cursor;
}

}  // namespace

void SetMainChannelLevel(UInt32 index, SInt32 value) { OnMainControls(index, [&] { SetChannelLevel(value); }); }
void SetMainChannelPan(UInt32 index, SInt32 value) { OnMainControls(index, [&] { SetChannelPan(value, true); }); }
void ClickChannelMute(UInt32 index) { OnMainControls(index, [] { ClickMute(false); }); }

namespace {

// The channel's volume and pan as controller events on the current track.
bool InsertChannelValues(const MixerChannel* c, SInt32 tick)
{
    const UInt8 midi = c->layerChannel[0] & 0x0F;
    const UInt8 volume = static_cast<UInt8>(Clamp127(static_cast<SInt16>(c->volume)));
    // The second insertion is tried only when the first succeeded, so a failure at the volume
    // leaves the pan out as well.
    return InsertShortEvent(0xB0, tick, midi, c->faderController & 0x7F, volume) == noErr &&
           InsertShortEvent(0xB0, tick, midi, c->knobController & 0x7F, static_cast<UInt8>(c->pan & 0x7F)) == noErr;
}

void CaptureSelectedTracks()
{
    if (!gCurrentSection) return;
    const SInt32 tick = std::max<SInt32>(static_cast<SInt32>(gSelectionStart.tick), 0);
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || !TrackSetContains(gTrackSelection, t->number)) continue;
        // The track becomes the current one first, because the checks and insertions that follow
        // take no track argument or use gCurrentTrack.
        SelectTrackRecord(i);
        if (IsAudioTrack()) {
            // An audio track takes its strip's volume and pan as mix automation points.
            SInt32 index = -1, pair = 0;
            TrackAudioDriver(gCurrentTrack, &index, &pair);
            const MixerChannel* c = index >= 0 && static_cast<UInt32>(index) < gMainChannelCount
                                        ? MixerChannelAt(static_cast<UInt32>(index))
                                        : nullptr;
            if (!c) continue;
            // Automation points are placed by frame at the track's automation rate, not by tick,
            // so the selection's start is converted first.
            const UInt32 time = static_cast<UInt32>(TickToAutomationFrame(tick, AutomationRate(gCurrentTrack->audio.get())));
            const UInt16 gain = GainTable[Clamp127(static_cast<SInt16>(c->volume))];
            InsertTrackAutomation(gain, static_cast<SInt16>(c->pan & 0x7F), time, kAutomationVolume);
            InsertTrackAutomation(gain, static_cast<SInt16>(c->pan & 0x7F), time, kAutomationPan);
            continue;
        }
        if ((t->playFlags & kTrackBound) && t->layerCount > 0) {
            const SInt32 index = GetTrackMixerChannelForLayer(t, 0);
            if (index >= 0 && static_cast<UInt32>(index) < gMainChannelCount)
                InsertChannelValues(MixerChannelAt(static_cast<UInt32>(index)), tick);
            continue;
        }
        // A track that is not bound to the mixer takes the values of each main channel whose first
        // layer plays on the track's port, so several channels can add their events.
        for (UInt32 m = 0; m < gMainChannelCount; ++m) {
            const MixerChannel* c = MixerChannelAt(m);
            if ((c->layerMask & 1) && c->layerPortKind[0] == t->portKind && c->layerPort[0] == t->portChannel)
                InsertChannelValues(c, tick);
        }
    }
}

}  // namespace

bool SnapshotMixerChannels()
{
    WalkRecords(MixerRecordCount(), [](MixerChannel*) {
        PushChannelToEngine();
        SendFaderMove();
        SendKnobMove();
        return false;
    });
    // While recording, the fader and knob moves just sent have already been handed to the
    // recorder, so inserting events as well would store them twice. Otherwise the undo step must
    // be opened before the first insertion, and when that is refused nothing is written.
    if (IsRecordingStarted()) return true;
    if (!DoUndoableTrackEdit(BeginInsertUndo)) return false;
    CaptureSelectedTracks();
    MarkDocumentDirty();
    return true;
}

namespace {

// A note held by the sustain pedal on a layer that moves to another port or channel would hang
// there: while the transport runs, an enabled layer is sent its sustain's release first.
void ReleaseLayerSustain(const MixerChannel* c, int layer)
{
    if (!(c->layerMask & (1u << layer)) || !gTransportRunning) return;
    MidiMessage m;
    m.data[0] = static_cast<UInt8>(0xB0 | (c->layerChannel[layer] & 0x0F));
    m.data[1] = 64;
    m.data[2] = 0;
    SendPortControlMessage(&m, 3, MixerLayerRoutine(gCurrentChannel, layer), c->layerPort[layer]);
}

}  // namespace

void SetLayerChannel(int layer, UInt8 channel)
{
    MixerChannel* c = Current();
    if (!c || layer < 0 || layer >= kMixerLayers) return;
    const UInt8 input = PauseMidiInputPorts();
    // The pedal release has to go out before the layer changes, as it is addressed with the
    // channel and port still stored there. Input stays paused over both steps.
    ReleaseLayerSustain(c, layer);
    const UInt8 limit = GetPortChannelLimit(c->layerPortKind[layer]);
    // Channels count from 0, so a port kind with a limit of 16 takes at most 15; a larger request
    // is lowered to that.
    c->layerChannel[layer] = std::min<UInt8>(channel, static_cast<UInt8>(limit - 1));
    RestoreMidiInputPorts(input);
    RebuildMixerChannelMap();
    MarkDocumentDirty();
}

void StoreLayerEdit(int layer, UInt8 kind, UInt8 port)
{
    MixerChannel* c = Current();
    // Only main channels can have a layer's port changed this way; busses and the master are
    // refused.
    if (!c || layer < 0 || layer >= kMixerLayers || gCurrentChannel >= gMainChannelCount) return;
    const UInt8 input = PauseMidiInputPorts();
    ReleaseLayerSustain(c, layer);
    // The port, its device's identity and the layer's send routine; "Off" takes the layer out.
    SetChannelLayerPort(gCurrentChannel, layer, kind, port);
    RestoreMidiInputPorts(input);
    RebuildMixerChannelMap();
    MarkDocumentDirty();
}

void SendProgramChange(SInt32 entered)
{
    MixerChannel* c = Current();
    if (!c) return;
    // The entered number may count from one, while the record and the message count from zero.
    // With that option 1 is stored as program 0, and 0 becomes -1, which is stored as 255 for no
    // program and sends nothing. Numbers above the range are lowered to 127.
    const SInt32 fromOne = (c->options & kChannelProgramsFromOne) ? 1 : 0;
    const SInt32 shown = c->program == 255 ? -1 : c->program + fromOne;
    if (entered != shown) MarkDocumentDirty();
    const SInt32 program = std::min<SInt32>(entered - fromOne, 127);
    c->program = c->pendingProgram = static_cast<UInt8>(program < 0 ? 255 : program);
    if (program < 0 || !(c->layerMask & 1)) return;
    MidiMessage m;
    m.data[0] = static_cast<UInt8>(0xC0 | (c->layerChannel[0] & 0x0F));
    m.data[1] = static_cast<UInt8>(program);
    SendPortControlMessage(&m, 2, MixerLayerRoutine(gCurrentChannel, 0), c->layerPort[0]);
    HandMoveToRecorder(gCurrentChannel, c, m.data[0], m.data[1], 0);
}

void ApplyRestoredMixerValues()
{
    if (MixerRecordCount() == 0) return;
    // Reading the master record and setting the same volume again leaves the record alone but
    // brings the three master globals in line with it. This comes before the channels are pushed.
    // Only channels with an audio driver are reached; no MIDI messages go out.
    SetMasterVolume(static_cast<SInt16>(Clamp127(GetChannelVolume(-1))));
    WalkRecords(MixerRecordCount(), [](MixerChannel*) {
        PushChannelToEngine();
        return false;
    });
}

bool MirrorTrackSwitchesOnMixer()
{
    if (!gCurrentSection || gMainChannelCount == 0) return false;
    enum : UInt8 { kBound = 1, kUnmutedTrack = 2, kSoloedTrack = 4 };
    // First pass: collect for each main channel what the tracks bound to it by their first layer
    // say, since several tracks can share a channel.
    std::vector<UInt8> seen(gMainChannelCount, 0);
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        const TrackRecord* t = GetNthTrackRecord(i);
        if (!t || !(t->playFlags & kTrackBound) || t->layerCount == 0) continue;
        const SInt32 index = GetTrackMixerChannelForLayer(t, 0);
        if (index < 0 || static_cast<UInt32>(index) >= gMainChannelCount) continue;
        UInt8& s = seen[static_cast<size_t>(index)];
        s |= kBound;
        if (!(t->playFlags & kTrackMute)) s |= kUnmutedTrack;
        if (t->playFlags & kTrackSolo) s |= kSoloedTrack;
    }
    bool changed = false;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        if (!(seen[i] & kBound)) continue;
        MixerChannel* c = MixerChannelAt(i);
        // A channel is muted only when every track bound to it is muted, but soloed as soon as one
        // of them is. With one muted and one unmuted track the channel stays unmuted. Channels
        // without a bound track keep their own switches.
        UInt8 options = static_cast<UInt8>(c->options & ~(kChannelMute | kChannelSolo));
        if (!(seen[i] & kUnmutedTrack)) options |= kChannelMute;
        if (seen[i] & kSoloedTrack) options |= kChannelSolo;
        if (options != c->options) {
            c->options = options;
            changed = true;
        }
    }
    if (!changed) return false;
    // Standing on channel 0 with page 0 keeps ApplyMuteSolo out of its master branch and off the
    // sends, so it works through all main channels and busses.
    OnMainControls(0, [] { ApplyMuteSolo(); });
    return true;
}

UInt8 FindFreeGroupNumber()
{
    // Entry 0 starts out as used because group 0 means no group. When every number is taken the
    // result is kMaxGroupNumber + 1, one past the valid range.
    bool used[kMaxGroupNumber + 1] = {true};
    for (UInt32 i = 0; i < gMainChannelCount; ++i)
        if (const UInt8 g = MixerChannelAt(i)->group; g <= kMaxGroupNumber) used[g] = true;
    for (UInt8 g = 1; g <= kMaxGroupNumber; ++g)
        if (!used[g]) return g;
    return kMaxGroupNumber + 1;
}

void UnlinkChannelFromGroup()
{
    MixerChannel* c = Current();
    if (!c || gCurrentChannel >= gMainChannelCount) return;
    // Joins the two neighbours to each other, so the rest of the chain stays whole. The links hold
    // the index plus one, hence the subtraction.
    if (c->groupPrev && c->groupPrev <= gMainChannelCount) MixerChannelAt(c->groupPrev - 1u)->groupNext = c->groupNext;
    if (c->groupNext && c->groupNext <= gMainChannelCount) MixerChannelAt(c->groupNext - 1u)->groupPrev = c->groupPrev;
    // A chain of one is no group.
    for (UInt8 end : {c->groupPrev, c->groupNext}) {
        if (end == 0 || end > gMainChannelCount) continue;
        MixerChannel* e = MixerChannelAt(end - 1u);
        if (e->groupPrev == 0 && e->groupNext == 0) e->group = 0;
    }
    // Cleared last, because the loop above still reads both links to find the former neighbours.
    // For a pair, the partner has no links left at that point and has lost its group number too.
    c->groupPrev = c->groupNext = 0;
    c->group = 0;
}

void LinkChannelIntoGroup(UInt32 target)
{
    if (target >= gMainChannelCount || gCurrentChannel >= gMainChannelCount || target == gCurrentChannel) return;
    // Leaving the old group comes before the search for the head, because the channel may itself
    // be the head of the target's chain.
    UnlinkChannelFromGroup();
    UInt32 head = target;
    for (UInt32 guard = 0; guard < gMainChannelCount && MixerChannelAt(head)->groupPrev != 0; ++guard)
        head = MixerChannelAt(head)->groupPrev - 1u;
    MixerChannel* c = Current();
    // The channel goes in front of the old head and so becomes the new head of the chain.
    c->groupNext = static_cast<UInt8>(head + 1);
    MixerChannelAt(head)->groupPrev = static_cast<UInt8>(gCurrentChannel + 1);
    // Every member leaves its number first, so the chain's own number can be the lowest free one.
    UInt32 member = gCurrentChannel;
    for (UInt32 guard = 0; guard <= gMainChannelCount && member < gMainChannelCount; ++guard) {
        MixerChannelAt(member)->group = 0;
        const UInt8 next = MixerChannelAt(member)->groupNext;
        if (next == 0) break;
        member = next - 1u;
    }
    const UInt8 number = FindFreeGroupNumber();
    member = gCurrentChannel;
    for (UInt32 guard = 0; guard <= gMainChannelCount && member < gMainChannelCount; ++guard) {
        MixerChannelAt(member)->group = number;
        const UInt8 next = MixerChannelAt(member)->groupNext;
        if (next == 0) break;
        member = next - 1u;
    }
}

void GroupSelectedChannels(bool alternate)
{
    // The lowest selected channel is the one the others join. The walk below reaches it first, so
    // it leaves its old group before any of them link to it.
    SInt32 target = -1;
    for (UInt32 i = 0; i < gMainChannelCount; ++i)
        if (IsChannelSelected(i)) {
            target = static_cast<SInt32>(i);
            break;
        }
    if (target < 0) return;
    bool flip = false;
    WalkRecords(gMainChannelCount, [&](MixerChannel* c) {
        if (!(c->switches & kChannelSelected)) return false;
        // With alternate set, the selected channels are normal and inverted by turns: the first
        // and third follow the fader, the second and fourth go against it.
        c->switches = static_cast<UInt8>(flip ? c->switches | kChannelGroupInverted : c->switches & ~kChannelGroupInverted);
        if (alternate) flip = !flip;
        if (gCurrentChannel == static_cast<UInt32>(target)) UnlinkChannelFromGroup();
        else LinkChannelIntoGroup(static_cast<UInt32>(target));
        return false;
    });
    MarkDocumentDirty();
}

void RebuildGroupLinks()
{
    SInt32 last[kMaxGroupNumber + 1];
    std::fill(std::begin(last), std::end(last), -1);
    // Derives the links from the group numbers alone, in index order. If channels 0, 3 and 5 share
    // a group, channel 0 gets next 4, channel 3 gets previous 1 and next 6, and channel 5 gets
    // previous 4. The limit of 255 keeps index plus one within a byte.
    for (UInt32 i = 0; i < gMainChannelCount && i < 255; ++i) {
        MixerChannel* c = MixerChannelAt(i);
        c->groupPrev = c->groupNext = 0;
        const UInt8 g = c->group;
        // A number outside the range of the array is left as it is, but its channel gets no links.
        if (g == 0 || g > kMaxGroupNumber) continue;
        if (last[g] >= 0) {
            c->groupPrev = static_cast<UInt8>(last[g] + 1);
            MixerChannelAt(static_cast<UInt32>(last[g]))->groupNext = static_cast<UInt8>(i + 1);
        }
        last[g] = static_cast<SInt32>(i);
    }
}

namespace {

// The channel a Ctrl-click links the next one to: the channel last clicked.
SInt32 gLinkTarget = -1;

bool SameLayerZeroOutput(const MixerChannel* a, const MixerChannel* b)
{
    if (!(a->layerMask & 1) || !(b->layerMask & 1) || a->layerChannel[0] != b->layerChannel[0]) return false;
    UInt8 ka = a->layerPortKind[0], pa = a->layerPort[0], kb = b->layerPortKind[0], pb = b->layerPort[0];
    // Both outputs are normalised on local copies before they are compared, so the records stay
    // unchanged.
    NormalizeOutputPort(&ka, &pa, a->layerChannel[0]);
    NormalizeOutputPort(&kb, &pb, b->layerChannel[0]);
    return ka == kb && pa == pb;
}

}  // namespace

void LinkSameOutputChannels(bool toggle)
{
    if (gCurrentChannel >= gMainChannelCount) return;
    const UInt32 self = gCurrentChannel;
    // With Ctrl the clicked channel joins the group of the channel clicked before it, or
    // leaves that group when it is in it already.
    if (toggle && gLinkTarget >= 0 && static_cast<UInt32>(gLinkTarget) < gMainChannelCount &&
        static_cast<UInt32>(gLinkTarget) != self) {
        const MixerChannel* target = MixerChannelAt(static_cast<UInt32>(gLinkTarget));
        const MixerChannel* c = Current();
        if (c->group != 0 && c->group == target->group) UnlinkChannelFromGroup();
        else LinkChannelIntoGroup(static_cast<UInt32>(gLinkTarget));
    }
    // Stored after the old target has been used, and on plain calls too, so the next Ctrl-click
    // refers to this channel.
    gLinkTarget = static_cast<SInt32>(self);
    // Channels that play on the very same output and controller as this one move with it: they
    // join its group as linked members, which take the fader's value as it is.
    MixerChannel* c = Current();
    if (!(c->layerMask & 1)) return;
    bool linked = false;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        if (i == self) continue;
        MixerChannel* m = MixerChannelAt(i);
        // A fader that sends a SysEx template is left out, as is one on another controller:
        // sharing the port and channel does not make it the same control.
        if (!SameLayerZeroOutput(c, m) || (m->controlSwitches & kFaderSendsSysEx) || (c->controlSwitches & kFaderSendsSysEx) ||
            m->faderController != c->faderController)
            continue;
        // A channel already in this group is not linked again, which would take it out and move it
        // to the head. Linking works on the cursor, so the cursor stands on that channel for the
        // call.
        if (m->group == 0 || m->group != c->group) {
            gCurrentChannel = i;
            LinkChannelIntoGroup(self);
            gCurrentChannel = self;
        }
        m->options |= kChannelLinkedByOutput;
        linked = true;
    }
    c = Current();
    // The clicked channel carries the flag too, so that it takes the value as it is when another
    // member of the set is moved. It loses the flag when no channel shares its output any more.
    c->options = static_cast<UInt8>(linked ? c->options | kChannelLinkedByOutput : c->options & ~kChannelLinkedByOutput);
}

void ShowChannelStrip()
{
    MixerChannel* c = Current();
    if (!c || !c->hidden) return;
    // Strip numbers and the channel map depend on which strips are hidden, so both are rebuilt
    // after the change.
    c->hidden = 0;
    NumberMixerStrips();
    RebuildMixerChannelMap();
}

std::string BusDisplayName(SInt32 bus)
{
    // A negative bus gives an empty name, and any number past the last bus stands for the master.
    // The stored name begins with its length, capped here at 15 characters.
    if (bus < 0) return {};
    if (static_cast<UInt32>(bus) >= gAuxChannelCount) return "Master";
    const MixerChannel* c = MixerChannelAt(gMainChannelCount + static_cast<UInt32>(bus));
    return c ? std::string(reinterpret_cast<const char*>(c->name + 1), std::min<size_t>(c->name[0], 15)) : std::string();
}

const void* GetMasterPlugin() { return GetChannelPlugin(ChannelOrMaster(-1)); }

bool IsChannelSelected(UInt32 index)
{
    const MixerChannel* c = MixerChannelAt(index);
    return c && (c->switches & kChannelSelected);
}

void SelectCurrentChannel(bool ctrl, bool shift)
{
    const UInt32 n = MixerRecordCount();
    if (n == 0) return;
    gCurrentChannel = std::min(gCurrentChannel, n - 1);
    // Without a modifier the others are deselected first. The clicked channel is toggled in either
    // case, so a plain click on a selected channel deselects it.
    if (!ctrl && !shift)
        for (UInt32 i = 0; i < n; ++i)
            if (i != gCurrentChannel) MixerChannelAt(i)->switches &= static_cast<UInt8>(~kChannelSelected);
    Current()->switches ^= kChannelSelected;
}

void ExtendChannelSelection()
{
    const UInt32 n = MixerRecordCount();
    if (gCurrentChannel >= n) return;
    // The other end of the range is the lowest selected record apart from the clicked one, not the
    // one last clicked. The range takes the clicked channel's new state: with 2 selected, a click
    // on 5 selects 2 to 5, and another click on 5 clears 2 to 5.
    SInt32 first = -1;
    for (UInt32 i = 0; i < n; ++i)
        if (i != gCurrentChannel && IsChannelSelected(i)) {
            first = static_cast<SInt32>(i);
            break;
        }
    MixerChannel* c = Current();
    c->switches ^= kChannelSelected;
    if (first < 0) return;
    const UInt8 state = c->switches & kChannelSelected;
    const UInt32 lo = std::min<UInt32>(static_cast<UInt32>(first), gCurrentChannel);
    const UInt32 hi = std::max<UInt32>(static_cast<UInt32>(first), gCurrentChannel);
    for (UInt32 i = lo; i <= hi; ++i) {
        MixerChannel* m = MixerChannelAt(i);
        m->switches = static_cast<UInt8>((m->switches & ~kChannelSelected) | state);
    }
}

bool DeselectAllChannels(bool ctrl, bool shift)
{
    if (ctrl || shift) return false;
    bool changed = false;
    for (UInt32 i = 0; i < MixerRecordCount(); ++i) {
        MixerChannel* c = MixerChannelAt(i);
        if (c->switches & kChannelSelected) {
            c->switches &= static_cast<UInt8>(~kChannelSelected);
            changed = true;
        }
    }
    return changed;
}

void SetStripVisibility(int what, bool hide)
{
    for (UInt32 i = 0; i < MixerRecordCount(); ++i) {
        MixerChannel* c = MixerChannelAt(i);
        const bool audio = GetChannelAudioDriver(c) != nullptr;
        // Code 1 shows every strip, 3 and 4 show or hide those with and without an audio driver,
        // and 5 hides the selected ones whatever the hide argument says. Any other code changes no
        // strip.
        switch (what) {
        case 1: c->hidden = 0; break;
        case 3: if (audio) c->hidden = hide ? 1 : 0; break;
        case 4: if (!audio) c->hidden = hide ? 1 : 0; break;
        case 5: if (c->switches & kChannelSelected) c->hidden = 1; break;
        default: break;
        }
    }
    NumberMixerStrips();
    RebuildMixerChannelMap();
}

namespace {

// A reference to channel `index` after the record at `from` moved to `to`.
SInt32 IndexAfterMove(SInt32 index, UInt32 from, UInt32 to)
{
    // The moved index goes to its new place, and those between shift by one to close the gap.
    // Moving 2 to 5 turns 3 into 2 and 5 into 4; moving 5 to 2 turns 2 into 3 and 4 into 5.
    // Indices outside the range stay as they are.
    const SInt32 f = static_cast<SInt32>(from), t = static_cast<SInt32>(to);
    if (index == f) return t;
    if (f < t && index > f && index <= t) return index - 1;
    if (f > t && index >= t && index < f) return index + 1;
    return index;
}

struct MoveWalk {
    MixerChannel* first;  // the walkers' slot
    UInt32 from, to;
};

void RenumberTrackLayers(void* arg)
{
    auto* w = static_cast<MoveWalk*>(arg);
    TrackRecord* t = gCurrentTrack;
    if (t == &gBlankTrackRecord || !(t->playFlags & kTrackBound)) return;
    for (int l = 0; l < std::min<int>(t->layerCount, kMixerLayers); ++l) {
        // The high byte is the mixer channel's index, and the low byte is carried over untouched:
        // after a move from 2 to 5, 0x0305 becomes 0x0205. Values past the main channels are not
        // channel references and are skipped.
        const UInt16 word = t->outputLayers[l];
        const SInt32 index = word >> 8;
        if (index >= static_cast<SInt32>(gMainChannelCount)) continue;
        t->outputLayers[l] = static_cast<UInt16>((IndexAfterMove(index, w->from, w->to) << 8) | (word & 0xFF));
    }
}

void RenumberSectionTracks(void* arg)
{
    // The number map is rebuilt for each section before its tracks are walked. Since that
    // overwrites it, MoveChannelStrip rebuilds it again after the last section.
    RebuildTrackNumberMap();
    ForEachTrackNumberUpTo(RenumberTrackLayers, arg);
}

}  // namespace

void MoveChannelStrip(UInt32 from, UInt32 to, bool renumber)
{
    const UInt32 n = MixerRecordCount();
    if (from >= n || to >= n || from == to) return;
    MixerChannel moved;
    std::memcpy(&moved, MixerChannelAt(from), sizeof moved);
    // The layers' send routines are kept outside the records, so they have to travel along
    // separately or a strip would send through its neighbour's routines.
    PortSendRoutine routines[kMixerLayers];
    for (int l = 0; l < kMixerLayers; ++l) routines[l] = GetMixerLayerRoutine(from, l);
    const UInt8 input = PauseMidiInputPorts();
    // The engine reads the records while it plays: when it holds on to its lock the transport
    // stops and the move goes on.
    SInt32 token = LockEngine(&gEngineLock, 2, 100000);
    if (token < 0) {
        // Only a lock that was taken is given back: a stopped transport lets it go.
        StopTransport();
        token = LockEngine(&gEngineLock, 2, 100000);
    }
    if (renumber) {
        MoveWalk w{nullptr, from, to};
        ForEachSectionDeep(RenumberSectionTracks, &w);
        RebuildTrackNumberMap();
        // Running engine channels refer to the mixer by index as well, so they are renumbered
        // under the same lock. A negative index means no mixer channel and is left alone.
        for (SInt32 i = 0; i < gEngineChannelCount; ++i)
            if (EngineChannel* c = gEngineChannels[i]; c && c->mixerChannel >= 0)
                c->mixerChannel = static_cast<SInt16>(IndexAfterMove(c->mixerChannel, from, to));
    }
    // Each record between the two places moves one step towards the gap. From 1 to 3, record 2
    // goes to 1 and record 3 to 2, then the saved one goes into 3. A step of -1 added to the
    // unsigned index wraps round to the index before it.
    const int step = from < to ? 1 : -1;
    for (UInt32 i = from; i != to; i += step) {
        std::memcpy(MixerChannelAt(i), MixerChannelAt(i + step), sizeof moved);
        for (int l = 0; l < kMixerLayers; ++l) SetMixerLayerRoutine(i, l, GetMixerLayerRoutine(i + step, l));
    }
    std::memcpy(MixerChannelAt(to), &moved, sizeof moved);
    for (int l = 0; l < kMixerLayers; ++l) SetMixerLayerRoutine(to, l, routines[l]);
    if (token >= 0) UnlockEngine(&gEngineLock, token);
    RestoreMidiInputPorts(input);
    MarkDocumentDirty();
}

const void* GetChannelPlugin(const MixerChannel* channel)
{
    Handle state = channel ? channel->audioState.get() : nullptr;
    // A state block shorter than the full size is treated as having no plug-in, so the slot is not
    // read from it.
    if (!state || GetHandleSize(state) < kChannelAudioStateSize) return nullptr;
    return GetBlockSlot(state, kAudioStatePluginChain);
}

AudioDriver* GetChannelAudioDriver(const MixerChannel* channel)
{
    // The first layer's port kind doubles as the audio driver's id; a channel whose kind names no
    // driver counts as MIDI, plug-in or ReWire.
    return channel ? FindAudioDriverById(channel->layerPortKind[0]) : nullptr;
}

SInt32 MatchMixerChannel(UInt8 kind, UInt8 port, UInt8 channel, UInt8 bit, bool exact, bool pluginTest)
{
    SInt32 best = -1, bestScore = 0;
    UInt8 wantKind = kind, wantPort = port;
    NormalizeOutputPort(&wantKind, &wantPort, channel);
    const bool wantAudio = FindAudioDriverById(wantKind) != nullptr;
    for (UInt32 i = 0; i < gMainChannelCount && i < MixerRecordCount(); ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        // A set switch bit rules a channel out, except that bit 0 does so only when the plug-in
        // test is asked for and the channel holds a plug-in.
        if ((c->switches & (1u << bit)) && (bit != 0 || (pluginTest && GetChannelPlugin(c)))) continue;
        if (!(c->layerMask & 1)) continue;
        UInt8 k = c->layerPortKind[0], p = c->layerPort[0];
        NormalizeOutputPort(&k, &p, c->layerChannel[0]);
        SInt32 score;
        if (k == wantKind) {
            score = 8;
        } else {
            // A different kind is accepted only as a substitute of the same sort, audio for audio
            // or non-audio for non-audio. A request for the no-output kind accepts no substitute.
            if (wantKind == kNoOutputKind || wantAudio != (FindAudioDriverById(k) != nullptr)) continue;
            score = 4;
        }
        // The right kind on the wrong port but right channel scores 9 and beats another kind with
        // both right, which scores 7. A full match is 8 + 2 + 1 = 11, the score that exact
        // demands. On a tie the lower index wins, because a later channel must score higher.
        if (p == wantPort) score += 2;
        if (channel == c->layerChannel[0]) score += 1;
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<SInt32>(i);
        }
    }
    if (exact && bestScore != 11) return -1;
    return best;
}

SInt32 FindMixerChannelForOutput(UInt8 kind, UInt8 port, UInt8 channel, SInt32 pluginTest)
{
    return MatchMixerChannel(kind, port, channel, 0, false, pluginTest != 0);
}

SInt32 FindMixerChannelExcluding(UInt8 kind, UInt8 port, UInt8 channel, UInt8 bit)
{
    return MatchMixerChannel(kind, port, channel, bit, false, true);
}

bool FillSysExTemplateRecord(const UInt8* record, size_t size, SInt16 value, UInt8 midiChannel, std::vector<UInt8>* event)
{
    if (!record || size < kSysExOverhead || !event) return false;
    SysExEventHeader h;
    std::memcpy(&h, record, sizeof h);
    const UInt32 n = h.dataLength;
    // The sum is taken in 64 bits, so a huge length in the record cannot wrap round and pass the
    // check. The work then goes on in a copy, and the template keeps its bytes for the next move.
    if (static_cast<UInt64>(n) + sizeof(SysExEventHeader) > size) return false;
    event->assign(record, record + size);
    // The template keeps its scale and positions where an event keeps its name: the low and the
    // high value, then the value's, the channel's and the checksum's place.
    const UInt8 low = record[14], high = record[15];
    SInt32 at[3];
    std::memcpy(at, record + 16, sizeof at);
    // Positions count from 1, and anything outside 1 to 255 becomes 0, which FillSysExTemplate
    // takes as not present.
    auto place = [](SInt32 p) { return static_cast<UInt8>(p > 0 && p < 256 ? p : 0); };
    FillSysExTemplate(event->data() + sizeof(SysExEventHeader), static_cast<SInt32>(n), low, high, Clamp127(value),
                      place(at[0]), place(at[1]), place(at[2]), midiChannel);
    return true;
}

void FillSysExTemplate(UInt8* message, SInt32 length, SInt32 low, SInt32 high, SInt32 value, UInt8 valueAt,
                       UInt8 channelAt, UInt8 checksumAt, UInt8 midiChannel)
{
    if (!message || length <= 0) return;
    auto at = [&](UInt8 position) -> UInt8* {
        return position >= 1 && position <= length ? &message[position - 1] : nullptr;
    };
    if (UInt8* v = at(valueAt)) {
        // Spreads 0 to 127 over low to high, rounding to the nearest step: 0 to 100 at value 64 is
        // 6400 / 127, giving 50. High may be below low; the negative span is then rounded the same
        // way, so 100 to 0 also gives 50.
        const SInt32 span = (high - low) * value;
        *v = static_cast<UInt8>((low + (span >= 0 ? (span + 63) / 127 : (span - 63) / 127)) & 0x7F);
    }
    if (UInt8* ch = at(channelAt)) *ch = midiChannel;
    if (UInt8* sum = at(checksumAt)) {
        *sum = 0;
        // Runs last, since the sum may take in the value and channel written above. The checksum's
        // own byte is zeroed first so that it does not count itself. The result fills the sum up
        // to a multiple of 128: a total of 300 leaves 44, so 84 is stored, and a remainder of 0
        // stores 0 because 128 would not fit in a 7-bit data byte.
        SInt32 total = 0;
        for (SInt32 i = 4; i <= length - 2; ++i) total += message[i];
        const SInt32 r = total % 128;
        *sum = static_cast<UInt8>(r == 0 ? 0 : 128 - r);
    }
}
