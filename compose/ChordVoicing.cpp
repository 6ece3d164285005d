// Chord voicing and chord entry (see ChordVoicing.h).

#include "compose/ChordVoicing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compose/ChordTable.h"
#include "compose/ScaleLists.h"
#include "editors/markers/MarkerList.h"
#include "editors/options/NoteOps.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/EditorCoords.h"
#include "editors/sequence/SongRefresh.h"
#include "editors/sequence/KeyLayout.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/Tools.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/MenuCommands.h"
#include "shell/Preferences.h"
#include "shell/RandomValues.h"
#include "shell/WindowKinds.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

// The keys ChooseChordVoices last settled on, from which the next chord is led. A count of 0 means
// no earlier chord; EnterChordMode and ChordEntryFromMarkers start from that, while
// InsertPencilChord leads on from whatever is here.
ChordVoicing gPrevChordVoicing;
// A resource id of the chord list, not a menu position. ChoosePencilChord sets it and
// InsertPencilChord loads the definition by it.
SInt32 gPencilChordId = 1;

namespace {

// How much a chord tone is worth by its interval above the chord's first note: the fifth and
// the unison least (they double most easily), the minor seventh most.
constexpr int kIntervalWeights[12] = {0, 1, 3, 3, 3, 3, 3, 0, 3, 3, 4, 2};
// Shifts in semitones. No shift and one octave either way stand in the table twice, two octaves
// once, so the wide leaps are the rarer ones.
constexpr int kRandomOctaves[8] = {-24, -12, -12, 0, 0, 12, 12, 24};

int PitchClass(int key) { return ((key % 12) + 12) % 12; }

// The keys the previous chord's voices may move to: the chord's pitch classes from the lowest
// key's, ascending, block after block an octave apart up to the first block based at 112 or more.
int VoiceCandidates(const ChordNoteList& notes, UInt8* out, int capacity)
{
    // Example: C, E and G from 60 give 0, 4, 7, 12, 16, 19 and so on up to 120, 124, 127. For
    // other roots the last block can pass 127; ChooseChordVoices drops such keys when it writes.
    // At most eleven blocks of twelve arise, so its 160 places are enough.
    int lowest = 127;
    for (int i = 0; i < notes.count; ++i) lowest = std::min<int>(lowest, notes.keys[i]);
    const int r = PitchClass(lowest);
    bool present[12] = {};
    for (int i = 0; i < notes.count; ++i) present[PitchClass(notes.keys[i] - r)] = true;
    int n = 0;
    for (int base = r;; base += 12) {
        for (int j = 0; j < 12 && n < capacity; ++j)
            if (j == 0 || present[j]) out[n++] = static_cast<UInt8>(std::min(base + j, 255));
        if (base >= 112 || n >= capacity) break;
    }
    return n;
}

bool Holds(const UInt8* keys, int count, int key)
{
    return std::find(keys, keys + count, static_cast<UInt8>(key)) != keys + count;
}

}  // namespace

// Reads from the preferences file and puts the caller's resource file back. On failure the output
// is left as it was. Bytes the resource lacks stay zero, and zeros from byte 16 on tell
// BuildChordNotes to leave out no tone.
bool LoadChordDefinition(SInt32 id, ChordDefinition* out)
{
    if (id <= 0 || id > 0x7FFF) return false;
    const ResFileRefNum saved = CurResFile();
    bool found = false;
    if (UsePrefsResFile()) {
        Handle h = Get1Resource(kChordListType, static_cast<ResID>(id));
        if (h && *h && GetHandleSize(h) >= static_cast<Size>(kShortDefinitionSize)) {
            out->fill(0);
            std::memcpy(out->data(), *h, std::min<size_t>(static_cast<size_t>(GetHandleSize(h)), out->size()));
            found = true;
        }
        if (h) ReleaseResource(h);
    }
    UseResFile(saved);
    return found;
}

