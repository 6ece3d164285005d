/*
 * Turns a press and drag in a note lane into inserted notes, either sprayed around the pointer or
 * laid out as a scale run. SprayToolClick reloads the settings from the preferences, then polls
 * the mouse until the button is released. SprayNoteAt draws each sprayed note's length, tick, key
 * and velocity, and a SprayRun carries the position and last key from note to note within one
 * press. A drag opens its undo step before its first change to the track. The section length, the
 * selection and the other windows are brought up to date once, after the release.
 */
#include "editors/sequence/SprayTool.h"

#include <algorithm>
#include <cmath>

#include "compose/ScaleLists.h"
#include "compose/ScaleRun.h"
#include "editors/sequence/DrumLane.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/DragReadout.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/Tools.h"
#include "platform/win32/Windows.h"
#include "shell/EditorPanes.h"
#include "shell/MenuCommands.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "shell/RandomNumbers.h"
#include "shell/RandomValues.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

SpraySettings gSpraySettings;

namespace {

// A uniform whole number in [low, high].
SInt32 Uniform(SInt32 low, SInt32 high)
{
    // An empty or reversed range gives low without using up a random number. Otherwise Uniform(5,
    // 8) adds a remainder of 0 to 3 to 5.
    if (high <= low) return low;
    return low + static_cast<SInt32>(NextRandom() % static_cast<UInt32>(high - low + 1));
}

SInt32 Symmetric(SInt32 spread) { return spread <= 0 ? 0 : Uniform(-spread, spread); }

}  // namespace

namespace {

// Set whenever settings are saved. Without it a record never written would read as real settings
// with every value 0, so LoadSpraySettings keeps the SpraySettings defaults instead.
constexpr UInt8 kStored = 0x80;
enum : UInt8 {
    kFlagQuantize = 0x01, kFlagAutoAdvance = 0x02, kFlagNoRepeats = 0x04, kFlagChords = 0x08, kFlagArp = 0x10,
    kFlagLengthFromEditor = 0x20, kFlagStepEntryQuantize = 0x40,
};
// Where the settings lie in the preferences record: a flag byte, five words and a long word of
// the record's own, and the four weighted note values in the option block after them.
constexpr Size kSprayFlags = 146, kSprayWords = 147, kSprayModes = 173, kSprayChoices = 157;

// Zero or less stands for "not set". The fallback is held to at least 1, as a small gPPQ divided
// by 4 could come to 0.
SInt32 LengthOr(SInt32 v, SInt32 fallback) { return v > 0 ? v : std::max<SInt32>(1, fallback); }

}  // namespace

void LoadSpraySettings()
{
    const UInt8 flags = PrefU8(kSprayFlags);
    SpraySettings s;
    if (flags & kStored) {
        s.quantize = flags & kFlagQuantize;
        s.autoAdvance = flags & kFlagAutoAdvance;
        s.noRepeats = flags & kFlagNoRepeats;
        s.chordsFromMarkers = flags & kFlagChords;
        s.useArpPattern = flags & kFlagArp;
        s.lengthFromEditor = flags & kFlagLengthFromEditor;
        s.quantizeToStepEntry = flags & kFlagStepEntryQuantize;
        s.shortest = PrefU16(kSprayWords);
        s.longest = PrefU16(kSprayWords + 2);
        // Two velocities share a word, low in the low byte: 40 and 100 are stored as 40 + 100 *
        // 256 = 25640. Pitch spread and error clocks are paired the same way.
        const UInt16 velocities = PrefU16(kSprayWords + 4);
        s.lowVelocity = std::min(velocities & 0xFF, 127);
        s.highVelocity = std::min(velocities >> 8, 127);
        s.timeSpread = PrefU16(kSprayWords + 6);
        const UInt16 pitch = PrefU16(kSprayWords + 8);
        s.pitchSpread = std::min(pitch & 0xFF, 127);
        s.errorClocks = std::min(pitch >> 8, 127);
        const UInt32 modes = PrefU32(kSprayModes);
        // Two bits can hold 3 but there are only three speeds, and the root's four bits can hold
        // 15, so both are brought back into range. The mode uses all four values of its bits.
        s.speed = std::min<int>(modes & 3, 2);
        s.mode = static_cast<int>((modes >> 2) & 3);
        s.scaleRoot = static_cast<int>((modes >> 4) & 15) % 12;
        s.scaleId = static_cast<SInt32>((modes >> 8) & 0xFFFF);
        for (int i = 0; i < 4; ++i) {
            s.choices[i].chance = std::min<int>(PrefU8(kSprayChoices + 2 * i), 100);
            s.choices[i].value = std::min<int>(PrefU8(kSprayChoices + 2 * i + 1), kSprayNoteValues - 1);
        }
    }
    gSpraySettings = s;
}

