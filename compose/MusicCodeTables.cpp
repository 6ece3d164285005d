// Music-code words, tables, labels, storage, extension candidates and call sequences (see
// MusicCodeTables.h).

#include "compose/MusicCodeTables.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "compose/GeneratorSettings.h"
#include "shell/RandomValues.h"
#include "songdb/SongModel.h"

// The position in this vector is part of the data: a call word names a table by kCodeFirstCall
// plus its slot, so removing or reordering tables changes what stored calls mean. The tables are
// held by pointer, so a MusicCodeTable* stays valid when the vector grows.
std::vector<std::unique_ptr<MusicCodeTable>> gMusicCodeTables;
MusicCodeCallStack gMusicCodeCallStack;

namespace {

// Replaces one bit field and leaves the others alone; bits of v that don't fit are dropped. With
// shift 20, 3 bits and v = 6 the mask is 0x700000 and the new bits are 0x600000.
MusicCodeWord WithField(MusicCodeWord w, int shift, int bits, UInt32 v)
{
    const UInt32 mask = ((1u << bits) - 1u) << shift;
    return (w & ~mask) | ((v << shift) & mask);
}

}  // namespace

MusicCodeWord WithCode(MusicCodeWord w, UInt32 code) { return WithField(w, 0, 8, code); }
// The amount is signed and held in six bits as two's complement, so it ranges from -32 to 31 and
// -1 is stored as 0x3F.
MusicCodeWord WithAmount(MusicCodeWord w, SInt32 amount) { return WithField(w, 8, 6, static_cast<UInt32>(amount) & 0x3F); }
MusicCodeWord WithVelocity(MusicCodeWord w, UInt32 v) { return WithField(w, 14, 2, v); }
MusicCodeWord WithBend(MusicCodeWord w, UInt32 bend) { return WithField(w, 16, 4, bend); }
MusicCodeWord WithRepeat(MusicCodeWord w, UInt32 repeat) { return WithField(w, 20, 3, repeat); }
MusicCodeWord WithQuantize(MusicCodeWord w, UInt32 q) { return WithField(w, 23, 4, q); }
MusicCodeWord WithKind(MusicCodeWord w, UInt32 kind) { return WithField(w, 27, 5, kind); }

// Word 0 of a list is the number of entries, and the entries' words follow it without gaps.
// Entries marked as deleted are still counted.
SInt32 ListCount(const MusicCodeList& list) { return list.empty() ? 0 : static_cast<SInt32>(list[0]); }

SInt32 TableEntryCount(const MusicCodeTable& t)
{
    SInt32 n = 0;
    for (const MusicCodeList& l : t.lists) n += ListCount(l);
    return n;
}

// Makes sure there is at least one table. The default has four steps of 36 units, an eighth note
// each, and twelve empty lists.
void EnsureMusicCodeTables()
{
    if (!gMusicCodeTables.empty()) return;
    auto t = std::make_unique<MusicCodeTable>();
    t->width = 4;
    t->step = 36;
    for (MusicCodeList& l : t->lists) l.assign(1, 0);
    gMusicCodeTables.push_back(std::move(t));
}

void ClearMusicCodeTables()
{
    gMusicCodeTables.clear();
    // Calls pushed for the old tables must not be popped once those tables are gone.
    gMusicCodeCallStack.depth = 0;
}

// ---- Lookups ------------------------------------------------------------------------------------

const UInt32* MusicCodeEntryAt(const MusicCodeList& list, int width, SInt32 index, UInt8* status)
{
    if (index >= 0 && index < ListCount(list) && width > 0) {
        // Entry words start after the count: with width 4, entry 2 begins at word 1 + 4 * 2 = 9
        // and needs 13 words in the list. The test below also covers a list that is shorter than
        // its count says.
        const size_t at = 1 + static_cast<size_t>(width) * static_cast<size_t>(index);
        if (at + static_cast<size_t>(width) <= list.size()) return list.data() + at;
    }
    // Written only on failure; after a success the caller's status keeps its value.
    if (status) *status = kCodeFirstCall;
    return nullptr;
}

UInt32* MusicCodeEntryAt(MusicCodeList& list, int width, SInt32 index, UInt8* status)
{
    return const_cast<UInt32*>(MusicCodeEntryAt(static_cast<const MusicCodeList&>(list), width, index, status));
}

// Null for codes below the call range and for slots that hold no table, so the result also tells
// whether a word starts a usable call.
MusicCodeTable* TableOfCode(MusicCodeWord word)
{
    const int c = MusicCodeCode(word);
    if (c < kCodeFirstCall) return nullptr;
    const size_t slot = static_cast<size_t>(c - kCodeFirstCall);
    return slot < gMusicCodeTables.size() ? gMusicCodeTables[slot].get() : nullptr;
}

// Compares addresses, so it works only for a table held in gMusicCodeTables and not for a copy. 0
// means the table isn't there or its slot is too high for an eight-bit code.
UInt8 CodeOfTable(const MusicCodeTable* table)
{
    for (size_t i = 0; i < gMusicCodeTables.size() && i + kCodeFirstCall < 256; ++i)
        if (gMusicCodeTables[i].get() == table) return static_cast<UInt8>(kCodeFirstCall + i);
    return 0;
}

// The remainder is in 1800ths of a tick, the unit ScaleByQuantizeCore carries, since 72 * 25 =
// 1800. With gPPQ 480 and a step of 5, 2400 / 72 gives 33 ticks and 24 * 25 = 600, a third of a
// tick.
SInt32 TableStepTicks(const MusicCodeTable& table, SInt32* remainder)
{
    const SInt64 v = static_cast<SInt64>(TableStep(table)) * gPPQ;
    if (remainder) *remainder = static_cast<SInt32>(v % 72) * 25;
    return static_cast<SInt32>(v / 72);
}

// The code of the first note becomes its distance from the reference modulo 256, while the upper
// fields are kept: code 3 with reference 5 gives 0xFE. Without a note the result is 0.
MusicCodeWord FirstNoteOffset(const UInt32* words, SInt32 reference, int n)
{
    for (int i = 0; i < n; ++i)
        if (IsNoteCode(MusicCodeCode(words[i])))
            return (words[i] & ~0xFFu) | (static_cast<UInt32>(MusicCodeCode(words[i]) - reference) & 0xFF);
    return 0;
}

namespace {

// The callee entry of the call at words[i] (three words), or null.
const UInt32* CalleeOf(const UInt32* words, int i, int count, int* width)
{
    // The count is the number of words that may be read. A call cut off before its entry number
    // has no callee.
    if (i + 2 >= count) return nullptr;
    MusicCodeTable* t = TableOfCode(words[i]);
    if (!t || t->width == 0) return nullptr;
    const int pc = MusicCodeCode(words[i + 1]) % 12;
    *width = t->width;
    return MusicCodeEntryAt(t->lists[pc], t->width, static_cast<SInt32>(words[i + 2]), nullptr);
}

// Reads the word after the call word, so the caller must know that it exists.
bool IsRandomCall(const UInt32* words, int i) { return MusicCodeVelocityField(words[i + 1]) == 1; }

}  // namespace