// Goes round the steps from the root until eight keys are listed. A count of 3 with steps 4, 3, 5
// from 60 gives 60, 64, 67, 72, 76, 79, 84, 88: the last step leads to the root an octave up. s is
// the tone's place within the octave and picks its omit flag.
void BuildChordNotes(const ChordDefinition& d, ChordNoteList* list, int root)
{
    UInt8 omit[16];
    std::memcpy(omit, d.data() + 16, sizeof omit);
    const int c = std::clamp<int>(d[0], 1, 15);
    list->count = 0;
    int s = 0, key = root, i = 0;
    while (list->count < 8) {
        if (s >= 12) s -= 12;
        if (s >= 0 && s < 16 && omit[s]) {
            // The tone is left out once: it does not count towards the eight.
            omit[s] = 0;
        } else {
            list->keys[list->count++] = static_cast<UInt8>(FoldPitch(key));
        }
        i = i + 1;
        key += d[static_cast<size_t>(i)];
        s += d[static_cast<size_t>(i)];
        if (i >= c) i = 0;
    }
}

// A type up to 3 is itself the number of voices, with negative types giving none. Other numbered
// types are one above their voice count, capped at 8 because BuildChordNotes lays out eight keys.
int ChordNoteCount(const ChordDefinition& d, int chordType)
{
    if (chordType <= 3) return std::max(0, chordType);
    if (chordType == kChordTypeAsDefined) return std::clamp<int>(d[0], 0, 15);
    return std::min(chordType - 1, 8);
}

int RandomOctave(int key) { return FoldPitch(key + kRandomOctaves[RandomIndex(8)]); }

// Gives the first candidate above the target and the one before it; a candidate equal to the
// target is therefore the lower neighbour. With none above, up is the last index and low is 0,
// which ChooseChordVoices takes as no lower side.
void FindNeighbourIndexes(const UInt8* candidates, int count, int target, int* up, int* low)
{
    for (int u = 1; u < count; ++u)
        if (candidates[u] > target) {
            *up = u;
            *low = u - 1;
            return;
        }
    *up = std::max(0, count - 1);
    *low = 0;
}

// Moves the whole chord by one octave at most, which keeps its intervals: with a low of 48, 45 and
// 52 become 57 and 64. A chord that sticks out on both sides stays put, since either move would
// push one side further out.
void FitVoicesIntoRange(ChordNoteList* list, int low, int high)
{
    if (high <= low || list->count == 0) return;
    bool below = false, above = false;
    for (int i = 0; i < list->count; ++i) {
        below = below || list->keys[i] < low;
        above = above || list->keys[i] > high;
    }
    const int move = below && !above ? 12 : above && !below ? -12 : 0;
    if (move)
        for (int i = 0; i < list->count; ++i) list->keys[i] = static_cast<UInt8>(std::clamp(list->keys[i] + move, 0, 255));
}

// Starts in the reference's own octave and corrects by one octave, so the result lies within six
// semitones. Pitch class 0 near 59 gives 48 first, 11 below, and then 60. The reference must not
// be negative, as the division would round it towards zero.
int NearestOctave(int key, int reference)
{
    int k = reference / 12 * 12 + PitchClass(key);
    if (k - reference >= 6)
        k -= 12;
    else if (reference - k >= 6)
        k += 12;
    return k;
}