void StoreSpraySettings()
{
    const SpraySettings& s = gSpraySettings;
    UInt8 flags = kStored;
    if (s.quantize) flags |= kFlagQuantize;
    if (s.autoAdvance) flags |= kFlagAutoAdvance;
    if (s.noRepeats) flags |= kFlagNoRepeats;
    if (s.chordsFromMarkers) flags |= kFlagChords;
    if (s.useArpPattern) flags |= kFlagArp;
    if (s.lengthFromEditor) flags |= kFlagLengthFromEditor;
    if (s.quantizeToStepEntry) flags |= kFlagStepEntryQuantize;
    SetPrefU8(kSprayFlags, flags);
    // The word fields are unsigned 16-bit, so larger numbers are capped at 65535 instead of losing
    // their high bits.
    auto word = [](SInt32 v) { return static_cast<UInt16>(std::clamp<SInt32>(v, 0, 0xFFFF)); };
    SetPrefU16(kSprayWords, word(s.shortest));
    SetPrefU16(kSprayWords + 2, word(s.longest));
    SetPrefU16(kSprayWords + 4, static_cast<UInt16>(std::clamp(s.lowVelocity, 0, 127) | std::clamp(s.highVelocity, 0, 127) << 8));
    SetPrefU16(kSprayWords + 6, word(s.timeSpread));
    SetPrefU16(kSprayWords + 8, static_cast<UInt16>(std::clamp(s.pitchSpread, 0, 127) | std::clamp(s.errorClocks, 0, 127) << 8));
    // Speed takes bits 0-1, mode bits 2-3, root bits 4-7 and the scale id the 16 bits from 8.
    // Speed 1, mode 2, root 9 and scale 5 give 1 + 8 + 144 + 1280 = 1433. The double modulo brings
    // a negative root into 0..11.
    SetPrefU32(kSprayModes, static_cast<UInt32>(std::clamp(s.speed, 0, 2)) | static_cast<UInt32>(s.mode & 3) << 2 |
                                static_cast<UInt32>(((s.scaleRoot % 12) + 12) % 12) << 4 |
                                static_cast<UInt32>(std::clamp<SInt32>(s.scaleId, 0, 0xFFFF)) << 8);
    for (int i = 0; i < 4; ++i) {
        SetPrefU8(kSprayChoices + 2 * i, static_cast<UInt8>(std::clamp(s.choices[i].chance, 0, 100)));
        SetPrefU8(kSprayChoices + 2 * i + 1, static_cast<UInt8>(std::clamp(s.choices[i].value, 0, kSprayNoteValues - 1)));
    }
}

SInt32 SprayNoteValueTicks(int index, SInt32 ppq)
{
    index = std::clamp(index, 0, kSprayNoteValues - 1);
    if (index == 24) return std::max<SInt32>(1, ppq / 16);
    // Indices 0 to 17 run in threes of plain, dotted and triplet; 18 to 23 are the plain lengths
    // again, as rests. At 480 ticks a quarter, index 7 is base 2, variant 1: 480 * 1.5 = 720.
    // Index 5 is base 1, variant 2: 960 * 2 / 3 = 640. The order must match the names in
    // SprayNoteValueName.
    const int base = index >= 18 ? index - 18 : index / 3, variant = index >= 18 ? 0 : index % 3;
    const double plain = 4.0 * ppq / (1 << base);  // whole .. 32nd
    const double length = variant == 1 ? plain * 1.5 : variant == 2 ? plain * 2 / 3 : plain;
    return std::max<SInt32>(1, static_cast<SInt32>(std::lround(length)));
}

bool IsSprayRest(int index) { return index >= 18 && index <= 23; }

const char* SprayNoteValueName(int index)
{
    static const char* const kNames[kSprayNoteValues] = {
        "Whole", "Dotted Whole", "Whole Triplet", "Half", "Dotted Half", "Half Triplet",
        "Quarter", "Dotted Quarter", "Quarter Triplet", "Eighth", "Dotted Eighth", "Eighth Triplet",
        "16th", "Dotted 16th", "16th Triplet", "32nd", "Dotted 32nd", "32nd Triplet",
        "Whole Rest", "Half Rest", "Quarter Rest", "Eighth Rest", "16th Rest", "32nd Rest", "64th"};
    return kNames[std::clamp(index, 0, kSprayNoteValues - 1)];
}