// Walks the entry as it would play, going into calls, and remembers the last note met. The result
// is kCodeRest if no note came up before the walk ended.
UInt8 NoteAfterCalls(const UInt32* words, int count)
{
    struct Frame {
        const UInt32* words;
        int count;
        int at;
    };
    Frame stack[kCallStackFrames];
    int depth = 0;
    UInt8 last = kCodeRest;
    const UInt32* w = words;
    int n = count, i = 0;
    // Entries can call each other in a circle; the limit of 128 steps ends the walk in that case.
    for (int steps = 0; steps < 128; ++steps) {
        // A word of kind 23, "Continue", ends a called entry early, except as its first word, and
        // returns to the caller just as the end of the entry does.
        if (i >= n || (i > 0 && MusicCodeKind(w[i]) == 23 && depth > 0)) {
            if (depth == 0) break;
            --depth;
            w = stack[depth].words;
            n = stack[depth].count;
            i = stack[depth].at;
            continue;
        }
        if (i < n && MusicCodeKind(w[i]) == 23 && depth == 0 && i > 0) break;
        const UInt8 c = MusicCodeCode(w[i]);
        if (IsNoteCode(c)) {
            last = c;
            ++i;
            continue;
        }
        int width = 0;
        if (c >= kCodeFirstCall && i + 2 < n && TableOfCode(w[i])) {
            // Which entry a random call will play isn't known here, so the last note found before
            // it has to do.
            if (IsRandomCall(w, i)) break;
            const UInt32* callee = CalleeOf(w, i, n, &width);
            if (callee && depth < kCallStackFrames) {
                // The return position is the word after the three words of the call.
                stack[depth++] = {w, n, i + 3};
                w = callee;
                n = width;
                i = 0;
            } else {
                // If the entry doesn't exist or the stack is full, the call is passed over as a
                // whole, so that its pitch and entry words aren't taken for notes.
                i += 3;
            }
            continue;
        }
        ++i;
    }
    return last;
}

namespace {

// Searches backwards, so the first note found is the last one played. A call met on the way is
// searched from the end of its callee. kCodeTie as the result means that no note was found.
MusicCodeWord LastNoteWordAt(int position, const UInt32* entry, int depth)
{
    for (int j = position - 1; j >= 0; --j) {
        // Going backwards, a call is met at its third word, so the table code is looked for two
        // words earlier.
        if (j >= 2 && TableOfCode(entry[j - 2])) {
            int width = 0;
            const UInt32* callee = depth < kCallStackFrames ? CalleeOf(entry, j - 2, j + 1, &width) : nullptr;
            if (callee) {
                const MusicCodeWord w = LastNoteWordAt(width, callee, depth + 1);
                if (w != kCodeTie) return w;
            }
            // Together with the loop's own step this moves past all three words of the call.
            j -= 2;
            continue;
        }
        if (IsNoteCode(MusicCodeCode(entry[j]))) return entry[j];
    }
    return kCodeTie;
}

}  // namespace

MusicCodeWord LastNoteWord(int position, const UInt32* entry) { return LastNoteWordAt(position, entry, 0); }

// Tells whether an entry can be joined to what comes around it. 0 means nothing stands against it;
// otherwise the result names the obstacle: a tie at the start, a kind of 23, 9 or 14 (the last
// reported as 9), or bend 1, 2 or 14 on the last note.
int EntryEndsWith(const UInt32* words, int n, bool stopAtContinue, bool skipTieTest)
{
    if (n <= 0) return 0;
    if (!skipTieTest && IsTieCode(MusicCodeCode(words[0]))) return kCodeTie;
    int end = n;
    for (int i = 0; i < n; ++i) {
        const int k = MusicCodeKind(words[i]);
        if (k == 23) {
            if (!stopAtContinue) return 23;
            // With stopAtContinue the entry counts as ending at this word, so the last note is
            // looked for only up to here.
            end = i + 1;
            break;
        }
        if (k == 9 || k == 14) return 9;
    }
    for (int i = end - 1; i >= 0; --i)
        if (IsNoteCode(MusicCodeCode(words[i]))) {
            const int b = MusicCodeBend(words[i]);
            return b == 1 || b == 2 || b == 14 ? b : 0;
        }
    return 0;
}

// Bit n of a mask is the tone n semitones above the root. 0x4A9 has bits 0, 3, 5, 7 and 10, the
// minor pentatonic scale that RepeatLabel names for value 2, and the other constants agree with
// their labels in the same way. Mode 8 is beyond the three-bit repeat field and has to be passed
// in explicitly.
UInt16 ScaleMaskOfRepeat(int mode, UInt16 mask, UInt16 fallback)
{
    switch (mode) {
    case 2: return 0x4A9;
    case 3: return 0x4E9;
    case 4: return 0x295;
    case 5: return 0xAB5;
    case 7: return 0x29D;
    case 8: return (mask & static_cast<UInt16>(gGeneratorSettings->scaleFlags2)) ? fallback : mask;
    default: return fallback;
    }
}

// ---- Duration ratios ----------------------------------------------------------------------------

namespace {

// Ratios are in 1800ths, so 1800 leaves a length unchanged and 225 is 1/8. Each ratio table and
// its label table run in parallel and must be changed together.
constexpr SInt32 kRatiosAlternate[15] = {225, 300, 675, 720, 1125, 1440, 1500, 1575, 2025, 2100, 2250, 1600, 4500, 9000, 10800};
constexpr const char* kRatioLabelsAlternate[15] = {"1/8", "1/6", "3/8", "2/5", "5/8", "4/5", "5/6", "7/8",
                                                   "9/8", "7/6", "5/4", "8/9", "5/2", "5",   "6"};
constexpr SInt32 kRatiosAlternate2[15] = {150, 750, 1050, 1980, 2160, 2520, 3200, 3240, 3600, 4050, 4320, 12600, 14400, 16200, 18000};
constexpr const char* kRatioLabelsAlternate2[15] = {"1/12", "5/12", "7/12", "11/10", "6/5", "7/5", "16/9", "9/5",
                                                    "2",    "9/4",  "12/5", "7",     "8",   "9",   "10"};
constexpr SInt32 kRatiosStandard[16] = {360, 450, 600, 900, 1080, 1200, 1350, 2400, 2700, 3000, 3600, 4800, 5400, 7200, 300, 1800};
constexpr const char* kRatioLabelsStandard[16] = {"1/5", "1/4", "1/3", "1/2", "3/5", "2/3", "3/4", "4/3",
                                                  "3/2", "5/3", "2",   "8/3", "3",   "4",   "",    ""};

}  // namespace

// Two conditions make a list number from 0 to 3. When both hold, the result is 3, which the other
// methods treat like 0, the standard list.
int QuantizeListOf(MusicCodeWord word)
{
    return (MusicCodeRepeat(word) == 6 ? 1 : 0) | (MusicCodeKind(word) == 11 ? 2 : 0);
}

int QuantizeListLength(int list) { return list == 1 || list == 2 ? 15 : 16; }

SInt32 QuantizeRatio(int list, int index)
{
    // Index 0 means "no change" and gives 0, as does an index past the list. ScaleByQuantize then
    // leaves the duration alone.
    if (index < 1 || index > QuantizeListLength(list)) return 0;
    if (list == 1) return kRatiosAlternate[index - 1];
    if (list == 2) return kRatiosAlternate2[index - 1];
    return kRatiosStandard[index - 1];
}

// Passes fractions of a tick on from call to call so that rounding doesn't add up. A duration of
// 100 at ratio 600 gives 33 with carry 600; the second call gives 33 with 1200, and the third
// reaches 1800 and gives 34, so the sum is 100.
SInt32 ScaleByQuantizeCore(SInt32 duration, SInt32 remainder, SInt32 ratio, SInt32* carry)
{
    const SInt64 scaled = static_cast<SInt64>(duration) * ratio;
    SInt32 result = static_cast<SInt32>(scaled / 1800);
    SInt32 c = carry ? *carry : 0;
    // Adds the fraction lost in this division and the scaled fraction of the incoming length. The
    // loop below then turns full units of 1800 into ticks.
    c += static_cast<SInt32>(scaled % 1800) + static_cast<SInt32>(static_cast<SInt64>(remainder) * ratio / 1800);
    while (c >= 1800) {
        c -= 1800;
        ++result;
    }
    if (carry) *carry = c;
    return result;
}

