// Chord identification and chord markers (see ChordTable.h).

#include "compose/ChordTable.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "compose/ScaleLists.h"
#include "editors/markers/MarkerList.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/MouseEdit.h"
#include "editors/sequence/NoteDuration.h"
#include "midi/InputPorts.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/MenuCommands.h"
#include "shell/NoteNames.h"
#include "shell/Preferences.h"
#include "shell/Sorting.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"

namespace {

// The table as built: never changed afterwards, and kept alive after a rebuild, since the timer
// thread may still be naming a chord from it.
struct Table {
    std::vector<ChordTableEntry> entries;
};
// Null until a first table is built. BuildChordTable stores the pointer with release order after
// sorting, and CurrentTable loads it with acquire order, so a reader that sees the new table also
// sees its finished entries.
std::atomic<const Table*> gTable{nullptr};
std::mutex gTablesLock;
std::vector<std::unique_ptr<Table>> gTables;

const Table* CurrentTable() { return gTable.load(std::memory_order_acquire); }

// The matching order of two entries: fewer tones first, except that the major triad, the
// dominant seventh and the ninth come before all others; among entries of as many tones (three
// or more) one with a major third first, then one whose third tone is a fifth above the root.
int Rank(const ChordTableEntry& e)
{
    // In the masks bit n stands for the tone n semitones above the root: 0x091 has bits 0, 4 and
    // 7. The negative ranks lie below any tone count, so against an entry with another count these
    // three chords come first.
    if (e.mask == 0x091) return -3;
    if (e.mask == 0x491) return -2;
    if (e.mask == 0x495) return -1;
    return e.definition[0];
}

// A negative result puts entry i first. Rank is asked when the tone counts differ; entries of
// equal count are told apart by their first two steps. Steps 4, 3 and 3, 4 both add up to a fifth,
// so the third decides; 4, 3 against 4, 4 is decided by the fifth, 7 against 8.
int CompareEntries(void* data, long i, long j, void*)
{
    const auto* t = static_cast<const ChordTableEntry*>(data);
    const ChordTableEntry& a = t[i];
    const ChordTableEntry& b = t[j];
    if (a.definition[0] != b.definition[0]) return Rank(a) <= Rank(b) ? -1 : 1;
    if (a.definition[0] <= 2) return 0;
    const bool thirdA = a.definition[1] == 4, thirdB = b.definition[1] == 4;
    if (thirdA != thirdB) return thirdA ? -1 : 1;
    const bool fifthA = a.definition[1] + a.definition[2] == 7, fifthB = b.definition[1] + b.definition[2] == 7;
    if (fifthA != fifthB) return fifthA ? -1 : 1;
    return 0;
}

void SwapEntries(void* data, long i, long j, void*)
{
    auto* t = static_cast<ChordTableEntry*>(data);
    std::swap(t[i], t[j]);
}

std::string Letter(SInt32 pitch)
{
    Str255 name{};
    FormatNoteLetter(name, static_cast<int>(((pitch % 12) + 12) % 12), kSpellByKey);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

std::string NameOf(SInt32 rootPitch, bool rawRoot, const ChordTableEntry* e)
{
    if (rawRoot) return std::string(1, static_cast<char>(rootPitch));
    std::string name = Letter(rootPitch);
    if (!e) return name;
    // The triad is known by the length of its name, 5, and the first two letters. Dropping the
    // name makes a triad on C plain "C", which ParseChordName reads back as a chord without a
    // type.
    const bool triad = e->name[0] == 5 && e->name[1] == 'T' && e->name[2] == 'r';
    if (!triad) name.append(reinterpret_cast<const char*>(e->name + 1), e->name[0]);
    return name;
}

// The pitch list of held keys from the lowest up; false when more than 15 are held.
bool HeldList(const bool* held, UInt8 list[17])
{
    std::memset(list, 0, 17);
    for (int key = 0; key < 128; ++key) {
        if (!held[key]) continue;
        if (list[0] == 15) return false;
        list[1 + list[0]++] = static_cast<UInt8>(key);
    }
    return true;
}

// round(n / d), halves away from zero.
SInt64 RoundDiv(SInt64 n, SInt64 d)
{
    // Doubling keeps the half exact in whole numbers: -5 by 2 gives (10 + 2) / 4 = 3, returned as
    // -3. A divisor of 0 or less gives 0 instead of a division by zero.
    if (d <= 0) return 0;
    const SInt64 q = ((n < 0 ? -n : n) * 2 + d) / (2 * d);
    return n < 0 ? -q : q;
}

}  // namespace

// The entries stand in matching order, not menu order. The pointer outlives a rebuild, as old
// tables stay in gTables, but then shows the older entries; it goes with ChordTableCount only
// while no rebuild comes between the two calls.
const ChordTableEntry* ChordTable()
{
    const Table* t = CurrentTable();
    return t && !t->entries.empty() ? t->entries.data() : nullptr;
}

int ChordTableCount()
{
    const Table* t = CurrentTable();
    return t ? static_cast<int>(t->entries.size()) : 0;
}

OSErr BuildChordTable()
{
    auto table = std::make_unique<Table>();
    OSErr result = noErr;
    {
        CurrentScaleList chords(&gChordList);
        const SInt16 items = ScaleMenuItemCount(gChordList);
        // The count is kept in one byte.
        const int count = std::min<int>(items, 255);
        table->entries.reserve(static_cast<size_t>(count));
        for (SInt16 item = 1; item <= count; ++item) {
            Handle h = GetScaleEntryByItem(item);
            if (!h || !*h || GetHandleSize(h) < 16) {
                if (h) ReleaseResource(h);
                result = paramErr;
                break;
            }
            ChordTableEntry e{};
            std::memcpy(e.definition, *h, 16);
            e.definition[0] = static_cast<UInt8>(std::min<int>(e.definition[0], 15));
            ReleaseResource(h);
            e.mask = PitchMaskFromSteps(e.definition);
            const std::string name = ScaleMenuItemName(gChordList, item);
            e.name[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 13));
            std::memcpy(e.name + 1, name.data(), e.name[0]);
            table->entries.push_back(e);
        }
    }
    if (table->entries.size() > 1)
        QuickSort(table->entries.data(), static_cast<long>(table->entries.size()), nullptr, CompareEntries, SwapEntries);
    // The table is published after sorting, so no reader meets it half ordered. Moving the owner
    // into gTables leaves the table at the same address, and the pointer just stored stays valid.
    std::lock_guard<std::mutex> hold(gTablesLock);
    gTable.store(table.get(), std::memory_order_release);
    gTables.push_back(std::move(table));
    return result;
}

