// The arpeggiator pattern operations (see ArpPatterns.h).

#include "midi/ArpPatterns.h"

#include <algorithm>
#include <cstring>

#include "compose/scale_services.h"
#include "shell/RandomNumbers.h"

namespace {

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
    if (rec->version == 0) {
        rec->version = kArpRecordVersion;
        rec->direction = 1;
    }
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