SInt32 ScaleByQuantize(SInt32 duration, SInt32 remainder, MusicCodeWord word, int index, SInt32* carry)
{
    const SInt32 r = QuantizeRatio(QuantizeListOf(word), index);
    return r ? ScaleByQuantizeCore(duration, remainder, r, carry) : duration;
}

// Steps per quarter, limited to half the table's width and brought down to small groups. Width 16
// with step 18 gives min(8, 4) = 4; width 12 with step 12 gives 6, which becomes 3.
SInt32 TableBeatGrouping(const MusicCodeTable& table)
{
    const SInt32 w = table.width;
    if (w <= 3) return w;
    const SInt32 step = TableStep(table);
    SInt32 perQuarter = step ? 72 / step : 3;
    // A step longer than a quarter gives 72 / step = 0, and a group must not be empty.
    if (perQuarter == 0) perQuarter = 3;
    SInt32 g = std::min(w / 2, perQuarter);
    if (g > 5) g = g % 3 == 0 ? 3 : 4;
    return g;
}

int PickTableForStep(SInt32 stepTicks, int pitchClass, bool divides)
{
    if (gMusicCodeTables.empty() || gPPQ <= 0) return -1;
    const SInt32 v = static_cast<SInt32>(static_cast<SInt64>(stepTicks) * 72 / gPPQ);
    const int pc = ((pitchClass % 12) + 12) % 12;
    // A table weighs as much as it has entries for this pitch class, so tables with nothing to
    // offer can't be picked. With divides set, a table whose step divides the wanted one also
    // counts: 18 serves for 36.
    auto weight = [&](const MusicCodeTable& t) -> SInt32 {
        if (t.width == 0) return 0;
        const SInt32 s = TableStep(t);
        const bool matches = s == v || (divides && s != v && s != 0 && v % s == 0);
        return matches ? ListCount(t.lists[pc]) : 0;
    };
    SInt64 total = 0;
    for (const auto& t : gMusicCodeTables) total += weight(*t);
    if (total <= 0) return -1;
    // The draw is spread over the weights in slot order. With weights 3, 0 and 5 the total is 8; a
    // draw of 4 drops to 1 after the first table and lands on slot 2.
    SInt32 r = RandomIndex(static_cast<SInt32>(std::min<SInt64>(total, 0x7FFF)));
    for (size_t i = 0; i < gMusicCodeTables.size(); ++i) {
        const SInt32 w = weight(*gMusicCodeTables[i]);
        if (r < w) return static_cast<int>(i);
        r -= w;
    }
    return -1;
}

// The width is written only when a table is found, and the pointer stays owned by
// gMusicCodeTables.
MusicCodeTable* PickTable(SInt32 stepTicks, int pitchClass, bool divides, int* width)
{
    const int slot = PickTableForStep(stepTicks, pitchClass, divides);
    if (slot < 0) return nullptr;
    MusicCodeTable* t = gMusicCodeTables[static_cast<size_t>(slot)].get();
    if (width) *width = t->width;
    return t;
}

// ---- Call stack ---------------------------------------------------------------------------------

bool PushMusicCodeCall(MusicCodeCallStack& stack, const MusicCodeCallFrame& frame)
{
    // A full stack refuses the call, so the caller has to check the result before it moves into a
    // callee.
    if (stack.depth >= kCallStackFrames) return false;
    stack.frames[stack.depth++] = frame;
    return true;
}

bool PopMusicCodeCall(MusicCodeCallStack& stack, MusicCodeCallFrame* frame)
{
    if (stack.depth <= 0) return false;
    --stack.depth;
    // A null frame discards the top call.
    if (frame) *frame = stack.frames[stack.depth];
    return true;
}

// ---- Storage ------------------------------------------------------------------------------------

UInt32 MusicCodeStorageSize()
{
    // Counts four bytes for each table's width and step, four for each list's count, and the entry
    // words. A width of 4 with one entry gives 4 + 12 * 4 + 16 = 68. The two-byte table count
    // written by AppendMusicCodeBlock isn't part of the sum.
    UInt32 n = 0;
    for (const auto& t : gMusicCodeTables) {
        n += 4;
        for (const MusicCodeList& l : t->lists) n += 4 + static_cast<UInt32>(t->width) * static_cast<UInt32>(ListCount(l)) * 4;
    }
    return n;
}

namespace {

void PutU16(std::vector<UInt8>& out, UInt16 v)
{
    out.push_back(static_cast<UInt8>(v));
    out.push_back(static_cast<UInt8>(v >> 8));
}

void PutU32(std::vector<UInt8>& out, UInt32 v)
{
    // The lowest byte goes first, whatever the byte order of the machine; GetU32 reads it back the
    // same way.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<UInt8>(v >> (8 * i)));
}

UInt32 GetU32(const UInt8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<UInt32>(p[3]) << 24; }
UInt16 GetU16(const UInt8* p) { return static_cast<UInt16>(p[0] | p[1] << 8); }

}  // namespace

void AppendMusicCodeBlock(std::vector<UInt8>& out)
{
    PutU16(out, static_cast<UInt16>(gMusicCodeTables.size()));
    for (const auto& t : gMusicCodeTables) {
        PutU16(out, t->width);
        PutU16(out, static_cast<UInt16>(t->step));
        for (const MusicCodeList& l : t->lists) {
            const SInt32 count = ListCount(l);
            PutU32(out, static_cast<UInt32>(count));
            const size_t words = static_cast<size_t>(t->width) * static_cast<size_t>(count);
            // A list shorter than its count is filled up with zeros, since ParseMusicCodeBlock
            // expects exactly count * width words.
            for (size_t i = 0; i < words; ++i) PutU32(out, i + 1 < l.size() ? l[i + 1] : 0);
        }
    }
}

OSErr ParseMusicCodeBlock(const UInt8* bytes, size_t size, std::vector<std::unique_ptr<MusicCodeTable>>* out,
                          size_t* used)
{
    // Tables are built aside, and *out is replaced only when the whole block has been read, so
    // after an error the caller's tables are untouched. The result is -206 when the data don't fit
    // together and -108 when memory runs out.
    if (size < 2) return -206;
    const UInt16 count = GetU16(bytes);
    size_t at = 2;
    std::vector<std::unique_ptr<MusicCodeTable>> tables;
    try {
        tables.reserve(count);
        for (UInt16 i = 0; i < count; ++i) {
            // Written as a subtraction because at never exceeds size, so it can't wrap, whereas a
            // sum with a large length could.
            if (size - at < 4) return -206;
            auto t = std::make_unique<MusicCodeTable>();
            t->width = GetU16(bytes + at);
            t->step = static_cast<SInt16>(GetU16(bytes + at + 2));
            at += 4;
            if (t->width > kMaxEntryWidth) return -206;
            for (MusicCodeList& l : t->lists) {
                if (size - at < 4) return -206;
                const UInt32 n = GetU32(bytes + at);
                at += 4;
                const UInt64 words = static_cast<UInt64>(n) * t->width;
                // The words are checked against the bytes left before the list is resized, so a
                // wrong count can't ask for a huge allocation. The upper limit on n keeps
                // ListCount from turning negative.
                if (n > 0x7FFFFFFF || words * 4 > size - at) return -206;
                l.resize(1 + static_cast<size_t>(words));
                l[0] = n;
                for (size_t k = 0; k < words; ++k, at += 4) l[k + 1] = GetU32(bytes + at);
            }
            tables.push_back(std::move(t));
        }
    } catch (const std::bad_alloc&) {
        return -108;
    }
    *out = std::move(tables);
    if (used) *used = at;
    return noErr;
}