// Example: the list 4, 64, 60, 67, 60 sorts to 60, 60, 64, 67, loses the second 60 and becomes 3,
// 0, 4, 3, with 60 returned. An empty list returns 0 too, so the count tells it from pitch 0.
SInt32 PitchesToSteps(UInt8* list)
{
    const int n = std::min<int>(list[0], 15);
    if (n <= 0) {
        list[0] = 0;
        return 0;
    }
    std::sort(list + 1, list + 1 + n);
    UInt8 out[17] = {};
    int count = 0;
    int previous = -1;
    for (int i = 1; i <= n; ++i) {
        if (list[i] == previous) continue;
        if (count > 0) out[1 + count] = static_cast<UInt8>(list[i] - previous);
        previous = list[i];
        ++count;
    }
    // Read before the copy below puts the steps over the sorted pitches.
    const SInt32 lowest = list[1];
    out[0] = static_cast<UInt8>(count);
    out[1] = 0;
    std::memcpy(list, out, static_cast<size_t>(1 + count));
    return lowest;
}

// Tries in turn a lone pitch, an exact match with the lowest pitch as root, then rotations of the
// pitch set against entries that contain it. Among equal exact matches the first in table order is
// taken. Each return goes through finish, so the outputs asked for are written on failure too.
bool IdentifyChord(SInt32 lowest, const UInt8* steps, std::string* name, bool rawRoot, UInt16* mask, SInt32* root)
{
    const Table* table = CurrentTable();
    const ChordTableEntry* named = nullptr;
    SInt32 namedRoot = lowest;
    UInt16 resultMask = 0;
    SInt32 resultRoot = 0;
    bool found = false;
    const int count = steps ? steps[0] : 0;
    // The name is made at the end, when it is asked for: nothing is allocated on the way.
    const auto finish = [&] {
        if (mask) *mask = resultMask;
        if (root) *root = resultRoot;
        if (name) *name = found ? NameOf(namedRoot, rawRoot, named) : std::string();
        return found;
    };
    if (count == 0 || !table || table->entries.empty()) return finish();
    if (count == 1) {
        found = true;
        resultMask = 1;
        resultRoot = lowest;
        return finish();
    }
    UInt16 m = PitchMaskFromSteps(steps);
    SInt32 base = lowest;
    // Two notes a whole tone apart are the seventh and root of a dominant seventh a tone up.
    if (count == 2 && m == 0x005) {
        // Example: C and D, 60 and 62, have the mask 0x005. They are looked up as 0x491 on 62, so
        // D is the root and C the seventh below it.
        m = 0x491;
        base += 2;
    }
    for (const ChordTableEntry& e : table->entries)
        if (e.mask == m) {
            found = true;
            named = &e;
            namedRoot = resultRoot = base;
            resultMask = m;
            return finish();
        }
    // Inversions and incomplete chords: each rotation that puts one of the pitches at the root,
    // a subset of the entry's tones; the fewest tones missing wins, a later match as good too.
    int best = 255;
    resultMask = m;
    for (const ChordTableEntry& e : table->entries)
        for (int r = 0; r < 12; ++r) {
            // Rotating by r makes the pitch r semitones above base the root. E, G and C from 64
            // have the mask 0x109; r = 8 turns bits 0, 3 and 8 into 4, 7 and 0, which is 0x091
            // with the root at 72.
            const UInt16 rotated = RotatePitchMask(m, r);
            if (!(rotated & 1) || (rotated & ~e.mask)) continue;
            // As the pitches are a subset of the entry here, the differing bits are the missing
            // tones: C and G, 0x081, against 0x091 give 1.
            const int score = std::popcount(static_cast<unsigned>(e.mask ^ rotated));
            if (score > best) continue;
            best = score;
            found = true;
            named = &e;
            namedRoot = base + r;
            // The minor chord on the sixth and the sixth chord on the minor third only name the
            // set; the search goes on with it as it is.
            if ((r == 9 && e.mask == 0x089) || (r == 3 && e.mask == 0x291)) continue;
            resultMask = rawRoot ? e.mask : rotated;
            resultRoot = base + r;
            // A match rooted on the lowest pitch ends the search at once, so later entries are not
            // tried even if one would miss fewer tones.
            if (r == 0) return finish();
        }
    return finish();
}

