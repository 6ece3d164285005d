/*
 * Creates, edits, shifts and exports the markers of the current section. Each dialog works on a
 * copy of the marker list taken by ReadCurrentMarkers, and the section changes when a result goes
 * through EditCurrentMarkers, which makes the undo record and refreshes the windows. In the Marker
 * dialog FillMarkerDialog copies a working marker to the controls, ReadMarkerDialog copies them
 * back, and StoreWorking puts that marker into the copied list ahead of Commit. A marker carries
 * both a tick and a time in microseconds: the typed time leads when it is locked, the typed tick
 * when it is not, and the other is derived from it.
 */
#include "editors/markers/MarkerDialogs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "compose/ChordTable.h"
#include "compose/ScaleLists.h"
#include "editors/conductor/ConductorList.h"
#include "editors/markers/MarkersWindow.h"
#include "editors/sequence/DragReadout.h"
#include "midi/ExternalSync.h"
#include "midi/InputPorts.h"
#include "notation/framework/NotationBridge.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "songdb/Conductor.h"
#include "songdb/KeyByte.h"
#include "songdb/Resolution.h"
#include "songdb/SongModel.h"

namespace {

// The bar fields (5 to 7), the SMPTE fields (9 to 13) and their labels (60 to 62 and 63 to 67) are
// addressed as a first item plus an offset, so each run must stay consecutive. The spin also tells
// the two kinds of field apart by comparing with kSmpteFirst.
enum : int {
    kSpin = 8,
    kDelete = 3, kName = 4, kBar = 5, kSmpteFirst = 9, kLockState = 15, kDensityUnit = 16, kChordRoot = 25,
    kChord = 26, kScaleRoot = 28, kScale = 29, kType = 31, kLeadScale = 32, kMethod = 33, kDensity = 34,
    kDensityValue = 35, kApplyLabel = 36, kApplyTo = 37, kLock = 38, kMotif = 42, kSyncTrack = 44,
    kSyncName = 45, kNext = 46, kTurnaround = 47, kLeadLabel = 48, kLeadTrack = 49, kLeadName = 50,
    kTransposeToChord = 51, kBarLabels = 60, kSmpteLabels = 63,
};

// The order of these three tables carries meaning: a type is stored as its index plus 1, a method
// as its index, and the index of an apply name is cast to MarkerApply. Moving a name would change
// what stored markers show.
const char* const kTypeNames[] = {"Marker", "Lyric", "Copyright", "Lead Generator Track"};
const char* const kMethodNames[] = {"Weighted", "Normal",     "Alternate",  "Preset",
                                    "Chordal",  "Music Code", "Track Sync", "Scale Spiral"};
const char* const kApplyNames[] = {"Only This Marker", "All Markers", "Markers With Same Chord", "Selected Markers"};

// The floor of 1 keeps the division in TimeOfSmpte away from zero.
double SubframesPerSecond() { return std::max(1.0, DocumentSubframesPerSecond()); }

// Microseconds from the section's start as the SMPTE time shown (the SMPTE start added), and back.
SmpteTime SmpteOfTime(UInt32 us)
{
    // With 80 subframes to a frame and 30 frames a second there are 2400 a second, so 2,500,000
    // microseconds become 6000 subframes, which is 75 frames: 2 seconds and 15 frames past the
    // start.
    SmpteTime t;
    SplitSmpteTime(std::llround(us * SubframesPerSecond() / 1e6), &t);
    return t;
}
UInt32 TimeOfSmpte(const SmpteTime& t)
{
    // A time typed before the SMPTE start gives a negative difference and becomes 0. From 4.0e9 up
    // the result is the largest UInt32, because converting a double that does not fit the integer
    // type is undefined.
    const double us = double(SmpteToSubframes(t) - gSmpteStart) * 1e6 / SubframesPerSecond();
    return us <= 0 ? 0 : us >= 4.0e9 ? 0xFFFFFFFFu : static_cast<UInt32>(us);
}

// Five fields from `first` on (hours, minutes, seconds, frames, subframes) show a stored time and
// give it back, each part held to its range.
void SetSmpteFields(HWND d, int first, UInt32 us)
{
    const SmpteTime t = SmpteOfTime(us);
    const int parts[5] = {t.hours & 0x1F, t.minutes, t.seconds, t.frames, t.subframes};
    for (int i = 0; i < 5; ++i) SetDlgItemSigned(d, parts[i], first + i);
}
UInt32 GetSmpteFields(HWND d, int first)
{
    // Rounding up gives the count of frame numbers at fractional rates: 2397.6 subframes a second
    // make 29.97 frames, so 30 numbers and a highest frame of 29.
    const SInt32 frames = SInt32(std::ceil(SubframesPerSecond() / 80.0));
    const SInt32 limits[5] = {23, 59, 59, std::max<SInt32>(0, frames - 1), 79};
    UInt8 parts[5];
    for (int i = 0; i < 5; ++i) parts[i] = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, first + i), 0, limits[i]));
    SmpteTime t;
    t.hours = parts[0];
    t.minutes = parts[1];
    t.seconds = parts[2];
    t.frames = parts[3];
    t.subframes = parts[4];
    return TimeOfSmpte(t);
}

