// Standard MIDI File import: the file is read whole and parsed (MidiFileReader.cpp) before the
// song is touched; then its tracks, conductor map and markers are placed in the song.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "audio/AudioDriver.h"
#include "editors/edit_services.h"
#include "editors/import_services.h"
#include "midi/MidiClock.h"
#include "midi/Engine.h"
#include "midi/MidiMessages.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/CurrentDocument.h"
#include "shell/FileLayer.h"
#include "shell/GuardedMemory.h"
#include "songdb/Conductor.h"
#include "songdb/DocumentFile.h"
#include "songdb/EventList.h"
#include "songdb/MidiFile.h"
#include "songdb/MixerTable.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"
#include "songdb/Expand.h"
#include "songdb/ProgramNames.h"

namespace {

// A file larger than this is not read into memory.
constexpr UInt64 kMaxMidiFileBytes = 256u << 20;
constexpr SInt16 kImportUndoKind = 59;
constexpr UInt8 kMoviePortKind = 127;
// Slot indexes must stay below this: 24999 is the last one accepted, and 25000 gives
// kSectionTableFullErr.
constexpr SInt32 kMaxSectionSlots = 25000;
constexpr OSErr kSectionTableFullErr = 4;

// Keeps what follows the last slash, so "songs/take.kar" gives "take.kar". A null pointer gives an
// empty string.
std::string LeafName(const char* name)
{
    std::string s = name ? name : "";
    const size_t slash = s.rfind('/');
    if (slash != std::string::npos) s = s.substr(slash + 1);
    return s;
}

std::string WithoutExtension(const std::string& leaf)
{
    // Only the last extension goes: "a.b.mid" becomes "a.b". A leading dot is part of the name, so
    // ".mid" stays whole.
    const size_t dot = leaf.rfind('.');
    return dot == std::string::npos || dot == 0 ? leaf : leaf.substr(0, dot);
}

bool IsKaraokeName(const std::string& leaf)
{
    const size_t dot = leaf.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = leaf.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "kar";
}

// Cuts the text to the smaller of the limit and 255, the largest count the length byte can hold.
// The limit does not include that byte, so limit 31 fills up to 32 bytes.
void ToPString(const std::string& s, size_t limit, Str255 out)
{
    const size_t n = std::min({s.size(), limit, size_t(255)});
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, s.data(), n);
}

void NameTrack(const std::string& name)
{
    Str255 p;
    ToPString(name, 32, p);
    SetTrackRecordName(gCurrentTrack, p);
}

// The track's length takes in its last event and the end of track.
void SetImportedTrackLength(SInt32 endTick)
{
    HandleSlot* list = &gCurrentTrack->events;
    const SInt32 last = list->get() ? GetEventListEnd(list, 1) : 1;
    // The length reaches at least one tick past the last event: last event 1920 with end 1900
    // gives 1921, while end 3840 gives 3840. The record is only ever lengthened, so a longer track
    // keeps its length.
    SInt32 length = std::max(last + 1, endTick);
    if (length < 1) length = 1;
    if (length > gCurrentTrack->lengthTicks) gCurrentTrack->lengthTicks = length;
}

// The section's length and bars follow its longest track.
void RecalcSectionLengthFromTracks()
{
    SInt32 longest = 1;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i)) longest = std::max<SInt32>(longest, t->lengthTicks);
    // The section also only grows; shorter tracks do not cut it.
    if (longest > gCurrentSection->lengthTicks) gCurrentSection->lengthTicks = longest;
    SInt32 bars = TicksToBarsRoundedUp(gCurrentSection->lengthTicks);
    if (bars < 1) bars = 1;
    // The bar count is stored in two 16-bit halves: 70000 bars become low 4464 and high 1.
    gCurrentSection->barsLow = static_cast<UInt16>(bars & 0xFFFF);
    gCurrentSection->barsHigh = static_cast<UInt16>(static_cast<UInt32>(bars) >> 16);
}


