/*
 * Converts typed bar, beat and clock texts to ticks and back under a given meter, and runs the two
 * modal dialogs that edit one note or one program change. RunEventDialog copies the event at the
 * edit cursor; the dialog fills its fields from that copy and, on any button but Cancel that
 * closes it, reads them into a result record with an edit mode. ApplyEventEdit then reads the
 * track's events afresh, has EditEventInBody change a private copy, opens an undo step and writes
 * the copy back. The event is known by its byte offset throughout, so the offset is checked again
 * before anything is changed.
 */
#include "editors/sequence/EventDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editors/dialog_services.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/InputPorts.h"
#include "midi/Scheduler.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/MenuCommands.h"
#include "shell/NoteNames.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// Ticks start at 1 here, so a lower one is raised to 1. Each meter value is at least 1 because
// SplitDuration divides by them and the field ranges subtract from them.
FieldMeter FieldMeterAt(SInt32 tick)
{
    ConductorState s;
    GetConductorStateAtIn(std::max<SInt32>(1, tick), gCurrentSection, &s);
    FieldMeter m;
    m.beatsPerBar = std::max<SInt32>(1, static_cast<SInt32>(s.beatsPerBar));
    m.ticksPerBeat = std::max<SInt32>(1, static_cast<SInt32>(s.ticksPerBeat));
    m.ticksPerBar = std::max<SInt32>(1, static_cast<SInt32>(s.ticksPerBar));
    return m;
}

namespace {

bool HasPoint(std::string_view s) { return s.find('.') != std::string_view::npos; }

// The view is copied because strtod needs a terminated string. Unreadable, negative, infinite and
// NaN input all give 0, and text after the number is ignored, so "12x" reads as 12. The cap of 1e9
// keeps the floor within an SInt32.
double Number(std::string_view s)
{
    const std::string text(s);
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) && v > 0 ? std::min(v, 1e9) : 0.0;
}

SInt32 Whole(double v) { return static_cast<SInt32>(std::floor(v)); }
SInt32 Nearest(double v) { return static_cast<SInt32>(std::lround(v)); }

}  // namespace

// The first of bar and beat that holds a point sets all finer parts, and the texts after it are
// ignored. With 4 beats of 480 ticks, bar "2.3" gives 0.3 * 4 + 1 = 2.2 beats, so bar 2, beat 2,
// clock 96. The + 1 is there because beats of a position count from 1. Nothing is range-checked
// here; ReadPosition clamps the parts.
BarBeatClock ParsePositionTexts(std::string_view bar, std::string_view beat, std::string_view clock, const FieldMeter& m)
{
    BarBeatClock r;
    if (HasPoint(bar)) {
        const double v = Number(bar);
        r.bar = Whole(v);
        const double beats = (v - std::floor(v)) * m.beatsPerBar + 1;
        r.beat = Whole(beats);
        r.clock = Nearest((beats - std::floor(beats)) * m.ticksPerBeat);
        return r;
    }
    r.bar = Whole(Number(bar));
    if (HasPoint(beat)) {
        const double v = Number(beat);
        r.beat = Whole(v);
        r.clock = Nearest((v - std::floor(v)) * m.ticksPerBeat);
        return r;
    }
    r.beat = Whole(Number(beat));
    r.clock = Whole(Number(clock));
    return r;
}

// Works like ParsePositionTexts, but a length counts its beats from 0. With 4 beats of 480 ticks,
// bars "1.5" gives 1 bar and 2 beats, 1920 + 960 = 2880 ticks. Since only the sum is returned, a
// clock part that rounds up to a full beat carries over by itself. The sum is 64-bit because a
// large typed bar count exceeds 32 bits once multiplied.
SInt64 ParseDurationTexts(std::string_view bars, std::string_view beats, std::string_view clocks, const FieldMeter& m)
{
    double b = 0, t = 0, c = 0;
    if (HasPoint(bars)) {
        const double v = Number(bars);
        b = std::floor(v);
        t = (v - b) * m.beatsPerBar;
        c = (t - std::floor(t)) * m.ticksPerBeat;
        t = std::floor(t);
    } else if (HasPoint(beats)) {
        b = std::floor(Number(bars));
        const double v = Number(beats);
        t = std::floor(v);
        c = (v - t) * m.ticksPerBeat;
    } else {
        b = std::floor(Number(bars));
        t = std::floor(Number(beats));
        c = std::floor(Number(clocks));
    }
    return static_cast<SInt64>(b) * m.ticksPerBar + static_cast<SInt64>(t) * m.ticksPerBeat + std::llround(c);
}

