/*
 * Works out note spelling by arithmetic over two constant tables, one of keys and one of clefs. A
 * pitch is reduced to its semitone above the key's tonic, the key entry turns that into a scale
 * degree and an accidental, and the clef's middle C turns the degree into a staff position; the
 * opposite path starts from the position. Notes move between keys by scale degree and by their
 * shift against the signature. The functions keep no state, though name formatting also reads the
 * score strings and a preference.
 */
#include "notation/score/PitchSpelling.h"

#include "notation/framework/NotationStrings.h"
#include "notation/framework/ScorePrefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }
// Rounds towards minus infinity, where C++ division rounds towards zero, so that pitches below the
// tonic fall in the octave below. FloorDiv(-1, 12) is -1 and Mod(-1, 12) is 11. The divisor must
// be positive.
SInt32 FloorDiv(SInt32 a, SInt32 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
SInt32 Mod(SInt32 a, SInt32 b) { return a - b * FloorDiv(a, b); }

constexpr SInt16 kScaleTones = 3000;
// The octave-numbering switch of the notation preferences.
constexpr int kOctaveNumberingSwitch = 8;

// A key entry from its tonic, sign count, letter and spellings; the signature's degrees follow
// from the order in which flats (3, 0, 4, 1, 5, 2, 6) or sharps (6, 2, 5, 1, 4, 0, 3) are added.
constexpr KeyEntry MakeKey(UInt8 tonic, UInt8 count, UInt8 letter, bool sharps, const UInt8 (&spelling)[12])
{
    KeyEntry k{};
    k.tonicPitch = tonic;
    k.signCount = count;
    k.tonicLetter = letter;
    constexpr UInt8 kFlatDegrees[7] = {3, 0, 4, 1, 5, 2, 6};
    constexpr UInt8 kSharpDegrees[7] = {6, 2, 5, 1, 4, 0, 3};
    // The first count entries of the order are the signature's degrees. B flat with count 2 marks
    // degrees 3 and 0, which are E flat and B flat. The count must not exceed 7, the length of
    // both orders.
    for (UInt8 i = 0; i < count; ++i)
        k.degreeSign[sharps ? kSharpDegrees[i] : kFlatDegrees[i]] = sharps ? 1 : 2;
    // The semitones between scale degrees share the degree that the accidental alters: 1, 6 and 8
    // raise degrees 0, 3 and 4, while 3 and 10 lower degrees 2 and 6. The spelling rows must agree
    // with this choice.
    constexpr UInt8 kDegrees[12] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6};
    for (int i = 0; i < 12; ++i) {
        k.semitoneDegree[i] = kDegrees[i];
        k.semitoneSpelling[i] = spelling[i];
    }
    return k;
}

}  // namespace

// The order carries meaning: indexes 1 to 7 equal their flat count and indexes 8 to 14 are their
// sharp count plus 7, which KeyChangeSignCount and TransposeKey rely on. A natural appears where
// the altered degree is already signed: in F, semitone 6 is pitch 71, B natural against the
// signature's B flat.
const KeyEntry kKeyTable[kKeyCount] = {
    MakeKey(60, 0, 0, false, {0, 1, 0, 2, 0, 0, 1, 0, 1, 0, 2, 0}),  // C
    MakeKey(65, 1, 3, false, {0, 1, 0, 2, 0, 0, 3, 0, 1, 0, 2, 0}),  // F
    MakeKey(70, 2, 6, false, {0, 3, 0, 2, 0, 0, 3, 0, 1, 0, 2, 0}),  // B flat
    MakeKey(63, 3, 2, false, {0, 3, 0, 2, 0, 0, 3, 0, 3, 0, 2, 0}),  // E flat
    MakeKey(68, 4, 5, false, {0, 3, 0, 2, 0, 0, 3, 0, 3, 0, 2, 0}),  // A flat
    MakeKey(61, 5, 1, false, {0, 3, 0, 2, 0, 0, 3, 0, 3, 0, 2, 0}),  // D flat
    MakeKey(66, 6, 4, false, {0, 3, 0, 5, 0, 0, 3, 0, 3, 0, 2, 0}),  // G flat
    MakeKey(59, 7, 0, false, {0, 3, 0, 5, 0, 0, 3, 0, 3, 0, 5, 0}),  // C flat
    MakeKey(67, 1, 4, true, {0, 1, 0, 2, 0, 0, 1, 0, 1, 0, 3, 0}),   // G
    MakeKey(62, 2, 1, true, {0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 3, 0}),   // D
    MakeKey(69, 3, 5, true, {0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 3, 0}),   // A
    MakeKey(64, 4, 2, true, {0, 1, 0, 3, 0, 0, 1, 0, 1, 0, 3, 0}),   // E
    MakeKey(71, 5, 6, true, {0, 1, 0, 3, 0, 0, 1, 0, 4, 0, 3, 0}),   // B
    MakeKey(66, 6, 3, true, {0, 4, 0, 3, 0, 0, 1, 0, 4, 0, 3, 0}),   // F sharp
    MakeKey(61, 7, 0, true, {0, 4, 0, 3, 0, 0, 4, 0, 4, 0, 3, 0}),   // C sharp
};