// Bar, beat and clock fields from `first` on, each from its first value up: the tick they name.
SInt32 GetBarBeatClockFields(HWND d, int first)
{
    // Bars and beats are shown from 1 but converted from 0, while clocks already start at 0. Bar
    // 1, beat 1, clock 0 is passed as 0, 0, 0, and the result is held to at least 1 because
    // ReadMarkerBytes rejects a list that has a marker at tick 0.
    const SInt32 bar = std::max<SInt32>(1, GetDlgItemSigned(d, first));
    const SInt32 beat = std::max<SInt32>(1, GetDlgItemSigned(d, first + 1));
    const SInt32 clock = std::max<SInt32>(0, GetDlgItemSigned(d, first + 2));
    return std::max<SInt32>(1, BarBeatTickToTicks(bar - 1, beat - 1, clock));
}

// Has the signature ShiftSelectedMarkers expects for its callback. Without a section it gives 1,
// the lowest tick a marker may have.
SInt32 TickOfTime(UInt32 us) { return gCurrentSection ? std::max<SInt32>(1, MicrosecondsToTick(gCurrentSection, us)) : 1; }

// Needs at least one name: with a count of 0 the clamp's upper bound would be below its lower one,
// which is undefined. Callers whose lists are built at run time check for empty first.
void Combo(HWND d, int item, const char* const* names, int count, int selected)
{
    SendDlgItemMessageA(d, item, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i) SendDlgItemMessageA(d, item, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
    SendDlgItemMessageA(d, item, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(selected, 0, count - 1)), 0);
}
// A combo with no selection answers CB_ERR, which is -1; that reads as the first entry.
int ComboIndex(HWND d, int item) { return std::max(0, static_cast<int>(SendDlgItemMessageA(d, item, CB_GETCURSEL, 0, 0))); }

void Show(HWND d, int item, bool on)
{
    if (HWND w = GetDlgItem(d, item)) ShowWindow(w, on ? SW_SHOW : SW_HIDE);
}
void Enable(HWND d, int item, bool on)
{
    if (HWND w = GetDlgItem(d, item)) EnableWindow(w, on ? TRUE : FALSE);
}

std::string TrackNameOf(UInt8 number, bool drumsForZero)
{
    // Number 0 stands for no track record: the sync track shows it as the drums, the lead
    // generator track as nothing.
    if (number == 0) return drumsForZero ? "Drums" : "";
    // The marker counts tracks from 1, as the user sees them.
    const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(number - 1));
    if (!t) return "";
    // The name is built from the whole fixed-size array, since it may fill the field without a
    // terminator; the padding is then trimmed from the end.
    std::string name(t->name, sizeof t->name);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

constexpr UINT_PTR kChordTimer = 1;

// Lives on the caller's stack for as long as the modal dialog runs. Typed values go to `working`
// first and enter `list` through StoreWorking, so cancelling leaves both the copy and the section
// as they were.
struct MarkerDialogState {
    int focused = kBar;  // the place field the spin steps
    std::array<bool, 128> lastHeld{};  // the keys held on the MIDI input at the last look
    std::array<bool, 128> taken{};     // the keys whose chord the dialog took last
    MarkerList list;
    size_t index = 0;  // the marker being edited (list.markers.size() for a new one)
    Marker working;
    bool isNew = false;
    bool deleted = false;
    MarkerApply apply = MarkerApply::kOnlyThis;
};

