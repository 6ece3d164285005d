/*
 * Edits the section-play events of a track, the ones with status 0x5n, either one at a time in a
 * modal dialog or all those in the time selection at once. RunSubSectionDialog copies the event
 * into a state record, the dialog procedure fills and reads the controls through that record, and
 * the chosen ending is then applied to a copy of the track's event list. GetSectionEvents changes
 * such a copy too, and both hand it to CommitBody, which takes the undo snapshot before anything
 * is written. Code that enters a section to read it must put the song context back before the
 * current track is used again.
 */
#include "editors/sequence/SubSectionDialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "editors/dialog_services.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EventDialogs.h"
#include "editors/sequence/LaneRows.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/SubSectionGestures.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/MenuCommands.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SectionFollow.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// Works on a copy, so the status, flags and section reference stay as they were. Values out of
// range are pulled in rather than refused: a tick of 0 becomes 1 and a length of 0 becomes 1.
SeqEvent WithSubSectionFields(const SeqEvent& e, const SubSectionFields& f)
{
    SeqEvent r = e;
    r.tick = static_cast<UInt32>(std::max<SInt32>(1, f.tick));
    SetNoteDuration(&r, std::clamp<UInt32>(f.length, 1, 0xFFFFFF));
    SetSectionPlayOffsetBars(&r, std::min<UInt32>(f.offsetBars, 0xFFFF));
    return r;
}

// With from 1921, length 1920 and at 961, the window is [1921, 3841): an event at 2401 moves to
// 961 + 480 = 1441. A note at 3800 lasting 100 would end at 3900, so it is cut to 3841 - 3800 = 41
// ticks.
std::vector<UInt8> SectionEventsForPaste(const std::vector<std::vector<UInt8>>& trackBodies, SInt32 from, SInt32 length,
                                         SInt32 at)
{
    std::vector<UInt8> out;
    if (length <= 0) return out;
    // 64 bits, because the sum of two large 32-bit values could overflow.
    const SInt64 end = SInt64(from) + length;
    for (const std::vector<UInt8>& body : trackBodies) {
        // At least 8 bytes must be left before the record's size and header are looked at.
        for (size_t o = 0; o + 8 <= body.size();) {
            const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + o);
            const UInt32 size = EventSize(e);
            // A size below 8 would stall or misalign the walk, and one past the end would read
            // outside the body, so either ends this track's list; the events already taken from it
            // stay.
            if (size < 8 || o + size > body.size()) break;
            o += size;
            const SInt64 t = SInt32(UInt32(e->tick));
            const UInt8 kind = e->status & 0xF0;
            if (t < from || t >= end || kind == 0x50) continue;
            // The whole record is copied, whatever its size, so the bytes behind the header travel
            // along and the source body is not altered.
            std::vector<UInt8> copy(reinterpret_cast<const UInt8*>(e), reinterpret_cast<const UInt8*>(e) + size);
            auto* c = reinterpret_cast<SeqEvent*>(copy.data());
            const SInt64 moved = SInt64(at) + (t - from);
            // Ticks start at 1 and have to fit a signed 32-bit value; an event that would land
            // outside that range is dropped.
            if (moved < 1 || moved > 0x7FFFFFFE) continue;
            c->tick = static_cast<UInt32>(moved);
            // Here t is still the tick inside the section, so it is compared with the section's
            // end and not with the moved one.
            if (kind == 0x90 && t + NoteDuration(c) > end) SetNoteDuration(c, static_cast<UInt32>(std::max<SInt64>(1, end - t)));
            out.insert(out.end(), copy.begin(), copy.end());
        }
    }
    // The bodies were appended one track after another, so the result is in time order only after
    // this sort.
    SortEventBody(out);
    return out;
}