// The octave clefs repeat the signature positions of their plain clef and move middle C by 7
// steps: treble has -6, its 8va form -13 and its 8vb form 1. In the treble row the first flat
// stands at 0, six steps above middle C, which is B.
const ClefEntry kClefTable[kClefCount] = {
    {128, 0, -2, -6, {0, 3, -1, 2, -2, 1, -3}, 0, {4, 1, 5, 2, -1, 3, 0}, 0},     // treble
    {129, 0, 2, 6, {-2, 1, -3, 0, -4, -1, -5}, 0, {2, -1, 3, 0, -3, 1, -2}, 0},   // bass
    {130, 0, 0, 0, {-1, 2, -2, 1, -3, 0, -4}, 0, {3, 0, 4, 1, -2, 2, -1}, 0},     // alto
    {130, 0, 2, 2, {1, 4, 0, 3, -1, 2, -2}, 0, {-2, 2, -1, 3, 0, 4, 1}, 0},       // tenor
    {130, 0, -4, -4, {3, -1, 2, -2, 1, -3, 0}, 0, {0, -3, 1, -2, 2, -1, 3}, 0},   // soprano
    {130, 0, -2, -2, {3, -1, 2, -2, 1, -3, 0}, 0, {0, -3, 1, -2, 2, -1, 3}, 0},   // mezzo-soprano
    {130, 0, 4, 4, {3, -1, 2, -2, 1, -3, 0}, 0, {0, -3, 1, -2, 2, -1, 3}, 0},     // baritone
    {133, 0, -2, -13, {0, 3, -1, 2, -2, 1, -3}, 0, {4, 1, 5, 2, -1, 3, 0}, 0},    // treble 8va
    {135, 0, 2, -1, {-2, 1, -3, 0, -4, -1, -5}, 0, {2, -1, 3, 0, -3, 1, -2}, 0},  // bass 8va
    {134, 0, -2, 1, {0, 3, -1, 2, -2, 1, -3}, 0, {4, 1, 5, 2, -1, 3, 0}, 0},      // treble 8vb
    {136, 0, 2, 13, {-2, 1, -3, 0, -4, -1, -5}, 0, {2, -1, 3, 0, -3, 1, -2}, 0},  // bass 8vb
    {131, 0, 0, -6, {-2, 1, -3, 0, -4, -1, -5}, 0, {2, -1, 3, 0, -3, 1, -2}, 0},  // neutral
    {132, 0, 0, -6, {-2, 1, -3, 0, -4, -1, -5}, 0, {2, -1, 3, 0, -3, 1, -2}, 0},  // neutral
    {137, 0, 0, -6, {0, 3, -1, 2, -2, 1, -3}, 0, {4, 1, 5, 2, -1, 3, 0}, 0},      // tablature
};

const SInt16 kLetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
const SInt16 kAccidentalShift[6] = {0, 1, -1, 0, 2, -2};
// Steps and semitones are magnitudes, and the direction comes from the sign of the index in
// TransposeByInterval. Entry 9 is 3 steps and 5 semitones, a perfect fourth; entry 8 has the same
// steps and one semitone less.
const Interval kIntervalTable[kIntervalCount] = {
    {0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}, {3, 5},
    {3, 6}, {4, 6}, {4, 7}, {4, 8}, {5, 8}, {5, 9}, {6, 10}, {6, 11}, {7, 11}, {7, 12},
};