// Splits a length into parts counted from 0; a negative length counts as 0. With bars of 1920 and
// beats of 480 ticks, 2500 gives 1 bar, 1 beat and 100 clocks.
BarBeatClock SplitDuration(SInt64 ticks, const FieldMeter& m)
{
    ticks = std::max<SInt64>(0, ticks);
    BarBeatClock r;
    r.bar = static_cast<SInt32>(ticks / m.ticksPerBar);
    const SInt64 rest = ticks % m.ticksPerBar;
    r.beat = static_cast<SInt32>(rest / m.ticksPerBeat);
    r.clock = static_cast<SInt32>(rest % m.ticksPerBeat);
    return r;
}

// Returns 1, -1 or 0 for no step. A focus change is only recorded in *focused and returns 0, so
// the caller goes on handling the message. Notifications count only from the two given spin
// controls, while the wheel counts whatever control it is over.
int FocusedFieldStep(HWND d, UINT message, WPARAM wparam, LPARAM lparam, int* focused, int spin, int otherSpin)
{
    if (message == WM_COMMAND && HIWORD(wparam) == EN_SETFOCUS) {
        *focused = LOWORD(wparam);
        return 0;
    }
    if (message != WM_NOTIFY && message != WM_MOUSEWHEEL) return 0;
    int id = 0;
    const int delta = GetSpinOrWheelDelta(d, message, wparam, lparam, &id);
    if (message == WM_NOTIFY) {
        if (id == 0 || (id != spin && id != otherSpin)) return 0;
        // A dialog procedure answers a notification through DWLP_MSGRESULT. A nonzero answer to an
        // up-down control's position change stops the control from moving its own position, as the
        // value lives in the edit field.
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
    }
    return delta > 0 ? 1 : delta < 0 ? -1 : 0;
}

// The body is a run of packed records of varying size, so event starts can only be found by
// walking from the front. Every check comes before the first change: when this returns false, the
// body is as it was.
bool EditEventInBody(std::vector<UInt8>& body, UInt32 offset, const std::vector<UInt8>& record, EventEditMode mode)
{
    // The offset must be where an event of the body starts.
    size_t at = 0;
    while (at < offset && at < body.size()) at += EventSize(reinterpret_cast<const SeqEvent*>(body.data() + at));
    if (at != offset || at >= body.size()) return false;
    const UInt32 size = EventSize(reinterpret_cast<const SeqEvent*>(body.data() + at));
    if (at + size > body.size()) return false;
    if (mode == EventEditMode::Delete) {
        body.erase(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + size));
        return true;
    }
    // The minimum size is tested first so that the header fields are there to read. The record's
    // length must then equal the size its own contents give, or the walk over the events behind it
    // would go out of step. A Delete has already returned, so its record is never looked at.
    if (record.size() < sizeof(SeqEvent) - 6 ||
        EventSize(reinterpret_cast<const SeqEvent*>(record.data())) != record.size() || UInt32(reinterpret_cast<const SeqEvent*>(record.data())->tick) == 0)
        return false;
    if (mode == EventEditMode::Replace) {
        body.erase(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + size));
        body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), record.begin(), record.end());
        // The new record may have another tick than the one it replaced, so its old place may be
        // out of order.
        SortEventBody(body);
        return true;
    }
    // A copy goes after every event of its tick, so the edited event stays first.
    const UInt32 tick = reinterpret_cast<const SeqEvent*>(record.data())->tick;
    // This relies on the body being in tick order: with events at 10, 20, 20 and 30, a copy at 20
    // goes in just before 30.
    size_t put = 0;
    while (put < body.size() && UInt32(reinterpret_cast<const SeqEvent*>(body.data() + put)->tick) <= tick)
        put += EventSize(reinterpret_cast<const SeqEvent*>(body.data() + put));
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(std::min(put, body.size())), record.begin(), record.end());
    return true;
}