namespace {

// The event list bodies of every track of the section that a section-play event of the current
// track plays (the song's place is put back afterwards).
std::vector<std::vector<UInt8>> PlayedSectionBodies(const SeqEvent& e, SInt32* ticksPerBar)
{
    // The upper 14 bits of the reference are the index into the current track's subsections. The
    // index is checked before the context is pushed, so the early return leaves nothing to pop. On
    // failure the list comes back empty and ticksPerBar keeps the caller's value.
    std::vector<std::vector<UInt8>> bodies;
    UInt16 reference;
    std::memcpy(&reference, &e.data[0], sizeof reference);
    if (!gCurrentTrack || (reference >> 2) >= gCurrentTrack->subCount || PushSongContext() != noErr) return bodies;
    // Entering gives whether a linked copy led to its master; the section is current either way.
    EnterSubSection(reference >> 2);
    if (gCurrentSection) {
        *ticksPerBar = SectionTicksPerBar(gCurrentSection);
        // The callback is a plain function without captures, so the result list goes through the
        // void pointer and the track is taken from gCurrentTrack. A track whose list can't be read
        // adds nothing.
        ForEachTrackWithEvents(
            [](void* arg) {
                auto* out = static_cast<std::vector<std::vector<UInt8>>*>(arg);
                std::vector<UInt8> body;
                if (gCurrentTrack && ReadEventBody(gCurrentTrack->events.get(), &body)) out->push_back(std::move(body));
            },
            &bodies);
    }
    // Pairs with the push above; without it the caller would go on inside the played section, with
    // another current track.
    PopSongContext();
    return bodies;
}

// The events the section-play event gives in its own place.
std::vector<UInt8> EventsPlayedBy(const SeqEvent& e)
{
    // Stays 1 when the section can't be entered; there are no bodies then, so the start worked out
    // from it does not matter.
    SInt32 ticksPerBar = 1;
    const std::vector<std::vector<UInt8>> bodies = PlayedSectionBodies(e, &ticksPerBar);
    // The offset counts bars of the played section, and its first tick is 1: an offset of 2 bars
    // of 1920 ticks starts at 2 * 1920 + 1 = 3841.
    const SInt64 from = SInt64(SectionPlayOffsetBars(&e)) * std::max<SInt32>(1, ticksPerBar) + 1;
    return SectionEventsForPaste(bodies, static_cast<SInt32>(std::min<SInt64>(from, 0x7FFFFFFE)),
                                 static_cast<SInt32>(SectionPlayLength(&e)), SInt32(UInt32(e.tick)));
}

// Replaces the section-play event at `offset` of the body by the events it plays.
bool PasteInPlace(std::vector<UInt8>& body, UInt32 offset)
{
    // The event is copied out first, since deleting it shifts the bytes of the body and the insert
    // may move its storage. Its music is gathered before the delete as well. A section that gives
    // no events still leaves the event removed.
    const SeqEvent e = *reinterpret_cast<const SeqEvent*>(body.data() + offset);
    const std::vector<UInt8> played = EventsPlayedBy(e);
    if (!EditEventInBody(body, offset, {}, EventEditMode::Delete)) return false;
    body.insert(body.end(), played.begin(), played.end());
    SortEventBody(body);
    return true;
}

constexpr SInt32 kNothingSelectedErr = 17;

void BeginGetSectionEventsUndo() { BeginUndoTask(8); }

// Writes a changed body of the current track as one undoable edit; `inside` runs within the
// edit, after its undo snapshot was taken.
template <class Inside>
bool CommitBody(TrackRecord* track, const std::vector<UInt8>& body, void (*begin)(), Inside inside)
{
    // The track is remembered by number and selected again after the snapshot; from there on the
    // write goes to gCurrentTrack and not to the pointer passed in. When the undoable edit can't
    // be started, the function returns before `inside` has run or the list has been touched.
    const unsigned number = track->number;
    SelectEditTrack(number);
    // The undo step holds this track alone, whatever tracks are selected.
    TrackSet set{};
    TrackSetAdd(set, number);
    set.first = set.last = static_cast<UInt8>(number);
    if (!DoUndoableTrackEditWithSet(begin, set)) return false;
    SelectEditTrack(number);
    inside();
    NotifyTrackChangedWhilePlaying();
    if (WriteEventBody(gCurrentTrack, body) != noErr) return false;
    NotifyTrackEventsEdited();
    ClearTrackLengthFlag();
    RecalcTrackLength(true);
    RecalcSectionLength();
    MarkDocumentDirty();
    RefreshSongViews(false);
    RepaintSequenceWindow();
    return true;
}

constexpr SInt16 kSubSectionDialogId = 518;
// Some of these numbers must stay consecutive. The three colour items are reached as kItemRed + i,
// and the bar, beat and clock groups are filled from the id of their first field.
enum : int {
    kItemDuplicate = 3, kItemDelete = 4, kItemName = 5, kItemBar = 6, kItemBeat = 7, kItemClock = 8,
    kItemBars = 9, kItemBeats = 10, kItemClocks = 11, kItemSpin = 12, kItemGetEvents = 13, kItemColour = 14,
    kItemOffset = 15, kItemEdit = 17, kItemRed = 18, kItemGreen = 19, kItemBlue = 20,
};

// Which button closed the dialog. The modal result only tells IDOK from the rest, so the four
// endings that go on are told apart here.
enum class Ending { Cancel, Replace, Duplicate, Delete, Edit };

// Lives on the stack of RunSubSectionDialog for as long as the dialog is up. The event is a copy,
// so it does not depend on the track's block staying in place; `played` is null when the reference
// leads to no section.
struct SubSectionDialogState {
    TrackRecord* track = nullptr;
    UInt32 offset = 0;
    SeqEvent event{};
    SectionHeader* played = nullptr;
    UInt8 colour[3] = {};
    int focused = kItemBar;
    // True while Fill writes the controls, so that the change messages this causes do not read
    // half-filled colour fields back into `colour`.
    bool filling = false;
    Ending ending = Ending::Cancel;
    std::string name;
    SubSectionFields fields;
    bool getEvents = false;
};

// The name is a length byte followed by the characters; a length above 31 is cut to 31, and no
// section gives an empty name.
std::string SectionName(const SectionHeader* s)
{
    if (!s) return {};
    const int n = std::min<int>(s->name[0], 31);
    return std::string(reinterpret_cast<const char*>(s->name + 1), static_cast<size_t>(n));
}

// A linked copy shows the name of the section it is a copy of.
std::string ShownName(SectionHeader* s)
{
    if (s && (s->flags & kSectionLinked)) {
        SInt32 index = 0;
        if (Handle h = FindSectionById(s->sectionId, &index, false); h && *h) {
            const auto* master = reinterpret_cast<const SectionHeader*>(*h);
            if (master != s) return SectionName(master);
        }
    }
    return SectionName(s);
}

// Forces a value into its range and beeps when that changed it, so the user hears that a typed
// number was not taken as it stood.
SInt32 Clamped(SInt32 v, SInt32 lo, SInt32 hi)
{
    const SInt32 c = std::clamp(v, lo, hi);
    if (c != v) MessageBeep(0);
    return c;
}

// The length is split with the song's meter at the event's own tick, while the offset is shown in
// bars of the played section; the two bar counts can therefore stand for different tick lengths.
void Fill(HWND d, SubSectionDialogState* s)
{
    s->filling = true;
    SetDlgItemTextA(d, kItemName, ShownName(s->played).c_str());
    SendDlgItemMessageA(d, kItemName, EM_LIMITTEXT, 31, 0);
    const SInt32 tick = SInt32(UInt32(s->event.tick));
    SetDlgItemsBarBeatClock(d, tick, kItemBar);
    const BarBeatClock length = SplitDuration(SectionPlayLength(&s->event), FieldMeterAt(tick));
    SetDlgItemsInt3(d, length.bar, length.beat, length.clock, kItemBars);
    SetDlgItemSigned(d, static_cast<SInt32>(SectionPlayOffsetBars(&s->event)), kItemOffset);
    SetDlgItemCheck(d, kItemGetEvents, false);
    SetDlgItemSigned(d, s->colour[0], kItemRed);
    SetDlgItemSigned(d, s->colour[1], kItemGreen);
    SetDlgItemSigned(d, s->colour[2], kItemBlue);
    s->filling = false;
}

// The order matters: the bar is settled first, because the meter found there limits the beat and
// the clock. Bars, beats and clocks of the length are not limited one by one, only their sum is.
void Read(HWND d, SubSectionDialogState* s)
{
    // 31 characters is also the most that SectionName gives back, so a stored name compares equal
    // the next time.
    s->name = GetDlgItemString(d, kItemName).substr(0, 31);
    const SInt32 bar = Clamped(GetDlgItemSigned(d, kItemBar), 1, MaxBarNumber());
    const FieldMeter m = FieldMeterAt(BarBeatTickToTicks(bar - 1, 0, 0));
    const SInt32 beat = Clamped(GetDlgItemSigned(d, kItemBeat), 1, m.beatsPerBar);
    const SInt32 clock = Clamped(GetDlgItemSigned(d, kItemClock), 0, m.ticksPerBeat - 1);
    s->fields.tick = std::max<SInt32>(1, BarBeatTickToTicks(bar - 1, beat - 1, clock));
    // The length uses the meter at the new start. With 480 ticks to the beat and 4 beats to the
    // bar, 1 bar, 2 beats and 30 clocks give 1920 + 960 + 30 = 2910 ticks. Negative fields count
    // as 0, and a total of 0 becomes 1.
    const FieldMeter at = FieldMeterAt(s->fields.tick);
    const SInt64 length = SInt64(std::max<SInt32>(0, GetDlgItemSigned(d, kItemBars))) * at.ticksPerBar +
                          SInt64(std::max<SInt32>(0, GetDlgItemSigned(d, kItemBeats))) * at.ticksPerBeat +
                          std::max<SInt32>(0, GetDlgItemSigned(d, kItemClocks));
    s->fields.length = static_cast<UInt32>(std::clamp<SInt64>(length, 1, 0xFFFFFF));
    s->fields.offsetBars = static_cast<UInt32>(Clamped(GetDlgItemSigned(d, kItemOffset), 0, 0xFFFF));
    s->getEvents = IsDlgItemChecked(d, kItemGetEvents);
    for (int i = 0; i < 3; ++i) s->colour[i] = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, kItemRed + i), 0, 255));
}