const KeyEntry& KeyOf(SInt16 key) { return kKeyTable[key >= 0 && key < kKeyCount ? key : 0]; }
const ClefEntry& ClefOf(SInt16 clef) { return kClefTable[clef >= 0 && clef < kClefCount ? clef : 0]; }

static SInt16 ShiftOf(SInt16 accidental) { return accidental >= 0 && accidental <= 5 ? kAccidentalShift[accidental] : SInt16{0}; }

// The result is relative to the signature, so a pitch that belongs to the key gives 0. Pitch 66 is
// semitone 11 in G and needs no accidental, while in C it is semitone 6 and needs a sharp.
SInt16 SpellPitchInKey(SInt16 pitch, SInt16 key)
{
    const KeyEntry& k = KeyOf(key);
    return k.semitoneSpelling[Mod(pitch - k.tonicPitch, 12)];
}

SInt16 KeyLetterOfPitch(SInt16 pitch, SInt16 key)
{
    const KeyEntry& k = KeyOf(key);
    return ToI16(Mod(k.semitoneDegree[Mod(pitch - k.tonicPitch, 12)] + k.tonicLetter, 7));
}

// The degree is taken inside the octave and each octave adds 7 steps. For pitch 59 in C under the
// treble clef the octave is -1 and the semitone 11, so the position is 6 + 0 - 6 - 7 = -7, one
// step below middle C.
SInt16 StaffPositionOfPitch(SInt16 pitch, SInt16 clef, SInt16 key)
{
    const KeyEntry& k = KeyOf(key);
    const SInt32 a = pitch - k.tonicPitch;
    const SInt32 octave = FloorDiv(a, 12);
    const SInt32 s = a - 12 * octave;
    return ToI16(k.semitoneDegree[s] + k.tonicLetter + ClefOf(clef).middleC + 7 * octave);
}

void KeyPitchAt(SInt16 position, SInt16 clef, SInt16 key, SInt16* pitch, SInt16* signature)
{
    const KeyEntry& k = KeyOf(key);
    // The 56 added here is eight octaves of 7 steps and is taken off again by the 8 in the pitch
    // formula. In G under the treble clef, position -3 gives 55: degree 6, octave 7, and pitch 67
    // + 11 - 12 = 66, the F sharp of the signature.
    const SInt32 p = position - ClefOf(clef).middleC - k.tonicLetter + 56;
    const SInt32 degree = Mod(p, 7);
    SInt32 result = k.tonicPitch + kLetterSemitones[degree] + 12 * (FloorDiv(p, 7) - 8);
    // Whole octaves bring the pitch into 0 to 127, so an extreme position keeps its note name; a
    // plain clamp would change it.
    while (result < 0)
        result += 12;
    while (result > 127)
        result -= 12;
    if (pitch)
        *pitch = ToI16(result);
    if (signature)
        *signature = k.degreeSign[degree];
}

SInt16 PitchForStaffPosition(SInt16 position, SInt16 clef, SInt16 key)
{
    SInt16 pitch = 0;
    KeyPitchAt(position, clef, key, &pitch, nullptr);
    return pitch;
}

SInt16 StaffDegree(SInt16 position, SInt16 clef, SInt16 key)
{
    return ToI16(Mod(position - ClefOf(clef).middleC - KeyOf(key).tonicLetter + 56, 7));
}

void AccidentalShiftAt(SInt16 position, SInt16 accidental, SInt16 clef, SInt16 key, SInt16* relative, SInt16* shift)
{
    const KeyEntry& k = KeyOf(key);
    const SInt16 rel = ToI16(position - ClefOf(clef).middleC - k.tonicLetter);
    const UInt8 sig = k.degreeSign[Mod(rel, 7)];
    SInt16 s;
    // No accidental, or one that repeats the signature, leaves the key's pitch alone. A natural
    // undoes the signature: on a flat degree it raises by 1, on a sharp degree it lowers by 1.
    if (accidental == sig)
        s = 0;
    else if (accidental == kNatural)
        s = sig == kFlat ? 1 : sig == kSharp ? -1 : 0;
    else
        s = ShiftOf(accidental);
    if (relative)
        *relative = rel;
    if (shift)
        *shift = s;
}

