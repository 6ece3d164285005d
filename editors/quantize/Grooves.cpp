// The grooves that come with the program: one 4/4 bar each (960 ticks at 240 a quarter, so the
// groove repeats every bar), the notes a feel puts its beats on, with the velocities and lengths
// that feel gives them.

#include <algorithm>

#include "editors/quantize/Quantize.h"

namespace {

constexpr SInt32 kBar = 960;

const char* const kNames[kBuiltInGrooveCount] = {
    "16th Triplet",          "32nd Notes",           "8th Triplet",         "AC Guitar Groove",
    "Build Up",              "Dotted Sixteenths",    "DottedEighths",       "Downbeat",
    "Hard Shuffle I",        "Hard Snare",           "Human Groove 1",      "Late Snare",
    "Medium Shuffle I",      "Medium Shuffle II",    "Mellow Out",          "New Jack Swing - Hard",
    "New Jack Swing - Light", "New Jack Swing - Medium", "New Jack Swing - Medium Hard",
    "New Jack Swing - Medium Light", "ReggaeEighths", "Soft Shuffle I",     "Soft Shuffle II",
    "Swing I",               "Swing II",             "Upbeat"};

// Notes every `step` ticks from `first`, with an accent on the beats.
void Even(Groove* g, SInt32 step, SInt32 first = 0, UInt8 velocity = 90)
{
    for (SInt32 t = first; t < kBar; t += step)
        g->notes.push_back(QuantizeGrooveNote{t + 1, static_cast<UInt8>(t % 240 == 0 ? std::min(127, velocity + 20) : velocity),
                                      std::max<SInt32>(1, step * 3 / 4)});
}

// Eighth pairs whose second note falls `late` ticks after the straight off-beat.
void Shuffle(Groove* g, SInt32 late, UInt8 onVelocity, UInt8 offVelocity)
{
    for (SInt32 beat = 0; beat < kBar; beat += 240) {
        g->notes.push_back(QuantizeGrooveNote{beat + 1, onVelocity, 120 + late});
        g->notes.push_back(QuantizeGrooveNote{beat + 121 + late, offVelocity, 120 - late});
    }
}

// Sixteenths whose even ones fall `late` ticks behind, velocities from soft to hard.
void NewJack(Groove* g, SInt32 late, UInt8 velocity)
{
    for (SInt32 t = 0; t < kBar; t += 60) {
        const bool off = (t / 60) & 1;
        g->notes.push_back(QuantizeGrooveNote{t + 1 + (off ? late : 0),
                                      static_cast<UInt8>(off ? velocity - 20 : velocity), 45});
    }
}

void Build(int id, Groove* g)
{
    switch (id) {
    case 1: Even(g, 40); break;
    case 2: Even(g, 30); break;
    case 3: Even(g, 80); break;
    case 4:  // a strummed acoustic pattern: down, down-up, up-down-up
        for (SInt32 t : {0, 240, 360, 600, 720, 840}) g->notes.push_back(QuantizeGrooveNote{t + 1, 96, 100});
        break;
    case 5:  // quarters, then eighths, then sixteenths, then thirty-seconds
        for (SInt32 t = 0; t < 240; t += 240) g->notes.push_back(QuantizeGrooveNote{t + 1, 70, 200});
        for (SInt32 t = 240; t < 480; t += 120) g->notes.push_back(QuantizeGrooveNote{t + 1, 85, 100});
        for (SInt32 t = 480; t < 720; t += 60) g->notes.push_back(QuantizeGrooveNote{t + 1, 100, 50});
        for (SInt32 t = 720; t < kBar; t += 30) g->notes.push_back(QuantizeGrooveNote{t + 1, 115, 25});
        break;
    case 6: Even(g, 90); break;
    case 7: Even(g, 180); break;
    case 8: Even(g, 240, 0, 100); break;
    case 9: Shuffle(g, 60, 110, 80); break;
    case 10:  // back beats hit hard and a touch early
        for (SInt32 t = 0; t < kBar; t += 240) {
            const bool back = (t / 240) & 1;
            g->notes.push_back(QuantizeGrooveNote{t + 1 - (back ? 6 : 0), static_cast<UInt8>(back ? 124 : 90), 120});
        }
        break;
    case 11:  // eighths played a little unevenly, as a drummer would
        for (SInt32 k = 0; k < 8; ++k) {
            static constexpr SInt32 kDrift[8] = {0, 4, -3, 6, 1, 5, -2, 7};
            static constexpr UInt8 kVelocity[8] = {110, 78, 96, 74, 104, 80, 92, 70};
            g->notes.push_back(QuantizeGrooveNote{std::max<SInt32>(1, k * 120 + 1 + kDrift[k]), kVelocity[k], 90});
        }
        break;
    case 12:  // back beats laid back
        for (SInt32 t = 0; t < kBar; t += 240) g->notes.push_back(QuantizeGrooveNote{t + 1 + ((t / 240) & 1 ? 12 : 0), 100, 120});
        break;
    case 13: Shuffle(g, 40, 100, 80); break;
    case 14: Shuffle(g, 30, 100, 84); break;
    case 15:  // lazy eighths, everything a little late and soft
        for (SInt32 t = 0; t < kBar; t += 120) g->notes.push_back(QuantizeGrooveNote{t + 1 + 8, 72, 110});
        break;
    case 16: NewJack(g, 20, 120); break;
    case 17: NewJack(g, 8, 90); break;
    case 18: NewJack(g, 14, 105); break;
    case 19: NewJack(g, 17, 112); break;
    case 20: NewJack(g, 11, 98); break;
    case 21:  // the off-beat eighths only
        for (SInt32 t = 120; t < kBar; t += 240) g->notes.push_back(QuantizeGrooveNote{t + 1, 100, 60});
        break;
    case 22: Shuffle(g, 20, 90, 76); break;
    case 23: Shuffle(g, 12, 90, 80); break;
    case 24: Shuffle(g, 40, 96, 90); break;
    case 25: Shuffle(g, 50, 96, 86); break;
    case 26: Even(g, 240, 120, 100); break;
    default: break;
    }
}

}  // namespace

const char* BuiltInGrooveName(int id) { return id >= 1 && id <= kBuiltInGrooveCount ? kNames[id - 1] : nullptr; }

bool BuiltInGroove(int id, SInt32 ppq, Groove* out)
{
    if (id < 1 || id > kBuiltInGrooveCount || ppq <= 0) return false;
    Groove g;
    Build(id, &g);
    std::sort(g.notes.begin(), g.notes.end(), [](const QuantizeGrooveNote& a, const QuantizeGrooveNote& b) { return a.tick < b.tick; });
    // Times scale to the song's resolution; the length keeps its one tick beyond the bar.
    for (QuantizeGrooveNote& n : g.notes) {
        n.tick = std::max<SInt32>(1, RoundDiv(SInt64(n.tick - 1) * ppq, 240) + 1);
        n.duration = std::max<SInt32>(1, RoundDiv(SInt64(n.duration) * ppq, 240));
    }
    g.length = RoundDiv(SInt64(kBar) * ppq, 240) + 1;
    g.ppq = ppq;
    *out = std::move(g);
    return true;
}
