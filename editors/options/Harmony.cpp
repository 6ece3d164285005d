// Harmony over the selection, and its dialog (template 517).

#include "editors/options/Harmony.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "editors/options/PitchFields.h"
#include "editors/options/TrackEdit.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/SongRefresh.h"
#include "midi/Engine.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// Adds harmony voices to the selected notes by copying each note once per voice, changing its key
// and merging the copies into one or more destination tracks. HarmonyCommand runs the dialog and
// passes the accepted settings to HarmonizeSelection, which opens the undo step before
// GenerateHarmonyNotes writes anything. The root note and the chromatic choice are not in
// HarmonySettings: they live in gTransposeSettings and gPitchOptions, so HarmonyKey depends on
// those globals as well. Writing moves the current track from destination to destination, and
// HarmonizeSelection puts it back afterwards.
HarmonySettings gHarmonySettings;

// Looks at the four low bits alone, so the independent-tracks bit never counts as a voice: the
// default flags 0x06 give 2.
int CountHarmonyVoices(const HarmonySettings& s)
{
    int n = 0;
    for (int v = 0; v < kHarmonyVoices; ++v) n += (s.flags >> v) & 1;
    return n;
}

// With root 60, voice note 64 and source key 62, the chromatic branch gives 62 + 64 - 60 = 66. In
// C major, 60 to 64 is two scale steps, so 62 becomes 65 instead.
int HarmonyKey(const HarmonySettings& s, int key, int voice)
{
    const int root = gTransposeSettings.fromNote, note = s.voices[voice];
    if (gPitchOptions & kPitchChromatic) return FoldPitch(key + note - root);
    UInt8 table[kScaleTableSize];
    ScaleTableOfId(s.scale.scale, table);
    const int tonic = KeyByteTonic(s.scale.key);
    return MoveByScaleSteps(key, ScaleStepsBetween(root, note, tonic, table), tonic, table);
}

namespace {

// Resolves the -1 setting to the current track, or to track 0 when there is none, and holds the
// result to the last allowed track. The undo set, the writer and the dialog share it, so they
// agree on the destination.
unsigned StartTrackOf(const HarmonySettings& s)
{
    if (s.startTrack >= 0) return std::min<unsigned>(unsigned(s.startTrack), kHarmonyLastTrack);
    return gCurrentTrack ? std::min<unsigned>(gCurrentTrack->number, kHarmonyLastTrack) : 0;
}

// The copies, in time order, merged into a body: a copy goes before the events at its tick.
std::vector<UInt8> MergeCopies(const std::vector<UInt8>& body, const std::vector<UInt8>& copies)
{
    // Merges two sequences of variable-sized events in one pass. Both must already be in time
    // order, since neither is sorted here.
    std::vector<UInt8> out;
    out.reserve(body.size() + copies.size());
    size_t c = 0;
    const auto copiesUpTo = [&](SInt64 tick) {
        while (c < copies.size()) {
            const auto* e = reinterpret_cast<const SeqEvent*>(copies.data() + c);
            // Stops only at a later tick, which is what puts a copy at tick 480 ahead of a body
            // event at 480. Ticks are widened from unsigned, so large ones do not turn negative.
            if (SInt64(UInt32(e->tick)) > tick) break;
            const UInt32 size = EventSize(e);
            out.insert(out.end(), copies.begin() + SInt64(c), copies.begin() + SInt64(c + size));
            c += size;
        }
    };
    for (size_t at = 0; at < body.size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        const UInt32 size = EventSize(e);
        // A zero size would never advance the loop, and a size running past the end would read
        // outside the body.
        if (size == 0 || at + size > body.size()) break;
        copiesUpTo(UInt32(e->tick));
        out.insert(out.end(), body.begin() + SInt64(at), body.begin() + SInt64(at + size));
        at += size;
    }
    // This bound exceeds any 32-bit tick, so it flushes the copies that lie after the last body
    // event, or all of them when the body is empty.
    copiesUpTo(SInt64(1) << 40);
    return out;
}

}  // namespace

