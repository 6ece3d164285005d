// The arpeggiator pattern operations (see ArpPatterns.h).

#include "midi/ArpPatterns.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compose/ScaleLists.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/RandomNumbers.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/MidiFile.h"

namespace {

// The notes of an event list, up to its end marker or the end of its handle.
void CollectNotes(Handle events, std::vector<ArpSourceNote>* notes, SInt32* end)
{
    if (!events || !*events) return;
    const size_t size = static_cast<size_t>(GetHandleSize(events));
    size_t at = 0;
    while (at + sizeof(SeqEvent) <= size) {
        const auto* e = reinterpret_cast<const SeqEvent*>(*events + at);
        const UInt32 tick = e->tick;
        if (tick == 0) break;
        if ((e->status & 0xF0) == 0x90 && e->data[1] != 0) {
            const SInt32 duration = static_cast<SInt32>(NoteDuration(e));
            notes->push_back(ArpSourceNote{static_cast<SInt32>(tick), e->data[0], e->data[1], duration});
            *end = static_cast<SInt32>(std::max<SInt64>(*end, SInt64(tick) + std::max<SInt32>(duration, 1)));
        }
        const UInt32 step = EventSize(e);
        if (step == 0) break;
        at += step;
    }
}

ArpPattern gClipboard{};
bool gHaveClipboard = false;

// A random whole number in [low, high].
int Draw(int low, int high) { return low + static_cast<int>(NextRandom() % static_cast<UInt32>(high - low + 1)); }
bool Chance(int percent) { return static_cast<int>(NextRandom() % 100) < percent; }

// The tone choices "Randomize" draws from: the seven named ones and the ten masks of the tones
// pop-up ("1" ... "3+4").
constexpr UInt16 kToneMasks[10] = {1, 2, 4, 8, 3, 5, 9, 6, 10, 12};
// The syncs a pattern may take when neither eighths nor sixteenths are drawn.
constexpr UInt8 kOtherSyncs[7] = {6, 8, 11, 14, 3, 15, 5};
// The major scale's pitch classes, which Diatonic pitches keep to.
constexpr UInt16 kMajorMask = 0xAB5;

void DrawRhythm(ArpPattern* p)
{
    // Rests come by a chance of 0, 25 or 50 in 100, one for the even steps and one for the odd.
    const int restEven = 25 * Draw(0, 2), restOdd = 25 * Draw(0, 2);
    static constexpr UInt8 kDurations[7] = {0, 0, 0, 4, 8, 12, 16};
    for (int k = 0; k < 32; ++k) {
        ArpStep& s = p->step[k];
        s.velocity = static_cast<SInt16>(Chance(36) ? 0 : Draw(40, 127));
        s.duration = Chance(k % 2 ? restOdd : restEven) ? kArpRest : kDurations[Draw(0, 6)];
        const int choice = Draw(0, 16);
        s.toneMask = 0;
        s.inversionSkip = s.inversionOctave = 0;
        if (choice < kArpToneMask) {
            s.toneChoice = static_cast<UInt8>(choice);
            if (choice == kArpToneInversions) {
                s.inversionOctave = static_cast<UInt8>(Draw(0, 7));
                s.inversionSkip = static_cast<UInt8>(Draw(0, 7) & ~s.inversionOctave);
            }
        } else {
            s.toneChoice = kArpToneMask;
            s.toneMask = kToneMasks[choice - kArpToneMask];
        }
    }
}

}  // namespace

void InitializeEditedPattern(ArpRecord* rec)
{
    if (!rec) return;
    const int edited = std::min<int>(rec->editPattern, 31);
    ArpPattern& p = rec->pattern[edited];
    InitializeArpPattern(&p, static_cast<SInt32>(rec->ppq ? rec->ppq : 384));
    if (edited != 0) p.flags = static_cast<UInt8>(p.flags | (rec->pattern[0].flags & kArpLatch));
    std::memset(rec->name, 0, sizeof rec->name);
    if (gAccompanimentMode.load()) {
        rec->inputLow = kAccompanimentKeyLow;
        rec->inputHigh = kAccompanimentKeyHigh;
    }
    if (rec->version == 0) {
        rec->version = kArpRecordVersion;
        rec->direction = 1;
    }
}