// Works in stages: random entry redraws the octaves, methods other than the normal one lead the
// voices from the previous chord if there is one, bass-preserving entry then puts the bass lowest,
// and the range is applied last. Random entry goes through the leading too. The result is kept for
// the next call and the number of keys written to out is returned.
int ChooseChordVoices(const ChordNoteList& notes, int count, int method, int low, int high, UInt8* out)
{
    const int m = std::min<int>(notes.count, 15);
    ChordNoteList o = notes;
    o.count = static_cast<UInt8>(m);
    if (method == kChordEntryRandom) {
        for (int i = 0; i < m; ++i) o.keys[i] = static_cast<UInt8>(RandomOctave(o.keys[i]));
        // Every voice its own key: a key met again further up is drawn again (bounded, as a
        // chord of fewer pitch classes than voices cannot be spread over distinct keys forever).
        for (int i = 0; i < m; ++i)
            for (int tries = 0; tries < 64 && Holds(o.keys + i + 1, m - i - 1, o.keys[i]); ++tries)
                o.keys[i] = static_cast<UInt8>(RandomOctave(o.keys[i]));
    }
    const int p = gPrevChordVoicing.count;
    if (method != kChordEntryNormal && p > 0) {
        double average = 0;
        for (int i = 0; i < p; ++i) average += gPrevChordVoicing.keys[i];
        average /= p;
        ChordNoteList n = o;
        o.count = 0;
        // A working copy, since a weight is lowered once a voice has been led; the next chord
        // starts again from the constants.
        int weights[12];
        std::copy(std::begin(kIntervalWeights), std::end(kIntervalWeights), weights);
        double drift = 0;
        UInt8 candidates[160];
        const int cc = VoiceCandidates(n, candidates, static_cast<int>(sizeof candidates));
        const int first = n.keys[0];
        auto interval = [&](int k) { return PitchClass(candidates[k] - first); };
        bool stopped = false;
        for (int a = 1; o.count < m && !stopped && a <= p + m; ++a) {
            // The previous voices are taken from the last stored one back. When they run out,
            // further voices aim at the average of them all, so the extra voices of a larger chord
            // gather around the middle of the old one.
            const double target = a <= p ? gPrevChordVoicing.keys[p - a] : average;
            if (target == 0) continue;
            int u = 0, l = 0;
            FindNeighbourIndexes(candidates, cc, static_cast<int>(target), &u, &l);
            // Each round takes the cheaper neighbour and moves past it; a key already voiced is
            // passed over. The rounds end when both sides are used up.
            for (int round = 0; round <= 2 * cc + 2; ++round) {
                const bool hasUp = u < cc, hasLow = l > 0;
                // The cost is the distance less the tone's weight. With F, A and C built on 53 and
                // a target of 67, A at 69 costs 2 - 3 = -1 and F at 65 costs 2 - 0 = 2, so the
                // third wins over the equally near root. A side that is used up costs 128.
                const double upCost = hasUp ? std::abs(candidates[u] - target) - weights[interval(u)] : 128;
                const double lowCost = hasLow ? std::abs(candidates[l] - target) - weights[interval(l)] : 128;
                const int weighed = hasUp ? interval(u) : interval(l);
                double up = upCost, down = lowCost;
                if (upCost == lowCost) (drift > 0 ? up : down) = 0;
                int key;
                if (up < down) {
                    if (!hasUp) {
                        stopped = true;
                        break;
                    }
                    key = candidates[u++];
                } else {
                    if (!hasLow) {
                        stopped = true;
                        break;
                    }
                    key = candidates[l--];
                }
                // The index has already moved past this key, so the next round looks at a further
                // neighbour instead of the same one again.
                if (Holds(o.keys, o.count, key)) continue;
                o.keys[o.count++] = static_cast<UInt8>(key);
                if (a <= p) {
                    drift += key - target;
                    weights[weighed] = -2;
                }
                break;
            }
        }
        // The positions no voice was led to keep the chord's own keys.
        for (int i = o.count; i < m; ++i) o.keys[i] = n.keys[i];
        o.count = static_cast<UInt8>(m);
        if (method == kChordEntryPreserveBass && m > 0) {
            // The bass is the chord's lowest key before the leading. Example: with 60 as that key
            // and voices 64, 67, 72, the 72 has its pitch class and drops by octaves until it is
            // no higher than 64, giving 60, 64, 67. If no written voice has the pitch class, the
            // first voice is given up for it.
            int lowestN = n.keys[0];
            for (int i = 1; i < n.count; ++i) lowestN = std::min<int>(lowestN, n.keys[i]);
            const int voices = std::clamp(count, 1, m);
            int bass = -1, lowest = 255;
            for (int i = 0; i < voices; ++i) {
                lowest = std::min<int>(lowest, o.keys[i]);
                if (PitchClass(o.keys[i]) == PitchClass(lowestN) && (bass < 0 || o.keys[i] < o.keys[bass])) bass = i;
            }
            if (bass < 0) {
                bass = 0;
                o.keys[0] = static_cast<UInt8>(lowestN);
            }
            int k = o.keys[bass];
            while (k > lowest && k >= 12) k -= 12;
            o.keys[bass] = static_cast<UInt8>(k);
            // Only the voices written are put in order: the spare voices beyond them may hold
            // the bass's new key or lie below it, and would double it or push a voice out.
            std::sort(o.keys, o.keys + voices);
        }
    }
    if (low < high) {
        // Only the voices to be written are held to the range: a spare voice below it would
        // otherwise lift a chord that lies within it by an octave.
        ChordNoteList written = o;
        written.count = static_cast<UInt8>(std::clamp(count, 0, static_cast<int>(o.count)));
        FitVoicesIntoRange(&written, low, high);
        std::copy(written.keys, written.keys + written.count, o.keys);
    }
    int written = 0;
    // Voices still outside the range are left out rather than moved, so fewer than count may be
    // written. The limit of 127 matters for the pencil, whose range reaches 255.
    for (int i = 0; i < o.count && written < count; ++i)
        if (o.keys[i] >= low && o.keys[i] <= high && o.keys[i] <= 127) out[written++] = o.keys[i];
    std::memcpy(gPrevChordVoicing.keys, o.keys, sizeof gPrevChordVoicing.keys);
    // With nothing written the count is 0, and the next chord is built without leading, as if it
    // were the first.
    gPrevChordVoicing.count = static_cast<SInt8>(written);
    return written;
}