// Shows one set of place fields and hides the other, and fills the visible set alone. ReadPosition
// must therefore be called with the mode that was shown last, or it would read stale fields.
void ShowPosition(HWND d, const Marker& m, bool locked)
{
    for (int i = 0; i < 3; ++i) {
        Show(d, kBar + i, !locked);
        Show(d, kBarLabels + i, !locked);
    }
    for (int i = 0; i < 5; ++i) {
        Show(d, kSmpteFirst + i, locked);
        Show(d, kSmpteLabels + i, locked);
    }
    SetDlgItemTextA(d, kLockState, locked ? "Locked to time" : "Unlocked");
    if (locked) {
        SetSmpteFields(d, kSmpteFirst, m.time);
    } else {
        SetDlgItemsBarBeatClock(d, static_cast<SInt32>(m.tick), kBar);
    }
}

// The place typed, into m (the tick of an unlocked marker, the time of a locked one).
void ReadPosition(HWND d, Marker* m, bool locked)
{
    if (locked) {
        m->time = GetSmpteFields(d, kSmpteFirst);
        // Both values are kept in step in either mode, so the caller can change the mode and show
        // the same place the other way.
        m->tick = static_cast<UInt32>(TickOfTime(m->time));
    } else {
        m->tick = static_cast<UInt32>(GetBarBeatClockFields(d, kBar));
        m->time = MarkerTimeOfTick(static_cast<SInt32>(m->tick));
    }
}

// The range the spin steps a place field in: bars from 1, beats 1 to the meter's count, clocks
// below a beat; hours, minutes, seconds, frames at the song's rate and 80 bits a frame.
void SpinRange(int item, SInt32* lo, SInt32* hi)
{
    *lo = 0;
    // The frame limit is worked out as in GetSmpteFields, so the spin cannot step to a value that
    // reading would cut down. The default case serves the last SMPTE field, the subframes.
    switch (item) {
    case kBar: *lo = 1, *hi = 9999; break;
    case kBar + 1: *lo = 1, *hi = std::max<SInt32>(1, SInt32(gConductorState.beatsPerBar)); break;
    case kBar + 2: *hi = std::max<SInt32>(0, SInt32(gConductorState.ticksPerBeat) - 1); break;
    case kSmpteFirst: *hi = 23; break;
    case kSmpteFirst + 1:
    case kSmpteFirst + 2: *hi = 59; break;
    case kSmpteFirst + 3: *hi = std::max<SInt32>(0, SInt32(std::ceil(SubframesPerSecond() / 80.0)) - 1); break;
    default: *hi = 79; break;
    }
}

// Runs on each change of either number field, so half-typed values pass through here; the clamp to
// 0 to 99 keeps them within a byte before the lookup.
void ShowTrackNames(HWND d)
{
    const SInt32 sync = std::clamp<SInt32>(GetDlgItemSigned(d, kSyncTrack), 0, 99);
    SetDlgItemTextA(d, kSyncName, TrackNameOf(static_cast<UInt8>(sync), true).c_str());
    const SInt32 lead = std::clamp<SInt32>(GetDlgItemSigned(d, kLeadTrack), 0, 99);
    SetDlgItemTextA(d, kLeadName, TrackNameOf(static_cast<UInt8>(lead), false).c_str());
}

void ShowLeadTrack(HWND d, int typeIndex)
{
    for (int item : {kLeadLabel, kLeadTrack, kLeadName}) Enable(d, item, typeIndex + 1 == marker::kLeadTrack);
}