bool ArpPatternFromNotes(ArpRecord* rec, std::vector<ArpSourceNote> notes, const ArpNotesRange& range)
{
    if (!rec) return false;
    std::erase_if(notes, [&](const ArpSourceNote& n) { return n.tick < range.start || n.tick >= range.end || n.key > 127; });
    if (notes.empty()) return false;
    std::stable_sort(notes.begin(), notes.end(), [](const ArpSourceNote& a, const ArpSourceNote& b) { return a.tick < b.tick; });
    InitializeEditedPattern(rec);
    ArpPattern& p = rec->pattern[std::min<int>(rec->editPattern, 31)];
    const SInt32 ppq = rec->ppq ? static_cast<SInt32>(rec->ppq) : 384;
    for (ArpStep& s : p.step) s.duration = kArpRest;

    // Drum notes play as fixed tones: the distinct notes in the order they come, as many as the
    // table holds.
    int fixedCount = 0;
    if (range.drums) {
        p.method = kArpFixedNote;
        p.fill = static_cast<UInt8>(p.fill | kArpAllTones);
        p.velocityMode = kArpAbsolute;
        for (const ArpSourceNote& n : notes) {
            if (fixedCount == 12) break;
            if (std::find(p.fixedTones, p.fixedTones + fixedCount, n.key) == p.fixedTones + fixedCount)
                p.fixedTones[fixedCount++] = n.key;
        }
    }

    // The step: the note value nearest the shortest gap between starts (gaps under an eighth of
    // a quarter are chords or flams, not steps).
    SInt32 gap = 0;
    UInt8 lowest = 127;
    for (size_t i = 0; i < notes.size(); ++i) {
        lowest = std::min(lowest, notes[i].key);
        if (i == 0) continue;
        const SInt32 d = notes[i].tick - notes[i - 1].tick;
        if (d >= ppq / 8 && (gap == 0 || d < gap)) gap = d;
    }
    if (gap > 0) {
        SInt32 nearest = -1;
        for (UInt8 sync : kArpSyncValues) {
            const SInt32 distance = std::abs(SInt32(ArpStepLength(sync, ppq)) - gap);
            if (nearest < 0 || distance < nearest) {
                nearest = distance;
                p.sync = sync;
            }
        }
    }
    p.stepLength = std::max<UInt16>(1, ArpStepLength(p.sync, ppq));
    const SInt32 length = p.stepLength;
    const int root = lowest / 12 * 12 + ((range.keyTonic % 12) + 12) % 12;

    // Each note into its step. A drum note sets its tone's bit; the others make the step's pitch
    // the lowest note's and its velocity the highest.
    UInt8 stepLowest[32];
    std::fill(std::begin(stepLowest), std::end(stepLowest), UInt8(128));
    UInt8 toneVelocity[32][12] = {};
    SInt64 swingOffsets = 0;
    int swingNotes = 0;
    for (const ArpSourceNote& n : notes) {
        const SInt64 at = SInt64(n.tick) - range.start;
        const SInt64 index = at / length;
        if (index >= 32) break;
        ArpStep& s = p.step[index];
        // A drum note past the table's twelve tones has no tone to play it.
        const int tone = range.drums ? static_cast<int>(std::find(p.fixedTones, p.fixedTones + fixedCount, n.key) - p.fixedTones) : 0;
        if (range.drums && tone >= fixedCount) continue;
        if (index % 2) {
            swingOffsets += at - index * length;
            ++swingNotes;
        }
        const bool sets = range.drums || n.key < stepLowest[index];
        if (sets || s.duration == kArpRest) {
            // Sixteenths of the step, at least one (0 would mean the whole step); 21 or more
            // sixteenths hold on to the next note.
            const SInt64 sixteenths = (SInt64(std::max<SInt32>(n.duration, 1)) * 16 + length / 2) / length;
            s.duration = sixteenths >= 21 ? kArpLegato : static_cast<UInt8>(std::clamp<SInt64>(sixteenths, 1, 20));
        }
        if (range.drums) {
            s.toneChoice = kArpToneMask;
            s.toneMask = static_cast<UInt16>(s.toneMask | (1u << tone));
            toneVelocity[index][tone] = std::max(toneVelocity[index][tone], n.velocity);
        } else {
            if (n.key < stepLowest[index]) {
                stepLowest[index] = n.key;
                s.pitch = static_cast<SInt16>(n.key - root);
            }
            s.velocity = std::max<SInt16>(s.velocity, n.velocity);
        }
    }
    // The tones of a drum step sound lowest first: the first takes the step's velocity, the
    // next four their own.
    if (range.drums)
        for (int k = 0; k < 32; ++k) {
            int note = 0;
            for (int tone = 0; tone < fixedCount; ++tone) {
                if (!(p.step[k].toneMask & (1u << tone))) continue;
                if (note == 0) p.step[k].velocity = toneVelocity[k][tone];
                else if (note <= 4) p.step[k].noteVelocity[note - 1] = toneVelocity[k][tone];
                ++note;
            }
        }

    const SInt64 covered = (SInt64(range.end) - range.start + length - 1) / length;
    const SInt64 bar = range.ticksPerBar > 0 ? range.ticksPerBar / length : 0;
    p.steps = static_cast<UInt8>(std::clamp<SInt64>(std::max(covered, bar), 1, 32));
    if (swingNotes) {
        const SInt64 mean = (swingOffsets + swingNotes / 2) / swingNotes;
        p.swing = static_cast<UInt8>(std::clamp<SInt64>(50 + (mean * 50 + length / 2) / length, 1, 99));
    }
    return true;
}