// The insert callback returns the note's end tick, or 0 when it put nothing down. A note that
// fails does not stop the others; the result is the last good end, or 0 when there was none.
SInt32 VoiceChord(SInt32 t, const ChordNoteList& notes, int count, int low, int high, const ChordNoteInserter& insert)
{
    if (count < 1) return 0;
    UInt8 voices[16];
    const int n = ChooseChordVoices(notes, count, gChordEntryMethod, low, high, voices);
    SInt32 end = 0;
    for (int i = 0; i < n; ++i)
        if (const SInt32 e = insert(t, voices[i]); e > 0) end = e;
    return end;
}

void BuildNamedChord(const ChordDefinition& definition, int rootPitchClass, UInt32 bass, int low, int* previousRoot,
                     ChordNoteList* list, int* count)
{
    // The lowest key of the root's pitch class at or above low: pitch class 2 with a low of 52
    // starts at 50 and goes up to 62. With a previous root the nearest octave to that one wins,
    // even below low; the range is dealt with later in ChooseChordVoices.
    int k = PitchClass(rootPitchClass) + low / 12 * 12;
    while (k < low) k += 12;
    if (previousRoot && *previousRoot >= 0) k = NearestOctave(k, *previousRoot);
    if (previousRoot) *previousRoot = k;
    BuildChordNotes(definition, list, k);
    const int n = ChordNoteCount(definition, gChordType);
    *count = n;
    if (!(bass & 0x80000000u) || n < 1) return;
    const int pc = static_cast<int>(bass & 0x7FFFFFFF) % 12;
    // i is the bass tone's place in the chord counted from 1, or n + 1 when the chord lacks it. At
    // 1 the root is already the bass and nothing moves.
    int i = n + 1;
    for (int j = 1; j <= n; ++j)
        if (PitchClass(list->keys[j - 1]) == pc) {
            i = j;
            break;
        }
    if (i > 3) {
        // The bass goes an octave under the chord: in place of its own tone, or as one voice
        // more when the chord does not hold it.
        int b = pc;
        while (b < list->keys[0]) b += 12;
        // Example: 60, 64, 67, 70 with a bass of pitch class 10 finds the 70 in fourth place and
        // puts 58 there. With pitch class 2 instead, 50 is added as a fifth voice.
        list->keys[i - 1] = static_cast<UInt8>(FoldPitch(b - 12));
    } else if (i >= 2) {
        // A third or fifth in the bass: the chord is inverted onto it.
        for (int j = 1; j < i; ++j) {
            if (j + n <= 8) {
                // The list runs on above the n voices, so for a triad the entry n places further
                // is the same tone an octave up. 60, 64, 67 with E in the bass becomes 72, 64, 67,
                // and E is the lowest.
                list->keys[j - 1] = list->keys[j + n - 1];
            } else {
                int key = list->keys[j - 1];
                while (key < list->keys[n - 1]) key += 12;
                list->keys[j - 1] = static_cast<UInt8>(FoldPitch(key));
            }
        }
    }
    if (i > n) {
        if (list->count < 16 && i > list->count) list->count = static_cast<UInt8>(i);
        *count = n + 1;
    }
}