// Walks the chances as adjoining slices of 0..99. With 50 and 30, r = 65 leaves 15 after the first
// and falls in the second; r = 90 passes both and gives -1, for which SprayNoteAt uses the step
// length. When the chances exceed 100 the later ones are cut short: of 60 and 60 the second gets
// only 40.
int ChooseSprayNoteValue(const SpraySettings& s, int r)
{
    for (const SprayChoice& c : s.choices) {
        if (c.chance <= 0) continue;
        if (r < c.chance) return std::clamp(c.value, 0, kSprayNoteValues - 1);
        r -= c.chance;
    }
    return -1;
}

int ConstrainToScale(int key, int root, SInt32 scaleId)
{
    UInt8 table[kScaleTableSize];
    ScaleTableOfId(scaleId, table);
    const int count = std::clamp<int>(table[0], 1, 15);
    // Twelve or more tones are taken as the whole chromatic scale, so the key stands.
    if (count >= 12) return key;
    // The scale's tones as pitch classes from the root.
    bool tone[12] = {};
    int at = ((root % 12) + 12) % 12;
    for (int i = 0; i < count; ++i) {
        tone[at] = true;
        // The table holds the steps between tones, not the tones: from root 0, steps 2, 2, 1 mark
        // 0, 2, 4 and then 5.
        at = (at + table[1 + i]) % 12;
    }
    // Searches outwards one semitone at a time, the lower key first, so a tie goes down: in C
    // major 61 becomes 60, not 62. The tests against 0 and 127 keep the result a valid MIDI key.
    for (int d = 0; d < 12; ++d) {
        if (key - d >= 0 && tone[(key - d) % 12]) return key - d;
        if (key + d <= 127 && tone[(key + d) % 12]) return key + d;
    }
    return key;
}

// Draws one note near the pointer. The order of the draws matters to the run: the length first,
// then the tick, and the key last, compared with the previous one. A rest gets a tick and key too,
// so it takes up time in the run although the caller inserts nothing.
SprayedNote SprayNoteAt(const SpraySettings& s, SInt32 tick, int key, SprayRun* run)
{
    SprayedNote n;
    // The length first: the running position moves on by it.
    const bool weighted = s.autoAdvance || s.mode != 0;
    SInt32 length = 0;
    if (weighted) {
        // The remainder is 0 to 99, so chances adding up to 100 always pick a value. Step entry
        // quantizing skips the draw and takes the step length below.
        const int value = s.quantizeToStepEntry ? -1 : ChooseSprayNoteValue(s, static_cast<int>(NextRandom() % 100));
        if (value >= 0) {
            length = SprayNoteValueTicks(value, gPPQ);
            n.rest = IsSprayRest(value);
        } else {
            length = std::max<SInt32>(1, static_cast<SInt32>(StepLengthTicks()));
        }
    } else if (s.lengthFromEditor) {
        length = NoteLength();
    } else {
        const SInt32 shortest = LengthOr(s.shortest, gPPQ / 4), longest = LengthOr(s.longest, gPPQ);
        length = std::max<SInt32>(1, Uniform(std::min(shortest, longest), std::max(shortest, longest)));
    }
    n.length = length;
    SInt32 t = 0;
    if (s.autoAdvance && run) {
        // The pointer's tick counts only for the first note of a press; after that the run
        // advances by itself. Its position is kept apart from the snapping and error below, so
        // those offsets don't add up over the run.
        if (!run->started) run->position = std::max<SInt32>(1, tick);
        t = run->position;
        // The sum is made in 64 bits and capped just under the largest SInt32, so a long run can't
        // wrap to a negative tick.
        run->position = static_cast<SInt32>(std::min<SInt64>(SInt64(t) + (s.lengthFromEditor ? NoteLength() : length), 0x7FFFFFFE));
    } else {
        const SInt32 spread = LengthOr(s.timeSpread, gPPQ / 2);
        t = std::max<SInt32>(1, tick + Symmetric(spread));
    }
    if (s.quantize) {
        t = SnapTick(t, std::max(1, int(gNoteEditorQuantize)), 0, true);
        // The error comes after the snap, which would otherwise remove it. It can pull a note
        // before the start, hence the floor of 1.
        t = std::max<SInt32>(1, t + Symmetric(std::clamp(s.errorClocks, 0, 127)));
    }
    n.tick = t;
    // The spread is applied before the scale, so the key ends on a scale tone even if the draw was
    // between two. Because several draws can land on one tone, the search for a different key
    // below gives up after 32 tries.
    auto draw = [&] {
        int k = std::clamp(key + static_cast<int>(Symmetric(s.pitchSpread)), 0, 127);
        if (!s.chordsFromMarkers) k = ConstrainToScale(k, s.scaleRoot, s.scaleId);
        return k;
    };
    n.key = draw();
    // No pitch twice in a row, while the spread leaves others to choose from.
    if (run && s.autoAdvance && s.noRepeats && s.pitchSpread > 1)
        for (int tries = 0; n.key == run->lastKey && tries < 32; ++tries) n.key = draw();
    if (run) {
        run->started = true;
        // A rest leaves the last key alone, so the same pitch isn't repeated across it either.
        if (!n.rest) run->lastKey = n.key;
    }
    const int low = std::clamp(std::min(s.lowVelocity, s.highVelocity), 0, 127);
    const int high = std::clamp(std::max(s.lowVelocity, s.highVelocity), 0, 127);
    n.velocity = static_cast<int>(Uniform(low, high));
    return n;
}