// Must name the same tracks that GenerateHarmonyNotes writes, or the undo step would miss one.
// Tracks past the end collapse onto the last: three independent voices from track 97 give 97, 98
// and 98.
TrackSet SelectHarmonyTracks(const HarmonySettings& s)
{
    TrackSet set{};
    TrackSetClear(set);
    const unsigned first = StartTrackOf(s);
    const int n = (s.flags & kHarmonyIndependentTracks) ? std::max(CountHarmonyVoices(s), 1) : 1;
    for (unsigned t = first; t < first + unsigned(n); ++t) TrackSetAdd(set, std::min(t, kHarmonyLastTrack));
    RecomputeTrackSetBounds(set);
    return set;
}

OSErr GenerateHarmonyNotes(const HarmonySettings& s)
{
    // No voice, no track or no event list counts as success with nothing to do, not as an error.
    if (CountHarmonyVoices(s) == 0 || !gCurrentTrack || !gCurrentTrack->events.get()) return noErr;
    std::vector<UInt8> source;
    if (!ReadEventBody(gCurrentTrack->events.get(), &source)) return paramErr;
    const unsigned start = StartTrackOf(s);
    const bool independent = (s.flags & kHarmonyIndependentTracks) != 0;
    // The copies by destination; the source is read once, before anything is written, so that
    // copies landing on the source itself are not harmonised in turn.
    std::map<unsigned, std::vector<UInt8>> copies;
    ForEachBodyEvent(source, [&](SeqEvent* e) {
        // Without a note filter no event qualifies, so nothing is copied.
        if ((e->status & 0xF0) != 0x90 || !InEditSelection(e) || !gEditNoteFilter || !gEditNoteFilter(e)) return;
        unsigned destination = start;
        for (int v = 0; v < kHarmonyVoices; ++v) {
            // A voice that is off is skipped before the destination advances, so it leaves no gap:
            // with voices 2 and 3 on, they go to the start track and the one after it.
            if (!((s.flags >> v) & 1)) continue;
            std::vector<UInt8>& into = copies[destination];
            // Kept as an offset because the insert may reallocate the buffer; the pointer to the
            // copy is formed only afterwards.
            const size_t at = into.size();
            const auto* bytes = reinterpret_cast<const UInt8*>(e);
            into.insert(into.end(), bytes, bytes + EventSize(e));
            auto* c = reinterpret_cast<SeqEvent*>(into.data() + at);
            // Replaces the seven key bits and keeps the top bit of the source byte.
            c->data[0] = static_cast<UInt8>((c->data[0] & 0x80) | HarmonyKey(s, c->data[0] & 0x7F, v));
            // A new note carries none of the editors' marks.
            c->flags = static_cast<UInt8>(c->flags & ~kEventNoteMarks);
            if (independent) destination = std::min(destination + 1, kHarmonyLastTrack);
        }
    });
    for (auto& [number, notes] : copies) {
        // The destination is made current through the globals, and this function does not restore
        // the earlier track; its caller must.
        gCurrentTrackNumber = number;
        // Also checks the resulting number, so the notes cannot be written to some other track
        // when the switch did not happen.
        if (SelectOrCreateCurrentTrack() || !gCurrentTrack || gCurrentTrack->number != number) return memFullErr;
        std::vector<UInt8> body;
        // A destination without an event list starts from an empty body; failing to read an
        // existing list stops the run before that list is replaced.
        if (gCurrentTrack->events.get() && !ReadEventBody(gCurrentTrack->events.get(), &body)) return paramErr;
        NotifyTrackChangedWhilePlaying();
        const OSErr written = WriteEventBody(gCurrentTrack, MergeCopies(body, notes));
        // Called before the result is tested, so it follows the write even when that failed.
        NotifyTrackEventsEdited();
        if (written != noErr) return written;
        ClearTrackLengthFlag();
        // The merged copies can end later than the track did, so its length is worked out again.
        RecalcTrackLength(true);
    }
    return noErr;
}

namespace {

void BeginHarmonyUndo() { BeginUndoTask(kUndoKindHarmony); }

}  // namespace

bool HarmonizeSelection(const HarmonySettings& s)
{
    if (CountHarmonyVoices(s) == 0 || !gCurrentTrack) return false;
    // The undo set is built while the source is still the current track, because an unset start
    // track resolves through it.
    if (!DoUndoableTrackEditWithSet(BeginHarmonyUndo, SelectHarmonyTracks(s))) return false;
    MarkDocumentDirty();
    if (gTransportRunning) StopTransport();
    // Remembered here because generation leaves the last destination as the current track.
    const UInt32 current = gCurrentTrack->number;
    const OSErr err = GenerateHarmonyNotes(s);
    RebuildTrackNumberMap();
    SelectEditTrack(current);
    // A failure is reported, but the result is still true: the undo step exists and earlier
    // destinations may already hold copies, so the views need refreshing either way.
    if (err != noErr) SongReportError(err);
    RefreshSongViews(true);
    return true;
}