// The edit is tried on a copy first, so a refused edit, or one that leaves the bytes the same,
// returns false without opening an undo step.
bool ApplyEventEdit(TrackRecord* track, UInt32 offset, const std::vector<UInt8>& record, EventEditMode mode)
{
    if (!track) return false;
    std::vector<UInt8> body;
    if (!ReadEventBody(track->events.get(), &body)) return false;
    std::vector<UInt8> edited = body;
    if (!EditEventInBody(edited, offset, record, mode) || edited == body) return false;
    // The begin lambda captures nothing and reads its case from these statics, so both must be set
    // on every call before the undo step is opened.
    static EventEditMode undoMode;
    undoMode = mode;
    static bool moved;
    // The old tick comes from the unedited body, whose offset EditEventInBody has just accepted.
    // The mode test must stay first, since a Delete's record has not been checked.
    moved = mode == EventEditMode::Replace &&
            UInt32(reinterpret_cast<const SeqEvent*>(record.data())->tick) != UInt32(reinterpret_cast<const SeqEvent*>(body.data() + offset)->tick);
    const unsigned number = track->number;
    SelectEditTrack(number);
    auto begin = [] {
        if (undoMode == EventEditMode::Delete) BeginDeleteUndo();
        else if (undoMode == EventEditMode::Duplicate) BeginInsertUndo();
        else if (moved) BeginDragUndo();
        else BeginContinuousUndo();
    };
    // The undo step holds this track alone, whatever tracks are selected.
    TrackSet set{};
    TrackSetAdd(set, number);
    set.first = set.last = static_cast<UInt8>(number);
    if (!DoUndoableTrackEditWithSet(begin, set)) return false;
    // The write below goes through gCurrentTrack, so this track must be the current one here,
    // whatever the undo call left selected.
    SelectEditTrack(number);
    NotifyTrackChangedWhilePlaying();
    if (WriteEventBody(gCurrentTrack, edited) != noErr) return false;
    NotifyTrackEventsEdited();
    ClearTrackLengthFlag();
    RecalcTrackLength(true);
    RecalcSectionLength();
    MarkDocumentDirty();
    RefreshSongViews(false);
    RepaintSequenceWindow();
    return true;
}