// Writes the file's tempo, meter and key entries into the current section's conductor list. With
// fileDefaults the section first gets the standard's starting values; without it, as when
// importing into a track, the song's own map stays underneath. It stops at the first error,
// leaving the entries already written.
OSErr ApplyConductor(const MidiImport& im, bool fileDefaults)
{
    if (!gCurrentSection->conductor.get()) InitConductorList();
    if (fileDefaults) {
        // A file means 120 BPM and 4/4 until it says otherwise.
        SetTempoAt(1200, 1);
        // SetMeterAt receives only a tick, so the meter has to be put into gConductorState before
        // the call. The same holds for the key below.
        gConductorState.beatsPerBar = 4;
        gConductorState.ticksPerBeat = static_cast<UInt32>(gPPQ);
        gConductorState.ticksPerBar = static_cast<UInt32>(gPPQ) * 4;
        SetMeterAt(1);
    }
    const bool meterAtStart = std::any_of(im.conductor.begin(), im.conductor.end(), [](const MidiImportConductor& c) {
        return c.type == kConductorMeter && c.tick <= 1;
    });
    // A meter at the file's start replaces the default 4/4 and every other meter in the list. The
    // deletion works over the global edit range, which is widened to the whole song for this call
    // and then put back so that the user's range survives.
    if (meterAtStart) {
        const SInt32 s = gEditRangeStart, e = gEditRangeEnd;
        gEditRangeStart = 0;
        gEditRangeEnd = kConductorEndTick;
        DeleteConductorEntriesOfType(kConductorMeter);
        gEditRangeStart = s;
        gEditRangeEnd = e;
    }
    for (const MidiImportConductor& c : im.conductor) {
        OSErr err = noErr;
        switch (c.type) {
        case kConductorTempo: err = SetTempoAt(c.value, c.tick); break;
        case kConductorMeter:
            gConductorState.beatsPerBar = c.beats;
            gConductorState.ticksPerBeat = c.value;
            // Three beats of 384 ticks make a bar of 1152.
            gConductorState.ticksPerBar = static_cast<UInt32>(c.value) * c.beats;
            SetMeterAt(c.tick);
            break;
        case kConductorKey:
            gConductorState.key = static_cast<UInt8>(c.value);
            err = SetKeySignatureAt(c.tick);
            break;
        default: break;
        }
        if (err != noErr) return err;
    }
    return noErr;
}

OSErr ApplyMarkers(const MidiImport& im)
{
    for (const MidiImportMarker& m : im.markers) {
        Str255 name;
        ToPString(m.text, 255, name);
        // The marker's time in microseconds is worked out from the section's tempo map, so
        // ApplyConductor has to run first; otherwise the times would follow the old tempos.
        const OSErr err = AddMarker(name, m.tick, m.kind, false, TickToMicroseconds(gCurrentSection, m.tick));
        if (err != noErr) return err;
    }
    return noErr;
}

// A track whose file names its instrument plays through the first main mixer channel of that
// name, when there is one.
void BindToChannelNamed(const std::string& instrument)
{
    if (instrument.empty()) return;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        if (!c) return;
        // The length byte is limited to the array's size, so the comparison cannot read past the
        // name.
        const size_t n = std::min<size_t>(c->name[0], sizeof c->name - 1);
        // Length and bytes must both agree, including case: "Piano" matches neither "piano" nor
        // "Piano 2".
        if (n == instrument.size() && std::memcmp(c->name + 1, instrument.data(), n) == 0) {
            BindTrackToMixerChannel(i);
            return;
        }
    }
}

// The first main mixer channel on the current track's output plays it.
bool BindToFirstChannelOnOutput()
{
    const TrackRecord* t = gCurrentTrack;
    for (UInt32 i = 0; i < gMainChannelCount; ++i) {
        // The match uses the track's MIDI channel as well as its port, so the caller sets
        // midiChannel before calling.
        if (!IsMixerChannelOnOutput(i, t->portChannel, t->midiChannel, t->portKind)) continue;
        BindTrackToMixerChannel(i);
        return true;
    }
    return false;
}