// ---- The dialog (517) ------------------------------------------------------------------------

namespace {

enum : int {
    kItemInKey = 3,
    kItemChromatic = 4,
    kItemKey = 5,
    kItemScale = 7,
    kItemRoot = 8,
    kItemFirstVoice = 9,     // 9..12 the voices' checks
    kItemFirstNote = 13,     // 13..16 their notes
    kItemIndependent = 17,
    kItemTrack = 18,
    kItemSpin = 19,
    kItemTrackName = 20,
};

// A private copy of everything the dialog can change, including the two shared globals, so that
// Cancel leaves them all untouched.
struct HarmonyDialogState {
    HarmonySettings working;
    UInt16 options;
    UInt8 root;
    // The note field the up-down control steps.
    int focused = kItemFirstNote;
    // Set while Fill writes the fields, so that the change messages this causes do not look up the
    // track name again.
    bool filling = false;
};

bool IsNoteItem(int item) { return item == kItemRoot || (item >= kItemFirstNote && item < kItemFirstNote + kHarmonyVoices); }

// The name of the track a shown number (1..99) stands for ("Untitled" when it has none), blank
// when there is no such track.
void ShowTrackName(HWND dialog)
{
    const SInt32 shown = GetDlgItemSigned(dialog, kItemTrack);
    std::string name;
    if (shown >= 1 && shown <= 99)
        if (const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(shown - 1))) {
            name.assign(t->name, sizeof t->name);
            // Trims trailing spaces and zero bytes from the fixed-size name. The explicit count of
            // 2 makes the zero part of the search set; if nothing else is found, npos + 1 is 0 and
            // the whole name is erased.
            name.erase(name.find_last_not_of(" \0", std::string::npos, 2) + 1);
            if (name.empty()) {
                // A length-prefixed string: the first byte is the count, the text follows it.
                const unsigned char* untitled = GetUntitledName();
                name.assign(reinterpret_cast<const char*>(untitled + 1), untitled[0]);
            }
        }
    SetDlgItemTextA(dialog, kItemTrackName, name.c_str());
}

void ShowKeyItems(HWND dialog)
{
    const bool inKey = IsDlgButtonChecked(dialog, kItemInKey) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, kItemKey), inKey);
    EnableWindow(GetDlgItem(dialog, kItemScale), inKey);
}