// Stops at the first table for which the callback returns true and gives its slot. -1 means the
// callback accepted none.
int CountMusicCodeTables(bool (*callback)(void* data, MusicCodeTable* table, int slot), void* data)
{
    for (size_t i = 0; i < gMusicCodeTables.size(); ++i)
        if (callback(data, gMusicCodeTables[i].get(), static_cast<int>(i))) return static_cast<int>(i);
    return -1;
}

// ---- Word comparison ----------------------------------------------------------------------------

SInt64 NormaliseWord(MusicCodeWord w, bool strict)
{
    const int kind = MusicCodeKind(w);
    if (kind == 26) return -1;
    switch (kind) {
    case 1: case 2: case 7: case 8: case 9: case 10: case 14: case 18: case 19: case 21: case 22: case 27: case 28:
        // Repeat value 6 gives these two kinds a second meaning. When the kind is cleared, the 6
        // has to go as well, or it would survive the step below that keeps it.
        if ((kind == 14 || kind == 28) && MusicCodeRepeat(w) == 6) w = WithRepeat(w, 0);
        w = WithKind(w, 0);
        break;
    default: break;
    }
    const int bend = MusicCodeBend(w);
    // Bends 10 to 12, the hammer-ons, count as no bend. A strict comparison ignores only 11 and
    // keeps the difference for 10 and 12.
    if ((!strict || bend == 11) && bend >= 10 && bend <= 12) {
        w = WithRepeat(WithBend(w, 0), 0);
        if (bend == 12) w = WithAmount(w, 0);
    }
    // Bends 3 and 5 are treated as equal by turning the one into the other.
    if (MusicCodeBend(w) == 3) w = WithBend(w, 5);
    if (MusicCodeAmount(w) == -32 || MusicCodeAmount(w) == -31) w = WithAmount(w, 0);
    // Only value 6 changes the meaning of the other fields; the other repeats are left out of the
    // comparison.
    if (MusicCodeRepeat(w) != 6) w = WithRepeat(w, 0);
    return static_cast<SInt64>(w & ~0xFFu);
}

bool WordsMatch(MusicCodeWord word, MusicCodeWord other, SInt32 transposition, bool strict)
{
    const SInt64 a = NormaliseWord(word, strict), b = NormaliseWord(other, strict);
    if (a < 0 || b < 0 || a != b) return false;
    SInt32 c = MusicCodeCode(other);
    // Only notes are moved. Ties, rests and call codes must agree exactly: with transposition -2,
    // code 60 in the other word matches 58, but a rest matches only the same rest.
    if (IsNoteCode(static_cast<UInt8>(c))) c += transposition;
    return MusicCodeCode(word) == c;
}

// ---- Labels -------------------------------------------------------------------------------------

namespace {

// The length word and note word of a step (in 72nds of a quarter): false for lengths without one.
bool LengthWords(SInt32 s, const char** length, const char** note)
{
    *note = "Note";
    // 288 is four quarters of 72, so the quotient is how many such steps fill them: 18 gives 16, a
    // 16th, and 24 gives 12, an eighth triplet.
    if (s <= 0 || 288 % s != 0) return false;
    switch (288 / s) {
    case 4: *length = "Quarter"; return true;
    case 6: *length = "Quarter"; *note = "Note Triplet"; return true;
    case 8: *length = "8th"; return true;
    case 12: *length = "8th"; *note = "Note Triplet"; return true;
    case 16: *length = "16th"; return true;
    case 24: *length = "16th"; *note = "Note Triplet"; return true;
    case 32: *length = "32nd"; return true;
    default: return false;
    }
}

// A negative count asks for the short form in brackets, such as " (16th Note)". Otherwise 16 steps
// of 18 with shuffle read "16 16th Notes(s)".
std::string DescribeLength(SInt32 s, bool shuffle, int count)
{
    char text[96];
    const char *length = nullptr, *note = nullptr;
    if (LengthWords(s, &length, &note)) {
        if (count >= 0) std::snprintf(text, sizeof text, "%d %s %ss%s", count, length, note, shuffle ? "(s)" : "");
        else std::snprintf(text, sizeof text, " (%s %s)", length, note);
    } else {
        // Lengths without a name are given as a division of the quarter, rounded down; a length of
        // 0 or less shows 0 instead of dividing by it.
        std::snprintf(text, sizeof text, "%d Quarter Notes / %d", count >= 0 ? count : 1, s > 0 ? static_cast<int>(72 / s) : 0);
    }
    return text;
}

}  // namespace

std::string StepLengthLabel(SInt32 step72, bool shuffle) { return DescribeLength(step72, shuffle, -1); }

std::string TableDescription(const MusicCodeTable& table, bool withCount)
{
    return DescribeLength(TableStep(table), IsShuffleTable(table), withCount ? table.width : -1);
}

std::string WordLengthLabel(const MusicCodeTable& table, MusicCodeWord word, int position)
{
    SInt32 s = TableStep(table);
    const SInt32 r = QuantizeRatio(QuantizeListOf(word), MusicCodeQuantize(word));
    // A step of 18 at ratio 900 becomes 18 * 900 / 1800 = 9, which is shown as a 32nd.
    if (r) s = static_cast<SInt32>(static_cast<SInt64>(s) * r / 1800);
    if (IsShuffleTable(table) && position % 2 == 0) s *= 2;
    return StepLengthLabel(s, false);
}

// The order of tests matters: kCodeTie and kCodeRest are caught before the range tests, which
// would give them a number. A later tie code shows its distance from 128, so 130 reads "Tie 2".
std::string CodeLabel(UInt8 code)
{
    if (IsNoteCode(code)) return std::to_string(code);
    if (code == kCodeOther) return "Other...";
    if (code == kCodeTie) return "Tie";
    if (IsTieCode(code)) return "Tie " + std::to_string(code - 128);
    if (code == kCodeRest) return "Rest";
    if (IsRestCode(code)) return "Rest " + std::to_string(code - 137);
    // For a code below the call range the difference is negative and becomes a very large size_t,
    // so it fails the test below and the plain number is shown.
    const size_t slot = static_cast<size_t>(code - kCodeFirstCall);
    if (slot < gMusicCodeTables.size()) return TableDescription(*gMusicCodeTables[slot]);
    return std::to_string(code);
}

std::string AmountLabel(MusicCodeWord word, bool afterCall)
{
    const SInt32 n = MusicCodeAmount(word);
    // The extreme amounts are commands rather than numbers, so they are handled before any of the
    // other fields is looked at.
    if (n == -32) return "Crescendo";
    if (n == -31) return "Decrescendo ";
    if (n == 31) return "End Harmonies";
    if (n == 0) return afterCall ? "No Repeats" : "No Harmony";
    const int kind = MusicCodeKind(word), bend = MusicCodeBend(word), repeat = MusicCodeRepeat(word);
    char text[40];
    if (repeat == 6 && bend == 9) {
        // With repeat 6 and bend 9 the amount counts quarter semitones: 3 reads "75 Cent Bend".
        std::snprintf(text, sizeof text, "%d Cent Bend", static_cast<int>(n * 25));
        return text;
    }
    const bool plainKind = kind != 3 && kind != 4 && kind != 6 && kind != 12 && kind != 16 && kind != 25;
    if (!afterCall && IsNoteCode(MusicCodeCode(word)) && repeat != 0 && plainKind && bend != 9 && bend != 12) {
        // An octave is written as 13 here, or as 12 with kind 2; other amounts are shown as they
        // are.
        const SInt32 octave = kind == 2 ? 12 : 13;
        if (n == octave) return "Rep. +1 Octave";
        if (n == -octave) return "Rep. -1 Octave";
        std::snprintf(text, sizeof text, "Rep. %s%d Trans.", n > 0 ? "+" : "", static_cast<int>(n));
        return text;
    }
    return std::to_string(n);
}