bool ArpPatternFromMidiImport(ArpRecord* rec, const MidiImport& import)
{
    std::vector<ArpSourceNote> notes;
    ArpNotesRange range;
    range.start = 1;
    range.end = 1;
    for (const MidiImportTrack& t : import.tracks) CollectNotes(t.events, &notes, &range.end);
    CollectNotes(import.conductorEvents, &notes, &range.end);
    const SInt32 ppq = rec && rec->ppq ? static_cast<SInt32>(rec->ppq) : 384;
    range.ticksPerBar = 4 * ppq;
    for (const MidiImportConductor& c : import.conductor) {
        if (c.tick > 1) break;
        if (c.type == kConductorMeter) range.ticksPerBar = SInt32(c.value) * std::max<UInt16>(c.beats, 1);
        if (c.type == kConductorKey) range.keyTonic = KeyByteTonic(static_cast<UInt8>(c.value));
    }
    return ArpPatternFromNotes(rec, std::move(notes), range);
}

void RandomizeArpPattern(ArpPattern* p, SInt32 ppq, bool rhythmOnly)
{
    if (!rhythmOnly) {
        p->method = static_cast<UInt8>(Draw(kArpUpDown, kArpChords2));
        p->flags = static_cast<UInt8>((p->flags & ~kArpDiatonic) | (Chance(50) ? kArpDiatonic : 0));
        for (ArpStep& s : p->step) {
            s.flags = static_cast<UInt8>(s.flags & ~kArpStepAbsolute);
            s.revCountA = s.revCountB = 0;
            if (Chance(36)) {
                s.pitch = 0;
                continue;
            }
            int pitch = Draw(-12, 12);
            // Diatonic pitches keep to the major scale's tones.
            while ((p->flags & kArpDiatonic) && !(kMajorMask & (1u << (((pitch % 12) + 12) % 12)))) pitch = Draw(-12, 12);
            s.pitch = static_cast<SInt16>(pitch);
        }
        p->swing = static_cast<UInt8>(Draw(30, 70));
        p->flam = static_cast<SInt8>(p->method <= kArpDown && Chance(25) ? Draw(-40, 40) : 0);
        p->octaves = static_cast<UInt8>(Draw(0, 2));
        p->steps = static_cast<UInt8>(Draw(0, 2) ? (Chance(50) ? 8 : 16) : Draw(2, 31));
        if (p->steps % 3 != 0 && Draw(0, 2)) p->sync = Chance(50) ? 9 : 12;
        else p->sync = kOtherSyncs[Draw(0, 6)];
        p->stepLength = ArpStepLength(p->sync, ppq > 0 ? ppq : 384);
    }
    DrawRhythm(p);
}

void ShuffleArpPattern(ArpPattern* p)
{
    const int n = std::clamp<int>(p->steps, 1, 32);
    for (int k = 0; k < n; ++k) std::swap(p->step[k], p->step[Draw(0, n - 1)]);
}

void ExpandArpPattern(ArpPattern* p)
{
    const int n = std::clamp<int>(p->steps, 1, 32);
    for (int k = n; k < 32; ++k) {
        ArpStep copy = p->step[k % n];
        if (const int entries = ArpRevolutionCount(copy)) {
            copy.pitch = static_cast<SInt16>(ArpRevolutionPitch(copy, (k / n) % entries));
            copy.revCountA = copy.revCountB = 0;
        }
        p->step[k] = copy;
    }
    p->steps = 32;
}

void RotateArpPattern(ArpPattern* p, int direction)
{
    const int n = std::clamp<int>(p->steps, 1, 32);
    if (direction < 0) std::rotate(p->step, p->step + 1, p->step + n);
    else if (direction > 0) std::rotate(p->step, p->step + n - 1, p->step + n);
}

void TransposeArpPattern(ArpPattern* p, int delta)
{
    for (ArpStep& s : p->step) {
        const bool absolute = (s.flags & kArpStepAbsolute) != 0;
        s.pitch = static_cast<SInt16>(std::clamp<int>(s.pitch + delta, absolute ? 0 : -127, 127));
        s.revStartPitch = static_cast<UInt8>(static_cast<SInt8>(std::clamp<int>(static_cast<SInt8>(s.revStartPitch) + delta, -128, 127)));
    }
}

int ArpPatternDegrees(const ArpPattern& p)
{
    UInt8 table[kScaleTableSize];
    if (p.scale && ScaleTableOfId(p.scale, table) && table[0] > 0) return table[0];
    return 12;
}

void CopyArpPattern(const ArpPattern& p)
{
    gClipboard = p;
    gHaveClipboard = true;
}

bool PasteArpPattern(ArpPattern* p)
{
    if (!gHaveClipboard) return false;
    *p = gClipboard;
    return true;
}

void ClearArpClipboard() { gHaveClipboard = false; }
