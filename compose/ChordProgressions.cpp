// The Chord Progressions submenu (see ChordProgressions.h).

#include "compose/ChordProgressions.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "compose/ChordTable.h"
#include "compose/ScaleLists.h"
#include "editors/markers/MarkerList.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/ErrorReporter.h"
#include "shell/MenuBar.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"
#include "songdb/NamePrompt.h"
#include "songdb/SongModel.h"
#include "compose/GeneratorToolbox.h"
#include "editors/sequence/EditTargets.h"
#include "shell/NoteNames.h"
#include "shell/RandomValues.h"
#include <cmath>

namespace {

constexpr SInt16 kMiscList = 129, kProgressionPrompt = 96;
constexpr int kProgressionNameLength = 63;
// Entry n is n * 7 mod 12: it turns a root stored as a position on the circle of fifths into
// semitones, so position 3 gives 9.
constexpr int kCircleOfFifths[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};

constexpr int kMajorDegrees[7] = {0, 2, 4, 5, 7, 9, 11};
// Parallel to kMajorDegrees: entry i is the seventh chord built on degree i, so both tables must
// keep the same order.
const char* const kDiatonicNames[7] = {"maj7", "m7", "m7", "maj7", "7", "m7", "m7b5"};
const char* const kColourNames[4] = {"7", "9", "m", "m7"};
// The order matters: the last progression style draws from the first three entries alone (0, 5,
// 7).
constexpr int kRootChoices[5] = {0, 5, 7, 3, 10};
// Beat counts, repeated to weight the draw: five entries are 1, three are 2, one is 3 and three
// are 4.
constexpr int kRhythmCells[12] = {1, 2, 3, 4, 1, 1, 1, 1, 2, 2, 4, 4};

// The name of a chord of the preferences file's chord list, chosen at random.
std::string RandomChordName()
{
    const ResFileRefNum saved = CurResFile();
    std::string name;
    if (UsePrefsResFile()) {
        const SInt16 n = Count1Resources(kChordListType);
        // Just the resource's name is wanted, so its data is not loaded. The setting is global and
        // has to be switched on again below, whether or not a resource was found.
        SetResLoad(false);
        if (Handle h = n > 0 ? Get1IndResource(kChordListType, static_cast<SInt16>(RandomIndex(n) + 1)) : nullptr) {
            ResID id = 0;
            ResType type = 0;
            Str255 text;
            GetResInfo(h, &id, &type, text);
            name.assign(reinterpret_cast<const char*>(text + 1), text[0]);
            ReleaseResource(h);
        }
        SetResLoad(true);
    }
    UseResFile(saved);
    // The plain triad is named by its root alone.
    return name == "Triad" ? std::string() : name;
}

void SaveSelectionAsProgression()
{
    Str255 name{};
    Handle entries = BuildProgressionFromSelection(name);
    if (!entries) return;
    GetIndString(gScratchString, kMiscList, kProgressionPrompt);
    // The text opens with a line break that spaced it in a dialog of another layout; the name
    // prompt places its text itself.
    if (gScratchString[0] > 0 && gScratchString[1] == '\r') {
        // Drops the first character by shifting the rest down one place, then shortens the length
        // byte: a length of 5 moves 4 bytes and becomes 4.
        std::memmove(gScratchString + 1, gScratchString + 2, gScratchString[0] - 1u);
        --gScratchString[0];
    }
    if (PromptForText(name, kProgressionNameLength) && name[0] > 0)
        if (const OSErr err = SaveProgression(entries, name); err != noErr) ReportError(err);
    // SaveProgression stores a copy, so the handle is still owned here and is released whether the
    // prompt was cancelled, the name left empty or the save failed.
    DisposeHandle(entries);
}

}  // namespace

void ChordProgressionCommand(SInt16 item)
{
    if (item == kSaveProgressionItem) SaveSelectionAsProgression();
    else if (item == kDetectChordsItem) DetectChordsInSelection();
    else if (item == kRandomProgressionItem && RequireTimeSelection()) {
        // The division drops a partial bar: a selection of three and a half bars asks for 3, and
        // one shorter than a bar asks for 0, which still generates one chord.
        const SInt32 perBar = std::max<SInt32>(1, SInt32(gCurrentSection->ticksPerBeat) * gCurrentSection->beatsPerBar);
        InsertChordProgression((SInt32(gSelectionEnd.tick) - SInt32(gSelectionStart.tick)) / perBar);
    }
}

// Pitch class 7 gives degree 4; one outside the major scale, such as 6, gives -1.
int DegreeOfPitchClass(int pc)
{
    for (int i = 0; i < 7; ++i)
        if (kMajorDegrees[i] == pc) return i;
    return -1;
}