// Also reloads the open dialog when Next moves on, so it has to set the controls for the new
// marker without relying on what the previous one left.
void FillMarkerDialog(HWND d, MarkerDialogState* st)
{
    const Marker& m = st->working;
    SetWindowTextA(d, st->isNew ? "New Marker" : "Marker");
    Str255 name;
    CToPString(m.name.c_str(), name);
    SetDlgItemPString(d, name, kName);
    Combo(d, kType, kTypeNames, 4, std::max(1, int(m.type)) - 1);
    SetDlgItemCheck(d, kLock, m.locked());
    ShowPosition(d, m, m.locked());
    // The root is stored as a position in the order of kMarkerRootNames, which runs in fifths, and
    // not as a semitone: 2 is D and 11 is F.
    Combo(d, kChordRoot, kMarkerRootNames, 12, (m.chordRoot & kKeyPositionMask) % 12);
    // The chord list in its menu's order; a marker without a chord of the list shows the first.
    std::vector<const char*> chords;
    int chordIndex = 0;
    for (int i = 0; i < ChordListCount(); ++i) {
        chords.push_back(ChordNameOfId(ChordListId(i)));
        if (ChordListId(i) == m.chordType) chordIndex = i;
    }
    if (!chords.empty()) Combo(d, kChord, chords.data(), int(chords.size()), chordIndex);
    Combo(d, kScaleRoot, kMarkerRootNames, 12, (m.scaleRoot & 0x7F) % 12);
    std::vector<const char*> scales;
    int scaleIndex = 0;
    for (int i = 0; i < ScaleListCount(); ++i) {
        scales.push_back(ScaleNameOfId(ScaleListId(i)));
        if (ScaleListId(i) == m.scale) scaleIndex = i;
    }
    if (!scales.empty()) Combo(d, kScale, scales.data(), int(scales.size()), scaleIndex);
    // A scale id of 0 means that the marker has no lead scale. The check box stands for that,
    // since the scale combo has no empty entry; ReadMarkerDialog writes 0 back when the box is
    // off.
    SetDlgItemCheck(d, kLeadScale, m.scale != 0 && ScaleNameOfId(m.scale));
    SetDlgItemCheck(d, kDensity, (m.flags & marker::kDensitySet) != 0);
    SetDlgItemSigned(d, m.density, kDensityValue);
    Combo(d, kMethod, kMethodNames, 8, m.method < 8 ? m.method : 0);
    SetDlgItemCheck(d, kMotif, (m.flags & marker::kUseMotif) != 0);
    SetDlgItemCheck(d, kTurnaround, m.turnaround != 0);
    SetDlgItemSigned(d, m.syncTrack, kSyncTrack);
    SetDlgItemSigned(d, m.leadTrack, kLeadTrack);
    SetDlgItemCheck(d, kTransposeToChord, (m.options & 1) != 0);
    const bool anySelected = std::any_of(st->list.markers.begin(), st->list.markers.end(), [](const Marker& x) { return x.selected(); });
    // With markers selected in the list, an edit of an existing marker is offered to all of them
    // by default. A new marker starts with "Only This Marker", as the others are deselected when
    // it is stored.
    Combo(d, kApplyTo, kApplyNames, 4, anySelected && !st->isNew ? int(MarkerApply::kSelected) : int(MarkerApply::kOnlyThis));
    ShowTrackNames(d);
    ShowLeadTrack(d, ComboIndex(d, kType));
    Enable(d, kDelete, !st->isNew);
    Enable(d, kNext, !st->isNew && st->index + 1 < st->list.markers.size());
    HWND field = GetDlgItem(d, kName);
    SetFocus(field);
    SendMessageA(field, EM_SETSEL, 0, -1);
}