// Tracks whose channel messages use one MIDI channel take it, and are bound to the first mixer
// channel that plays their output.
void BindImportedTracks()
{
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        // The helpers below work on gCurrentTrack, so each record is selected in turn. The last
        // one stays selected, and PlaceAsSection goes back to the first afterwards.
        SelectTrackRecord(i);
        if (!gCurrentTrack->events.get() || IsEventListEmpty()) continue;
        // A track already bound through its instrument name keeps that mixer channel and only has
        // its starting bank and program read.
        if (gCurrentTrack->playFlags & kTrackBound) {
            ReadInitialBankAndProgram();
            continue;
        }
        const SInt16 channel = SingleChannelOfTrack();
        // A negative result leaves the track's channel and binding alone. kTrackNoChannel is
        // different: it is stored, but no mixer channel is looked up for it.
        if (channel < 0) continue;
        gCurrentTrack->midiChannel = static_cast<UInt8>(channel);
        if (channel != kTrackNoChannel && BindToFirstChannelOnOutput()) ReadInitialBankAndProgram();
    }
}

void ApplySmpteOffset(const MidiImport& im)
{
    if (!im.hasSmpteOffset) return;
    std::memcpy(gCurrentSection->smpteStart, im.smpteStart, sizeof im.smpteStart);
    if (im.smpteRate != gSmpteRateIndex) {
        SetSmpteFrameRate(im.smpteRate);
        // The rate is read back from gSmpteRateIndex, so the header and the section record what is
        // in effect after the call, not what the file asked for.
        gSongHeader.smpteRate = gSmpteRateIndex;
    }
    gCurrentSection->smpteRate = gSmpteRateIndex;
}

// Not into a track: the section's tracks become the file's.
OSErr PlaceAsSection(MidiImport* im, const std::string& fileName)
{
    // A file without tracks still leaves the section one track record.
    const UInt16 n = static_cast<UInt16>(std::max<size_t>(1, im->tracks.size()));
    // The memory for the new records is made sure of before the old tracks go.
    {
        Handle probe = NewHandle(static_cast<Size>(SectionBlockSize(n)));
        // If MemError reports 0 after a failed allocation, memFullErr is given instead, so the
        // failure cannot pass as success.
        if (!probe) return MemError() ? MemError() : memFullErr;
        DisposeHandle(probe);
    }
    ForEachTrack([](void*) { DisposeTrackData(); }, nullptr);
    OSErr err = SetTrackRecordCount(n);
    if (err != noErr) return err;
    gCurrentSection->recordTrack = -1;
    // The old id is cleared before a free one is chosen, as the section now holds different
    // tracks.
    gCurrentSection->sectionId = 0;
    AssignFreeSectionId();
    RebuildTrackNumberMap();
    for (UInt16 i = 0; i < im->tracks.size() && i < n; ++i) {
        SelectTrackRecord(i);
        MidiImportTrack& t = im->tracks[i];
        // The event list passes to the track without a copy. Clearing the import's pointer leaves
        // the list with a single owner when the import is destroyed.
        gCurrentTrack->events.set(t.events);
        t.events = nullptr;
        UpdateEventBytes();
        // A format 0 track takes the file's name even when it carries one of its own; in other
        // formats an unnamed track stays unnamed.
        if (im->format == 0)
            NameTrack(fileName);
        else if (!t.name.empty())
            NameTrack(t.name);
        BindToChannelNamed(t.instrument);
        SetImportedTrackLength(t.endTick);
    }
    // The tempo track's channel events go to the first track.
    if (im->conductorEvents) {
        SelectTrackRecord(0);
        err = MergeEventsIntoTrack(im->conductorEvents, 0);
        if (err != noErr) return err;
        // An end tick of 1 adds nothing, so only the merged events can lengthen the first track.
        SetImportedTrackLength(1);
    }
    err = ApplyConductor(*im, true);
    if (err == noErr) err = ApplyMarkers(*im);
    if (err != noErr) return err;
    Str255 name;
    if (!im->sectionName.empty()) {
        ToPString(im->sectionName, 31, name);
        std::memcpy(gCurrentSection->name, name, static_cast<size_t>(name[0]) + 1);
    }
    // The file's section name wins, then a name the section already had, and the file name comes
    // last.
    if (gCurrentSection->name[0] == 0) {
        ToPString(fileName, 31, name);
        std::memcpy(gCurrentSection->name, name, static_cast<size_t>(name[0]) + 1);
    }
    ApplySmpteOffset(*im);
    // A single track skips this step and keeps its own channel setting and any binding made by
    // instrument name.
    if (im->tracks.size() > 1) BindImportedTracks();
    // Follows the last meter change and precedes the length calculation, which converts ticks to
    // bars.
    SnapMetersToBars();
    RecalcSectionLengthFromTracks();
    SelectTrackRecord(0);
    return noErr;
}