// Moves the focused number field by one, whatever the size of delta. The limits of beats and
// clocks come from the meter at the position now in the fields, not from the event's stored tick.
void StepField(HWND d, SubSectionDialogState* s, int delta)
{
    if (!delta) return;
    const FieldMeter m = FieldMeterAt(std::max<SInt32>(1, GetDlgItemsBarBeatClock(d, kItemBar)));
    SInt32 lo = 0, hi = 0;
    switch (s->focused) {
    case kItemBar: lo = 1, hi = MaxBarNumber(); break;
    case kItemBeat: lo = 1, hi = m.beatsPerBar; break;
    case kItemClock: case kItemClocks: hi = m.ticksPerBeat - 1; break;
    case kItemBars: hi = MaxBarNumber(); break;
    case kItemBeats: hi = m.beatsPerBar; break;
    case kItemOffset: hi = 0xFFFF; break;
    case kItemRed: case kItemGreen: case kItemBlue: hi = 255; break;
    // The name and other controls have no number to step.
    default: return;
    }
    const SInt32 v = GetDlgItemSigned(d, s->focused) + (delta > 0 ? 1 : -1);
    if (v < lo || v > hi) MessageBeep(0);
    // A typed value far outside is brought back at once: 300 in a colour field stepped down gives
    // 299, which beeps and becomes 255.
    SetDlgItemSigned(d, std::clamp(v, lo, hi), s->focused);
    SelectAllDlgItemText(d, s->focused);
}