std::string VelocityLabel(MusicCodeWord word, bool afterCall, MusicCodeWord callWord)
{
    const int v = MusicCodeVelocityField(word);
    // In the pitch word of a call the field tells a named entry (0) from a random one (1), and
    // repeat 6 in the call word turns the call into a goto. Values 2 and 3 fall through to the
    // ordinary labels.
    if (afterCall) {
        const bool go = MusicCodeRepeat(callWord) == 6;
        if (v == 0) return go ? "Goto" : "Call";
        if (v == 1) return go ? "Goto Random" : "Call Random";
    }
    static const char* const labels[4] = {"No Velocity Change", "Accent", "Mute (K/V #1)", "Ghost (K/V #2)"};
    return labels[v];
}

std::string RepeatLabel(int repeat)
{
    static const char* const labels[8] = {"No Repeat",
                                          "Repeat",
                                          "Rep. With Minor Pentatonic Transpose",
                                          "Rep. With Blues Transpose",
                                          "Rep. With Major Pentatonic Transpose",
                                          "Rep. With Major Transpose",
                                          "Alternate",
                                          "Rep. With Major Blues Transpose"};
    return labels[repeat & 7];
}

std::string BendLabel(int bend, int repeat)
{
    static const char* const plain[16] = {"No Bend",
                                          "Bend",
                                          "Gradual Bend",
                                          "Gradual Head Bend",
                                          "Grad. Head & Tail Bend",
                                          "Head Bend",
                                          "Tail Bend",
                                          "Head & Tail Bend",
                                          "Head & Bend",
                                          "1/4 Step Bend",
                                          "Hammer-on",
                                          "End Hammer-on",
                                          "Zero Duration Hammer-on",
                                          "Harmony Bend",
                                          "Gradual Harmony Bend",
                                          "Grad. Harmony Head Bend"};
    static const char* const alternate[16] = {nullptr,
                                              nullptr,
                                              "Sustained Bend",
                                              "Slide Head Bend",
                                              "5 to 1 Bend",
                                              "Alt. Grad. Head Bend",
                                              nullptr,
                                              nullptr,
                                              "1/2 Step Bend",
                                              "MicroBend",
                                              "Hammer-on W/Prev.",
                                              nullptr,
                                              "Zero Dur. Pos. Hammer-on",
                                              "Harmony Hammer-on",
                                              "Delayed Grad. Harm. Bend",
                                              "Grad. Harm. Head & Tail Bend"};
    bend &= 15;
    // Repeat 6 selects a second set of names; a null there means the bend keeps its ordinary name.
    return repeat == 6 && alternate[bend] ? alternate[bend] : plain[bend];
}

std::string KindLabel(int kind, int repeat)
{
    static const char* const plain[31] = {
        "None",          "Diddlyize1",          "Diddlyize2",           "Full Chord",
        "Possible Full Chord", "Cross Rhythm",  "Key/Velocity Switch",  "Chord Note",
        "Chord Note & Modulation", "Extension Only", "Add 4th Harmonies", "Alternate 2",
        "Three In Space of Two", "Not To Be Extended", "Extension Only Infrequently", "Tremolo Picking",
        "Trill",         "Shuffle",             "Legato",               "Sustain Until Next Note",
        "Honor Transposition", "Use Modulation", "Accent On Beat",       "Continue",
        "Align To Beat", "In Scale",            "Not An Extension",     "Lock Pitch",
        "Transpose To Chord", "Transp. To Chord & Trill", "Let Ring"};
    // The field has five bits, so 31 can occur although it has no name. It is shown as a number.
    if (kind < 0 || kind > 30) return std::to_string(kind);
    if (repeat == 6) {
        switch (kind) {
        case 3: return "Locked Pitch Full Chord";
        case 5: return "Cross Rhythm W/ Chord Note";
        case 7: return "Moving Chord Note";
        case 14: return "Infrequent";
        case 22: return "Accent Off Beat";
        case 27: return "Lock Pitch + Transp. To Chord";
        case 28: return "Transpose All To Chord";
        default: break;
        }
    } else if (kind == 2 && repeat != 0) {
        return "Repeat Harmony Transpose";
    }
    return plain[kind];
}

std::string QuantizeLabel(MusicCodeWord word)
{
    // The field has four bits, so the index is at most 15 and stays inside the 15 labels of the
    // two alternate lists.
    const int index = MusicCodeQuantize(word);
    if (index == 0) return "No Quantize Change";
    switch (QuantizeListOf(word)) {
    case 1: return kRatioLabelsAlternate[index - 1];
    case 2: return kRatioLabelsAlternate2[index - 1];
    default: return index <= 16 ? kRatioLabelsStandard[index - 1] : "";
    }
}

// ---- Extension candidates -----------------------------------------------------------------------

namespace {

// When the area is full, a new candidate takes the place of a random earlier one. The count thus
// stays within the array, and late tables still have a chance.
void HoldCandidate(CandidateArea& area, const ExtensionCandidate& c)
{
    if (area.count < kMaxCandidates) {
        area.items[area.count++] = c;
        return;
    }
    area.items[RandomIndex(kMaxCandidates)] = c;
}

bool PrefixMatches(const UInt32* played, const UInt32* entry, int p, SInt32 transposition)
{
    for (int i = 0; i < p; ++i) {
        // The third word of a call is a plain entry number, not a music-code word. It is compared
        // as a whole, since WordsMatch would ignore parts of it.
        if (i >= 2 && IsCallWord(played[i - 2])) {
            if (played[i] != entry[i]) return false;
            continue;
        }
        if (!WordsMatch(played[i], entry[i], transposition, false)) return false;
    }
    return true;
}

void SearchList(const MusicCodeTable& table, int pc, const UInt32* played, int p, bool hasNote, UInt8 firstNote,
                CandidateArea& area)
{
    const UInt8 code = CodeOfTable(&table);
    const MusicCodeList& list = table.lists[pc];
    for (SInt32 e = 0; e < ListCount(list); ++e) {
        const UInt32* entry = MusicCodeEntryAt(list, table.width, e, nullptr);
        if (!entry || MusicCodeCode(entry[0]) == kDeletedEntry) continue;
        SInt32 t = 0;
        if (hasNote) {
            const UInt8 own = FirstNoteCode(entry, table.width);
            if (!IsNoteCode(own)) continue;
            // The distance that moves the entry onto the played notes: first notes 62 and 50 give
            // 12. It is kept in a signed byte, so larger distances are left out.
            t = static_cast<SInt32>(firstNote) - own;
            if (t < -128 || t > 127) continue;
        }
        if (PrefixMatches(played, entry, p, t))
            HoldCandidate(area, {code, static_cast<UInt8>(pc), static_cast<SInt8>(t), 0, e});
    }
}

void SearchTable(const MusicCodeTable& table, const UInt32* played, int p, CandidateArea& area)
{
    // An entry must be longer than the played part, or nothing would remain to continue with.
    if (p <= 0 || p >= table.width || p > kMaxEntryWidth) return;
    const UInt8 first = FirstNoteCode(played, p);
    const bool hasNote = IsNoteCode(first);
    // With a note, only the list of its pitch class is searched, and the transposition is a
    // multiple of twelve for entries filed under their first note. Without one, all twelve lists
    // are tried, untransposed.
    if (hasNote) SearchList(table, first % 12, played, p, true, first, area);
    else
        for (int pc = 0; pc < 12; ++pc) SearchList(table, pc, played, p, false, 0, area);
}

// A copy of the played words with the entry of every random-entry call set to 0.
void PreparePlayed(const UInt32* played, int p, UInt32* copy)
{
    std::copy(played, played + p, copy);
    // A random call may have played any entry, so the number that happened to be drawn must not
    // decide the match. It then agrees with stored entries that hold 0 in this place.
    for (int i = 0; i + 2 < p; ++i)
        if (IsCallWord(copy[i]) && MusicCodeVelocityField(copy[i + 1]) == 1) copy[i + 2] = 0;
}

}  // namespace