// Into a track: a format-0 file joins the current track at the tick; every track of a larger
// file gets a new track of its own.
OSErr PlaceIntoTrack(MidiImport* im, const std::string& fileName, SInt32 insertTick)
{
    // Ticks count from 1, so the offset is one less than the insert tick: 1921 shifts events by
    // 1920. Zero and negative ticks count as 1, which gives no shift.
    const SInt32 offset = std::max<SInt32>(insertTick, 1) - 1;
    OSErr err = noErr;
    const bool several = im->format != 0 && im->tracks.size() > 1;
    if (!EnsureTrackRecord()) return memFullErr;
    // An empty current track takes the output new tracks get.
    if (!gCurrentTrack->audio.get() && (!gCurrentTrack->events.get() || IsEventListEmpty())) {
        gCurrentTrack->portKind = gDefaultOutputKind;
        gCurrentTrack->playFlags &= static_cast<UInt8>(~kTrackBound);
        UpdateTrackOutputKind();
    }
    // True when the current track cannot take the events: its kind is not 0, or the file brings
    // several tracks. Each file track then gets a new record.
    const bool unusable = gCurrentTrack->kind != 0 || several;
    for (size_t i = 0; i < im->tracks.size() && err == noErr; ++i) {
        MidiImportTrack& t = im->tracks[i];
        if (unusable || (i > 0 && !IsTrackEmpty(false, false))) {
            // A free number has to be found before the record is created, and it is registered
            // only once the record exists.
            if (!FindFreeTrackNumber() || !CreateTrackRecord()) return memFullErr;
            RegisterTrackNumber();
        }
        BindToChannelNamed(t.instrument);
        err = MergeEventsIntoTrack(t.events, offset);
        if (err != noErr) break;
        const unsigned char* current = GetTrackName();
        // A name the user gave is kept; only an empty or untitled one is replaced.
        if (current[0] == 0 || IsUntitledName(current)) NameTrack(t.name.empty() || im->format == 0 ? fileName : t.name);
        // The end of track moves with the events: end 3840 at offset 1920 gives 5760.
        SetImportedTrackLength(t.endTick + offset);
        if (i == 0 && im->conductorEvents) err = MergeEventsIntoTrack(im->conductorEvents, offset);
    }
    if (err == noErr) err = ApplyConductor(*im, false);
    if (err == noErr) err = ApplyMarkers(*im);
    // Also runs after an error, so the section still covers the tracks that were already
    // lengthened.
    RecalcSectionLengthFromTracks();
    return err;
}

void BeginImportUndo() { BeginUndoTask(kImportUndoKind); }

}  // namespace