std::string FormatChordName(SInt32 rootPitch, bool rawRoot, int index)
{
    const Table* t = CurrentTable();
    const ChordTableEntry* e =
        t && index >= 0 && index < static_cast<int>(t->entries.size()) ? &t->entries[static_cast<size_t>(index)] : nullptr;
    return NameOf(rootPitch, rawRoot, e);
}

// The letter gives the high byte, the text up to a slash is looked up by name in the preferences
// file for the low byte, and the text after the slash gives the bass. On result 1 the code is 0;
// on result 2 it holds the root with an empty low byte.
int ParseChordName(const std::string& name, UInt16* code, UInt32* bass)
{
    if (bass) *bass = 0;
    Str255 text;
    text[0] = static_cast<UInt8>(std::min<size_t>(name.size(), 255));
    std::memcpy(text + 1, name.data(), text[0]);
    const char first = text[0] ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[1]))) : 0;
    int kind = 0;
    const unsigned char* rest = nullptr;
    const int pc = first >= 'A' && first <= 'G' ? ParseNoteLetter(text, &rest, &kind) : -1;
    gTypedAccidentals = 0;
    if (pc < 0) {
        if (code) *code = 0;
        return 1;
    }
    UInt8 key = MakeKeyByte(((pc % 12) + 12) % 12, false);
    if (gScaleList.currentId == 2) key = static_cast<UInt8>(key | kKeyMinorBit);
    // The type: after the letter and an accidental right behind it, up to a "/".
    size_t at = 1;
    // One accidental is stepped over: in "Bb7" the b belongs to the root and the type is "7".
    if (at < name.size() && (name[at] == 'b' || name[at] == '#')) ++at;
    const size_t slash = name.find('/', at);
    const std::string type = name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    UInt16 word = static_cast<UInt16>(key << 8);
    if (type.empty()) {
        if (code) *code = static_cast<UInt16>(word | 1);
        return 0;
    }
    Str255 typeName;
    typeName[0] = static_cast<UInt8>(std::min<size_t>(type.size(), 255));
    std::memcpy(typeName + 1, type.data(), typeName[0]);
    const ResFileRefNum saved = CurResFile();
    ResID id = 0;
    if (UsePrefsResFile()) {
        // Just the id is wanted, so loading is off while the handle is fetched. The switch holds
        // for the whole Resource Manager and has to be back on before a definition is next read.
        SetResLoad(false);
        Handle h = Get1NamedResource(kChordListType, typeName);
        SetResLoad(true);
        if (h) {
            ResType t = 0;
            Str255 n;
            GetResInfo(h, &id, &t, n);
            ReleaseResource(h);
        }
    }
    UseResFile(saved);
    if (id <= 0) {
        if (code) *code = word;
        return 2;
    }
    if (code) *code = static_cast<UInt16>(word | (id & 0xFF));
    if (bass && slash != std::string::npos && slash + 1 < name.size()) {
        Str255 b;
        const std::string after = name.substr(slash + 1);
        b[0] = static_cast<UInt8>(std::min<size_t>(after.size(), 255));
        std::memcpy(b + 1, after.data(), b[0]);
        const int bpc = ParseNoteLetter(b, &rest, &kind);
        gTypedAccidentals = 0;
        // The top bit tells a bass of C, pitch class 0, from no bass: "C7/G" gives 0x80000007. An
        // unreadable bass leaves 0, and the chord is still accepted.
        if (bpc >= 0) *bass = 0x80000000u | static_cast<UInt32>(((bpc % 12) + 12) % 12);
    }
    return 0;
}

