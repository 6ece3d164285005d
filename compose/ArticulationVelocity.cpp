// Sounding lengths and velocity patterns (see ArticulationVelocity.h).

#include "compose/ArticulationVelocity.h"

#include <algorithm>
#include <cmath>

#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "shell/IntegerMath.h"
#include "shell/RandomValues.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"

namespace {

// The bounds are narrowed to 16 bits before the draw, so both must lie within -32768..32767.
SInt32 Rb(SInt32 a, SInt32 b) { return RandomBetween(static_cast<SInt16>(a), static_cast<SInt16>(b)); }

}  // namespace

bool IsCrescendoAmount(SInt32 v) { return v == -32 || v == -31; }

void ArticulationPass(SInt32 lengthA, SInt32 lengthB, SInt32 articulation, SoundingLengths* out, SInt32 legato)
{
    const SInt32 sixteenth = SixteenthTicks();
    // The shortest sounding length that mode 1 or 2 normally lets through. From 16 on, the
    // articulation raises it by half its natural logarithm: with a sixteenth of 192 ticks the
    // floor is 24, and an articulation of 100 makes it 24 * 2.30 = 55.
    SInt32 floor = sixteenth / 8;
    // Single precision, as the rhythms this was tuned on were computed.
    if (articulation > 15)
        floor = static_cast<SInt32>(std::log(static_cast<float>(articulation)) * 0.5f * static_cast<float>(floor));
    out->reserved = 0;
    const SInt32 mode = gGeneratorSettings->durationVariability;
    SInt32 n = 2 + RandomIndex(127);
    if (n > 2 && RandomBit()) n /= 2;
    // Unequal lengths need an even count (7 becomes 6): the slots alternate, and a list that is
    // cycled must start again on a lengthB slot.
    if (lengthA != lengthB && (n & 1)) n -= 1;
    out->count = n;
    bool uniform = n > 1;
    const SInt32 dottedSixteenth = NoteValueTicks(10), quarter = NoteValueTicks(6), thirtySecond = NoteValueTicks(15);
    for (SInt32 i = 0; i < n; ++i) {
        const SInt32 E = (i & 1) ? lengthA : lengthB;
        const SInt32 base = E > gPPQ ? 90 : 70;
        // In modes 1 and 2 this draw is replaced below; there it only decides, in mode 1, whether
        // the reduction may reach 40 or 80 percent.
        SInt32 h = articulation != 0 ? MulDivRound32(E, Rb(articulation, 100), 100) : E;
        if (mode >= 1 && mode <= 2) {
            SInt32 P;
            if (mode == 1) {
                P = Rb(20, h < sixteenth ? 40 : 80);
                if (E < dottedSixteenth) P = std::max<SInt32>(12, MulDivRound(P, E, dottedSixteenth));
            } else {
                P = base;
            }
            if (E > quarter) P /= 2;
            // c is the most that may be cut from the slot. For E = 400 and P = 70 it is 280,
            // trimmed to 186 if that is a thirty-second or more, so the length is drawn from 214
            // to 400.
            SInt32 c = MulDivRound(E, P, 100);
            if (c >= thirtySecond) c = 2 * c / 3;
            const SInt32 lo = E - c;
            h = Rb(lo, E);
            if (h > E && ThreeIn4()) h = E;
            if (h <= 0 || (h < floor && SevenIn8())) h = floor;
        }
        if (legato) {
            const SInt32 s = NoteValueTicks(17);
            if (h < E - s) h = E - RandomIndex(s);
            uniform = false;
        }
        if (i > 0 && out->lengths[i - 1] != std::max<SInt32>(1, h)) uniform = false;
        out->lengths[i] = static_cast<UInt16>(std::clamp<SInt32>(h, 1, 0xFFFF));
    }
    // A list of equal lengths gets a new first entry so that it is not constant. When the two
    // lengths differ n is even, so E is then lengthB, the length of slot 0 itself.
    if (uniform) {
        const SInt32 E = ((n - 2) & 1) ? lengthA : lengthB;
        out->lengths[0] = static_cast<UInt16>(std::max<SInt32>(1, Rb(1, E)));
    }
}

// The walk starts from the velocity left in gScratchEvent and stores its last value there, so
// successive walks join up. It turns round at each border: with 60..100, going up by 7 from 97
// gives 104, which becomes 100 and the next step goes down.
void VelocityWalk(UInt8* list, int n, SInt32 low, SInt32 high)
{
    if (high < low) std::swap(low, high);
    bool down = RandomBit();
    SInt32 v = gScratchEvent.data[1] & 0x7F;
    if (v < low || v > high) v = Rb(low, high);
    for (int i = 0; i < n; ++i) {
        const SInt32 step = RandomIndex((high - low) / 4);
        SInt32 g = down ? v - step : v + step;
        if (g < low) {
            g = low;
            down = !down;
        } else if (g > high) {
            g = high;
            down = !down;
        }
        v = g;
        list[i] = static_cast<UInt8>(g);
    }
    if (n > 0) gScratchEvent.data[1] = static_cast<UInt8>((gScratchEvent.data[1] & 0x80) | list[n - 1]);
}

VelocityPattern* BuildVelocityPattern(VelocityPattern* p, SInt32 low, SInt32 high, int n, int minimum)
{
    if (high < low) std::swap(low, high);
    if (n == 0) {
        static const int kLengths[4] = {2, 4, 8, 16};
        n = ThreeIn4() ? 2 + RandomIndex(126) : kLengths[RandomIndex(4)];
    }
    // The cap comes after the minimum, so a minimum above kMaxSlots is cut to the size of the
    // array.
    if (minimum > n) n = minimum;
    n = std::min(n, kMaxSlots);
    p->count = n;
    p->index = 0;
    if (SevenIn8()) {
        VelocityWalk(p->values, n, low, high);
    } else {
        const SInt32 e = VelocityNear(low, high);
        // The jitter leans downwards and stays within the limits: around 70 with limits 60..100 it
        // draws from 60 to 80.
        for (int i = 0; i < n; ++i) p->values[i] = static_cast<UInt8>(Rb(std::max(e - 15, low), std::min(e + 10, high)));
    }
    if (OneIn4()) {
        const bool ascending = RandomBit();
        // A full bubble sort; a draw of 0 after a swap starts the pass again from the first pair.
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (int i = 0; i + 1 < n; ++i) {
                const bool wrong = ascending ? p->values[i] > p->values[i + 1] : p->values[i] < p->values[i + 1];
                if (!wrong) continue;
                std::swap(p->values[i], p->values[i + 1]);
                swapped = true;
                // The loop's increment turns -1 into 0. Each swap costs one random draw, so
                // another sorting method would shift the draws that follow.
                if (RandomIndex(40) == 0) i = -1;
            }
        }
    }
    return p;
}
