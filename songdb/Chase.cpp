// MIDI data chasing (see the header). Everything here runs on the user-interface thread before
// the clock starts; the events go out through the send routines of normal playback.

#include "songdb/Chase.h"

#include <algorithm>
#include <vector>

#include "midi/MidiClock.h"
#include "midi/MidiMessages.h"
#include "midi/Scheduler.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/Preferences.h"
#include "shell/ProgressWindow.h"
#include "songdb/MixerTable.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

// Collects the MIDI state that tracks hold before a start time and sends it to the outputs in time
// order. ChaseSectionAt makes each track current in turn, ChaseTrack picks its outputs, and
// CollectChaseEvents files the events in gChaseBuckets, one bucket per send routine and port. The
// buckets keep filling across tracks until SendChasedEvents sorts, sends and clears them, so the
// event lists must stay in place between the two steps. The dialog and preference routines at the
// end set the option globals that the collecting code reads.
UInt16 gChaseFlags = kChaseDefaultFlags;
UInt16 gChaseSysexDelay = 7;
UInt8 gChaseAllLow = 96;
UInt8 gChaseAllHigh = 101;
// Added to an event's tick after the loop has compared the unshifted tick with the start time;
// gChaseLimit and the sort use the shifted time.
SInt32 gChaseTickOffset = 0;
SInt32 gChaseLimit = 0x7FFFFFFF;