namespace {

constexpr SInt16 kNoteDialogId = 571, kProgramDialogId = 577;
// Both dialogs share these ids. Bar, beat and clock must stay consecutive, as must bars, beats and
// clocks: ClearFinerFields walks from one field to the last by number.
enum : int {
    kItemDelete = 3, kItemDuplicate = 4,
    kItemBar = 10, kItemBeat = 11, kItemClock = 12, kItemNote = 13, kItemVelocityOn = 14,
    kItemBars = 15, kItemBeats = 16, kItemClocks = 17, kItemChannel = 18, kItemVelocityOff = 19,
    kItemDurationButton = 20, kItemProgram = 21, kItemOnLabel = 22, kItemOffLabel = 23, kItemSpin = 28,
};
constexpr UINT_PTR kInputTimer = 571;

// Lives on RunEventDialog's stack while the modal dialog runs. The copy stays unchanged, and the
// result means something only after the dialog ended with IDOK.
struct EventDialogState {
    TrackRecord* track = nullptr;
    UInt32 offset = 0;
    std::vector<UInt8> copy;  // the event as it was
    bool note = true;
    // The control the spin buttons and the wheel step; it follows the keyboard focus.
    int focused = kItemBar;
    // Set while the code itself writes fields, because setting an edit field's text sends
    // EN_CHANGE just as typing does.
    bool filling = false;
    EventEditMode mode = EventEditMode::Replace;
    std::vector<UInt8> result;
};

std::string Text(HWND d, int item) { return GetDlgItemString(d, item); }

void SetInt(HWND d, int item, SInt32 v) { SetDlgItemSigned(d, v, item); }

// A value clamped to its field's range, with a beep when it lay outside.
SInt32 Clamped(SInt32 v, SInt32 lo, SInt32 hi)
{
    const SInt32 c = std::clamp(v, lo, hi);
    if (c != v) MessageBeep(0);
    return c;
}

void FillPosition(HWND d, SInt32 tick)
{
    SInt32 bar = 0, beat = 0, clock = 0;
    TicksToBarBeatTick(tick, &bar, &beat, &clock);
    // Bars and beats are shown from 1 and clocks from 0; ReadPosition takes the 1s off again.
    SetInt(d, kItemBar, bar + 1);
    SetInt(d, kItemBeat, beat + 1);
    SetInt(d, kItemClock, clock);
}

void FillDuration(HWND d, SInt64 ticks, const FieldMeter& m)
{
    const BarBeatClock parts = SplitDuration(ticks, m);
    SetInt(d, kItemBars, parts.bar);
    SetInt(d, kItemBeats, parts.beat);
    SetInt(d, kItemClocks, parts.clock);
}

// Reads in two passes, because a fraction of a bar needs that bar's meter and the bar must be
// known first. The first pass uses the meter at tick 1, which is enough for the bar number.
SInt32 ReadPosition(HWND d)
{
    const FieldMeter first = FieldMeterAt(1);
    BarBeatClock p = ParsePositionTexts(Text(d, kItemBar), Text(d, kItemBeat), Text(d, kItemClock), first);
    p.bar = Clamped(p.bar, 1, MaxBarNumber());
    // The beat and clock ranges are those of the bar's own meter.
    const FieldMeter m = FieldMeterAt(BarBeatTickToTicks(p.bar - 1, 0, 0));
    // If the song starts with 4 beats to the bar and bar 5 has 3, "5.5" first reads as beat 3;
    // this pass makes it 0.5 * 3 + 1 = 2.5, so beat 2 and half a beat of clocks. The bar is
    // clamped without a beep, as the first pass already gave it.
    if (m.beatsPerBar != first.beatsPerBar || m.ticksPerBeat != first.ticksPerBeat)
        p = ParsePositionTexts(Text(d, kItemBar), Text(d, kItemBeat), Text(d, kItemClock), m), p.bar = std::clamp(p.bar, 1, MaxBarNumber());
    p.beat = Clamped(p.beat, 1, m.beatsPerBar);
    p.clock = Clamped(p.clock, 0, m.ticksPerBeat - 1);
    return std::max<SInt32>(1, BarBeatTickToTicks(p.bar - 1, p.beat - 1, p.clock));
}

// The pointer goes into the result's buffer, so it must be fetched after the result is assigned.
SeqEvent* Edited(EventDialogState* s) { return reinterpret_cast<SeqEvent*>(s->result.data()); }

// The dialog's fields into the copy; the position's meter decides the duration's.
void ReadFields(HWND d, EventDialogState* s)
{
    // Starting from the original bytes keeps whatever the dialog has no field for.
    s->result = s->copy;
    SeqEvent* e = Edited(s);
    const SInt32 tick = ReadPosition(d);
    e->tick = static_cast<UInt32>(tick);
    const SInt32 channel = Clamped(GetDlgItemSigned(d, kItemChannel), 1, 16);
    // The high half of the status is the event's kind and the low half the channel from 0: 0x93
    // with channel 5 typed becomes 0x94.
    e->status = static_cast<UInt8>((e->status & 0xF0) | (channel - 1));
    if (!s->note) {
        e->data[0] = static_cast<UInt8>(Clamped(GetDlgItemSigned(d, kItemProgram), 0, 127));
        return;
    }
    e->data[0] = static_cast<UInt8>(Clamped(GetDlgItemNoteNumber(d, kItemNote), 0, 127));
    // The top bit marks a random velocity. The dialog has no field for it, so it is carried over
    // from the original.
    e->data[1] = static_cast<UInt8>((e->data[1] & 0x80) | Clamped(GetDlgItemSigned(d, kItemVelocityOn), 0, 127));
    e->data[2] = static_cast<UInt8>(Clamped(GetDlgItemSigned(d, kItemVelocityOff), 0, 127));
    // Bars and beats of the length are measured in the meter at the new position, not the one the
    // note came from. A length of 0 becomes 1 tick.
    const SInt64 length = ParseDurationTexts(Text(d, kItemBars), Text(d, kItemBeats), Text(d, kItemClocks), FieldMeterAt(tick));
    // The whole 24-bit length, as every note writer keeps it.
    SetNoteDuration(e, static_cast<UInt32>(std::clamp<SInt64>(length, 1, 0xFFFFFF)));
}

void Fill(HWND d, EventDialogState* s)
{
    s->filling = true;
    const auto* e = reinterpret_cast<const SeqEvent*>(s->copy.data());
    const SInt32 tick = SInt32(UInt32(e->tick));
    FillPosition(d, tick);
    SetInt(d, kItemChannel, (e->status & 0x0F) + 1);
    if (s->note) {
        SetDlgItemNoteName(d, e->data[0] & 0x7F, kItemNote);
        SetInt(d, kItemVelocityOn, e->data[1] & 0x7F);
        SetInt(d, kItemVelocityOff, e->data[2]);
        FillDuration(d, NoteDuration(e), FieldMeterAt(tick));
        // A note that plays at a random velocity names its two values for that.
        if (e->data[1] & 0x80) {
            SetDlgItemTextA(d, kItemOnLabel, "Random Up To:");
            SetDlgItemTextA(d, kItemOffLabel, "Velocity Off:");
        }
    } else {
        SetInt(d, kItemProgram, e->data[0] & 0x7F);
    }
    s->filling = false;
}

// The range the up-down control steps the field in.
bool FieldRange(HWND d, EventDialogState*, int item, SInt32* lo, SInt32* hi)
{
    // The limits for beats and clocks follow the meter at the position now in the fields. The note
    // field has no range here, as StepField handles it by note name.
    const FieldMeter m = FieldMeterAt(std::max<SInt32>(1, GetDlgItemsBarBeatClock(d, kItemBar)));
    switch (item) {
    case kItemBar: *lo = 1, *hi = MaxBarNumber(); return true;
    case kItemBeat: *lo = 1, *hi = m.beatsPerBar; return true;
    case kItemClock: case kItemClocks: *lo = 0, *hi = m.ticksPerBeat - 1; return true;
    case kItemBars: *lo = 0, *hi = MaxBarNumber(); return true;
    case kItemBeats: *lo = 0, *hi = m.beatsPerBar; return true;
    case kItemChannel: *lo = 1, *hi = 16; return true;
    case kItemVelocityOn: case kItemVelocityOff: case kItemProgram: *lo = 0, *hi = 127; return true;
    default: return false;
    }
}

// Moves by 1 however large the delta is. A step out of range beeps and lands on the limit: channel
// 16 stepped up stays 16, and a typed velocity of 200 goes to 127.
void StepField(HWND d, EventDialogState* s, int delta)
{
    if (!delta) return;
    const int step = delta > 0 ? 1 : -1;
    if (s->focused == kItemNote) {
        SetDlgItemNoteName(d, std::clamp(GetDlgItemNoteNumber(d, kItemNote) + step, 0, 127), kItemNote);
        SelectAllDlgItemText(d, kItemNote);
        return;
    }
    SInt32 lo = 0, hi = 0;
    if (!FieldRange(d, s, s->focused, &lo, &hi)) return;
    const SInt32 v = GetDlgItemSigned(d, s->focused) + step;
    if (v < lo || v > hi) {
        MessageBeep(0);
        SetInt(d, s->focused, std::clamp(v, lo, hi));
    } else {
        SetInt(d, s->focused, v);
    }
    SelectAllDlgItemText(d, s->focused);
}

// Typing a "." into a bar or beat field makes the finer fields 0.
void ClearFinerFields(HWND d, EventDialogState* s, int item)
{
    if (s->filling || !HasPoint(Text(d, item))) return;
    int last = 0;
    if (item == kItemBar) last = kItemClock;
    else if (item == kItemBeat) last = kItemClock;
    else if (item == kItemBars || item == kItemBeats) last = kItemClocks;
    else return;
    // The parsers ignore the finer fields once a coarser one has a point, so the zeros only make
    // the display agree. The flag keeps the changes made here from calling back into this
    // function.
    s->filling = true;
    for (int i = item + 1; i <= last; ++i)
        if (Text(d, i) != "0") SetDlgItemTextA(d, i, "0");
    s->filling = false;
}

// Menu ids start at 1 because TrackPopupMenu returns 0 when nothing was chosen. The order of the
// names matters, as the place in the list picks the flag bit: Quarter is id 3, so 1 << 2. The
// length is worked out from the beat at the typed position and shown in that meter.
void ChooseNoteValue(HWND d)
{
    static const char* const kNames[] = {"Whole", "Half", "Quarter", "Eighth", "Sixteenth", "32nd", "64th"};
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (int i = 0; i < 7; ++i) AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(i + 1), kNames[i]);
    RECT r{};
    GetWindowRect(GetDlgItem(d, kItemDurationButton), &r);
    const int chosen = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, r.left, r.bottom, 0, d, nullptr));
    DestroyMenu(menu);
    if (chosen <= 0) return;
    const SInt32 tick = ReadPosition(d);
    FillDuration(d, std::llround(DurationOfFlags(1u << (chosen - 1), std::max<SInt32>(1, FieldMeterAt(tick).ticksPerBeat))),
                 FieldMeterAt(tick));
}