// Draws a short cycle of chord lengths first, then adds chords until they cover the requested
// bars. The result holds at least one entry, and its last chord may run past the requested length.
std::vector<ProgressionEntry> GenerateRandomProgression(SInt32 bars)
{
    const int perBar = std::max<int>(1, gCurrentSection->beatsPerBar);
    // Rhythm: a few cells of beats, the last (and now and then another) filling up to a bar line.
    int size = static_cast<int>(RandomIndex(8)) + 1;
    if (size > 1 && RandomBit()) size /= 2;
    const bool compound = perBar % 3 == 0;
    std::vector<int> cells;
    int sum = 0;
    for (int i = 0; i < size; ++i) {
        int beats = kRhythmCells[RandomIndex(12)];
        // When the bar's beat count divides by 3, longer cells become multiples of three beats: 2
        // turns into 6 and 4 into 12.
        if (compound && beats != 1) beats *= 3;
        const bool fill = OneIn8();
        // Fills to the next bar line: with 4 beats per bar, a sum of 5 gives 3, and a sum of 4
        // gives a whole bar, never 0. Because the last cell does this, a cycle of several cells
        // spans whole bars each time it repeats.
        if (size > 1 && (i == size - 1 || fill)) beats = perBar - sum % perBar;
        sum += beats;
        cells.push_back(beats);
    }
    // The storage's chunk (its draw stays, its size does not matter here).
    RandomBit();
    int direction = RandomBit() ? -1 : 1;
    int step = 0;
    int mode = static_cast<int>(RandomIndex(7));
    // No root equals -1, so the tests against the previous root cannot reject the first chord.
    int previous = -1;
    std::vector<ProgressionEntry> out;
    double total = 0;
    const auto nameOf = [](const char* text, ProgressionEntry& e) {
        e.name[0] = static_cast<UInt8>(std::min<size_t>(std::strlen(text), 7));
        std::memcpy(e.name + 1, text, e.name[0]);
    };
    size_t cell = 0;
    do {
        ProgressionEntry e{};
        // One draw steers several choices for this chord, so they are linked: in mode 0 a value of
        // 97 picks a free degree and also a new mode for the next chord.
        const int o = static_cast<int>(RandomIndex(100));
        if (OneIn8()) direction = -direction;
        int degree = -1, root = 0;
        std::string name;
        switch (mode) {
        case 0:
        case 1:
            if (o > 92) {
                do degree = static_cast<int>(RandomIndex(7));
                while (kMajorDegrees[degree] == previous);
            } else if (!out.empty()) {
                const int s = static_cast<int>(RandomIndex(21));
                // The step is kept for about two chords in three, which gives runs of equal
                // intervals. A step of 0 is redrawn next time and may then be as large as 20; the
                // modulo below folds it.
                if (step == 0 || s < 7) step = s;
                int at = 0;
                while (at < 6 && kMajorDegrees[at] < previous) ++at;
                // Adding 7 before the second modulo keeps a downward move in range: degree 4 with
                // step 5 down is -1, which becomes 6.
                degree = ((at + direction * step) % 7 + 7) % 7;
            } else {
                degree = 0;
            }
            break;
        case 2: {
            const int s = static_cast<int>(RandomIndex(36));
            // Walks in semitones using the step chosen earlier; the step drawn below applies to
            // the next chord. From 7, a step of 6 upwards gives 13, hence 1, which is off the
            // scale and becomes a Dim7.
            root = (((previous < 0 ? 0 : previous) + direction * step) % 12 + 12) % 12;
            // Draws of 12 and 13 also count as 1, which makes semitone moves likelier than the
            // other steps.
            if (step == 0 || s < 14) step = s >= 12 ? 1 : s;
            const int d = DegreeOfPitchClass(root);
            if (d < 0) name = direction < 0 ? "7" : "Dim7";
            else name = o < 20 ? RandomChordName() : kDiatonicNames[d];
            if (o > 92) mode = 0;
            break;
        }
        case 3:
        case 4:
            do {
                root = kRootChoices[RandomIndex(5)];
                if (mode == 4) name = root == 0 || root == 5 ? "m" : root == 7 ? kColourNames[RandomIndex(4)] : "";
                if (o > 90) {
                    name = RandomChordName();
                    // Leaves the do loop, not the switch, so with a high draw the root may repeat
                    // the previous one.
                    break;
                }
            } while (root == previous);
            break;
        default:
            root = kRootChoices[RandomIndex(3)];
            if (o >= 91) name = RandomChordName();
            else if (mode == 5) name = kColourNames[RandomIndex(4)];
            else if (RandomBit()) name = RandomBit() ? "9" : "7";
            break;
        }
        // This chord's root and name are already chosen, so the new mode first affects the next
        // chord.
        if (o > 96) mode = static_cast<int>(RandomIndex(7));
        // Modes 0 and 1 choose just a degree; its root and chord name are filled in here.
        if (degree >= 0) {
            root = kMajorDegrees[degree];
            name = kDiatonicNames[degree];
        }
        e.root = root;
        nameOf(name.c_str(), e);
        // Lengths are whole notes (a bar of 4/4 is one): the cell's beats over four quarters.
        const double beatsPerWhole = 4.0 * SInt32(gPPQ) / std::max<SInt32>(1, SInt32(gCurrentSection->ticksPerBeat));
        // The entry's length is in whole notes while total counts bars. With eighth-note beats a
        // whole note has 8, so a cell of 3 beats is stored as 0.375. The index advances here,
        // which is why the next line looks back by one to use the same cell.
        e.length = static_cast<float>(cells[cell++ % cells.size()] / beatsPerWhole);
        total += cells[(cell - 1) % cells.size()] / double(perBar);
        previous = root;
        out.push_back(e);
    } while (total < bars);
    return out;
}