void CollectCandidates(const MusicCodeTable& table, const UInt32* played, int p, CandidateArea& area)
{
    if (p <= 0 || p > kMaxEntryWidth) return;
    UInt32 copy[kMaxEntryWidth];
    PreparePlayed(played, p, copy);
    SearchTable(table, copy, p, area);
}

void CollectAllCandidates(const MusicCodeTable& table, const UInt32* played, int p, CandidateArea& area)
{
    if (p <= 0 || p > kMaxEntryWidth) return;
    UInt32 copy[kMaxEntryWidth];
    PreparePlayed(played, p, copy);
    SearchTable(table, copy, p, area);
    const UInt8 first = FirstNoteCode(copy, p);
    const int pc = IsNoteCode(first) ? first % 12 : 0;
    for (const auto& other : gMusicCodeTables) {
        // Other tables join in only with the same step, so that the rhythm goes on, and with room
        // for more than the played words.
        if (other.get() == &table || TableStep(*other) != TableStep(table) || other->width <= p) continue;
        if (ListCount(other->lists[pc]) == 0) continue;
        SearchTable(*other, copy, p, area);
    }
}

// The result is the index into the request's permissions that ChooseExtension tests for a call. It
// depends on the table's slot, another reason why the order of the tables must be kept.
int CallClassOf(UInt8 code)
{
    const int i = code - kCodeFirstCall;
    if (i == 1 || i == 5 || i == 6) return 14;
    if (i == 2) return 11;
    if (i == 4) return 9;
    return 12;
}

namespace {

bool IsChordPitch(const ChordContext& c, int pitch, UInt16 extra)
{
    // The second modulo makes the interval positive for a pitch below the root: -5 % 12 is -5, and
    // adding 12 gives 7.
    const int interval = (((pitch - c.chordRoot) % 12) + 12) % 12;
    return ((c.chordMask | extra) >> interval) & 1;
}

// The chord mask widened by the degrees 2, 9 and 10 where the chord has no tone within a
// semitone, and by 3 when it holds 4.
UInt16 WidenedChord(UInt16 chord)
{
    UInt16 m = chord;
    // The tests read the original chord and not m, so one added degree doesn't block the next.
    // Degrees 0, 4 and 7 (0x91) gain 2, 9 and 10, and then 3, which gives 0x69D.
    for (int d : {2, 9, 10}) {
        const bool near = ((chord >> ((d + 11) % 12)) & 1) || ((chord >> d) & 1) || ((chord >> ((d + 1) % 12)) & 1);
        if (!near) m = static_cast<UInt16>(m | (1u << d));
    }
    if (chord & (1u << 4)) m = static_cast<UInt16>(m | (1u << 3));
    return m;
}

// The callback supplies the chord at a tick; where there is no callback or it gives null, the
// request's own context is used.
const ChordContext* ContextAt(const ExtensionRequest& r, SInt32 tick)
{
    if (r.contextAt) {
        const ChordContext* c = r.contextAt(tick, r.contextData);
        if (c) return c;
    }
    return r.context;
}

void RemoveCandidate(CandidateArea& area, int i)
{
    std::memmove(area.items + i, area.items + i + 1, static_cast<size_t>(area.count - i - 1) * sizeof(ExtensionCandidate));
    --area.count;
}

bool RepeatsOutsideScale(MusicCodeWord w) { return MusicCodeRepeat(w) != 0 && MusicCodeRepeat(w) != 6 && MusicCodeKind(w) != 25; }

}  // namespace