// A note played on the MIDI input becomes the dialog's note and is heard.
void TakePlayedNote(HWND d, EventDialogState* s)
{
    UInt8 key = 0, velocity = 0;
    if (!PollInputNote(&key, &velocity)) return;
    SetDlgItemNoteName(d, key & 0x7F, kItemNote);
    // The note to be heard is built in the shared gScratchEvent, whose contents are put back after
    // the call. The played velocity is used for this sound only, with 100 in place of 0; the
    // velocity fields stay as they are.
    const SeqEvent held = gScratchEvent;
    gScratchEvent = *reinterpret_cast<const SeqEvent*>(s->copy.data());
    gScratchEvent.data[0] = static_cast<UInt8>(key & 0x7F);
    gScratchEvent.data[1] = static_cast<UInt8>(velocity ? velocity & 0x7F : 100);
    // Half of gPPQ, but at least 3 ticks: a gPPQ of 480 gives 240.
    SetNoteDuration(&gScratchEvent, static_cast<UInt32>(std::max<SInt32>(3, gPPQ / 2)));
    PlayAuditionNoteOnTrack(s->track, 0);
    gScratchEvent = held;
}

// Does nothing until BeginDialogProc yields the state. Steps are taken out before the switch, and
// the same call records focus changes.
INT_PTR CALLBACK EventDialogProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<EventDialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    if (const int step = FocusedFieldStep(d, message, wparam, lparam, &s->focused, kItemSpin)) {
        StepField(d, s, step);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        Fill(d, s);
        // Input notes are polled every 10 ms, and only when the dialog edits a note.
        if (s->note) SetTimer(d, kInputTimer, 10, nullptr);
        SetFocus(GetDlgItem(d, kItemBar));
        SelectAllDlgItemText(d, kItemBar);
        // FALSE tells Windows that the focus was already set here; TRUE would let it move the
        // focus to its own choice.
        return FALSE;
    case WM_TIMER:
        if (wparam == kInputTimer) TakePlayedNote(d, s);
        return TRUE;
    case WM_DESTROY:
        if (s->note) KillTimer(d, kInputTimer);
        return FALSE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam), code = HIWORD(wparam);
        if (code == EN_CHANGE) {
            ClearFinerFields(d, s, item);
            return TRUE;
        }
        switch (item) {
        // OK, Delete and Duplicate all end with IDOK and differ only in the mode. The fields are
        // read before EndDialog, while the controls still exist.
        case IDOK: s->mode = EventEditMode::Replace; break;
        case kItemDelete: s->mode = EventEditMode::Delete; break;
        case kItemDuplicate: s->mode = EventEditMode::Duplicate; break;
        case kItemDurationButton:
            if (s->note) ChooseNoteValue(d);
            return TRUE;
        case IDCANCEL: EndDialog(d, IDCANCEL); return TRUE;
        default: return FALSE;
        }
        ReadFields(d, s);
        EndDialog(d, IDOK);
        return TRUE;
    }
    default: return FALSE;
    }
}