// Writes the entries as chord markers from start, with roots counted in semitones above tonic. A
// positive end repeats the list until that tick is reached, and the last chord may extend beyond
// it; an end of 0 writes the list once.
bool InsertProgressionMarkers(const std::vector<ProgressionEntry>& entries, int tonic, SInt32 start, SInt32 end)
{
    // Also protects the modulo by entries.size() below.
    if (entries.empty()) return false;
    const double whole = 4.0 * std::max<SInt32>(1, SInt32(gPPQ));
    return EditCurrentMarkers([&](MarkerList& list) {
        SInt32 at = start;
        bool any = false;
        for (size_t i = 0;; ++i) {
            if (end > 0 ? at >= end : i >= entries.size()) break;
            const ProgressionEntry& e = entries[i % entries.size()];
            // A length of zero or less counts as one whole note. The minimum of one tick makes
            // every pass advance, without which the repeat up to end might not finish. At 480
            // ticks per quarter, 0.375 becomes 720.
            const SInt32 length = std::max<SInt32>(1, static_cast<SInt32>(std::lround((e.length > 0 ? e.length : 1.0f) * whole)));
            Str255 letter{};
            FormatNoteLetter(letter, ((tonic + e.root) % 12 + 12) % 12, kSpellByKey);
            std::string name(reinterpret_cast<const char*>(letter + 1), letter[0]);
            // The cap keeps the copy inside the seven characters of the name, even if a stored
            // entry has a larger length byte.
            name.append(reinterpret_cast<const char*>(e.name + 1), std::min<int>(e.name[0], 7));
            UInt16 code = 0;
            // Zero means the name was understood; the code then holds the root in its high byte
            // and the chord type in its low byte.
            if (ParseChordName(name, &code, nullptr) == 0) {
                Marker m = MakeMarker(name, static_cast<UInt32>(std::max<SInt32>(at, 1)), marker::kMarker, MarkerTimeOfTick(at));
                m.chordRoot = static_cast<UInt8>(code >> 8);
                m.chordType = static_cast<UInt8>(code & 0xFF);
                m.chordLength = static_cast<UInt16>(std::min<SInt32>(length, 0xFFFF));
                m.flags = static_cast<UInt8>(m.flags | kChordMarkerFlag);
                InsertMarkerInOrder(list.markers, m);
                any = true;
            }
            // Advances even when the name gave no marker, so later chords keep their place in
            // time.
            at += length;
        }
        return any;
    });
}

// Chooses at random between a generated progression, sized by bars and written once, and a stored
// one, which ignores bars and repeats to the selection end. Without a stored progression the
// second choice inserts nothing.
bool InsertChordProgression(SInt32 bars)
{
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    if (!RandomBit()) return InsertProgressionMarkers(GenerateRandomProgression(bars), KeyTonicMajor(), start, 0);
    // A stored progression, repeated to the selection end.
    const ResFileRefNum saved = CurResFile();
    UsePrefsResFile();
    const SInt16 count = CountResources(kProgressionType);
    std::vector<ProgressionEntry> entries;
    if (count > 0) {
        if (Handle h = GetIndResource(kProgressionType, static_cast<SInt16>(RandomIndex(count) + 1))) {
            // The resource is a plain array of entries; the division ignores an incomplete one at
            // its end. The data is copied out before the resource is released.
            const Size n = *h ? GetHandleSize(h) / Size(sizeof(ProgressionEntry)) : 0;
            entries.resize(static_cast<size_t>(n));
            if (n) std::memcpy(entries.data(), *h, static_cast<size_t>(n) * sizeof(ProgressionEntry));
            ReleaseResource(h);
        }
    }
    UseResFile(saved);
    UseAppResFile();
    return InsertProgressionMarkers(entries, GetKeyTonic(), start, end);
}