// Wraps either way of placing in the shared work: an undo step, a temporary default output for new
// tracks, and the conductor and marker lists the section must have afterwards. The import has to
// be parsed already, and event lists may be taken out of it.
OSErr PlaceMidiImport(MidiImport* import, const char* name, bool intoTrack, SInt32 insertTick)
{
    if (!gCurrentSection) return paramErr;
    const std::string fileName = WithoutExtension(LeafName(name));
    // Saved because placing the file may move the selection start; it is put back whatever the
    // result.
    const SInt32 selectionStart = gCurrentSection->selectionStart;
    const UInt8 savedKind = gDefaultOutputKind;
    // The file's tracks carry MIDI: unless new tracks go to the movie port or to an audio
    // driver, they go to a MIDI device (the first live plug-in would take them, once plug-ins
    // are hosted).
    if (gDefaultOutputKind != kMoviePortKind && !FindAudioDriverById(gDefaultOutputKind))
        gDefaultOutputKind = kPortKindMidiDevice;
    OSErr err;
    // The tracks the file replaces come back with Undo; the clipboard's section and a section
    // that an undo record holds take the file without an undo step.
    const bool held = !intoTrack && (IsSectionInUndoRecords() || IsClipboardSectionCurrent());
    // The undo step is recorded before the first track changes. If that fails, nothing has been
    // placed yet.
    if (!held && DoUndoableEditAllTracks(BeginImportUndo) != noErr) return memFullErr;
    err = intoTrack ? PlaceIntoTrack(import, fileName, insertTick) : PlaceAsSection(import, fileName);
    gDefaultOutputKind = savedKind;
    if (!gCurrentSection->conductor.get()) InitConductorList();
    if (!gCurrentSection->markers.get()) InitMarkerList();
    if (err == noErr) MarkDocumentDirty();
    gCurrentSection->selectionStart = selectionStart;
    return err;
}

MidiImportOptions ImportOptionsFor(const char* name, bool intoTrack)
{
    MidiImportOptions options;
    options.ppq = gPPQ;
    options.intoTrack = intoTrack;
    // Into a track, tempo changes come only to a section with one empty track.
    options.keepTempo = !intoTrack || !gCurrentSection ||
                        (gCurrentSection->trackCount <= 1 && (!gCurrentTrack || IsEventListEmpty()));
    // The extension alone decides, in any case: "song.KAR" counts as karaoke.
    options.karaoke = IsKaraokeName(LeafName(name));
    return options;
}

// Parses fully before placing, so a parse error returns with the song unchanged. The import object
// lives only for this call and releases what was not handed to a track.
OSErr ImportMidiBytes(const UInt8* bytes, size_t size, const char* name, bool intoTrack, SInt32 insertTick)
{
    MidiImport import;
    const OSErr err = ParseMidiFile(bytes, size, ImportOptionsFor(name, intoTrack), &import);
    if (err != noErr) return err;
    return PlaceMidiImport(&import, name, intoTrack, insertTick);
}

namespace {

OSErr ReadWholeFile(const FSSpec* spec, std::vector<UInt8>* out)
{
    OSErr err = OpenDocumentFile(spec, kFileReadPermission);
    if (err != noErr) return err;
    const UInt64 left = DocumentBytesLeft();
    if (left > kMaxMidiFileBytes) {
        CloseDocumentFile();
        return memFullErr;
    }
    out->resize(static_cast<size_t>(left));
    // An empty file skips the read and gives an empty buffer, leaving the verdict to the parser.
    // The size limit above keeps the count within 32 bits.
    if (left) err = ReadDocumentBytes(out->data(), static_cast<UInt32>(left));
    // The file is closed after a failed read too, and the read error takes precedence over a
    // closing error.
    const OSErr closeErr = CloseDocumentFile();
    return err != noErr ? err : closeErr;
}

}  // namespace

std::string MidiFilePath(const FSSpec* spec)
{
    // The name is a Pascal string, so its length comes from the first byte and no terminating zero
    // is needed.
    return std::string(reinterpret_cast<const char*>(spec->name + 1), spec->name[0]);
}

