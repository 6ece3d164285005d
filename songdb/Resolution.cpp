// Resolution change.

#include "songdb/Resolution.h"

#include <algorithm>
#include <cmath>

#include "editors/edit_services.h"
#include "shell/IntegerMath.h"
#include "midi/Engine.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/MixerTable.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"

// Keeps the tick lengths that follow from gPPQ and moves a song's stored times to another
// resolution by the ratio gPPQ / gOldPPQ. ChangeTicksPerQuarter takes the program to the
// resolution in the song header, while AdaptLoadedSongToPPQ takes the song to the program's. Both
// set gOldPPQ before RescaleAllSections, because the helpers read the ratio from the two globals.
// Values counted from tick 1 go through RescalePosition, plain spans through Rescale.
SInt32 gOldPPQ = 384;
UInt32 gTicksPerWholeNote = 1536;
UInt16 gTicksPerSixteenth = 96;
UInt16 gTicksPerEighth = 192;
UInt32 gTicksPerEighthTriplet = 128;
UInt32 gTicksPerMidiClock = 16;
UInt16 gNoteLengthTable[18];

// Lengths in 960ths of a whole note, longest first: 720 is the dotted half, 640 the whole-note
// triplet, 15 the sixty-fourth.
static const UInt16 kNoteBase[18] = {960, 720, 640, 480, 360, 320, 240, 180, 160,
                                     120, 90,  80,  60,  45,  40,  30,  20,  15};

void InitConductorDefaults()
{
    // Zero ticksPerBeat means unset. ChangeTicksPerQuarter zeroes it so that this block runs again
    // at the new resolution.
    if (gConductorState.ticksPerBeat == 0) {
        gTimingPPQ = gPPQ;
        gConductorState.ticksPerBeat = static_cast<UInt32>(gPPQ);
        gConductorState.beatsPerBar = 4;
        gConductorState.ticksPerBar = gTicksPerWholeNote;
    }
    if (gConductorState.tempo < 120 || gConductorState.tempo > 4500) gConductorState.tempo = 1100;
}

void DerivePpqLengths()
{
    gTicksPerWholeNote = static_cast<UInt32>(4 * gPPQ);
    gTicksPerSixteenth = static_cast<UInt16>(gPPQ >> 2);
    gTicksPerEighth = static_cast<UInt16>(gPPQ >> 1);
    gTicksPerEighthTriplet = static_cast<UInt32>(gPPQ / 3);
    gTicksPerMidiClock = static_cast<UInt32>(gPPQ / 24);
    // Reads gTicksPerWholeNote, so it has to follow the assignments above.
    InitConductorDefaults();
    gTimingPPQ = gPPQ;
    BuildTickPeriodTable();
    // The division truncates: at 384 the entry 480 gives 480 * 1536 / 960 = 768, and at 24 the
    // entry 15 gives 1.5, stored as 1.
    for (int i = 0; i < 18; ++i)
        gNoteLengthTable[i] = static_cast<UInt16>(kNoteBase[i] * gTicksPerWholeNote / 960);
}

SInt32 Rescale(SInt32 x)
{
    return MulDivRound(x, gPPQ, gOldPPQ);
}

void RescaleU16(UInt16* x)
{
    *x = static_cast<UInt16>(Rescale(*x));
}

// Rescale(t - 1) + 1, in 64 bits so that no tick overflows at the ends of the range.
static SInt32 RescalePosition(SInt32 t)
{
    // Tick 1 is the origin, so tick 385 at 384 becomes 384 * 480 / 384 + 1 = 481 at 480. Half the
    // divisor is added away from zero, which rounds negative offsets like positive ones.
    const SInt64 old = gOldPPQ > 0 ? gOldPPQ : 1;
    const SInt64 num = (static_cast<SInt64>(t) - 1) * gPPQ;
    const SInt64 q = (num >= 0 ? num + old / 2 : num - old / 2) / old + 1;
    return q > 0x7FFFFFFF ? 0x7FFFFFFF : q < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<SInt32>(q);
}

void RescaleTick(SInt32* tick)
{
    const SInt32 t = RescalePosition(*tick);
    *tick = t < 1 ? 1 : t;
}

static SInt32 RescaleFieldTick(SInt32 t)
{
    RescaleTick(&t);
    return t;
}

// The current track's own times: its length, its playback quantise grid and its loops.
static void RescaleTrackTimes(void*)
{
    TrackRecord* t = gCurrentTrack;
    // Zero stays zero; RescaleFieldTick would raise it to 1.
    if (SInt32(t->lengthTicks) > 0) t->lengthTicks = RescaleFieldTick(t->lengthTicks);
    if (SInt16(t->playQuantize) > 0)
        t->playQuantize = static_cast<SInt16>(std::clamp<SInt32>(Rescale(t->playQuantize), 1, 0x7FFF));
    UInt32 n = 0;
    if (LoopList* list = TrackLoops(t, &n)) {
        if (SInt32(list->savedLength) > 0) list->savedLength = RescaleFieldTick(list->savedLength);
        for (UInt32 i = 0; i < n; ++i) {
            LoopRecord* r = LoopAt(list, i);
            r->start = RescaleFieldTick(r->start);
            // Scaling down can merge both ends: from 384 to 96, ticks 5 and 6 both become 2, and
            // the end is then put at 3.
            r->end = std::max(RescaleFieldTick(r->end), SInt32(r->start) + 1);
            ComputeLoopEnd(r);
        }
    }
}