UInt16 ChordMarkerMask(const Marker& m)
{
    UInt16 mask = 0;
    std::memcpy(&mask, m.raw.data() + kChordMarkerMaskAt, sizeof mask);
    return mask;
}

// The name found is read back into a code, so a chord whose type the list lacks gets no marker. A
// refused group leaves prevMask and prevRoot alone, and the next group is compared with the last
// chord written; a prevMask of 0 means none yet. The caller's pitch list is turned into steps in
// place.
bool AddChordMarker(MarkerList& list, UInt8* pitchList, SInt32 start, SInt32 end, UInt16* prevMask, SInt32* prevRoot,
                    bool final)
{
    const SInt32 lowest = PitchesToSteps(pitchList);
    std::string name;
    UInt16 mask = 0;
    SInt32 root = 0;
    if (!IdentifyChord(lowest, pitchList, &name, false, &mask, &root)) return false;
    if (*prevMask) {
        // The chord goes on when the new one lies within it, seen from the new root.
        const UInt16 previous = RotatePitchMask(*prevMask, root - *prevRoot);
        // Example: after C, E, G with mask 0x091 on 60, a lone G on 67 rotates that mask by 7 to
        // 0x221. The mask 1 lies within it, so the C chord goes on, in the final group as well.
        if ((mask & ~previous) == 0) return false;
    }
    if (!final && mask == 1) return false;
    UInt16 code = 0;
    if (ParseChordName(name, &code, nullptr) != 0) return false;
    gChordList.currentId = code & 0xFF;
    LoadCurrentScale(&gChordList);
    Marker m = MakeMarker(name, static_cast<UInt32>(std::max<SInt32>(start, 1)), marker::kMarker, MarkerTimeOfTick(start));
    m.chordLength = static_cast<UInt16>(std::clamp<SInt32>(end - start, 0, 0xFFFF));
    m.chordRoot = static_cast<UInt8>(code >> 8);
    m.chordType = static_cast<UInt8>(code & 0xFF);
    m.flags = static_cast<UInt8>(m.flags | kChordMarkerFlag);
    // The marker stores the mask of the chord's whole definition, while prevMask keeps the pitches
    // found, so an incomplete chord is still marked with its full set.
    const UInt16 definitionMask = gChordList.definition.mask;
    std::memcpy(m.raw.data() + kChordMarkerMaskAt, &definitionMask, sizeof definitionMask);
    // A chord marker already at the start is replaced; any other marker there stays.
    std::vector<Marker>& ms = list.markers;
    const auto same = std::find_if(ms.begin(), ms.end(), [&](const Marker& x) {
        return x.tick == m.tick && x.type != marker::kPlain && (x.flags & kChordMarkerFlag);
    });
    if (same != ms.end()) {
        m.flags = static_cast<UInt8>(m.flags | (same->flags & marker::kSelected));
        *same = m;
    } else {
        InsertMarkerInOrder(ms, m);
    }
    *prevRoot = root;
    *prevMask = mask;
    return true;
}