namespace {

constexpr OSErr kChaseLogicError1 = 3;   // a SysEx entry without its event
constexpr OSErr kChaseLogicError2 = 19;  // a channel entry without a status
// The status the song's event lists use for SysEx. It lies below 0x80, so the send loop has to
// test for it before it rejects entries without a MIDI status.
constexpr UInt8 kSysExStatus = 0x40;
// Marks a message with one data byte. MIDI data bytes end at 0x7F, so no real second byte can
// equal it.
constexpr UInt8 kNoSecondByte = 0xFF;

// One message waiting to be sent. For SysEx only the pointer is kept, and it points into the
// track's own event list, so that list must not move or change until the bucket has been sent.
struct ChaseEntry {
    UInt8 status;
    UInt8 data1;
    UInt8 data2;
    SInt32 time;
    const SeqEvent* sysex;
    TrackRecord* track;
};

// What one output will receive. `index` finds the entry to overwrite when a newer value arrives;
// its numbers are positions in `entries`, so they hold only until `entries` is sorted.
struct ChaseBucket {
    PortSendRoutine routine;
    UInt8 port;
    UInt8 kind;
    std::vector<ChaseEntry> entries;
    // Index + 1 of the entry of each status (and, below 0xC0, first data byte); 0 = none.
    std::vector<UInt32> index;
};

std::vector<ChaseBucket> gChaseBuckets;

// Only outputs that carry MIDI take part: not the generic kind 11, movies or audio drivers.
bool CarriesMidi(UInt8 kind)
{
    if (kind == 11 || kind == 127 || kind == 19 || kind == 23 || kind == 24) return false;
    return !(kind >= 13 && kind <= 17);
}

// Finds the bucket for a routine and port or appends one; the order of first use becomes the
// sending order. The pointer leads into a vector, so the next call may invalidate it. `kind` takes
// no part in the match.
ChaseBucket* BucketFor(PortSendRoutine routine, UInt8 port, UInt8 kind)
{
    for (ChaseBucket& b : gChaseBuckets)
        if (b.routine == routine && b.port == port) return &b;
    // 256 statuses times 128 first data bytes give 32768 slots, enough for every key
    // RecordChaseEvent can form.
    gChaseBuckets.push_back({routine, port, kind, {}, std::vector<UInt32>(256 * 128, 0)});
    return &gChaseBuckets.back();
}

// Keeps one entry per key, or appends another when `fresh` is set. Controller 7 with status 0xB0
// has key 176 * 128 + 7 = 22535, so each controller has its own slot, while a program change 0xC0
// uses 192 * 128 = 24576 whatever its number.
void RecordChaseEvent(ChaseBucket* b, UInt8 status, UInt8 d1, UInt8 d2, SInt32 time, TrackRecord* track, bool fresh)
{
    const UInt32 key = status >= 0xC0 ? status * 128u : status * 128u + (d1 & 0x7F);
    UInt32& slot = b->index[key];
    if (fresh || slot == 0) {
        b->entries.push_back({status, d1, d2, time, nullptr, track});
        // The slot moves to the newest entry for fresh events too, so a later ordinary event with
        // the same key replaces that one and leaves the earlier ones alone.
        slot = static_cast<UInt32>(b->entries.size());
        return;
    }
    // Several tracks can feed one output, so times do not arrive in order. On equal times the
    // event collected later wins, and the entry takes over its time, which decides its place in
    // the sort.
    ChaseEntry& e = b->entries[slot - 1];
    // The last value wins.
    if (time >= e.time) e = {status, d1, d2, time, nullptr, track};
}

// `layerChannel` is the output layer's MIDI channel for a mixer output, else -1.
void CollectChaseEvents(ChaseBucket* b, const SeqEvent* events, SInt32 time, TrackRecord* track, int layer,
                        int layerChannel, MixerChannel* mixerRecord, int mode)
{
    const bool sysex = (gChaseFlags & kChaseSysEx) != 0;
    // A tick of zero ends the list. An event exactly at `time` is left out, because playback goes
    // on from there and sends it itself.
    for (const SeqEvent* e = events; UInt32(e->tick) != 0 && static_cast<SInt32>(UInt32(e->tick)) < time;
         e = reinterpret_cast<const SeqEvent*>(reinterpret_cast<const UInt8*>(e) + EventSize(e))) {
        const SInt32 t = static_cast<SInt32>(UInt32(e->tick)) + gChaseTickOffset;
        const UInt8 status = e->status;
        if (status == kSysExStatus) {
            // SysEx messages bypass the index: each one is kept, since a later message does not
            // replace an earlier one.
            if (sysex && t < gChaseLimit) b->entries.push_back({kSysExStatus, 0, 0, t, e, track});
            continue;
        }
        const UInt8 kind = status & 0xF0;
        if (kind < 0xA0 || kind == 0xF0) continue;  // notes and the other long kinds
        // The kind's high digit is the bit number: 0xB0 >> 4 is 11, so controllers pass when bit
        // 11 is set.
        if (!(gChaseFlags & (1u << (kind >> 4)))) continue;
        if (kind == 0xC0) {
            // Program changes are taken from output layer 0 alone; the other layers of a mixer
            // channel get none from here.
            if (layer != 0) continue;
            // The track and the mixer channel note the program before the limit test below, so
            // they follow program changes that are not sent as well.
            track->program = e->data[0];
            if (mixerRecord) mixerRecord->program = e->data[0];
        }
        // A mixer layer sets the outgoing channel. Without one the event keeps its own channel,
        // except in kChaseAlways, where a track channel below 16 replaces it.
        UInt8 out = status;
        if (layerChannel >= 0)
            out = LayerEventStatus(track, status, static_cast<UInt8>(layerChannel));
        else if (mode == kChaseAlways && track->midiChannel < 16)
            out = static_cast<UInt8>(kind | track->midiChannel);
        if (t >= gChaseLimit) continue;
        const UInt8 d1 = e->data[0];
        const UInt8 d2 = (kind == 0xC0 || kind == 0xD0) ? kNoSecondByte : e->data[1];
        // Joins the two 7-bit halves, low half first: bytes 0 and 64 give 8192, the centre
        // position.
        if (kind == 0xE0 && t < time) track->pitchBend = static_cast<SInt32>(d1 + d2 * 128);
        // A fresh event gets an entry of its own instead of replacing the last value.
        bool fresh = false;
        if (kind == 0xC0)
            fresh = (gChaseFlags & kChaseAllPrograms) != 0;
        else if (kind < 0xC0)
            fresh = sysex && d1 >= gChaseAllLow && d1 <= gChaseAllHigh;
        RecordChaseEvent(b, out, d1, d2, t, track, fresh);
    }
}

// Makes the bucket even when `chase` is off. An empty bucket sends nothing and does not count as
// sent.
void ChaseTrackOutput(TrackRecord* track, const SeqEvent* events, SInt32 time, PortSendRoutine routine, UInt8 kind,
                      UInt8 port, int layer, int layerChannel, MixerChannel* mixerRecord, bool chase, int mode)
{
    if (!CarriesMidi(kind)) return;
    ChaseBucket* b = BucketFor(routine, port, kind);
    if (chase) CollectChaseEvents(b, events, time, track, layer, layerChannel, mixerRecord, mode);
}

void Wait(UInt32 milliseconds)
{
    // In steps, so that a long wait can be seen in the time the steps take.
    while (milliseconds > 50) {
        Sleep(50);
        milliseconds -= 50;
    }
    if (milliseconds) Sleep(milliseconds);
}

// The wait after a SysEx message: a long one shows the "Sending Sysex" progress window (opened
// once per bucket) and steps it every 50 ms; Stop there ends the waiting, never the sending.
constexpr UInt32 kProgressAbove = 250;
constexpr UInt32 kProgressStep = 50;

// A long SysEx wait shows "Sending Sysex" (once per bucket) before the message goes out.
void OpenSysExProgress(UInt32 milliseconds, bool* progressOpen)
{
    constexpr SInt16 kSendingSysexMessage = 38;
    // The flag is set only when the window really opened. After a failure it stays false, and the
    // next long message tries again.
    if (milliseconds > kProgressAbove && !*progressOpen)
        *progressOpen = BeginProgress(kSendingSysexMessage, 0, milliseconds, 0) == noErr && GetProgressWindow();
}

// Waits for the device to take the message in; Stop in the progress window ends the wait
// (the message itself has already gone out).
void WaitAfterSysEx(UInt32 milliseconds, bool progressOpen)
{
    bool stopped = false;
    if (progressOpen && GetProgressWindow()) {
        // The window may have been opened for an earlier message, so its total is set to the
        // present wait each time.
        SetProgressTotal(static_cast<SInt64>(milliseconds));
        SInt64 done = 0;
        // A wait of 260 ms takes five steps, showing 50 to 250, and leaves 10 ms for the Sleep at
        // the end. Stop skips that rest too, but the next message gets its own full wait.
        while (milliseconds > kProgressStep) {
            done += kProgressStep;
            if (SetProgressPosition(done) == kProgressStopped) {
                stopped = true;
                break;
            }
            Sleep(kProgressStep);
            milliseconds -= kProgressStep;
        }
    }
    if (!stopped && milliseconds) Sleep(milliseconds);
}

// a * b / c rounded to the nearest whole number for values that are not negative and c above zero.
// 1000 * 14 / 60 is 233.3 and gives 233. The product is formed in 64 bits.
SInt32 MulDivRound(SInt64 a, SInt64 b, SInt64 c) { return static_cast<SInt32>((2 * a * b + c) / (2 * c)); }

// Sends one bucket's entries in time order (among equal times, in the order collected).
bool SendChaseBucket(ChaseBucket& b)
{
    // The sort has to be stable so that messages on the same tick keep their order. It also makes
    // the bucket's index useless, so nothing may be recorded in this bucket afterwards.
    std::stable_sort(b.entries.begin(), b.entries.end(),
                     [](const ChaseEntry& x, const ChaseEntry& y) { return x.time < y.time; });
    bool sent = false;
    bool progressOpen = false;
    for (const ChaseEntry& e : b.entries) {
        if (e.status == kSysExStatus) {
            if (!e.sysex) {
                SongReportError(kChaseLogicError1);
                // Gives up the rest of this bucket, but still reaches the code that closes the
                // progress window; the other buckets are sent as usual.
                break;
            }
            const auto* x = reinterpret_cast<const SysExEventHeader*>(e.sysex);
            const UInt32 wait = ChaseSysExWait(x->dataLength);
            OpenSysExProgress(wait, &progressOpen);
            SendSysExEvent(e.track, e.sysex);
            WaitAfterSysEx(wait, progressOpen);
            sent = true;
            continue;
        }
        if (e.status < 0x80) {
            SongReportError(kChaseLogicError2);
            break;
        }
        MidiMessage m;
        m.data[0] = e.status;
        m.data[1] = e.data1;
        m.length = 8;
        if (e.data2 < 0x80) {
            m.data[2] = e.data2;
            m.length = 9;
        }
        CallSendRoutine(&m, b.routine, b.port);
        sent = true;
    }
    // The window stays open from one long message to the next and is closed once, after the whole
    // bucket.
    if (progressOpen) {
        CloseProgressWindow();
        TakeProgressResult();
    }
    return sent;
}

// Passes a track's events to ChaseTrack, which reads the track itself from gCurrentTrack; the
// caller must have set that to `t`.
void ChaseRecord(TrackRecord* t, SInt32 time, int mode)
{
    Handle h = t->events.get();
    if (!h || t->kind == 2) return;
    ChaseTrack(reinterpret_cast<SeqEvent*>(*h), time, mode);
}

}  // namespace