void AccidentalForShift(SInt16 relative, SInt16 shift, SInt16 clef, SInt16 key, SInt16* position, SInt16* accidental)
{
    const KeyEntry& k = KeyOf(key);
    const SInt16 pos = ToI16(ClefOf(clef).middleC + k.tonicLetter + relative);
    const UInt8 sig = k.degreeSign[Mod(relative, 7)];
    SInt16 a = kNoAccidental;
    // The sign depends on what the signature already does to the degree. A shift of 1 is a natural
    // on a flat degree, a sharp on an unsigned one and a double sharp on a sharp one. A shift of
    // 0, or one beyond 2 either way, gives no accidental.
    switch (shift) {
    case 1: a = sig == kSharp ? kDoubleSharp : sig == kFlat ? kNatural : kSharp; break;
    case -1: a = sig == kFlat ? kDoubleFlat : sig == kSharp ? kNatural : kFlat; break;
    case 2: a = sig == kFlat ? kSharp : kDoubleSharp; break;
    case -2: a = sig == kSharp ? kFlat : kDoubleFlat; break;
    default: break;
    }
    if (position)
        *position = pos;
    if (accidental)
        *accidental = a;
}

SInt16 TransposeSpelling(SInt16* position, SInt16* accidental, SInt16 clef, SInt16 fromKey, SInt16 toKey, SInt16 direction)
{
    if (direction == 0) {
        // The pitch the note means: the key's pitch at the position moved by its own accidental.
        SInt16 pitch = 0, relative = 0, shift = 0;
        KeyPitchAt(*position, clef, fromKey, &pitch, nullptr);
        AccidentalShiftAt(*position, *accidental, clef, fromKey, &relative, &shift);
        pitch = ToI16(pitch + shift);
        *position = StaffPositionOfPitch(pitch, clef, toKey);
        *accidental = SpellPitchInKey(pitch, toKey);
        return 0;
    }
    // The position relative to the tonic is kept and laid from the new tonic. From C to G with
    // direction -1, middle C in the treble clef goes from -6 to -2; the tonic difference of 7 has
    // the wrong sign, so the note drops 7 steps to -9 and the result is -5 semitones.
    SInt16 relative = 0, shift = 0;
    AccidentalShiftAt(*position, *accidental, clef, fromKey, &relative, &shift);
    AccidentalForShift(relative, shift, clef, toKey, position, accidental);
    SInt16 d = ToI16(KeyOf(toKey).tonicPitch - KeyOf(fromKey).tonicPitch);
    if (d > 0 && direction == -1) {
        *position = ToI16(*position - 7);
        d = ToI16(d - 12);
    } else if (d < 0 && direction == 1) {
        *position = ToI16(*position + 7);
        d = ToI16(d + 12);
    }
    return d;
}

SInt16 TransposeKey(SInt16 key, SInt16 semitones)
{
    // The target lies between 60 and 71, like the tonics of the table apart from C flat, which is
    // stored as 59 and so is never chosen.
    const SInt32 target = Mod(KeyOf(key).tonicPitch + semitones + 144, 12) + 60;
    // The search first stays on the key's own side, with C counted among the flats. C up 6
    // semitones is G flat (index 6), but G up 11 reaches the same tonic 66 as F sharp (index 13).
    const bool sharpSide = key >= 8 && key < kKeyCount;
    const SInt16 from = sharpSide ? 8 : 0, to = sharpSide ? 14 : 7;
    for (SInt16 k = from; k <= to; ++k)
        if (kKeyTable[k].tonicPitch == target)
            return k;
    // Reached when the side has no key on that tonic: G up 5 semitones needs tonic 60, which is
    // found here as C.
    for (SInt16 k = 0; k < kKeyCount; ++k) {
        if (kKeyTable[k].tonicPitch != target)
            continue;
        for (SInt16 later = ToI16(k + 1); later < kKeyCount; ++later)
            if (kKeyTable[later].tonicPitch == target)
                return kKeyTable[later].signCount < kKeyTable[k].signCount ? later : k;
        return k;
    }
    return key;
}