// Returns true only when the track was really changed; Cancel, an unsuitable event and an edit
// without effect all give false.
bool RunEventDialog(bool note)
{
    TrackRecord* track = gCurrentTrack;
    Handle h = track ? track->events.get() : nullptr;
    const UInt32 offset = GetEventCursorOffset();
    // Eight bytes must lie inside the handle before the event's header is read; its full size is
    // tested after that. The status must then be 0x90 for a note or 0xC0 for a program change.
    if (!h || offset + 8 > static_cast<UInt32>(GetHandleSize(h))) return false;
    const auto* e = reinterpret_cast<const SeqEvent*>(*h + offset);
    const UInt32 size = EventSize(e);
    if (UInt32(e->tick) == 0 || offset + size > static_cast<UInt32>(GetHandleSize(h)) ||
        (e->status & 0xF0) != (note ? 0x90 : 0xC0))
        return false;
    EventDialogState s;
    s.track = track;
    s.offset = offset;
    s.note = note;
    // The bytes are copied because the event pointer leads into the track's handle, which may move
    // or change while the dialog handles messages. It is not used after this.
    s.copy.assign(reinterpret_cast<const UInt8*>(e), reinterpret_cast<const UInt8*>(e) + size);
    // The mouse is let go first: the dialog may open from inside a press.
    ReleaseCapture();
    if (note) StopPreviewNotes();
    if (RunModalDialog(note ? kNoteDialogId : kProgramDialogId, EventDialogProc, &s) != IDOK) return false;
    return ApplyEventEdit(track, offset, s.result, s.mode);
}

}  // namespace

bool RunNoteEditDialog() { return RunEventDialog(true); }

bool RunProgramChangeDialog() { return RunEventDialog(false); }