// The dialog read into the working copy.
void ReadMarkerDialog(HWND d, MarkerDialogState* st)
{
    // Fields that have no control here keep their values, because the working copy is changed in
    // place and not built afresh.
    Marker& m = st->working;
    if (GetDlgItemPString(d, kName) == noErr)
        m.name.assign(reinterpret_cast<const char*>(gScratchString + 1), gScratchString[0]);
    else
        m.name.clear();
    m.type = static_cast<UInt8>(ComboIndex(d, kType) + 1);
    const bool locked = IsDlgItemChecked(d, kLock);
    m.flags = static_cast<UInt8>((m.flags & ~marker::kLocked) | (locked ? marker::kLocked : 0));
    ReadPosition(d, &m, locked);
    // The top bit of the chord root is not shown in the combo, so it is carried over from the old
    // value.
    m.chordRoot = static_cast<UInt8>((m.chordRoot & 0x80) | ComboIndex(d, kChordRoot));
    if (ChordListCount() > 0)
        m.chordType = static_cast<UInt8>(ChordListId(std::clamp(ComboIndex(d, kChord), 0, ChordListCount() - 1)));
    m.scaleRoot = static_cast<UInt8>(ComboIndex(d, kScaleRoot));
    m.scale = IsDlgItemChecked(d, kLeadScale) && ScaleListCount() > 0
                  ? static_cast<UInt16>(ScaleListId(std::min(ComboIndex(d, kScale), ScaleListCount() - 1)))
                  : UInt16(0);
    m.density = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, kDensityValue), 0, 100));
    m.method = static_cast<UInt8>(ComboIndex(d, kMethod));
    auto flag = [&](UInt8 bit, bool on) { m.flags = static_cast<UInt8>(on ? m.flags | bit : m.flags & ~bit); };
    flag(marker::kDensitySet, IsDlgItemChecked(d, kDensity));
    flag(marker::kUseMotif, IsDlgItemChecked(d, kMotif));
    // The track sync flag follows the method and has no control of its own. MarkerRowText accepts
    // either as a sign of track sync, so leaving the flag behind would label the row wrongly after
    // a change of method.
    flag(marker::kTrackSync, m.method == marker::kMethodTrackSync);
    m.turnaround = IsDlgItemChecked(d, kTurnaround) ? 1 : 0;
    m.syncTrack = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, kSyncTrack), 0, 99));
    m.leadTrack = static_cast<UInt8>(std::clamp<SInt32>(GetDlgItemSigned(d, kLeadTrack), 0, 99));
    m.options = static_cast<UInt8>((m.options & ~1) | (IsDlgItemChecked(d, kTransposeToChord) ? 1 : 0));
    // Is an answer for this one store and not part of the marker; StoreWorking passes it to
    // ApplyMarkerToOthers.
    st->apply = static_cast<MarkerApply>(ComboIndex(d, kApplyTo));
}

// The working copy into the list (in its place, or as a new marker) and the others it applies to.
void StoreWorking(MarkerDialogState* st)
{
    // A new marker becomes the one selected marker, so "Selected Markers" then reaches no others.
    // An existing one overwrites its own slot without sorting, which keeps `index` valid for
    // ApplyMarkerToOthers; EditCurrentMarkers sorts afterwards.
    std::vector<Marker>& ms = st->list.markers;
    if (st->isNew) {
        st->working.flags |= marker::kSelected;
        for (Marker& m : ms) m.flags = static_cast<UInt8>(m.flags & ~marker::kSelected);
        st->index = InsertMarkerInOrder(ms, st->working);
    } else {
        ms[st->index] = st->working;
    }
    ApplyMarkerToOthers(ms, st->index, st->apply);
}

// Replaces the whole live list with the dialog's copy. The copy is taken from the state by value,
// so the edit does not depend on later changes to it.
bool Commit(MarkerDialogState* st)
{
    const MarkerList result = st->list;
    return EditCurrentMarkers([&](MarkerList& live) {
        live = result;
        return true;
    });
}