bool DetectChordsInSelection()
{
    if (!RequireTimeSelection()) return false;
    if (!gCurrentTrack || !GetTrackEvents()) return false;
    const SInt32 selStart = SInt32(gSelectionStart.tick);
    const SInt32 selEnd = SInt32(gSelectionEnd.tick);
    const SInt32 grid = std::max<SInt32>(1, static_cast<SInt32>(std::lround(EditGridLength())));
    const SInt32 unit = std::max<SInt32>(1, static_cast<SInt32>(std::lround(StepLengthTicks())));
    const bool gridded = gNoteEditorQuantize != 0;
    const EventFilter accept = gEditNoteFilter;

    struct Held {
        UInt8 pitch;
        SInt32 end;
    };
    // The notes first, so that the marker edit does not walk the track while it changes.
    struct Note {
        SInt32 t, d;
        UInt8 pitch;
    };
    std::vector<Note> notes;
    // A tick of 0 ends the event list. The walk relies on rising ticks: the first event at or
    // after the selection's end stops it.
    for (SeqEvent* e = GetTrackEvents(); e && UInt32(e->tick) != 0; e = NextEventPtr(e)) {
        const SInt32 t = SInt32(UInt32(e->tick));
        if (t >= selEnd) break;
        if (t < selStart || (e->status & 0xF0) != 0x90) continue;
        if (accept && !accept(e)) continue;
        notes.push_back(Note{t, static_cast<SInt32>(NoteDuration(e)), e->data[0]});
    }
    bool any = false;
    const bool edited = EditCurrentMarkers([&](MarkerList& list) {
        std::vector<Held> held;
        SInt32 chordStart = 0, horizon = 0, prevRoot = 0;
        UInt16 prevMask = 0;
        const auto name = [&](SInt32 from, SInt32 to, bool final) {
            UInt8 pitches[17] = {static_cast<UInt8>(held.size())};
            for (size_t i = 0; i < held.size(); ++i) pitches[1 + i] = held[i].pitch;
            const bool placed = AddChordMarker(list, pitches, from, to, &prevMask, &prevRoot, final);
            any = any || placed;
            return placed;
        };
        for (const Note& n : notes) {
            // Rounding counts from the selection start: with a start of 1 and a grid of 120, a
            // note at 65 goes to 121. If the note is already over by then, it goes back one unit.
            SInt32 s = selStart + static_cast<SInt32>(RoundDiv(n.t - selStart, grid) * grid);
            if (s > n.t + n.d) s -= unit;
            SInt32 e = selStart + static_cast<SInt32>(RoundDiv(n.t + n.d - selStart, grid) * grid);
            bool newChord = false;
            if (gridded) {
                if (chordStart != 0 && n.t < chordStart + unit) {
                    const SInt32 overlap = std::max<SInt32>(0, std::min(n.t + n.d, s + grid) - std::max(n.t, s));
                    if (overlap != unit && overlap < n.d / 2) {
                        s = std::abs(s + grid - n.t) < std::abs(s - n.t) ? s + grid : s - unit;
                    } else {
                        // Example: with the chord at 1, a unit of 120 and a note from 91 to 211,
                        // 30 of its 120 ticks lie in the chord's first unit. That is less than
                        // half, so the note starts a new chord.
                        newChord = std::min(n.t + n.d, chordStart + unit) - n.t < n.d / 2;
                    }
                } else if (chordStart != 0) {
                    newChord = true;
                }
                if (s == e) {
                    // A note that rounds to no length gets one unit, taken backwards when at least
                    // half of it lies in the open chord's first unit, otherwise forwards.
                    if (e > 1 && e != chordStart && std::min(chordStart + unit, n.t + n.d) - n.t >= n.d / 2) s -= unit;
                    else e += unit;
                }
            }
            if (!held.empty()) {
                if (std::any_of(held.begin(), held.end(), [&](const Held& h) { return h.end < s; })) newChord = true;
                // chordStart moves on when a marker was written; otherwise the group keeps its
                // start and gathers more notes. Notes that ended by chordStart are then dropped,
                // and those still sounding pass into the new chord.
                if (newChord && name(chordStart, s, false)) chordStart = s;
                held.erase(std::remove_if(held.begin(), held.end(), [&](const Held& h) { return h.end <= chordStart; }),
                           held.end());
                if (!held.empty() && s >= horizon) {
                    name(chordStart, horizon, false);
                    held.clear();
                    chordStart = 0;
                }
            }
            if (chordStart == 0) chordStart = s;
            horizon = std::max(horizon, e);
            if (gridded) horizon = std::max(horizon, chordStart + unit);
            if (held.size() < 15) held.push_back(Held{n.pitch, e});
        }
        // Named as final, so that a lone note at the end can get a marker.
        if (!held.empty()) name(chordStart, horizon, true);
        return any;
    });
    UseAppResFile();
    return edited && any;
}