// The solid brush is made for this one drawing and must be deleted again; the black one is a stock
// object and is not.
void DrawSwatch(const DRAWITEMSTRUCT* item, const SubSectionDialogState* s)
{
    HBRUSH fill = CreateSolidBrush(RGB(s->colour[0], s->colour[1], s->colour[2]));
    FillRect(item->hDC, &item->rcItem, fill);
    DeleteObject(fill);
    FrameRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

INT_PTR CALLBACK SubSectionDialogProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* s = static_cast<SubSectionDialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!s) return FALSE;
    // Steps are handled ahead of the switch, and the helper gets `focused` by address, so
    // StepField works on the field it has settled on.
    if (const int step = FocusedFieldStep(d, message, wparam, lparam, &s->focused, kItemSpin)) {
        StepField(d, s, step);
        return TRUE;
    }
    switch (message) {
    case WM_INITDIALOG:
        Fill(d, s);
        SetFocus(GetDlgItem(d, kItemName));
        SelectAllDlgItemText(d, kItemName);
        // FALSE tells Windows that the focus has been set here; TRUE would let it put the focus on
        // its default control.
        return FALSE;
    case WM_DRAWITEM:
        if (wparam != kItemColour) return FALSE;
        DrawSwatch(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam), s);
        return TRUE;
    case WM_COMMAND: {
        const int item = LOWORD(wparam), code = HIWORD(wparam);
        // Change messages end here, so typing in a field never reaches the button cases below.
        if (code == EN_CHANGE) {
            // The swatch follows the colour fields as they are typed.
            if (!s->filling && item >= kItemRed && item <= kItemBlue) {
                s->colour[item - kItemRed] = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, item), 0, 255));
                InvalidateDlgItem(d, kItemColour);
            }
            return TRUE;
        }
        switch (item) {
        case IDOK: s->ending = Ending::Replace; break;
        case kItemDuplicate: s->ending = Ending::Duplicate; break;
        case kItemDelete: s->ending = Ending::Delete; break;
        case kItemEdit: s->ending = Ending::Edit; break;
        case kItemColour: SetFocus(GetDlgItem(d, kItemRed)); SelectAllDlgItemText(d, kItemRed); return TRUE;
        // Cancel closes without reading the fields.
        case IDCANCEL: EndDialog(d, IDCANCEL); return TRUE;
        default: return FALSE;
        }
        // The fields have to be read before EndDialog, while the controls still exist. Every
        // button that gets here reads them, though Duplicate and Delete go on from the stored
        // event.
        Read(d, s);
        EndDialog(d, IDOK);
        return TRUE;
    }
    default: return FALSE;
    }
}