SInt16 KeyAccidentalCount(SInt16 key) { return KeyOf(key).signCount; }

SInt16 KeyChangeSignCount(SInt16 newKey, SInt16 oldKey)
{
    // C major belongs to either side: a change to or from it shows the other key's signs.
    if (oldKey <= 0 || oldKey >= kKeyCount)
        return KeyAccidentalCount(newKey);
    if (newKey <= 0 || newKey >= kKeyCount)
        return KeyAccidentalCount(oldKey);
    // Keys of one side share their signs, so the larger count covers both: A flat to F takes 4
    // places. Opposite sides share none and need the sum: F to D takes 1 + 2 = 3.
    const bool newFlat = newKey <= 7, oldFlat = oldKey <= 7;
    if (newFlat && oldFlat)
        return std::max(newKey, oldKey);
    if (!newFlat && !oldFlat)
        return ToI16(std::max(newKey, oldKey) - 7);
    return ToI16(KeyAccidentalCount(newKey) + KeyAccidentalCount(oldKey));
}

SInt16 TransposeByInterval(SInt16* letter, SInt16* accidental, SInt16 interval)
{
    const SInt32 index = interval < 0 ? -static_cast<SInt32>(interval) : interval;
    // An index beyond the table moves nothing and leaves letter and accidental as they were.
    if (index >= kIntervalCount)
        return 0;
    const Interval& iv = kIntervalTable[index];
    const SInt32 pitchClass = kLetterSemitones[Mod(*letter, 7)] + ShiftOf(*accidental);
    const SInt32 sign = interval < 0 ? -1 : 1;
    const SInt32 target = pitchClass + sign * iv.semitones;
    SInt32 l = *letter + sign * iv.steps;
    // Letters one octave outside 0 to 6 are handled, which is enough for a start letter within 0
    // to 6 and a step of at most an octave.
    auto natural = [](SInt32 at) {
        SInt32 n = kLetterSemitones[Mod(at, 7)];
        if (at > 6)
            n += 12;
        else if (at < 0)
            n -= 12;
        return n;
    };
    SInt32 n = natural(l);
    // No accidental covers more than two semitones, so the letter moves one step further. B double
    // sharp (13) up 1 step and 3 semitones aims at 16; C is 12, four short, so D (14) with a
    // double sharp is used.
    if (target - n > 2)
        n = natural(++l);
    else if (target - n < -2)
        n = natural(--l);
    switch (target - n) {
    case 1: *accidental = kSharp; break;
    case 2: *accidental = kDoubleSharp; break;
    case -1: *accidental = kFlat; break;
    case -2: *accidental = kDoubleFlat; break;
    default: *accidental = kNatural; break;
    }
    *letter = ToI16(l);
    return ToI16(target - pitchClass);
}

SInt16 AccidentalDirection(SInt16 code) { return code == kSharp ? 1 : code == kFlat ? -1 : 0; }

void TransposeLetterBetweenKeys(SInt16* letter, SInt16* accidental, SInt16 fromKey, SInt16 toKey)
{
    const KeyEntry& from = KeyOf(fromKey);
    const KeyEntry& to = KeyOf(toKey);
    const SInt32 degree = Mod(*letter - from.tonicLetter + 7, 7);
    SInt32 newLetter = Mod(degree + to.tonicLetter, 7);
    // The new accidental is whatever the old note had beyond its own signature, added to the new
    // signature. Moving F sharp from C to G gives C sharp; B sharp would become F with two sharps
    // and is written as the next letter, G, without a sign.
    const SInt32 g = AccidentalDirection(to.degreeSign[degree]) + AccidentalDirection(*accidental) -
                     AccidentalDirection(from.degreeSign[degree]);
    SInt16 a = kNoAccidental;
    if (g == 1)
        a = kSharp;
    else if (g == -1)
        a = kFlat;
    else if (g == 2)
        newLetter = Mod(newLetter + 1, 7);
    else if (g == -2)
        newLetter = Mod(newLetter - 1, 7);
    *letter = ToI16(newLetter);
    *accidental = a;
}