// The delay lengthens the time per byte, so its effect grows with the message. With a delay of 7,
// perMessage is 1000 + 233 = 1233, and 1000 bytes wait 1233 * 1000 / 3125, about 395 ms, which is
// long enough for the progress window.
UInt32 ChaseSysExWait(UInt32 length)
{
    const SInt32 perMessage = 1000 + MulDivRound(1000, 2 * gChaseSysexDelay, 60);
    return static_cast<UInt32>(MulDivRound(perMessage, length, 3125));
}

// Works on gCurrentTrack. Without events or a track the pointer comes back unchanged; otherwise
// the playback position is found even when nothing is chased.
SeqEvent* ChaseTrack(SeqEvent* events, SInt32 time, int mode)
{
    TrackRecord* track = gCurrentTrack;
    if (!events || !track) return events;
    // A recording clock overrides the mode passed in, kChaseAlways included.
    if (gClockFlags.load() & kClockAudioRecordBit) mode = kChaseRecord;
    bool chase = mode == kChaseAlways;
    if (!chase && (gChaseFlags & kChaseOn) && (track->playFlags & kTrackAudible)) {
        // The on-record option governs armed tracks only. While recording, the other tracks still
        // follow the on-play option.
        const bool recording = mode == kChaseRecord && (track->flags & kTrackArmed);
        chase = (gChaseFlags & (recording ? kChaseOnRecord : kChaseOnPlay)) != 0;
    }
    const UInt32 mains = std::min(gMainChannelCount, MixerRecordCount());
    if ((track->playFlags & kTrackBound) && track->kind != 2 && mains > 0) {
        // The high byte of the first output word is the mixer channel: 0x0300 means channel 3. A
        // number past the last channel falls back to the last one.
        const UInt32 channel = std::min<UInt32>(UInt16(track->outputLayers[0]) >> 8, mains - 1);
        MixerChannel* r = MixerChannelAt(channel);
        for (int layer = 0; layer < kMixerLayers; ++layer) {
            if (!(r->layerMask & (1u << layer))) continue;
            const UInt8 kind = r->layerPortKind[layer];
            PortSendRoutine routine = MixerLayerRoutine(channel, layer);
            // A layer without a routine of its own uses the general one for its port kind.
            if (!routine) routine = GetPortSendRoutine(kind);
            ChaseTrackOutput(track, events, time, routine, kind, r->layerPort[layer], layer, r->layerChannel[layer], r,
                             chase, mode);
        }
    } else {
        // An unbound track counts as layer 0, so its program changes are chased, and -1 says that
        // no layer sets the channel.
        ChaseTrackOutput(track, events, time, TrackSendRoutine(track), track->portKind, track->portChannel, 0, -1,
                         nullptr, chase, mode);
    }
    return FindEventAtOrAfter(events, time);
}