// The name and colour go into the played section's own header.
bool StoreSectionLook(SubSectionDialogState* s)
{
    // The header is looked up again through the current track, which CommitBody has just selected
    // anew.
    SectionHeader* h = PlayedSection(gCurrentTrack, &s->event);
    if (!h) return false;
    bool changed = false;
    if (s->name != SectionName(h)) {
        // Cleared first so that no tail of a longer old name stays behind the new one.
        std::memset(h->name, 0, sizeof h->name);
        h->name[0] = static_cast<UInt8>(s->name.size());
        std::memcpy(h->name + 1, s->name.data(), s->name.size());
        changed = true;
    }
    if (std::memcmp(h->colour, s->colour, 3) != 0) {
        std::memcpy(h->colour, s->colour, 3);
        changed = true;
    }
    if (changed) {
        MarkDocumentDirty();
        SetSectionWindowTitle();
        RefreshSongViews(true);
    }
    return changed;
}

void OpenPlayedSection(TrackRecord* track, const SeqEvent& e)
{
    UInt16 reference;
    std::memcpy(&reference, &e.data[0], sizeof reference);
    if ((reference >> 2) >= track->subCount) return;
    // The lane rows are saved while the section being left is still the current one; after
    // EnterSubSection they would go to the wrong section.
    SaveLaneRowsToSection();
    SelectEditTrack(track->number);
    EnterSubSection(reference >> 2);
    ReselectCurrentTrack();
    RefreshAfterSectionChange(true);
    SetSectionWindowTitle();
    RefreshSongViews(true);
}

}  // namespace