// Picks one candidate at random, checks it by walking its remainder, and on a rejection removes it
// and draws again. Each round either writes words or shortens the list, so the loop ends. The
// result is the number of words written, 0 when nothing fits.
int ChooseExtension(ExtensionRequest& r, CandidateArea& area, UInt32* out, int outSize)
{
    const int p = r.playedCount;
    if (p < 1 || !r.table || !r.played || !r.context || outSize <= 0) return 0;
    // Remembered so that the call depth is reset at the end only if no call was open on entry.
    const bool stackWasEmpty = gMusicCodeCallStack.depth == 0;
    bool callWithAmount = false;
    for (int i = 0; i + 1 < p; ++i)
        if (IsCallWord(r.played[i])) {
            // Only the first call among the played words is looked at.
            callWithAmount = MusicCodeAmount(r.played[i]) != 0;
            break;
        }
    area.count = 0;
    CollectAllCandidates(*r.table, r.played, p, area);
    // A lone candidate is dropped depending on RandomBit, so that the same continuation doesn't
    // follow each time.
    if (area.count == 1 && !RandomBit()) area.count = 0;
    const bool many = area.count > 3;
    int written = 0;
    while (area.count > 0 && written == 0) {
        const int pick = RandomIndex(area.count);
        const ExtensionCandidate c = area.items[pick];
        MusicCodeTable* t = TableOfCode(c.code);
        const UInt32* entry = t ? MusicCodeEntryAt(t->lists[c.pitchClass], t->width, c.entry, nullptr) : nullptr;
        if (!entry) {
            RemoveCandidate(area, pick);
            continue;
        }
        bool reject = false, whole = false;
        for (int i = 0; i < p && i < t->width; ++i) {
            const MusicCodeWord w = entry[i];
            if (MusicCodeKind(w) == 14 && !OneIn8()) reject = true;
            // These words depend on being played from the start, so the output then begins at word
            // 0 of the entry instead of after the played part. A played call with an amount turns
            // this off.
            if (!callWithAmount && (MusicCodeKind(w) == 5 || RepeatsOutsideScale(w))) whole = true;
        }
        const int from = whole ? 0 : p;
        // The remainder, through its calls.
        struct Frame {
            const UInt32* words;
            int width;
            int at;
        };
        Frame stack[kCallStackFrames];
        int depth = 0;
        const UInt32* words = entry;
        int width = t->width, at = from, n = 0;
        SInt32 tick = r.startTick;
        // Takes words of the entry itself only. Words inside called entries are checked and move
        // the time on, but the call stands in the output as its three words.
        UInt32 result[128];
        MusicCodeWord lastNote = 0;
        bool haveNote = false;
        // The limit of 512 ends a walk through entries that call each other in a circle; n < 128
        // protects the result array.
        for (int guard = 0; !reject && guard < 512 && n < 128; ++guard) {
            if (at >= width) {
                if (depth == 0) break;
                --depth;
                words = stack[depth].words;
                width = stack[depth].width;
                at = stack[depth].at;
                continue;
            }
            const MusicCodeWord w = words[at];
            if (depth == 0 && !whole && RepeatsOutsideScale(w)) reject = true;  // reason 3
            if (MusicCodeKind(w) == 14 && !OneIn8()) reject = true;
            if (MusicCodeTable* callee = at + 2 < width ? TableOfCode(w) : nullptr) {
                const int cls = CallClassOf(MusicCodeCode(w));
                if (r.permissions && !r.permissions[cls]) {
                    reject = true;  // reason 4
                    break;
                }
                // The pitch class in the call word is relative, so the class of the candidate's
                // list is added before the callee's list is chosen.
                const int pc = (MusicCodeCode(words[at + 1]) + c.pitchClass) % 12;
                SInt32 index = static_cast<SInt32>(words[at + 2]);
                const UInt32* target = nullptr;
                if (MusicCodeVelocityField(words[at + 1]) == 1) {
                    const SInt32 count = ListCount(callee->lists[pc]);
                    int kindOf = 0;
                    // Up to seven draws look for an entry that EntryEndsWith accepts with 0. If
                    // none turns up, the candidate is rejected. The tie test is skipped, as a
                    // called entry has words before it.
                    for (int draw = 0; draw < 7 && count > 0; ++draw) {
                        index = RandomIndex(count);
                        target = MusicCodeEntryAt(callee->lists[pc], callee->width, index, nullptr);
                        kindOf = target ? EntryEndsWith(target, callee->width, MusicCodeAmount(w) != 0, true) : 0;
                        if (kindOf == 0) break;
                        target = nullptr;
                    }
                    if (!target) {
                        reject = true;
                        break;
                    }
                } else {
                    target = MusicCodeEntryAt(callee->lists[pc], callee->width, index, nullptr);
                }
                if (depth == 0)
                    for (int k = 0; k < 3 && n < 128; ++k) result[n++] = words[at + k];
                if (target && depth < kCallStackFrames) {
                    stack[depth++] = {words, width, at + 3};
                    words = target;
                    width = callee->width;
                    at = 0;
                } else {
                    at += 3;
                }
                continue;
            }
            const UInt8 code = MusicCodeCode(w);
            if (IsNoteCode(code)) {
                const int pitch = code + c.transposition;
                const SInt32 amount = MusicCodeAmount(w);
                if (MusicCodeRepeat(w) != 0 && amount != 0 && !IsHarmonyAmount(true, amount, MusicCodeKind(w))) {
                    const int moved = (((pitch + amount) % 12) + 12) % 12;
                    // A repeat that shifts the pitch must land inside the scale mask; amounts that
                    // IsHarmonyAmount recognises are exempt.
                    if (!((r.scaleMask >> moved) & 1)) reject = true;  // reason 6
                }
                if (MusicCodeKind(w) == 25) {
                    const UInt16 m = ScaleMaskOfRepeat(MusicCodeRepeat(w), r.scaleMask, r.scaleMask);
                    // The scale that the repeat value names has to lie wholly within the scale in
                    // force; one tone outside it rejects the candidate.
                    if ((m & r.scaleMask) != m) reject = true;
                }
                lastNote = w;
                haveNote = true;
            } else if (IsTieCode(code) && haveNote && tick - r.startTick > gPPQ) {
                const ChordContext* ctx = ContextAt(r, tick);
                if (!IsChordPitch(*ctx, MusicCodeCode(lastNote) + c.transposition + ctx->scaleRoot, 0)) reject = true;  // 5
            }
            // Only notes take the transposition; ties and rests keep their codes. The mask holds
            // the result in the seven-bit note range.
            if (depth == 0) result[n++] = IsNoteCode(code) ? WithCode(w, static_cast<UInt32>(code + c.transposition) & 0x7F) : w;
            tick += r.stepTicks;
            ++at;
        }
        if (!reject && haveNote && many) {
            const int kind = MusicCodeKind(lastNote);
            // With more than three candidates at the start there is room to be strict about the
            // last note. Kinds 3, 4, 7, 8, 28 and 29 are exempt: their labels say that they follow
            // the chord.
            if (kind != 3 && kind != 4 && kind != 7 && kind != 8 && kind != 28 && kind != 29 && RandomBit()) {
                const ChordContext* ctx = ContextAt(r, tick);
                const int pitch = MusicCodeCode(lastNote) + c.transposition + ctx->scaleRoot;
                const UInt16 widened = WidenedChord(ctx->chordMask);
                if (!IsChordPitch(*ctx, pitch, widened)) reject = true;
            }
        }
        if (reject || n == 0) {
            RemoveCandidate(area, pick);
            continue;
        }
        // Hands the table of the chosen entry back to the caller, since the candidate may come
        // from another table than the one requested.
        r.table = t;
        written = std::min(n, outSize);
        std::copy(result, result + written, out);
    }
    if (stackWasEmpty) gMusicCodeCallStack.depth = 0;
    return written;
}

// ---- Call sequences -----------------------------------------------------------------------------

namespace {

bool IsTripletStep(SInt32 step)
{
    if (gPPQ <= 0 || step <= 0) return false;
    // Starts at two thirds of four quarters and halves: with gPPQ 480 this gives 1280, 640, 320,
    // 160 and so on, so 160 is a triplet step and 120 isn't.
    SInt64 s = static_cast<SInt64>(gPPQ) * 4 * 2 / 3;
    while (s >= step) {
        if (s == step) return true;
        if (s % 2) return false;
        s /= 2;
    }
    return false;
}

// Turns a scale step into semitones. With the major scale 0xAB5 and 7 steps per octave, step 9 is
// one octave plus the third tone, 12 + 4 = 16, and step -1 becomes octave -1 with rest 6, which
// gives -12 + 11 = -1.
SInt32 SemitoneOfStep(UInt16 mask, SInt32 step, int stepsPerOctave)
{
    if (stepsPerOctave <= 0 || (mask & 0xFFF) == 0) return step;
    SInt32 octave = step / stepsPerOctave, rest = step % stepsPerOctave;
    if (rest < 0) {
        rest += stepsPerOctave;
        --octave;
    }
    int seen = 0;
    for (int pc = 0; pc < 12; ++pc)
        if ((mask >> pc) & 1) {
            if (seen == rest) return octave * 12 + pc;
            ++seen;
        }
    // Reached when the mask has fewer tones than stepsPerOctave claims; the root of the octave is
    // used.
    return octave * 12;
}

// Moves a semitone at a time until the pitch class is in the mask. With 0xAB5, pitch 61 becomes 62
// going up and 60 going down. An empty mask leaves the pitch unchanged.
SInt32 SnapIntoMask(SInt32 pitch, UInt16 mask, int direction)
{
    if ((mask & 0xFFF) == 0) return pitch;
    for (int k = 0; k < 12; ++k) {
        const int pc = (((pitch % 12) + 12) % 12);
        if ((mask >> pc) & 1) return pitch;
        pitch += direction;
    }
    return pitch;
}

}  // namespace