void EnharmonicNeighbour(SInt16* letter, SInt16* accidental)
{
    const SInt32 l = Mod(*letter, 7);
    const SInt16 next = ToI16(Mod(l + 1, 7)), previous = ToI16(Mod(l - 1, 7));
    const SInt16 a = *accidental;
    switch (l) {
    case 0: case 3:  // C, F
        if (a == kSharp) {
            *letter = next;
            *accidental = kFlat;
        } else if (a == kFlat) {
            *letter = previous;
            *accidental = kNoAccidental;
        } else {
            *letter = previous;
            *accidental = kSharp;
        }
        return;
    case 2: case 6:  // E, B
        if (a == kSharp) {
            *letter = next;
            *accidental = kNoAccidental;
        } else if (a == kFlat) {
            *letter = previous;
            *accidental = kSharp;
        } else {
            *letter = next;
            *accidental = kFlat;
        }
        return;
    default:  // D, G, A
        if (a == kSharp) {
            *letter = next;
            *accidental = kFlat;
        } else if (a == kFlat) {
            *letter = previous;
            *accidental = kSharp;
        } else {
            *letter = ToI16(l);
        }
        return;
    }
}

SInt16 ClefGlyph(SInt16 clef) { return ClefOf(clef).glyph; }
SInt16 ClefSignLine(SInt16 clef) { return ClefOf(clef).signLine; }
SInt16 ClefMiddleC(SInt16 clef) { return ClefOf(clef).middleC; }
SInt16 ClefFlatPosition(SInt16 clef, SInt16 k) { return ClefOf(clef).flats[std::clamp<SInt16>(k, 0, 6)]; }
SInt16 ClefSharpPosition(SInt16 clef, SInt16 k) { return ClefOf(clef).sharps[std::clamp<SInt16>(k, 0, 6)]; }
// Added to a position under clef b, this gives the position of the same note under clef a. Bass to
// treble is -6 - 6 = -12, so middle C moves from 6 to -6.
SInt16 ClefOffsetBetween(SInt16 a, SInt16 b) { return ToI16(ClefOf(a).middleC - ClefOf(b).middleC); }

void FormatNoteName(SInt16 letter, SInt16 accidental, SInt16 naming, char* out)
{
    const SInt16 l = ToI16(Mod(letter, 7));
    char name[16] = {};
    std::snprintf(name, sizeof name, "%s", GetScoreCString(ToI16(kScaleTones + l + (naming == 2 ? 7 : 0))));
    // German naming calls B flat "B", with no sign after it, and gives the other forms of that
    // letter an H: B sharp becomes "H#".
    if (naming == 1 && l == 6) {
        if (accidental == kFlat) {
            std::snprintf(out, 16, "B");
            return;
        }
        name[0] = 'H';
    }
    const char* sign = accidental == kSharp ? "#" : accidental == kFlat ? "b" : accidental == kDoubleSharp ? "x"
                       : accidental == kDoubleFlat ? "bb" : "";
    std::snprintf(out, 16, "%.12s%s", name, sign);
}

void SpellPitchPlain(SInt16 pitch, SInt16* letter, SInt16* accidental)
{
    const SInt32 pc = Mod(pitch, 12);
    *letter = KeyLetterOfPitch(ToI16(pc), 0);
    *accidental = SpellPitchInKey(ToI16(pc), 0);
}

SInt16 PlainKeyAccidental(SInt16) { return kNoAccidental; }

void PitchName(SInt16 pitch, SInt16 naming, char* out)
{
    SInt16 letter = 0, accidental = 0;
    SpellPitchPlain(pitch, &letter, &accidental);
    FormatNoteName(letter, accidental, naming, out);
}

void FormatPitchName(SInt16 pitch, SInt16 naming, char* out)
{
    char name[16];
    PitchName(pitch, naming, name);
    const bool numbered = gScorePrefs && gScorePrefs->notationSwitches[kOctaveNumberingSwitch] != 0;
    // Pitch 60 is in octave 5 of the division, which becomes 3, or 4 with the switch on. Pitch 0
    // gives -2 and is named "C-2".
    const SInt32 octave = FloorDiv(pitch, 12) - (numbered ? 1 : 2);
    char full[40];
    std::snprintf(full, sizeof full, "%s%s%d", name, octave < 0 ? "-" : "", static_cast<int>(octave < 0 ? -octave : octave));
    std::snprintf(out, 16, "%.15s", full);
}