// Every 250 ms: keys held on the MIDI input, unchanged since the last look, that make a chord
// become the marker's chord, and its name the marker's name (selected, to be typed over).
void TakeHeldChord(HWND d, MarkerDialogState* st)
{
    std::array<bool, 128> held{};
    if (const MidiInputPort* p = FirstInputPort())
        for (int k = 0; k < 128; ++k) held[size_t(k)] = p->thru.held[k] != 0;
    // Two looks in a row must agree, so a chord still being built up key by key is not taken
    // halfway. The last look is updated before the test, or the keys would never count as steady.
    const bool steady = held == st->lastHeld;
    st->lastHeld = held;
    // Keys already taken are not taken again while they stay down; otherwise each tick of the
    // timer would overwrite a name the user is typing. `taken` starts with no keys, so an idle
    // keyboard stops here too.
    if (!steady || held == st->taken) return;
    std::string name;
    int root = 0, id = 0;
    if (!ChordOfKeys(held.data(), &name, &root, &id)) return;
    st->taken = held;
    // Turns semitones above C into the position in fifths the combo uses, by multiplying by 7
    // modulo 12: D is 2, 14 % 12 = 2; F is 5, 35 % 12 = 11.
    SendDlgItemMessageA(d, kChordRoot, CB_SETCURSEL, static_cast<WPARAM>((root * 7) % 12), 0);
    // If the id is not in the chord list, the chord combo keeps its selection while the root and
    // name still change.
    for (int i = 0; i < ChordListCount(); ++i)
        if (ChordListId(i) == id) SendDlgItemMessageA(d, kChord, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    Str255 text;
    CToPString(name.c_str(), text);
    SetDlgItemPString(d, text, kName);
    SendDlgItemMessageA(d, kName, EM_SETSEL, 0, -1);
}

INT_PTR CALLBACK MarkerDialogProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The state arrives with WM_INITDIALOG and is fetched again for each later message; messages
    // for which there is none are left to the default handling.
    auto* st = static_cast<MarkerDialogState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        FillMarkerDialog(d, st);
        SetTimer(d, kChordTimer, 250, nullptr);
        // Returning FALSE tells Windows to keep the focus FillMarkerDialog has set; TRUE would
        // move it to the default control.
        return FALSE;  // the focus is the name's
    case WM_TIMER:
        if (wparam != kChordTimer) return FALSE;
        TakeHeldChord(d, st);
        return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        // The spin steps the place field last typed into (the bar at first), within its range.
        int field = st->focused;
        const bool locked = IsDlgItemChecked(d, kLock);
        // The remembered field may belong to the set that is now hidden, since the lock can be
        // switched without entering another field. The spin then falls back to the first field of
        // the visible set.
        if (locked != (field >= kSmpteFirst)) field = locked ? kSmpteFirst : kBar;
        SInt32 lo = 0, hi = 0;
        SpinRange(field, &lo, &hi);
        SetDlgItemSigned(d, std::clamp<SInt32>(GetDlgItemSigned(d, field) + nm->iDelta, lo, hi), field);
        // A dialog procedure hands back a notification's result through DWLP_MSGRESULT. Nonzero
        // stops the up-down control from moving its own position, so it keeps sending steps and
        // does not run into its limits.
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam), code = HIWORD(wparam);
        if (code == EN_SETFOCUS && ((item >= kBar && item < kBar + 3) || (item >= kSmpteFirst && item < kSmpteFirst + 5)))
            st->focused = item;
        if (item == kLock && code == BN_CLICKED) {
            // Switching converts the shown place: the time of the tick typed, or the tick of the time.
            const bool locked = IsDlgItemChecked(d, kLock);
            Marker shown = st->working;
            // The check box has already changed, but the visible fields still belong to the old
            // mode, hence !locked for reading. ReadPosition fills both tick and time, and
            // ShowPosition then shows the one the new mode needs. This works on a copy, so the
            // working marker stays as it is until the dialog is read.
            ReadPosition(d, &shown, !locked);
            ShowPosition(d, shown, locked);
            return TRUE;
        }
        if (item == kType && code == CBN_SELCHANGE) {
            ShowLeadTrack(d, ComboIndex(d, kType));
            return TRUE;
        }
        if ((item == kSyncTrack || item == kLeadTrack) && code == EN_CHANGE) {
            ShowTrackNames(d);
            return TRUE;
        }
        if (item == kDelete && code == BN_CLICKED) {
            // Removes the marker from the dialog's copy alone; ending with IDOK lets RunDialogOn
            // commit that copy.
            if (!st->isNew) st->list.markers.erase(st->list.markers.begin() + static_cast<std::ptrdiff_t>(st->index));
            st->deleted = true;
            EndDialog(d, IDOK);
            return TRUE;
        }
        if (item == kNext && code == BN_CLICKED) {
            ReadMarkerDialog(d, st);
            StoreWorking(st);
            Commit(st);
            // The following marker in list order after the one just stored (which may have moved).
            if (!ReadCurrentMarkers(&st->list) || st->index + 1 >= st->list.markers.size()) {
                // The edit has been through Commit above, and IDCANCEL keeps RunDialogOn from
                // committing a second time.
                EndDialog(d, IDCANCEL);
                return TRUE;
            }
            ++st->index;
            st->working = st->list.markers[st->index];
            FillMarkerDialog(d, st);
            return TRUE;
        }
        return EndOnOkOrCancel(d, wparam, [&] {
            ReadMarkerDialog(d, st);
            StoreWorking(st);
        });
    }
    default: return FALSE;
    }
}

bool RunDialogOn(MarkerDialogState& st)
{
    if (RunModalDialog(521, MarkerDialogProc, &st) != IDOK) return false;
    return Commit(&st);
}

}  // namespace