void Fill(HWND dialog, HarmonyDialogState& st)
{
    st.filling = true;
    const HarmonySettings& s = st.working;
    CheckRadioButton(dialog, kItemInKey, kItemChromatic, (st.options & kPitchChromatic) ? kItemChromatic : kItemInKey);
    SetDlgItemKeyName(dialog, s.scale.key, kItemKey);
    ShowScaleButton(dialog, kItemScale, s.scale.scale);
    SetDlgItemNoteName(dialog, st.root, kItemRoot);
    for (int v = 0; v < kHarmonyVoices; ++v) {
        CheckDlgButton(dialog, kItemFirstVoice + v, ((s.flags >> v) & 1) ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemNoteName(dialog, s.voices[v], kItemFirstNote + v);
    }
    CheckDlgButton(dialog, kItemIndependent, (s.flags & kHarmonyIndependentTracks) ? BST_CHECKED : BST_UNCHECKED);
    // Tracks are numbered from 0 inside and from 1 on screen, so track 4 shows as 5; Store
    // subtracts the 1 again.
    SetDlgItemSigned(dialog, SInt32(StartTrackOf(s)) + 1, kItemTrack);
    ShowTrackName(dialog);
    ShowKeyItems(dialog);
    st.filling = false;
}

void Store(HWND dialog, HarmonyDialogState& st)
{
    HarmonySettings& s = st.working;
    UInt8 flags = 0;
    for (int v = 0; v < kHarmonyVoices; ++v) {
        if (IsDlgButtonChecked(dialog, kItemFirstVoice + v) == BST_CHECKED) flags |= UInt8(1u << v);
        s.voices[v] = static_cast<UInt8>(ReadNoteField(dialog, kItemFirstNote + v, s.voices[v]));
    }
    if (IsDlgButtonChecked(dialog, kItemIndependent) == BST_CHECKED) flags |= kHarmonyIndependentTracks;
    s.flags = flags;
    st.root = static_cast<UInt8>(ReadNoteField(dialog, kItemRoot, st.root));
    // Clears just the chromatic bit, so the other pitch options survive the dialog.
    st.options = static_cast<UInt16>(st.options & ~kPitchChromatic);
    if (IsDlgButtonChecked(dialog, kItemChromatic) == BST_CHECKED) st.options |= kPitchChromatic;
    UInt8 key = 0;
    // The key is replaced only when the field yields a key signature; otherwise the earlier one
    // stays.
    if (GetDlgItemKeySignature(dialog, &key, kItemKey)) s.scale.key = key;
    // A number outside 1..99 keeps the track chosen before.
    const SInt32 shown = GetDlgItemSigned(dialog, kItemTrack);
    if (shown >= 1 && shown <= 99) s.startTrack = static_cast<SInt16>(shown - 1);
}

INT_PTR CALLBACK HarmonyDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* st = static_cast<HarmonyDialogState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG: Fill(dialog, *st); return TRUE;
    case WM_NOTIFY: {
        const int delta = TakeSpinDelta(dialog, message, lparam, kItemSpin);
        if (!delta) return FALSE;
        StepNoteField(dialog, st->focused, delta, 0, 127);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (code == EN_SETFOCUS) {
            // Focus on any other field is ignored, so the up-down control keeps the last note
            // field as its target.
            if (IsNoteItem(item)) st->focused = item;
            return TRUE;
        }
        if (code == EN_CHANGE) {
            if (!st->filling && item == kItemTrack) ShowTrackName(dialog);
            return TRUE;
        }
        if (code != BN_CLICKED) return FALSE;
        if (CheckClickedRadio(dialog, item, {{kItemInKey, kItemChromatic}})) {
            ShowKeyItems(dialog);
            return TRUE;
        }
        if (item == kItemScale) {
            // The list writes its choice straight into the working settings, which is why Store
            // does not read the scale.
            PopUpScaleList(dialog, kItemScale, &st->working.scale.scale);
            return TRUE;
        }
        if (item == IDOK) {
            Store(dialog, *st);
            // Nothing to add: the dialog stays open and nothing has changed.
            if (CountHarmonyVoices(st->working) == 0) {
                ShowErrString(122);  // "No Harmonies selected!"
                return TRUE;
            }
        }
        // The accept action is empty because RunHarmonyDialog copies the state out once the dialog
        // has closed.
        return EndOnOkOrCancel(dialog, wparam, [] {});
    }
    default: return FALSE;
    }
}

}  // namespace

bool RunHarmonyDialog(HarmonySettings* settings)
{
    // The remaining members keep their defaults, so the first voice's note is the initial target
    // of the up-down control.
    HarmonyDialogState st{*settings, gPitchOptions, gTransposeSettings.fromNote};
    // The key starts from the key signature in force where the selection starts.
    st.working.scale.key = KeyAtSelectionStart();
    if (RunModalDialog(517, HarmonyDialogProc, &st) != IDOK) return false;
    *settings = st.working;
    // The shared globals change only after OK, and before HarmonyCommand harmonises, because
    // HarmonyKey reads them.
    gPitchOptions = st.options;
    gTransposeSettings.fromNote = st.root;
    return true;
}

void HarmonyCommand()
{
    // Only the current track is harmonised; more tracks with events is worth a word, not a stop.
    int withEvents = 0;
    for (unsigned n = 0; n <= kHarmonyLastTrack; ++n)
        if (TrackSetContains(gTrackSelection, n))
            if (const TrackRecord* t = GetTrackRecordByNumber(static_cast<UInt16>(n)); t && t->events.get()) ++withEvents;
    if (withEvents > 1) ShowErrString(32);  // "Harmony will only be generated for first selected track."
    if (!RequireTimeSelection() || !RunHarmonyDialog(&gHarmonySettings)) return;
    LoadScaleById(gHarmonySettings.scale.scale);
    HarmonizeSelection(gHarmonySettings);
}