void SendChasedEvents(UInt16 delay, bool resetMixer)
{
    // The mixer keeps no chased state of its own yet, so there is nothing to reset there.
    (void)resetMixer;
    bool sent = false;
    // The call stands before `|| sent`; the other way round, the first bucket sent would keep the
    // rest from being sent.
    for (ChaseBucket& b : gChaseBuckets) sent = SendChaseBucket(b) || sent;
    gChaseBuckets.clear();
    // A delay of 1 is 1000 / 60, rounded to 17 ms.
    if (sent && delay > 0) Wait(static_cast<UInt32>(MulDivRound(delay, 1000, 60)));
}

void ChaseSectionAt(SectionHeader* section, SInt32 start)
{
    // Ticks start at 1, so nothing can lie before a start of 1 or less.
    if (!section || start <= 1 || !(gChaseFlags & kChaseOn)) return;
    TrackRecord* saved = gCurrentTrack;
    UInt8* at = reinterpret_cast<UInt8*>(section) + kSectionHeaderSize;
    for (UInt16 i = 0; i < section->trackCount; ++i) {
        auto* t = reinterpret_cast<TrackRecord*>(at);
        const SInt16 length = t->length;
        gCurrentTrack = t;
        ChaseRecord(t, start, kChasePlay);
        // Track records follow each other directly. A length below the record size counts as the
        // full size, so the walk always moves forward.
        at += length >= static_cast<SInt16>(kTrackRecordSize) ? length : static_cast<SInt16>(kTrackRecordSize);
    }
    gCurrentTrack = saved;
    SendChasedEvents(1, true);
}

// ---- The MIDI Data Chasing dialog ----------------------------------------------------------------