OSErr ReadMidiFile(const FSSpec* spec, bool intoTrack, MidiImport* out)
{
    // These three are shared with the other file code, so leftovers from an earlier operation are
    // cleared before reading.
    gDocumentBytesRead = 0;
    gLowMemoryFlag = noErr;
    gDiskFullError = noErr;
    std::vector<UInt8> bytes;
    // MIDI input pauses because parsing uses the same byte parser and record buffer as live input.
    // There is no return before the restore, so the ports come back after success and failure
    // alike.
    const UInt8 paused = PauseMidiInputPorts();
    OSErr err = ReadWholeFile(spec, &bytes);
    if (err == noErr) err = ParseMidiFile(bytes.data(), bytes.size(), ImportOptionsFor(MidiFilePath(spec).c_str(), intoTrack), out);
    RestoreMidiInputPorts(paused);
    return err;
}

OSErr ImportMidiFile(const FSSpec* spec, bool intoTrack, SInt32 insertTick)
{
    MidiImport import;
    const OSErr err = ReadMidiFile(spec, intoTrack, &import);
    if (err != noErr) return err;
    return PlaceMidiImport(&import, MidiFilePath(spec).c_str(), intoTrack, insertTick);
}

bool IsCurrentSectionInUse()
{
    if (!gCurrentSection) return false;
    if (gCurrentSection->name[0]) return true;
    // The block's size shows its number of track records, so any size other than that for one
    // record means the section is in use.
    if (GetHandleSize(gCurrentSectionHandle) != static_cast<Size>(SectionBlockSize(1))) return true;
    TrackRecord* t = GetNthTrackRecord(0);
    if (!t) return false;
    // The name and event checks work on the selected track, so track 0 is selected for them and
    // the earlier selection is restored.
    const UInt32 saved = gCurrentSection->currentTrackIndex;
    SelectTrackRecord(0);
    const bool used = GetTrackNameLength() > 0 || t->audio.get() || (t->events.get() && !IsEventListEmpty());
    SelectTrackRecord(static_cast<UInt16>(saved));
    return used;
}

OSErr OpenMidiFileAsDocument(const FSSpec* spec)
{
    MidiImport import;
    OSErr err = ReadMidiFile(spec, false, &import);
    if (err != noErr) return err;
    // Comes after the file has been read, so a damaged file never costs the user the open song.
    NewDocument(true);
    err = PlaceMidiImport(&import, MidiFilePath(spec).c_str(), false, 0);
    // Placing the import marks the document as changed; a freshly opened one should not ask to be
    // saved.
    gDocumentDirty = 0;
    return err;
}

OSErr ImportMidiFileAsSection(const FSSpec* spec)
{
    MidiImport import;
    OSErr err = ReadMidiFile(spec, false, &import);
    if (err != noErr) return err;
    // An unused section takes the file directly; otherwise a new section is made first.
    if (IsCurrentSectionInUse()) {
        // The next empty slot after the current section takes the file.
        SInt32 slot = gCurrentSectionIndex + 1;
        while (slot < static_cast<SInt32>(GetSectionSlotCount()) && *GetSectionSlot(slot)) ++slot;
        if (slot >= kMaxSectionSlots) return kSectionTableFullErr;
        // The table grows only when each slot after the current one is taken. With the current
        // section in slot 2, slot 3 taken and slot 4 empty, slot 4 is used as it is.
        if (slot >= static_cast<SInt32>(GetSectionSlotCount())) SetSectionSlotCount(static_cast<UInt32>(slot + 1));
        const SInt32 previous = gCurrentSectionIndex;
        // The index is set first because the new section is created in the current slot.
        gCurrentSectionIndex = slot;
        err = CreateSection(SectionBlockSize(1), true);
        if (err == noErr) err = SetTrackRecordCount(1);
        // Undoes a half-made section: its auxiliary data goes before its handle, if the slot
        // received one, and then the previous section and its track are selected again.
        if (err != noErr) {
            if (Handle* s = GetSectionSlot(slot); s && *s) {
                DisposeSectionAux();
                DisposeSectionHandle(s);
            }
            SelectSection(previous);
            ReselectCurrentTrack();
            return err;
        }
    }
    return PlaceMidiImport(&import, MidiFilePath(spec).c_str(), false, 0);
}