namespace {

// One note of a chord on the current track: the default velocity and channel, the step length
// at the tick less the legato; it sounds as it is put down.
SInt32 InsertChordStepNote(SInt32 tick, int key, bool sound)
{
    if (!gCurrentTrack || tick <= 0) return 0;
    // A step of 120 ticks at 90 percent gives a note of 108. A length that comes to 0 puts down no
    // note, and the 0 returned is passed over by VoiceChord.
    const SInt32 length = static_cast<SInt32>(StepLengthWithSwing(tick, StripSwing()) * gLegatoPercent / 100);
    if (length <= 0) return 0;
    const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
    NotifyTrackChangedWhilePlaying();
    if (InsertNote(tick, channel, static_cast<UInt8>(key), gDefaultVelocity, static_cast<UInt32>(length)) != noErr) return 0;
    if (sound) SoundInsertedNote(channel, key, length);
    return tick + length;
}

// A chord marker at t (in place of a chord marker already there) that lasts `length`.
void PutChordMarker(SInt32 t, const std::string& name, UInt16 code, SInt32 length)
{
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return;
    Marker m = MakeMarker(name, static_cast<UInt32>(t), marker::kMarker, MarkerTimeOfTick(t));
    m.chordLength = static_cast<UInt16>(std::clamp<SInt32>(length, 0, 0xFFFF));
    m.chordRoot = static_cast<UInt8>(code >> 8);
    m.chordType = static_cast<UInt8>(code & 0xFF);
    m.flags = static_cast<UInt8>(m.flags | kChordMarkerFlag);
    ChordDefinition d{};
    // The mask is that of the chord type's definition, the same content AddChordMarker stores; it
    // is 0 if the definition cannot be loaded.
    const UInt16 mask = LoadChordDefinition(code & 0xFF, &d) ? PitchMaskFromSteps(d.data()) : 0;
    std::memcpy(m.raw.data() + kChordMarkerMaskAt, &mask, sizeof mask);
    auto same = std::find_if(list.markers.begin(), list.markers.end(), [&](const Marker& x) {
        return x.tick == m.tick && x.type != marker::kPlain && (x.flags & kChordMarkerFlag);
    });
    if (same != list.markers.end())
        *same = m;
    else
        InsertMarkerInOrder(list.markers, m);
    StoreCurrentMarkers(list);
}

// The name of a marker standing exactly at the tick, as the text the entry starts from.
std::string MarkerNameAt(SInt32 tick)
{
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return {};
    // The first marker at or after the tick settles the question, which relies on the markers
    // being in tick order.
    for (const Marker& m : list.markers)
        if (m.tick >= static_cast<UInt32>(tick)) return m.tick == static_cast<UInt32>(tick) ? m.name : std::string();
    return {};
}

}  // namespace