namespace {

constexpr SInt16 kChaseDialogId = 141;
// The six kind boxes must stay consecutive and in this order, because box kItemPoly + i stands for
// option bit 10 + i.
enum : int {
    kItemPoly = 3,  // 3..8: the data kinds from poly aftertouch to SysEx
    kItemAllPrograms = 9,
    kItemDelay = 11,
    kItemAllLow = 12,
    kItemAllHigh = 13,
    kItemSpin = 14,
    kItemOnPlay = 16,
    kItemOnRecord = 17,
};

// One spin control serves three number fields; this remembers which field had the focus last. It
// starts with the delay, so the spin has a target from the beginning.
struct ChaseDialogState {
    int focused = kItemDelay;
};

bool Checked(HWND dialog, int item) { return IsDlgButtonChecked(dialog, item) == BST_CHECKED; }

// Disabled boxes keep their ticks, and OK still stores them, so the choice of kinds survives
// switching both chase options off.
void EnableKinds(HWND dialog)
{
    const bool on = Checked(dialog, kItemOnPlay) || Checked(dialog, kItemOnRecord);
    for (int item = kItemPoly; item <= kItemAllPrograms; ++item) EnableWindow(GetDlgItem(dialog, item), on);
}

// An empty or unreadable field gives 0, and 200 gives 127.
UInt8 FieldValue(HWND dialog, int item)
{
    BOOL ok = FALSE;
    const UINT v = GetDlgItemInt(dialog, item, &ok, FALSE);
    return static_cast<UInt8>(ok ? std::min<UINT>(v, 127) : 0);
}

// Works on the controls alone until OK copies them to the option globals, so Cancel has nothing to
// undo.
INT_PTR CALLBACK ChaseDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* state = static_cast<ChaseDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!state) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        CheckDlgButton(dialog, kItemOnPlay, (gChaseFlags & kChaseOnPlay) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kItemOnRecord, (gChaseFlags & kChaseOnRecord) ? BST_CHECKED : BST_UNCHECKED);
        for (int i = 0; i < 6; ++i)
            CheckDlgButton(dialog, kItemPoly + i, (gChaseFlags & (1u << (10 + i))) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, kItemAllPrograms, (gChaseFlags & kChaseAllPrograms) ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemInt(dialog, kItemDelay, gChaseSysexDelay, FALSE);
        SetDlgItemInt(dialog, kItemAllLow, gChaseAllLow, FALSE);
        SetDlgItemInt(dialog, kItemAllHigh, gChaseAllHigh, FALSE);
        EnableKinds(dialog);
        return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        const int v = std::clamp(FieldValue(dialog, state->focused) + nm->iDelta, 0, 127);
        SetDlgItemInt(dialog, state->focused, static_cast<UINT>(v), FALSE);
        // The spin control keeps no value of its own.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        if ((item == kItemDelay || item == kItemAllLow || item == kItemAllHigh) && HIWORD(wparam) == EN_SETFOCUS) {
            state->focused = item;
            return TRUE;
        }
        if (item == kItemOnPlay || item == kItemOnRecord) {
            EnableKinds(dialog);
            return TRUE;
        }
        if (item == IDOK) {
            const bool play = Checked(dialog, kItemOnPlay), record = Checked(dialog, kItemOnRecord);
            bool kinds[6];
            for (int i = 0; i < 6; ++i) kinds[i] = Checked(dialog, kItemPoly + i);
            gChaseFlags = ChaseFlagsFromChoices(play, record, kinds, Checked(dialog, kItemAllPrograms));
            gChaseSysexDelay = FieldValue(dialog, kItemDelay);
            gChaseAllLow = FieldValue(dialog, kItemAllLow);
            gChaseAllHigh = FieldValue(dialog, kItemAllHigh);
            StoreChaseOptions();
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

// On play with only the second kind ticked gives 0x0010 + 0x0800 + 0x0004 + 0x0001 = 0x0815.
// Without a kind, or without on play and on record, bit 0 stays clear but the other choices are
// kept for the next time the dialog opens.
UInt16 ChaseFlagsFromChoices(bool onPlay, bool onRecord, const bool kinds[6], bool allPrograms)
{
    UInt16 flags = kChaseSet;
    bool any = false;
    for (int i = 0; i < 6; ++i) {
        if (!kinds[i]) continue;
        flags = static_cast<UInt16>(flags | (1u << (10 + i)));
        any = true;
    }
    if (onPlay) flags |= kChaseOnPlay;
    if (onRecord) flags |= kChaseOnRecord;
    if (allPrograms) flags |= kChaseAllPrograms;
    if (any && (onPlay || onRecord)) flags |= kChaseOn;
    return flags;
}

void LoadChaseOptions()
{
    gChaseFlags = PrefU16(kPrefChaseFlags);
    gChaseSysexDelay = PrefU16(kPrefChaseSysexDelay);
}

void StoreChaseOptions()
{
    SetPrefU16(kPrefChaseFlags, gChaseFlags);
    SetPrefU16(kPrefChaseSysexDelay, gChaseSysexDelay);
}

void OpenChaseOptions()
{
    ChaseDialogState state;
    // The state can live on the stack because the call is modal and the dialog is gone when it
    // returns.
    RunModalDialog(kChaseDialogId, ChaseDialogProc, &state);
}