// Writes a row of calls, three words each, so the result is a multiple of 3, or 0 if no call was
// accepted. One of six forms, given by kept179 or drawn when that is 0, decides which tables are
// reused and how often each call plays.
int BuildCallSequence(const CallSequenceRequest& q, UInt32* out, int outSize)
{
    if (gMusicCodeTables.size() < 2 || !q.context || outSize < 3) return 0;
    const int formSetting = gGeneratorSettings->kept179;
    const int form = formSetting ? std::min(formSetting - 1, 5) : RandomIndex(6);
    const bool nine = form == 1 || form == 2 || form == 3;
    // The target is in words, not calls: 6 is two calls, 9 three, and form 3 asks for four.
    int target = (OneIn4() || nine) ? 9 : 6;
    if (form == 3) target += 3;
    int group = 2;
    SInt32 pitch = SemitoneOfStep(q.scaleMask, q.startStep, q.stepsPerOctave) + q.context->scaleRoot - q.context->keyTonic;
    SInt32 step = q.stepTicks;
    int length = 0, accepted = 0;
    int firstTables[2] = {-1, -1};
    int lastCallAt = -1;
    const size_t rounds = gMusicCodeTables.size();
    // There are as many attempts as there are tables. A failed attempt also uses up a round, so
    // the row can end shorter than the target.
    for (size_t round = 0; round < rounds && length < target && length + 3 <= outSize; ++round) {
        // a. the table
        int slot = -1;
        const int pc = ((pitch % 12) + 12) % 12;
        // Form 1 stays with the first accepted table. Forms 2 and 3 alternate between the first
        // two once both are known.
        if (form == 1 && firstTables[0] >= 0) slot = firstTables[0];
        else if ((form == 2 || form == 3) && accepted >= 2) slot = firstTables[accepted % 2];
        else {
            slot = PickTableForStep(step, pc, false);
            if (slot < 0 && IsTripletStep(step)) slot = PickTableForStep(step / 2, pc, false);
            if (slot < 0 && OneIn32()) slot = RandomIndex(static_cast<SInt32>(gMusicCodeTables.size()));
        }
        if (slot >= 0 && slot + kCodeFirstCall < 256) {
            MusicCodeTable& t = *gMusicCodeTables[static_cast<size_t>(slot)];
            // b. the play count
            static const int kCounts[6] = {-1, 0, 2, 2, 2, 0};
            int v = (q.firstPlaysOnce && accepted == 0) ? kCounts[1] : kCounts[form];
            SInt32 count = 0;
            if (v < 0) {
                // 576 units are eight quarters, so form 0 repeats the entry to fill that span:
                // width 4 with step 36 covers 144 and is played 4 times.
                const SInt32 span = TableStep(t) * t.width;
                count = span ? 576 / span : 1;
            } else if (v > 0) {
                count = RandomIndex(v + 1);
            }
            if (count <= 0) count = 1;
            if ((form == 4 || form == 5) && (accepted == 0 || form == 5)) count = 1;
            // 31 is the largest value the signed six-bit amount field can hold.
            count = std::min<SInt32>(count, 31);
            // c. the call
            const SInt32 entries = ListCount(t.lists[pc]);
            if (entries > 0) {
                const SInt32 index = RandomIndex(entries);
                const UInt32* entry = MusicCodeEntryAt(t.lists[pc], t.width, index, nullptr);
                SInt32 written = pitch;
                // A pitch word can't hold a negative value, so -3 is written as 9 and the previous
                // call, if there is one, is raised by an octave.
                if (written < 0) {
                    written = ((pitch % 12) + 12) % 12;
                    if (lastCallAt >= 0) out[lastCallAt + 1] = WithCode(out[lastCallAt + 1], MusicCodeCode(out[lastCallAt + 1]) + 12u);
                }
                out[length] = WithAmount(WithCode(0, static_cast<UInt32>(kCodeFirstCall + slot)), count);
                out[length + 1] = WithCode(0, static_cast<UInt32>(written) & 0x7F);
                out[length + 2] = static_cast<UInt32>(index);
                // d. acceptance
                const int ends = entry ? EntryEndsWith(entry, t.width, true, accepted != 0) : 1;
                // length moves on only when the entry is accepted. The three words of a refused
                // call are simply overwritten in a later round.
                if (entry && ends == 0) {
                    if ((form == 2 || form == 3) && accepted < 2) firstTables[accepted] = slot;
                    if (form == 1 && firstTables[0] < 0) firstTables[0] = slot;
                    const UInt8 first = FirstNoteCode(entry, t.width);
                    if (IsNoteCode(first)) out[length + 1] = WithCode(out[length + 1], first);
                    const UInt8 after = NoteAfterCalls(entry, t.width);
                    // The next call continues from the note this entry ends on; if none can be
                    // determined, from the call's own pitch.
                    pitch = IsNoteCode(after) ? after : MusicCodeCode(out[length + 1]);
                    lastCallAt = length;
                    // e. forms 4 and 5
                    if (form == 4 || form == 5) {
                        if (accepted == 0) {
                            target += 3;
                            if (TableStep(t) * t.width < 145) target += 3 * RandomIndex(5);
                            // The longer row that a short first entry can lead to gets a group of
                            // three different places instead of two.
                            if (target > 14) group = 3;
                        } else if (length % 2 == 0) {
                            std::copy(out, out + 3, out + length);
                        }
                    }
                    length += 3;
                    ++accepted;
                    if (form == 5 && accepted == group) {
                        // The first call stays, so target 9 gives 5 / 3 + 1 = 2 copies and three
                        // calls in all.
                        const int copies = (target - 4) / 3 + 1;
                        int at = 3;
                        UInt32 firsts[9];
                        // The group is copied aside first, because the loop below writes over the
                        // same words from position 3 on.
                        std::copy(out, out + 3 * group, firsts);
                        for (int k = 0; k < copies && at + 3 <= outSize; ++k) {
                            const int g = RandomIndex(group);
                            std::copy(firsts + 3 * g, firsts + 3 * g + 3, out + at);
                            at += 3;
                            // When the first call is drawn, a further draw follows at once and
                            // counts as one of the copies.
                            if (g == 0 && at + 3 <= outSize && k + 1 < copies) {
                                const int h = RandomIndex(group);
                                std::copy(firsts + 3 * h, firsts + 3 * h + 3, out + at);
                                at += 3;
                                ++k;
                            }
                        }
                        length = at;
                        break;
                    }
                }
            }
        }
        // f. the next step length and pitch
        if (q.weights && q.weightSum > 0) {
            const int k = WeightedIndex(q.weights, q.weightSum, q.weightMask);
            // Only a valid note value changes the step; otherwise the last one stays. This part
            // also runs after a failed attempt, so the next round searches with a new pitch and
            // perhaps a new step.
            if (k >= 0 && k < kNoteValueCount) step = NoteValueTicks(k);
        }
        SInt32 move = 0;
        bool snap = true;
        if (ThreeIn4()) move = RandomBit() ? -1 : 1;
        else if (RandomBit()) {
            move = RandomBit() ? 12 : -12;
            // An octave leaves the pitch class as it was, so there is nothing to fit into the
            // mask.
            snap = false;
        } else if (RandomBit()) {
            move = RandomSymmetric(5);
            if (move == 0) move = 2;
        } else {
            move = RandomSymmetric(13);
        }
        pitch += move;
        // The search goes on in the direction of the move, so an upward move can't be turned into
        // a downward one by the fitting.
        if (move != 0 && snap) pitch = SnapIntoMask(pitch, q.allowedMask, move > 0 ? 1 : -1);
    }
    // Sometimes makes A B into A B A: the second call plays once, and the returning first call
    // gets an amount of 0 or 2.
    if (length == 6 && RandomBit() && outSize >= 9) {
        out[3] = WithAmount(out[3], 1);
        std::copy(out, out + 3, out + 6);
        out[6] = WithAmount(out[6], RandomBit() ? 0 : 2);
        length = 9;
    }
    if (length == 0) return 0;
    // Repeat 6 on the last call word turns that call into what VelocityLabel shows as "Goto".
    if (ThreeIn4()) out[length - 3] = WithRepeat(out[length - 3], 6);
    return length;
}