// Refuses an offset outside the list, an event that is not a section play, and one at tick 0.
// After the dialog the list is read afresh and changed as a copy, so the track itself is untouched
// until CommitBody.
bool RunSubSectionDialog(TrackRecord* track, UInt32 offset)
{
    Handle h = track ? track->events.get() : nullptr;
    if (!h || offset + sizeof(SeqEvent) > static_cast<UInt32>(GetHandleSize(h))) return false;
    SubSectionDialogState s;
    s.track = track;
    s.offset = offset;
    s.event = *reinterpret_cast<const SeqEvent*>(*h + offset);
    if ((s.event.status & 0xF0) != 0x50 || UInt32(s.event.tick) == 0) return false;
    s.played = PlayedSection(track, &s.event);
    if (s.played) std::memcpy(s.colour, s.played->colour, 3);
    // A mouse press can lead here, and a capture still held would keep the mouse from the dialog's
    // controls.
    ReleaseCapture();
    if (RunModalDialog(kSubSectionDialogId, SubSectionDialogProc, &s) != IDOK) return false;
    SelectEditTrack(track->number);
    std::vector<UInt8> original;
    if (!ReadEventBody(track->events.get(), &original)) return false;
    std::vector<UInt8> body = original;
    const SeqEvent edited = WithSubSectionFields(s.event, s.fields);
    const auto* bytes = reinterpret_cast<const UInt8*>(&edited);
    const std::vector<UInt8> record(bytes, bytes + sizeof edited);
    bool ok = true;
    switch (s.ending) {
    case Ending::Replace:
        ok = EditEventInBody(body, offset, record, EventEditMode::Replace);
        if (ok && s.getEvents) {
            // The event is found again where the sort put it.
            for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<const SeqEvent*>(body.data() + at)))
                if (std::memcmp(body.data() + at, &edited, sizeof edited) == 0) {
                    ok = PasteInPlace(body, static_cast<UInt32>(at));
                    break;
                }
        }
        break;
    case Ending::Duplicate: {
        // The copy plays the same section from the same bar, right after the event.
        SeqEvent copy = s.event;
        // An event at 1921 lasting 3840 ticks gets its copy at 5761. The sum is made in 64 bits
        // and capped to stay a valid tick.
        copy.tick = static_cast<UInt32>(std::min<SInt64>(SInt64(UInt32(s.event.tick)) + SectionPlayLength(&s.event), 0x7FFFFFFE));
        copy.flags = static_cast<UInt8>(copy.flags & ~kEventSelected);
        const auto* c = reinterpret_cast<const UInt8*>(&copy);
        ok = EditEventInBody(body, offset, std::vector<UInt8>(c, c + sizeof copy), EventEditMode::Duplicate);
        break;
    }
    case Ending::Delete: ok = EditEventInBody(body, offset, {}, EventEditMode::Delete); break;
    default: break;
    }
    if (!ok) return false;
    // OK and Edit keep the typed name and colour in the played section, inside the same undo
    // step as the event (the section belongs to the track, so the track's undo takes it back).
    const bool look = s.ending == Ending::Replace || s.ending == Ending::Edit;
    const SectionHeader* played = PlayedSection(track, &s.event);
    const bool lookChanged = look && played &&
                             (s.name != SectionName(played) || std::memcmp(played->colour, s.colour, 3) != 0);
    bool changed = false;
    // With the list and the look both unchanged, no undo step is made and the document is not
    // marked as changed.
    if (body != original || lookChanged) {
        void (*begin)() = s.ending == Ending::Delete      ? BeginDeleteUndo
                          : s.ending == Ending::Duplicate ? BeginInsertUndo
                                                          : BeginGetSectionEventsUndo;
        changed = CommitBody(track, body, begin, [&] {
            if (lookChanged) StoreSectionLook(&s);
        });
    }
    // The commit comes first, while the track's own section is still current. Edit returns true
    // even when nothing was altered, because the view has moved to another section.
    if (s.ending == Ending::Edit) {
        OpenPlayedSection(track, s.event);
        return true;
    }
    return changed;
}

// The selection is half open: an event on its start tick is replaced, one on its end tick is kept.
// Only the start of an event counts, so one that began earlier and plays into the selection stays.
void GetSectionEvents()
{
    if (!gCurrentTrack) return;
    if (gSelectionEnd.tick <= gSelectionStart.tick) {
        ReportError(kNothingSelectedErr);
        return;
    }
    TrackRecord* track = gCurrentTrack;
    std::vector<UInt8> body;
    if (!ReadEventBody(track->events.get(), &body)) return;
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    bool changed = false;
    // From the last event back, so the offsets of the events still to do stay put.
    std::vector<UInt32> offsets;
    for (size_t at = 0; at < body.size(); at += EventSize(reinterpret_cast<const SeqEvent*>(body.data() + at))) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        if ((e->status & 0xF0) == 0x50 && SInt32(UInt32(e->tick)) >= start && SInt32(UInt32(e->tick)) < end)
            offsets.push_back(static_cast<UInt32>(at));
    }
    // Kept apart until the loop is done; adding the events to the body and sorting it earlier
    // would make the remaining offsets wrong.
    std::vector<UInt8> pasted;
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) {
        const SeqEvent e = *reinterpret_cast<const SeqEvent*>(body.data() + *it);
        const std::vector<UInt8> played = EventsPlayedBy(e);
        if (!EditEventInBody(body, *it, {}, EventEditMode::Delete)) continue;
        pasted.insert(pasted.end(), played.begin(), played.end());
        changed = true;
    }
    if (!changed) return;
    body.insert(body.end(), pasted.begin(), pasted.end());
    SortEventBody(body);
    CommitBody(track, body, BeginGetSectionEventsUndo, [] {});
}