bool RunMarkerDialog(size_t n)
{
    MarkerDialogState st;
    // The index comes from outside and the list is read afresh, so a marker that is no longer
    // there is refused.
    if (!ReadCurrentMarkers(&st.list) || n >= st.list.markers.size()) return false;
    st.index = n;
    st.working = st.list.markers[n];
    // A plain marker is edited as a named one (the dialog's types start at "Marker").
    if (st.working.type == marker::kPlain) st.working.type = marker::kMarker;
    return RunDialogOn(st);
}

bool RunNewMarkerDialog(SInt32 tick)
{
    MarkerDialogState st;
    if (!gCurrentSection || !ReadCurrentMarkers(&st.list)) return false;
    st.isNew = true;
    st.index = st.list.markers.size();
    tick = std::max<SInt32>(1, tick);
    st.working = MakeMarker("", static_cast<UInt32>(tick), marker::kMarker, MarkerTimeOfTick(tick));
    return RunDialogOn(st);
}

void ApplyMarkerToOthers(std::vector<Marker>& markers, size_t edited, MarkerApply to)
{
    if (edited >= markers.size() || to == MarkerApply::kOnlyThis) return;
    // A reference into the same vector: it stays valid because the loop changes elements in place
    // and adds or removes none.
    const Marker& from = markers[edited];
    constexpr UInt8 kCopied = marker::kTrackSync | marker::kDensitySet | marker::kUseMotif;
    for (size_t i = 0; i < markers.size(); ++i) {
        Marker& m = markers[i];
        // A plain marker's record has no room for these settings, so they would be lost when it is
        // encoded.
        if (i == edited || m.type == marker::kPlain) continue;
        // The same chord means an equal type and an equal root in the low seven bits; the top bit
        // of the root does not count.
        if (to == MarkerApply::kSameChord && (m.chordType != from.chordType || (m.chordRoot & 0x7F) != (from.chordRoot & 0x7F)))
            continue;
        if (to == MarkerApply::kSelected && !m.selected()) continue;
        m.scaleRoot = from.scaleRoot;
        m.scale = from.scale;
        m.density = from.density;
        m.method = from.method;
        m.syncTrack = from.syncTrack;
        m.turnaround = from.turnaround;
        m.options = static_cast<UInt8>((m.options & ~1) | (from.options & 1));
        // Replaces just the three copied bits, so the lock and selection of the receiving marker
        // survive.
        m.flags = static_cast<UInt8>((m.flags & ~kCopied) | (from.flags & kCopied));
    }
}

// ---- Shift Markers ----------------------------------------------------------------------------

void ShiftSelectedMarkers(std::vector<Marker>& markers, SInt64 delta, SInt32 (*tickOfTime)(UInt32))
{
    for (Marker& m : markers) {
        if (!m.selected()) continue;
        // The sum is made in 64 bits so that a shift to the left of the start becomes 0 instead of
        // wrapping: 500,000 with a delta of -2,000,000 gives 0. Markers pushed against the start
        // this way lose their distances from each other.
        const SInt64 time = std::clamp<SInt64>(SInt64(m.time) + delta, 0, 0xFFFFFFFFLL);
        m.time = static_cast<UInt32>(time);
        // A plain record has no stored time: it moves by the tick of its new time as well.
        m.tick = static_cast<UInt32>(std::max<SInt32>(1, tickOfTime(m.time)));
    }
    SortMarkers(markers);
}

namespace {

enum : int { kShiftSmpte = 3, kShiftBar = 9, kShiftSmpteLabel = 20, kShiftBarLabel = 21 };

struct ShiftState {
    UInt32 oldTime = 0;
    UInt32 newTime = 0;
};

INT_PTR CALLBACK ShiftDialogProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<ShiftState*>(BeginDialogProc(d, message, wparam, lparam));
    if (!st) return FALSE;
    if (message == WM_INITDIALOG) {
        for (int i = 0; i < 5; ++i) Show(d, kShiftSmpte + i, gSmpteDisplay);
        Show(d, kShiftSmpteLabel, gSmpteDisplay);
        for (int i = 0; i < 3; ++i) Show(d, kShiftBar + i, !gSmpteDisplay);
        Show(d, kShiftBarLabel, !gSmpteDisplay);
        // Both sets are filled although one of them is hidden; the OK handler picks the set to
        // read by the same gSmpteDisplay.
        SetSmpteFields(d, kShiftSmpte, st->oldTime);
        SetDlgItemsBarBeatClock(d, TickOfTime(st->oldTime), kShiftBar);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    return EndOnOkOrCancel(d, wparam, [&] {
        if (gSmpteDisplay) {
            st->newTime = GetSmpteFields(d, kShiftSmpte);
        } else {
            st->newTime = MarkerTimeOfTick(GetBarBeatClockFields(d, kShiftBar));
        }
    });
}

}  // namespace