// Gives a new handle that the caller must dispose, or null when the selection holds no chord or
// memory runs out. The name is set from the first named marker in the selection, even if that
// marker is not a chord.
Handle BuildProgressionFromSelection(Str255 name)
{
    name[0] = 0;
    MarkerList list;
    if (!ReadCurrentMarkers(&list) || list.markers.empty()) return nullptr;
    const bool minor = (gConductorState.key & 0x80) != 0;
    const int tonic = KeyTonicMajor() - (minor ? 3 : 0);
    const double whole = 4.0 * std::max<SInt32>(1, static_cast<SInt32>(gPPQ));
    const UInt32 start = UInt32(SInt32(gSelectionStart.tick)), end = UInt32(SInt32(gSelectionEnd.tick));
    CurrentScaleList chords(&gChordList);
    std::vector<ProgressionEntry> entries;
    UInt32 previousTick = 0;
    for (const Marker& m : list.markers) {
        if (m.tick < start) continue;
        // Stopping here relies on the markers being in tick order. A marker exactly on the
        // selection end is left out.
        if (m.tick >= end) break;
        if (name[0] == 0) CToPString(m.name.substr(0, 255).c_str(), name);
        UInt16 code = 0;
        if (ParseChordName(m.name, &code, nullptr) != 0) continue;
        ProgressionEntry e{};
        const UInt8 id = static_cast<UInt8>(code & 0xFF);
        // Type 1 is stored with an empty name, so its root letter alone names it on insertion.
        if (const char* chord = id != 1 ? ChordNameOfId(id) : nullptr) {
            e.name[0] = static_cast<UInt8>(std::min<size_t>(std::strlen(chord), 7));
            std::memcpy(e.name + 1, chord, e.name[0]);
        }
        // In major, pitch class 2 with tonic 7 gives -5, stored as 7. In minor the 3 taken from
        // the tonic and the 9 added here make 12, so roots still count from KeyTonicMajor and may
        // exceed 11; InsertProgressionMarkers reduces them modulo 12.
        int root = kCircleOfFifths[((code >> 8) & 0x0F) % 12] - tonic + (minor ? 9 : 0);
        if (root < 0) root += 12;
        e.root = root;
        e.length = static_cast<float>(m.chordLength / whole);
        e.chordId = id;
        // A chord lasts until the next chord marker, replacing the length stored in its own
        // marker; the last chord keeps its marker's length. At 480 ticks per quarter, chords 960
        // ticks apart give 0.5.
        if (!entries.empty()) entries.back().length = static_cast<float>((m.tick - previousTick) / whole);
        previousTick = m.tick;
        entries.push_back(e);
    }
    if (entries.empty()) return nullptr;
    Handle h = NewHandle(static_cast<Size>(entries.size() * sizeof(ProgressionEntry)));
    if (!h) return nullptr;
    std::memcpy(*h, entries.data(), entries.size() * sizeof(ProgressionEntry));
    return h;
}

// Stores a copy of the entries as a named resource in the preferences file; the caller keeps
// ownership of its handle.
OSErr SaveProgression(Handle entries, ConstStr255Param name)
{
    if (!entries) return paramErr;
    const ResFileRefNum saved = CurResFile();
    if (!UsePrefsResFile()) return ResError() != noErr ? ResError() : resFNotFound;
    Handle copy = NewHandle(GetHandleSize(entries));
    OSErr err = copy ? noErr : memFullErr;
    if (copy) {
        std::memcpy(*copy, *entries, static_cast<size_t>(GetHandleSize(entries)));
        AddResource(copy, kProgressionType, UniqueID(kProgressionType), name);
        err = ResError();
        if (err != noErr) {
            // A handle that AddResource refused is still an ordinary one, so it can be disposed
            // directly.
            DisposeHandle(copy);
        } else {
            // The order matters: the data is written while the handle still belongs to the
            // resource file, the error is read before another Resource Manager call replaces it,
            // and detaching turns the handle back into an ordinary one that DisposeHandle may
            // free.
            WriteResource(copy);
            err = ResError();
            DetachResource(copy);
            DisposeHandle(copy);
        }
    }
    UseResFile(saved);
    UseAppResFile();
    BuildProgressionMenus();
    return err;
}