// Each round shows a text field at the play position, filled with the name of a marker there, and
// turns the text entered into a chord marker and voiced notes. Tab moves on by a step and the back
// flag reverses the direction; without Tab the mode ends after the entry. The track is selected
// again by number before each edit.
void EnterChordMode(SInt16 low, SInt16 high)
{
    if (!gGraphicEditorWindow || !gGraphicEditorWindow->window || !gCurrentTrack) return;
    SelectWindowRecord(gGraphicEditorWindow);
    LetPendingMessagesThrough(8);
    gPrevChordVoicing = ChordVoicing{};
    const unsigned number = gCurrentTrack->number;
    bool undoOpen = false, changed = false;
    int previousRoot = -1;
    LocatePlayPosition(std::max<SInt32>(1, SInt32(gSelectionStart.tick)));
    for (;;) {
        const SInt32 t = std::max<SInt32>(1, SInt32(gPlayPosition.tick));
        if (!IsTickInView(t)) ScrollToTick(t);
        RepaintSequenceWindow();
        char text[64] = {};
        const std::string shown = MarkerNameAt(t);
        std::strncpy(text, shown.c_str(), sizeof text - 1);
        InlineEditRequest request{text, static_cast<int>(sizeof text - 1), 0, {}};
        const int x = std::max<int>(gLaneAreaLeft, TickToViewX(t));
        request.rect = RECT{x, RulerBottom() + 1, x + 96, RulerBottom() + 21};
        // A result other than 2 ends the mode, and the text in the field is not entered.
        if (InlineTextEdit(nullptr, gGraphicEditorWindow->window, &request) != 2) break;
        const bool tab = (gInlineEditFlags & 0x08) != 0, back = (gInlineEditFlags & 0x04) != 0;
        const std::string name = text;
        UInt16 code = 0;
        UInt32 bass = 0;
        ChordDefinition definition{};
        // Text that is empty or names no chord writes nothing, yet Tab still moves the position,
        // so an empty entry skips a step.
        if (!name.empty() && ParseChordName(name, &code, &bass) == 0 && LoadChordDefinition(code & 0xFF, &definition) &&
            SelectEditTrack(number)) {
            // The undo step is opened at the first chord accepted and not again, so all chords of
            // one session are undone together. If it cannot be opened, the mode ends before the
            // song is changed.
            if (!undoOpen && !DoUndoableEditCurrentTrack(BeginInsertUndo)) break;
            undoOpen = true;
            MarkDocumentDirty();
            const SInt32 step = static_cast<SInt32>(StepLengthWithSwing(t, StripSwing()));
            PutChordMarker(t, name, code, step);
            // The key byte counts positions in fifths, and a fifth is 7 semitones: position 1
            // gives pitch class 7 and position 2 gives 14 % 12 = 2.
            const int rootPitchClass = ((code >> 8) & kKeyPositionMask) * 7 % 12;
            ChordNoteList list;
            int count = 0;
            BuildNamedChord(definition, rootPitchClass, bass, low, &previousRoot, &list, &count);
            const SInt32 end = VoiceChord(t, list, count, low, high, [](SInt32 tick, int key) {
                return InsertChordStepNote(tick, key, true);
            });
            if (end > 0) ExtendTrackLength(end);
            NotifyTrackEventsEdited();
            changed = true;
        }
        if (!tab) break;
        // At least one tick, so that Tab moves the position forward even if the step length comes
        // to 0; going back stops at tick 1.
        const SInt32 step = std::max<SInt32>(1, static_cast<SInt32>(StepLengthWithSwing(t, StripSwing())));
        LocatePlayPosition(back ? std::max<SInt32>(1, t - step) : t + step);
    }
    if (changed) {
        RecalcSectionLength();
        RefreshSongViews(true);
    }
    RepaintSequenceWindow();
}