void RescaleSection(void*)
{
    SectionHeader* s = gCurrentSection;
    if (!s || SInt32(UInt16(s->ppq)) == gPPQ) return;
    if (IsSectionLinked() && HasCurrentSubSection()) return;
    // Marked before the work, so a second visit in the same walk returns at the test above instead
    // of scaling twice.
    s->ppq = static_cast<UInt16>(gPPQ);
    ConductorEntry* end = GetConductorListEnd(s);
    for (ConductorEntry* p = GetConductorListOf(s); p < end; ++p) {
        if (p->type == kConductorMeter) {
            p->value = static_cast<UInt16>(Rescale(UInt16(p->value)));
            p->ticksPerBar = static_cast<UInt16>(Rescale(UInt16(p->ticksPerBar)));
        }
        // The end marker's fixed tick is a sentinel, not a time, and must stay as it is.
        if (p->type == kConductorEnd && SInt32(p->tick) == kConductorEndTick) continue;
        p->tick = RescalePosition(p->tick);
    }
    for (int i = 0; i < 8; ++i)
        if (UInt32(s->ranges[i].tick) != 0)
            s->ranges[i].tick = static_cast<UInt32>(RescaleFieldTick(static_cast<SInt32>(UInt32(s->ranges[i].tick))));
    s->ticksPerBeat = static_cast<UInt16>(Rescale(UInt16(s->ticksPerBeat)));
    s->minLength = RescaleFieldTick(s->minLength);
    // Every time the section keeps in ticks goes with its events.
    if (SInt32(s->lengthTicks) > 0) s->lengthTicks = RescaleFieldTick(s->lengthTicks);
    if (!(s->options & kSectionSelectionInSamples)) {
        if (SInt32(s->selectionStart) > 0) s->selectionStart = RescaleFieldTick(s->selectionStart);
        if (SInt32(s->selectionEnd) > 0) s->selectionEnd = RescaleFieldTick(s->selectionEnd);
    }
    ScaleAllEventTimes(static_cast<double>(gPPQ) / gOldPPQ);
    ForEachTrack(RescaleTrackTimes, nullptr);
    // Read again from the global, so the last write does not depend on the block staying in place
    // through the calls above.
    s = gCurrentSection;
    s->editorTimeScale = static_cast<float>(s->editorTimeScale * (static_cast<double>(gPPQ) / gOldPPQ));
}

void RescaleAllSections()
{
    // The event scaling gets all tracks and the full time range. This overwrites the user's time
    // selection, which is why both callers save it first and put it back rescaled.
    SelectAllTracks();
    SetTimeSelection(1, 0x7FFFFFFF);
    ForEachSectionDeep(RescaleSection, nullptr);
    MarkDocumentDirty();
}

void ChangeTicksPerQuarter()
{
    if (gSongHeader.ppq == gPPQ) return;
    const SInt32 savedStart = gSelectionStart.tick, savedEnd = gSelectionEnd.tick;
    gConductorState.ticksPerBeat = 0;
    gOldPPQ = gPPQ;
    gPPQ = gSongHeader.ppq;
    DerivePpqLengths();
    RescaleAllSections();
    const float v = gSongHeader.stepLength;
    // Only the whole part is scaled: 120.7 counts as 120. A value too large for the cast, or not a
    // number, counts as 0.
    const SInt32 whole = std::fabs(v) < 2147483647.0f ? static_cast<SInt32>(v) : 0;
    gSongHeader.stepLength = static_cast<float>(Rescale(whole));
    SInt32 a = savedStart, b = savedEnd;
    RescaleTick(&a);
    RescaleTick(&b);
    gSelectionStart.tick = a;
    gSelectionEnd.tick = b;
    StoreSelectionInSection();
}

static SInt32 RescaleChannelTimeValue(void*, MixerChannel* channel)
{
    UInt16 v = channel->tickValue;
    RescaleU16(&v);
    channel->tickValue = v;
    return 0;
}

void AdaptLoadedSongToPPQ(bool* changed)
{
    if (gSongHeader.ppq == gPPQ) return;
    const SInt32 savedStart = gSelectionStart.tick, savedEnd = gSelectionEnd.tick;
    // gPPQ does not change here, so the derived lengths need no rebuilding.
    gOldPPQ = gSongHeader.ppq;
    *changed = true;
    RescaleAllSections();
    gSongHeader.stepLength = static_cast<float>(gSongHeader.stepLength * (static_cast<double>(gPPQ) / gOldPPQ));
    gSongHeader.viewTick = static_cast<UInt32>(Rescale(static_cast<SInt32>(UInt32(gSongHeader.viewTick))));
    gSongHeader.ppq = gPPQ;
    SInt32 a = savedStart, b = savedEnd;
    RescaleTick(&a);
    RescaleTick(&b);
    gSelectionStart.tick = a;
    gSelectionEnd.tick = b;
    ForEachChannelAndBusUntil(RescaleChannelTimeValue, nullptr);
}

SInt32 ClockDivisorForPPQ()
{
    switch (gPPQ) {
    case 24: return 7;
    case 48: return 8;
    case 96: return 9;
    default: return 12;
    }
}

UInt16 GetSyncMode()
{
    return gSongHeader.syncMode;
}

bool IsChannelMessage(UInt8 status)
{
    // System common bytes 0xF0 to 0xF7 pass too; only the real-time bytes from 0xF8 up fail.
    return status < 0xF8;
}

static SInt32 gMinimumWaitTicks = 15;

SInt32 GetMinimumWait()
{
    // The floor applies on reading: SetMinimumWait(0) stores 0 and this still gives 15, while 1
    // second gives 60.
    return gMinimumWaitTicks < 15 ? 15 : gMinimumWaitTicks;
}

void SetMinimumWait(SInt32 seconds)
{
    gMinimumWaitTicks = seconds * 60;
}

void ResetMidiDefaults(bool portIdOption)
{
    gDefaultOutputKind = portIdOption ? 6 : 22;
    BuildBlankTrackRecord();
}