std::string ChordNameOfKeys(const bool* held)
{
    UInt8 list[17];
    if (!HeldList(held, list) || list[0] == 0) return {};
    const SInt32 lowest = PitchesToSteps(list);
    std::string name;
    return IdentifyChord(lowest, list, &name, false, nullptr, nullptr) ? name : std::string();
}

const std::string& ChordNameOfHeldNotes()
{
    // One string serves all callers: the reference stays valid, but its text follows the keys held
    // at the latest call. Without an input port no key counts as held and the name is empty.
    static std::string kept;
    bool held[128] = {};
    if (const MidiInputPort* p = FirstInputPort())
        for (int k = 0; k < 128; ++k) held[k] = p->thru.held[k] != 0;
    const std::string name = ChordNameOfKeys(held);
    if (name != kept) kept = name;
    return kept;
}

bool ChordOfKeys(const bool* held, std::string* name, int* rootPitch, int* chordId)
{
    UInt8 list[17];
    // A lone key is refused here, though ChordNameOfKeys names it. The outputs are written after
    // the last check, so on false they are untouched.
    if (!HeldList(held, list) || list[0] < 2) return false;
    const SInt32 lowest = PitchesToSteps(list);
    std::string n;
    UInt16 mask = 0;
    SInt32 root = 0;
    if (!IdentifyChord(lowest, list, &n, false, &mask, &root)) return false;
    UInt16 code = 0;
    if (ParseChordName(n, &code, nullptr) != 0) return false;
    if (name) *name = n;
    // ParseChordName sets the minor bit from the scale choice, not from the chord, so it is taken
    // off before the tonic is read.
    if (rootPitch) *rootPitch = KeyByteTonic(static_cast<UInt8>((code >> 8) & ~kKeyMinorBit));
    if (chordId) *chordId = code & 0xFF;
    return true;
}