bool RunShiftMarkersDialog()
{
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return false;
    const auto first = std::find_if(list.markers.begin(), list.markers.end(), [](const Marker& m) { return m.selected(); });
    if (first == list.markers.end()) {
        SoundBeep(1);
        return false;
    }
    ShiftState st;
    // The dialog asks for the new place of the first selected marker, and the difference moves
    // them all: from 2,000,000 to 3,500,000 is +1,500,000, so another at 5,000,000 goes to
    // 6,500,000. A plain marker stores no time, so its tick supplies it.
    st.oldTime = first->type == marker::kPlain ? MarkerTimeOfTick(SInt32(first->tick)) : first->time;
    if (RunModalDialog(525, ShiftDialogProc, &st) != IDOK || st.newTime == st.oldTime) return false;
    const SInt64 delta = SInt64(st.newTime) - SInt64(st.oldTime);
    return EditCurrentMarkers([&](MarkerList& live) {
        // Plain markers come out of the list without a time, and the shift adds to the time, so it
        // is worked out first.
        for (Marker& m : live.markers)
            if (m.type == marker::kPlain) m.time = MarkerTimeOfTick(SInt32(m.tick));
        ShiftSelectedMarkers(live.markers, delta, TickOfTime);
        // Unlocked markers keep the ticks of their new times; the stored times of the edit follow.
        return true;
    });
}

// ---- The Options pop-up -----------------------------------------------------------------------

void SelectLockedMarkers(std::vector<Marker>& markers)
{
    for (Marker& m : markers)
        m.flags = static_cast<UInt8>(m.locked() ? m.flags | marker::kSelected : m.flags & ~marker::kSelected);
}

std::string ChapterPosition(const Marker& m, bool smpte)
{
    char text[40];
    if (smpte) {
        const SmpteTime t = SmpteOfTime(m.type == marker::kPlain ? MarkerTimeOfTick(SInt32(m.tick)) : m.time);
        // The mask keeps the low five bits of the hours, enough for 0 to 23. Subframes are left
        // out.
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", t.hours & 0x1F, t.minutes, t.seconds, t.frames);
        return text;
    }
    return FormatPosition(static_cast<SInt32>(m.tick));
}

namespace {

void PutTextOnClipboard(const std::string& text)
{
    // The clipboard takes a movable global block, and CF_TEXT ends at a zero byte, hence the extra
    // byte.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!block) return;
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, text.c_str(), text.size() + 1);
        GlobalUnlock(block);
    }
    if (!OpenClipboard(gMainWindow)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    // Once SetClipboardData succeeds the system owns the block and it must not be freed here;
    // after a failure it is still ours to free.
    if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
    CloseClipboard();
}

}  // namespace

void RunMarkerOption(int item)
{
    switch (item) {
    case 0: RunNewMarkerDialog(MarkerCommandTick()); break;
    case 1: RunShiftMarkersDialog(); break;
    case 2: ChangeMarkerSelection(SelectLockedMarkers); break;
    case 3: {
        MarkerList list;
        // An empty list returns early, so what is on the clipboard stays there.
        if (!ReadCurrentMarkers(&list) || list.markers.empty()) return;
        PutTextOnClipboard(MarkersChapterText(list.markers, [](const Marker& m) { return ChapterPosition(m, gSmpteDisplay); }));
        break;
    }
    case 4: {
        // The chord markers' names become the score's chord symbols.
        MarkerList list;
        if (!ReadCurrentMarkers(&list)) return;
        std::vector<ScoreChord> chords;
        for (const Marker& m : list.markers)
            if (m.type != marker::kPlain && (m.flags & kChordMarkerFlag) && !m.name.empty())
                chords.push_back({m.name, static_cast<SInt32>(m.tick)});
        // Runs even when no marker qualifies, so the score is then given an empty chord list.
        SynchronizeScoreChords(chords);
        break;
    }
    default: break;
    }
}