// Goes from marker to marker through the selection and puts down the voiced chord of each one
// whose name is a chord. t is the tick being filled and current the marker that governs it; a
// current of m.size() means that the next usable marker still has to be found. True when at least
// one note was inserted.
bool ChordEntryFromMarkers(SInt16 low, SInt16 high)
{
    if (!gCurrentTrack || gCurrentTrack == &gBlankTrackRecord) return false;
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return false;
    const std::vector<Marker>& m = list.markers;
    auto chordCapable = [](const Marker& x) { return x.type == marker::kPlain || x.type == marker::kMarker; };
    const SInt32 start = std::max<SInt32>(1, SInt32(gSelectionStart.tick));
    const SInt32 end = SInt32(gSelectionEnd.tick);
    gPrevChordVoicing = ChordVoicing{};
    // The marker whose chord lasts over the start: the last one at or before it, while its chord
    // length (or, without one, the next marker) has not run out.
    size_t current = m.size();
    // Example: a marker at 1 with a chord length of 480 lasts until 481, so a selection from 241
    // begins with its chord, put down at 241. A later marker that has run out clears an earlier
    // one, as the last one before the start decides.
    for (size_t i = 0; i < m.size() && SInt32(m[i].tick) <= start; ++i) {
        if (!chordCapable(m[i])) continue;
        const SInt32 next = i + 1 < m.size() ? SInt32(m[i + 1].tick) : SInt32(marker::kEndTick);
        const SInt32 until = m[i].chordLength ? SInt32(m[i].tick) + m[i].chordLength : next;
        current = until > start ? i : m.size();
    }
    const unsigned number = gCurrentTrack->number;
    const UInt8 channel = gCurrentTrack->midiChannel < 16 ? gCurrentTrack->midiChannel : 0;
    NotifyTrackChangedWhilePlaying();
    bool wrote = false;
    int previousRoot = -1;
    SInt32 t = start;
    while (t < end) {
        if (current >= m.size()) {
            current = m.size();
            for (size_t i = 0; i < m.size(); ++i)
                if (chordCapable(m[i]) && SInt32(m[i].tick) >= t) {
                    current = i;
                    break;
                }
            if (current >= m.size()) break;
            t = SInt32(m[current].tick);
            if (t >= end) break;
        }
        UInt16 code = 0;
        UInt32 bass = 0;
        ChordDefinition definition{};
        // The name alone makes a marker a chord here; its chord flag and stored type are not
        // looked at, so a plain marker called "Dm7" counts too.
        const bool chord = !m[current].name.empty() && ParseChordName(m[current].name, &code, &bass) == 0 &&
                           LoadChordDefinition(code & 0xFF, &definition) && SelectEditTrack(number);
        size_t next = m.size();
        if (chord) {
            // The chord lasts until the next marker, or the selection's end.
            SInt32 until = end;
            // A marker of any type ends the chord, also one that cannot hold a chord itself. In
            // that case the track stays empty up to the next usable marker.
            for (const Marker& x : m)
                if (SInt32(x.tick) > t) {
                    until = std::min(until, SInt32(x.tick));
                    break;
                }
            const SInt32 step = until - t;
            if (step <= 0) break;
            // The product is formed in 64 bits, as a long chord times the percentage could
            // overflow 32. A chord of 480 ticks at 90 percent gets notes of 432, and the shortest
            // possible note is one tick.
            const SInt32 length = std::max<SInt32>(1, static_cast<SInt32>(SInt64(step) * gLegatoPercent / 100));
            const int rootPitchClass = ((code >> 8) & kKeyPositionMask) * 7 % 12;
            ChordNoteList notes;
            int count = 0;
            BuildNamedChord(definition, rootPitchClass, bass, low, &previousRoot, &notes, &count);
            const SInt32 last = VoiceChord(t, notes, count, low, high, [&](SInt32 tick, int key) -> SInt32 {
                if (InsertNote(tick, channel, static_cast<UInt8>(key), gDefaultVelocity, static_cast<UInt32>(length)) != noErr)
                    return 0;
                wrote = true;
                return tick + length;
            });
            if (last > 0) ExtendTrackLength(last);
            // Looks strictly after t, so further markers on the tick just filled are passed over
            // and their chords are not piled onto it. After a marker without a chord, the search
            // goes on by index instead, and another marker on the same tick gets its turn.
            for (size_t i = 0; i < m.size(); ++i)
                if (chordCapable(m[i]) && SInt32(m[i].tick) > t) {
                    next = i;
                    break;
                }
        } else {
            // No chord here: on to the next marker that may hold one.
            for (size_t i = current + 1; i < m.size(); ++i)
                if (chordCapable(m[i])) {
                    next = i;
                    break;
                }
        }
        if (next >= m.size()) break;
        current = next;
        t = SInt32(m[current].tick);
    }
    if (wrote) {
        NotifyTrackEventsEdited();
        MarkDocumentDirty();
    }
    return wrote;
}

bool ChoosePencilChord(Point screen)
{
    CurrentScaleList chords(&gChordList);
    // The menu works on the list's current id, so the pencil's chord is put there for the call and
    // the former id is put back whether or not something was chosen.
    const UInt32 kept = gChordList.currentId;
    gChordList.currentId = static_cast<UInt32>(gPencilChordId);
    const bool chosen = PopUpScaleMenu(screen);
    if (chosen) gPencilChordId = static_cast<SInt32>(gChordList.currentId);
    gChordList.currentId = kept;
    return chosen;
}

SInt32 InsertPencilChord(SInt32 tick, int key, const ChordNoteInserter& insert)
{
    ChordDefinition definition{};
    // The key clicked is the root itself, with no search for the nearest octave as in
    // BuildNamedChord. A definition that cannot be loaded gives 0, the same as a chord with no
    // note put down.
    if (!LoadChordDefinition(gPencilChordId, &definition)) return 0;
    ChordNoteList list;
    BuildChordNotes(definition, &list, key);
    // The pencil's range keeps every voice where it falls.
    return VoiceChord(tick, list, ChordNoteCount(definition, gChordType), 0, 255, insert);
}