// The wait is in sixtieths of a second: speed 1 gives 16, about 267 ms, and speed 2 gives 32.
int SprayWaitTicks(const SpraySettings& s) { return 16 * std::clamp(s.speed, 0, 3); }

namespace {

// Scale Draw: a scale run from the press towards the pointer, painted again over the track as
// it stood at the press for every new pointer position (Shift: the step length exactly as
// dragged).
void ScaleDrawClick(int row, Point p, const TrackSet& set)
{
    const unsigned number = RowTrackRecord(row)->number;
    if (!DoUndoableTrackEditWithSet(BeginInsertUndo, set) || !SelectEditTrack(number)) return;
    // The events as they stood at the press. Each pointer position writes them back before adding
    // its run, so runs replace one another instead of piling up.
    std::vector<UInt8> original;
    if (!ReadEventBody(gCurrentTrack->events.get(), &original)) return;
    ScaleRunRequest r;
    r.startTick = std::max<SInt32>(1, PixelToTick(p.h));
    r.startKey = PitchAtEditorRow(row, p.v);
    r.noteLength = std::max<SInt32>(1, static_cast<SInt32>(StepLengthTicks()));
    r.fitToDrag = !gSpraySettings.lengthFromEditor;
    r.swing = StripSwing();
    r.lowVelocity = gSpraySettings.lowVelocity;
    r.highVelocity = gSpraySettings.highVelocity;
    ScaleTableOfId(gSpraySettings.scaleId, r.scale);
    r.tonic = gSpraySettings.scaleRoot;
    const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
    bool painted = false;
    // A position the pointer won't have, so the first paint isn't taken for a repeat.
    Point last{-32768, -32768};
    auto paint = [&](Point at) {
        if (at.h == last.h && at.v == last.v) return;
        last = at;
        r.mouseTick = std::max<SInt32>(1, PixelToTick(at.h));
        r.mouseKey = PitchAtEditorRow(row, at.v);
        r.exact = GetKeyState(VK_SHIFT) < 0;
        SelectEditTrack(number);
        NotifyTrackChangedWhilePlaying();
        WriteEventBody(gCurrentTrack, original);
        SInt32 end = 0;
        for (const ScaleRunNote& n : PlanScaleRun(r, RandomIndex)) {
            // The legato percentage scales the sounding length, not the spacing: 480 at 90 becomes
            // 432. The product is made in 64 bits, and a length that comes to 0 is not inserted.
            const SInt32 length = static_cast<SInt32>(SInt64(n.length) * gLegatoPercent / 100);
            if (length <= 0 || InsertNote(n.tick, channel, static_cast<UInt8>(n.key), static_cast<UInt8>(n.velocity),
                                          static_cast<UInt32>(length)) != noErr)
                continue;
            end = std::max(end, n.tick + length);
            painted = true;
        }
        NotifyTrackEventsEdited();
        // The track is lengthened only when this paint has put in a note; end stays 0 otherwise.
        if (end > 0) ExtendTrackLength(end);
        ShowDragReadout(r.startTick, r.mouseKey, r.mouseTick, -1);
        RepaintSequenceWindow();
    };
    SetCapture(gGraphicEditorWindow->window);
    paint(p);
    // The whole drag is handled inside this click, and the short sleep keeps the polling from
    // taking up the processor.
    while (IsMouseStillDown()) {
        paint(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    if (painted) {
        DeselectAllEventsInPanes();
        MarkDocumentDirty();
        RecalcSectionLength();
        RefreshSongViews(false);
    }
    RepaintSequenceWindow();
}

}  // namespace

void SprayToolClick(int row, Point p)
{
    TrackRecord* track = RowTrackRecord(row);
    const Rect lane = RowLaneRect(row);
    if (!track || !PaneShowsNotes(row)) return;
    // The piano strip keeps its own clicks.
    if (p.h < lane.left - 2) {
        ArrowToolClick(row, p);
        return;
    }
    if (track->kindFlags & kTrackFrozen) {
        ShowDragReadout(-1, -1, -1, -1);
        return;
    }
    const unsigned number = track->number;
    TrackSet set{};
    TrackSetAdd(set, number);
    set.first = set.last = static_cast<UInt8>(number);
    // Read again at each press, so what the dialog last stored applies at once.
    LoadSpraySettings();
    // Drum rows have no scale to run along, so there the press sprays even in Scale Draw; with a
    // mode other than 0, SprayNoteAt then takes the weighted lengths.
    if (gSpraySettings.mode == kSprayScaleDraw && !ShowsDrumRows(row)) {
        ScaleDrawClick(row, p, set);
        return;
    }
    // Lives for one press, so auto advance starts afresh at the pointer with the next.
    SprayRun run;
    bool undoOpen = false, inserted = false, failed = false;
    SInt32 lastEnd = 0;
    DWORD lastNote = 0;
    auto spray = [&](Point at) {
        if (!PtInRect(at, &lane) || failed) return;
        // The speed: at most one note every 0, 16 or 32 Toolbox ticks.
        const DWORD now = GetTickCount();
        // The first note goes in without waiting. The milliseconds are turned into sixtieths for
        // comparison with SprayWaitTicks, and the unsigned subtraction stays right when
        // GetTickCount wraps round.
        if (inserted && (now - lastNote) * 60 / 1000 < static_cast<DWORD>(SprayWaitTicks(gSpraySettings))) return;
        const SprayedNote n = SprayNoteAt(gSpraySettings, PixelToTick(at.h), PitchAtEditorRow(row, at.v), &run);
        if (n.rest) {
            lastNote = now;
            return;
        }
        const SInt32 length = static_cast<SInt32>(SInt64(n.length) * gLegatoPercent / 100);
        if (length <= 0) return;
        // The undo step opens with the first note that will sound, so a press that yields only
        // rests leaves none behind.
        if (!undoOpen) {
            if (!DoUndoableTrackEditWithSet(BeginInsertUndo, set)) {
                failed = true;
                return;
            }
            undoOpen = true;
        }
        SelectEditTrack(number);
        const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
        NotifyTrackChangedWhilePlaying();
        if (InsertNote(n.tick, channel, static_cast<UInt8>(n.key), static_cast<UInt8>(n.velocity), static_cast<UInt32>(length)) !=
            noErr) {
            // A failed insert stops spraying for the rest of the drag, though notes already in are
            // still finished off below.
            failed = true;
            return;
        }
        NotifyTrackEventsEdited();
        lastEnd = std::max(lastEnd, n.tick + length);
        ExtendTrackLength(n.tick + length);
        inserted = true;
        lastNote = now;
        ShowDragReadout(n.tick, n.key, n.tick + length, -1);
        RepaintSequenceWindow();
    };
    SetCapture(gGraphicEditorWindow->window);
    spray(p);
    while (IsMouseStillDown()) {
        spray(SequenceMouse());
        Sleep(10);
    }
    ReleaseCapture();
    // Done once per drag, not per note. The section length is worked out before the views are
    // refreshed, as the Sections window may show times that depend on it.
    if (inserted) {
        SetTimeSelectionToPoint(std::max<SInt32>(1, SInt32(gSelectionEnd.tick)));
        DeselectAllEventsInPanes();
        MarkDocumentDirty();
        RecalcSectionLength();
        StoreSelectionInSection();
        RefreshSongViews(false);
    }
    RepaintSequenceWindow();
}
