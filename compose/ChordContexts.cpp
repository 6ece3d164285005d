/*
 * Turns the chord markers that reach into the selection into a gapless array of chord contexts,
 * each with its chord, scale, key tonic and marker instructions. BuildChordContexts does this in
 * numbered passes, where a later pass may replace a scale chosen by an earlier one unless a
 * context flag protects it. The array, its count and gContextsEnd are replaced together, so
 * pointers into the old array are invalid after a build. The remaining functions step through the
 * contexts, pick source tracks, test phrases against a context and weigh the override scales. The
 * details log collects a readable summary.
 */
#include "compose/ChordContexts.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "compose/ChordTable.h"
#include "compose/GeneratorSettings.h"
#include "compose/GeneratorToolbox.h"
#include "compose/PhraseFitting.h"
#include "compose/TakeGeneration.h"
#include "compose/ScaleLists.h"
#include "editors/markers/MarkerList.h"
#include "platform/toolbox/MacMemory.h"
#include "shell/NoteNames.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/KeyByte.h"
#include "songdb/SongModel.h"

// Owned here: allocated with new[] by BuildChordContexts and released by FreeChordContexts. Null
// when there is no harmony.
ChordContext* gChordContexts = nullptr;
SInt32 gChordContextCount = 0;

namespace {

constexpr Size kLogFirstSize = 4096;
constexpr Size kLogStep = 2048;
constexpr int kMaxScaleItems = 64;
constexpr int kMaxCandidates = 16;
// Intervals of a chord root above the key's tonic over which a default scale does not suit.
constexpr UInt16 kUnsuitedRoots = 0xA16;
// Pitch class of each position on the circle of fifths, position times 7 modulo 12: position 3
// gives 21 mod 12, which is 9.
constexpr int kCircle[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};

int Bits(UInt16 mask) { return std::popcount(static_cast<unsigned>(mask & 0xFFF)); }
// The second step is for negative values, where % keeps the sign: -1 gives 11.
int Mod12(SInt32 n) { return static_cast<int>(((n % 12) + 12) % 12); }
// The set of absolute pitch classes of a mask over a root.
UInt16 Absolute(UInt16 mask, SInt32 root) { return RotatePitchMask(static_cast<UInt16>(mask & 0xFFF), -root); }

// The mask is relative to the scale's own root, which is bit 0; Absolute moves it to a real root.
struct ScaleItem {
    SInt32 id;
    UInt16 mask;
};

// The scale list's entries in ascending id order, chromatic ones left out.
std::vector<ScaleItem> CollectScaleItems()
{
    std::vector<ScaleItem> items;
    for (int i = 0, n = ScaleListCount(); i < n; ++i) {
        const SInt32 id = ScaleListId(i);
        UInt8 table[kScaleTableSize];
        if (!ScaleTableOfId(id, table)) continue;
        const UInt16 mask = PitchMaskFromSteps(table) & 0xFFF;
        // A chromatic scale would hold every chord and so always qualify in the searches below; an
        // empty one could hold none.
        if (mask == 0xFFF || mask == 0) continue;
        items.push_back({id, mask});
    }
    std::sort(items.begin(), items.end(), [](const ScaleItem& a, const ScaleItem& b) { return a.id < b.id; });
    // Cut after sorting, so the lowest ids are the ones that stay.
    if (items.size() > kMaxScaleItems) items.resize(kMaxScaleItems);
    return items;
}

// The first match wins, so of two scales with equal masks the lower id is returned.
UInt8 IdOfMask(const std::vector<ScaleItem>& items, UInt16 mask)
{
    for (const ScaleItem& s : items)
        if (s.mask == (mask & 0xFFF)) return static_cast<UInt8>(s.id);
    return kNoScaleId;
}

// The chord mask of a chord list id, 0 when the list has no such chord.
UInt16 ChordDefinitionMask(UInt8 id)
{
    UInt8 table[kScaleTableSize];
    if (!ChordTableOfId(id, table)) return 0;
    return PitchMaskFromSteps(table) & 0xFFF;
}

// Dereferences without a test: the settings must exist before anything here runs.
const GeneratorSettings& Settings() { return *gGeneratorSettings; }
// The top bit is a switch of its own beside the 12-bit mask. With it set, BuildChordContexts falls
// back to the last marker when none reaches the selection, and keeps one blank context when no
// chord could be used.
bool AvoidMaskNegative() { return (static_cast<UInt16>(Settings().scaleFlags2) & 0x8000) != 0; }
UInt16 AvoidMask() { return static_cast<UInt16>(Settings().scaleFlags2) & 0xFFF; }
// The key the settings fix for the lead generator, -1 when none is set.
int SettingsKeyTonic()
{
    if (!(Settings().flags94 & 0x04)) return -1;
    return Settings().leadScaleRoot % 12;
}
// "Predominant scales" off switches the finding of the song's key off.
bool KeyFindingOff() { return (Settings().flags41 & 0x08) != 0; }
bool BluesOptionOn() { return (Settings().flags41 & 0x04) != 0; }
bool OverrideOptionOn() { return static_cast<UInt16>(Settings().overrideScale) != 0; }

SInt32 CurrentTrackNumber() { return gCurrentTrack ? static_cast<SInt32>(gCurrentTrack->number) : -1; }

// Searches by the track's number, which need not equal its position in the section. Null without a
// section, for a negative number or when no track matches.
TrackRecord* TrackOfNumber(SInt32 number)
{
    if (!gCurrentSection || number < 0) return nullptr;
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i)
        if (TrackRecord* t = GetNthTrackRecord(i); t && static_cast<SInt32>(t->number) == number) return t;
    return nullptr;
}

std::string Letter(int pitchClass)
{
    Str255 s{};
    FormatNoteLetter(s, Mod12(pitchClass), kSpellByKey);
    // The string has its length in the first byte and its text after that.
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

std::string ChordName(const ChordContext& c)
{
    std::string name = Letter(c.chordRoot);
    // Chord id 1 is shown as the bare root letter.
    if (c.chordId != 1)
        if (const char* n = ChordNameOfId(c.chordId)) name.append(n);
    return name;
}

std::string ScaleName(const ChordContext& c)
{
    char buffer[32];
    // Override masks are tested first, so such a scale shows as an override even when the list has
    // a name for it. A scale set by a marker skips this test.
    if (!(c.flags & kContextMarkerScale) && OverrideMaskIndex(Settings().scaleMasks, c.scaleMask) >= 0)
        return OverrideOptionOn() ? "Override" : "Scale:";
    if (c.scaleId == kNoScaleId) {
        std::snprintf(buffer, sizeof buffer, "undefined 0x%X", static_cast<unsigned>(c.savedScaleMask));
        return buffer;
    }
    // With this flag scaleId holds a chord list id, not a scale list id, so the name must come
    // from the other list.
    const char* n = (c.flags & kContextChordAsScale) ? ChordNameOfId(c.scaleId) : ScaleNameOfId(c.scaleId);
    if (n) return n;
    std::snprintf(buffer, sizeof buffer, "undefined 0x%X", static_cast<unsigned>(c.savedScaleMask));
    return buffer;
}

// The root may be any integer, such as a tonic of 11 plus 9, which is stored as 8. CountChordNotes
// runs last, on the new scale fields, so scale changes should go through here.
void SetScale(ChordContext& c, UInt16 mask, SInt32 root, UInt8 id)
{
    c.scaleMask = static_cast<UInt16>(mask & 0xFFF);
    c.scaleRoot = static_cast<UInt8>(Mod12(root));
    c.scaleId = id;
    CountChordNotes(&c);
}

// The lead generator's instructions of a chord marker, or of the override marker that holds for
// the current track.
struct Instructions {
    const Marker* chord;
    const Marker* override;
    // The override marker is asked before the chord marker. When neither has the flag, *from is
    // left alone, so callers may read it only after true.
    bool Has(UInt8 flag, const Marker** from) const
    {
        if (override && (override->flags & flag)) {
            *from = override;
            return true;
        }
        if (chord->flags & flag) {
            *from = chord;
            return true;
        }
        return false;
    }
};

void ApplyInstructions(ChordContext& c, const Instructions& in, SInt32 measureGaps)
{
    const Marker* m = nullptr;
    // Must come before the track sync below, because SetContextSource refuses a context that
    // already has this flag.
    if (in.Has(marker::kUseMotif, &m)) c.flags |= kContextMusicRegion;
    // Stored plus one, so that 0 can mean no override: a density of 0 is kept as 1, and the limit
    // of 254 makes 255 the largest stored value.
    if (in.Has(marker::kDensitySet, &m)) c.densityOverride = static_cast<UInt8>(std::min<int>(m->density, 254) + 1);
    const Marker* methodFrom = in.override && in.override->method ? in.override : in.chord;
    // The marker counts tracks from 1 and SetContextSource from 0. Without the sync flag a track
    // sync method is ignored, as there would be no source to follow.
    if (in.Has(marker::kTrackSync, &m))
        SetContextSource(&c, static_cast<SInt32>(m->syncTrack) - 1, measureGaps, methodFrom->method);
    else if (methodFrom->method && methodFrom->method != marker::kMethodTrackSync)
        c.forcedMethod = methodFrom->method;
    const Marker* from = in.override ? in.override : in.chord;
    if (from->turnaround || in.chord->turnaround) c.flags |= kContextAvoidRegion;
    if ((from->options & 1) || (in.chord->options & 1)) c.flags |= kContextMarkerBit0;
    const UInt8 find = Settings().findTurnaround;
    if (find && Chance(find)) c.flags |= kContextFindTaken;
}

void WriteLog(GeneratorLogEntry* log, const ChordContext* contexts, SInt32 count, SInt32 unknownTick)
{
    AppendToDetailsLog(log, "Scales - Chords:");
    char buffer[128];
    if (unknownTick >= 0) {
        SInt32 bars = 0, rest = 0;
        TicksToBarAndRemainder(unknownTick, &bars, &rest);
        std::snprintf(buffer, sizeof buffer, "\r\nERROR:Unknown chord(s) found in markers: ignored. Starting at bar %d\r\n",
                      static_cast<int>(bars + 1));
        AppendToDetailsLog(log, buffer);
    }
    for (SInt32 i = 0; i < count; ++i) {
        const ChordContext& c = contexts[i];
        std::string line;
        // Chords that follow each other in the same scale share a line: the scale is written once,
        // then the chords separated by commas.
        if (i > 0 && contexts[i - 1].scaleMask == c.scaleMask && contexts[i - 1].scaleRoot == c.scaleRoot) {
            line = ", ";
            line.append(ChordName(c));
        } else {
            line = "\r\n";
            line.append(Letter(c.scaleRoot)).append(" ").append(ScaleName(c)).append(" - ").append(ChordName(c));
        }
        AppendToDetailsLog(log, line.c_str());
    }
    AppendToDetailsLog(log, "\r\nPresets: ");
}

// The I of a song whose chords stand on exactly three roots that are I, IV and V of one key;
// -1 otherwise.
int BluesTonic(const int roots[12])
{
    int present = 0;
    for (int r = 0; r < 12; ++r) present += roots[r] > 0;
    if (present != 3) return -1;
    // For roots 0, 5 and 7 only r = 0 finds both its fourth and its fifth; 5 would need 10, and 7
    // would need 2.
    for (int r = 0; r < 12; ++r)
        if (roots[r] && roots[(r + 5) % 12] && roots[(r + 7) % 12]) return r;
    return -1;
}

}  // namespace

// ---- The details log ----------------------------------------------------------------------------

OSErr AppendToDetailsLog(GeneratorLogEntry* log, const char* text)
{
    // Having no log is not an error, so callers can append without testing for one.
    if (!log || !text) return noErr;
    if (!log->text) {
        log->text = NewHandleClear(kLogFirstSize);
        if (!log->text) return memFullErr;
        log->length = 1;
    }
    const Size capacity = GetHandleSize(log->text);
    // The end is found from the text itself, because log->length is 16 bits wide and stops at
    // 65535. The cleared first block makes a new log start empty.
    const Size used = static_cast<Size>(strnlen(*log->text, static_cast<size_t>(capacity)));
    const Size add = static_cast<Size>(std::strlen(text));
    if (used + add + 1 > capacity) {
        // Grows in whole steps: 4000 bytes used plus 200 new ones and the terminator need 4201, so
        // a block of 4096 becomes 6144. When growing fails the old text is still intact.
        Size grown = capacity;
        while (used + add + 1 > grown) grown += kLogStep;
        SetHandleSize(log->text, grown);
        if (MemError() != noErr || GetHandleSize(log->text) < grown) return memFullErr;
    }
    // The handle is dereferenced again here because resizing may have moved its block. The extra
    // byte copies the terminator, which the next append relies on.
    std::memcpy(*log->text + used, text, static_cast<size_t>(add) + 1);
    log->length = static_cast<UInt16>(std::min<Size>(used + add + 1, 0xFFFF));
    return noErr;
}

OSErr AppendToDetailsLog(const char* text) { return AppendToDetailsLog(gCurrentLogEntry, text); }

// ---- Building -----------------------------------------------------------------------------------

void FreeChordContexts()
{
    delete[] gChordContexts;
    gChordContexts = nullptr;
    gChordContextCount = 0;
    // Loops over the contexts test this pointer, so it must not outlive the array.
    gContextsEnd = nullptr;
}

// Returns the number of contexts kept. The old ones are freed first, so an early return of 0
// leaves no harmony at all. It also changes shared state on the way: the conductor's key and
// gScalePinned.
SInt32 BuildChordContexts(SInt32 measureGaps, GeneratorLogEntry* log, UInt16 defaultScaleMask, bool tweak,
                          bool followKeyChanges)
{
    FreeChordContexts();
    MarkerList list;
    if (!ReadCurrentMarkers(&list)) return 0;
    std::vector<Marker>& ms = list.markers;
    const SInt32 selStart = static_cast<SInt32>(gSelectionStart.tick);
    const SInt32 selEnd = static_cast<SInt32>(gSelectionEnd.tick);

    // 1. The first marker that reaches into the selection.
    size_t first = ms.size();
    for (size_t i = 0; i < ms.size(); ++i) {
        const SInt32 tick = static_cast<SInt32>(ms[i].tick);
        if (tick >= selEnd) break;
        SInt32 reach = i + 1 < ms.size() ? static_cast<SInt32>(ms[i + 1].tick) : selEnd;
        // A chord length replaces the next marker as the end: a marker at 0 with length 960 does
        // not reach a selection from 1920, even if the next marker stands at 3840.
        if (ms[i].chordLength) reach = tick + static_cast<SInt32>(ms[i].chordLength);
        if (reach > selStart) {
            first = i;
            break;
        }
    }
    if (first == ms.size()) {
        if (!AvoidMaskNegative() || ms.empty()) return 0;
        first = ms.size() - 1;
    }

    // 2. The scale items.
    const std::vector<ScaleItem> items = CollectScaleItems();
    const UInt8 bluesId = IdOfMask(items, kBluesScaleMask);
    const bool hasDefault = (defaultScaleMask & 0xFFF) != kNoDefaultScale;
    const UInt8 defaultId = hasDefault ? IdOfMask(items, defaultScaleMask) : kNoScaleId;

    // 3. Count, allocate, fill.
    const SInt32 currentTrack = CurrentTrackNumber();
    auto makesContext = [&](const Marker& m) { return m.type == marker::kMarker && m.chordType != kNoChordId; };
    SInt32 count = 0;
    for (size_t i = first; i < ms.size(); ++i) {
        // The first marker is let through even when it lies past the selection, which can happen
        // with the fallback above. The filling loop makes the same exception.
        if (static_cast<SInt32>(ms[i].tick) >= selEnd && i != first) break;
        if (makesContext(ms[i])) ++count;
    }
    // Element 0 must exist even for a count of 0, since its end is set at once and step 6 may keep
    // it as the blank context.
    const SInt32 allocated = count <= 1 ? count + 1 : count;
    ChordContext* contexts = new (std::nothrow) ChordContext[static_cast<size_t>(allocated)]();
    if (!contexts) return 0;
    contexts[0].end = selEnd;

    int roots[12] = {}, classes[12] = {};
    SInt32 unknownTick = -1;
    SInt32 made = 0;
    // An override marker for the current track holds for the chord markers after it, also when it
    // lies before the first of them (at the same tick, or earlier).
    const Marker* override = nullptr;
    // Starts at 0 and not at first, so that an override marker standing before the selection is
    // seen. A later override for the same track replaces an earlier one.
    for (size_t i = 0; i < ms.size() && made < count; ++i) {
        Marker& m = ms[i];
        if (static_cast<SInt32>(m.tick) >= selEnd && i > first) break;
        if (m.type == marker::kLeadTrack) {
            if (static_cast<SInt32>(m.leadTrack) == currentTrack + 1) override = &m;
            continue;
        }
        if (i < first || !makesContext(m)) continue;
        // The chord's root is the tonic of its key byte, which becomes the conductor's key.
        gConductorState.key = m.chordRoot;
        gScalePinned = true;
        const int root = KeyTonicMajor();
        UInt16 chordMask = static_cast<UInt16>(ChordMarkerMask(m) & 0xFFF);
        if (chordMask == 0) {
            chordMask = ChordDefinitionMask(m.chordType);
            // The looked-up mask is also stored in this copy of the marker.
            std::memcpy(m.raw.data() + kChordMarkerMaskAt, &chordMask, sizeof chordMask);
        }
        if (chordMask == 0) {
            if (unknownTick < 0) unknownTick = static_cast<SInt32>(m.tick);
            // Lowers the loop's bound along with the skipped marker, so made < count still means
            // that contexts are expected. The skipped chord's time falls to the context before it.
            --count;
            continue;
        }
        ChordContext& c = contexts[made];
        c.start = static_cast<SInt32>(m.tick);
        c.end = selEnd;
        // Each context lasts until the next one starts, whatever chord length its marker has; this
        // is what leaves no gaps.
        if (made > 0) contexts[made - 1].end = std::min(selEnd, c.start);
        c.chordMask = chordMask;
        c.chordRoot = static_cast<UInt8>(root);
        c.chordId = m.chordType;
        ++roots[root];
        const UInt16 absolute = Absolute(chordMask, root);
        for (int k = 0; k < 12; ++k) classes[k] += (absolute >> k) & 1;

        if (m.scale & 0xFFF) {
            // The low six bits of the marker's root are a position on the circle of fifths: 14
            // wraps to 2, which is pitch class 2.
            SetScale(c, m.scale, kCircle[(m.scaleRoot & 0x3F) % 12], IdOfMask(items, m.scale));
            c.flags |= kContextMarkerScale;
        } else {
            // The same chord on the same root takes the scale of its first appearance, including
            // one set by a marker, so a repeated chord does not change its scale here.
            const ChordContext* lender = nullptr;
            if (!hasDefault)
                for (SInt32 j = 0; j < made && !lender; ++j)
                    if (contexts[j].chordRoot == c.chordRoot && contexts[j].chordMask == c.chordMask) lender = &contexts[j];
            if (lender) {
                SetScale(c, lender->scaleMask, lender->scaleRoot, lender->scaleId);
            } else {
                // Looks for the smallest scale that holds the chord and has no note a semitone
                // above the root; equal sizes go to the lower id. Without a fit, the chord's own
                // notes serve as the scale, with no id.
                const ScaleItem* best = nullptr;
                for (const ScaleItem& s : items)
                    if ((s.mask & chordMask) == chordMask && !(s.mask & 0x002) &&
                        (!best || Bits(s.mask) < Bits(best->mask)))
                        best = &s;
                if (best)
                    SetScale(c, best->mask, root, static_cast<UInt8>(best->id));
                else
                    SetScale(c, chordMask, root, kNoScaleId);
            }
        }
        ApplyInstructions(c, Instructions{&m, override}, measureGaps);
        ++made;
    }
    if (made > 0) contexts[made - 1].end = selEnd;

    // The key's tonic of every context.
    const int settingsKey = SettingsKeyTonic();
    for (SInt32 i = 0; i < made; ++i) {
        ChordContext& c = contexts[i];
        // Three sources in order: the tonic fixed in the settings, the key at the context's start,
        // and the root of the first chord. A negative value means the next one is tried.
        int tonic = settingsKey;
        if (tonic < 0 && followKeyChanges) {
            // A copy, so that looking up a key leaves the shared conductor state as it is.
            ConductorState state = gConductorState;
            tonic = KeyByteTonic(KeyAtTick(c.start, &state));
        }
        if (tonic < 0) tonic = contexts[0].chordRoot;
        c.keyTonic = static_cast<UInt8>(Mod12(tonic));
    }

    // 4. The default scale, where it suits the chord.
    if (hasDefault)
        for (SInt32 i = 0; i < made; ++i) {
            ChordContext& c = contexts[i];
            if (c.flags & kContextMarkerScale) continue;
            const int tonic = c.keyTonic;
            // The set bits are 1, 2, 4, 9 and 11. In a key with tonic 0 a chord on 7 takes the
            // default scale, while one on 9 does not.
            const bool unsuited = (kUnsuitedRoots >> Mod12(c.chordRoot - tonic)) & 1;
            const bool blues = (defaultScaleMask & 0xFFF) == kBluesScaleMask;
            if (!unsuited) {
                SetScale(c, defaultScaleMask, tonic, defaultId);
                c.flags |= kContextDefaultScale;
            } else if (blues && !BluesOptionOn()) {
                // The blues scale is moved up nine semitones instead: for tonic 0 it stands on 9.
                // Other unsuited contexts get no default flag and so remain open to step 5.
                SetScale(c, defaultScaleMask, tonic + 9, defaultId);
                c.flags |= kContextDefaultScale;
            }
        }

    // 5. The song's key: the blues scale of a I-IV-V song, else a scale that holds the chord.
    if (!KeyFindingOff()) {
        const int bluesTonic = BluesTonic(roots);
        for (SInt32 i = 0; i < made; ++i) {
            ChordContext& c = contexts[i];
            // The scales set by a marker or by step 4 are final; only the provisional ones from
            // step 3 are replaced.
            if (c.flags & (kContextDefaultScale | kContextMarkerScale)) continue;
            if (bluesTonic >= 0) {
                SetScale(c, kBluesScaleMask, bluesTonic, bluesId);
                c.flags |= kContextBluesScale;
                continue;
            }
            // Both sides are compared as absolute pitch classes: a major triad on 7 becomes 7, 11
            // and 2.
            const UInt16 chord = Absolute(c.chordMask, c.chordRoot);
            struct Candidate {
                const ScaleItem* item;
                int tonic;
            } candidates[kMaxCandidates];
            int n = 0;
            for (const ScaleItem& s : items) {
                if (s.mask & AvoidMask()) continue;
                for (int t = 0; t < 12 && n < kMaxCandidates; ++t) {
                    const UInt16 scale = Absolute(s.mask, t);
                    // The scale must hold the whole chord and also the key's tonic. The search
                    // stops at 16 candidates, so scales with low ids are favoured when many fit.
                    if ((scale & chord) == chord && ((scale >> c.keyTonic) & 1)) candidates[n++] = {&s, t};
                }
                if (n == kMaxCandidates) break;
            }
            // With no candidate the scale from step 3 stays.
            if (n > 0) {
                const Candidate& pick = candidates[RandomIndex(n)];
                SetScale(c, pick.item->mask, pick.tonic, static_cast<UInt8>(pick.item->id));
            }
            if (tweak && ThreeIn4()) {
                // The chord becomes its own scale. The id stored is a chord list id, which is why
                // the flag must be set with it.
                SetScale(c, c.chordMask, c.chordRoot, c.chordId);
                c.flags |= kContextChordAsScale;
            }
        }
    }

    // Taken after the last scale change and before the log, which prints the saved mask of a scale
    // without a name.
    for (SInt32 i = 0; i < made; ++i) {
        contexts[i].savedScaleMask = contexts[i].scaleMask;
        contexts[i].scaleRootCopy = contexts[i].scaleRoot;
    }

    // 6. No context: no harmony, unless a lead generator run keeps the one made beforehand.
    SInt32 kept = made;
    if (made == 0) {
        if (!AvoidMaskNegative()) {
            delete[] contexts;
            contexts = nullptr;
        } else {
            kept = 1;
        }
    }
    gChordContexts = contexts;
    gChordContextCount = kept;
    gContextsEnd = contexts ? contexts + kept : nullptr;

    // 7. The summary.
    if (log) WriteLog(log, contexts, made, unknownTick);
    return kept;
}

// ---- Contexts -----------------------------------------------------------------------------------

void AdvanceChordContext(ChordContext** cursor, SInt32 tick)
{
    if (!cursor || !*cursor) return;
    ChordContext* c = *cursor;
    // Moves forward only and does not go past the last context. A tick in the second half of a
    // context already counts for the next: with 0 to 1920, tick 960 stays and 1000 moves on. A
    // tick before the start stays.
    while (gContextsEnd && c + 1 < gContextsEnd) {
        if (c->end > tick && (tick < c->start || tick - c->start <= c->end - tick)) break;
        ++c;
    }
    *cursor = c;
}

SInt32 ChordContextSourceTrack(ChordContext* ctx)
{
    // The stored number is one-based, with 0 for none. A partner picked here is remembered in the
    // context, so later calls return the same track.
    if (ctx->sourceTrack >= 1 && ctx->sourceTrack <= 100) return ctx->sourceTrack - 1;
    const SInt32 track = PickPartnerTrack(0);
    if (track >= 0) ctx->sourceTrack = static_cast<UInt8>(track + 1);
    return track;
}

void MeasureFirstNoteGap(ChordContext* ctx, SInt32 minimumGap)
{
    ctx->firstLength = 0;
    const TrackRecord* t = TrackOfNumber(ChordContextSourceTrack(ctx));
    if (!t) return;
    Handle list = t->events.get();
    if (!list || !*list) return;
    // The event list ends with an event of tick 0.
    for (SeqEvent* e = reinterpret_cast<SeqEvent*>(*list); UInt32(e->tick) != 0; e = NextEventPtr(e)) {
        const SInt32 tick = static_cast<SInt32>(UInt32(e->tick));
        if (tick >= ctx->end) break;
        if ((e->status & 0xF0) != 0x90 || tick < ctx->start) continue;
        // Only the first note-on in the context counts. With a start of 1920 and a note at 2400
        // the gap is 480; a gap not above the minimum leaves firstLength at 0.
        const SInt32 gap = tick - ctx->start;
        if (gap > minimumGap) ctx->firstLength = static_cast<UInt16>(std::min<SInt32>(gap, 0xFFFF));
        return;
    }
}

// The first source wins, and the current track cannot be its own source. Returns whether the
// source was taken; another method than track sync is stored even when it was not.
bool SetContextSource(ChordContext* ctx, SInt32 track, SInt32 measureGap, UInt8 method)
{
    bool set = false;
    if (!(ctx->flags & kContextSourceTrack) && !(ctx->flags & kContextMusicRegion) && track != CurrentTrackNumber()) {
        ctx->sourceTrack = static_cast<UInt8>(std::clamp<SInt32>(track + 1, 0, 255));
        ctx->flags |= kContextSourceTrack;
        set = true;
        if (measureGap > 0) MeasureFirstNoteGap(ctx, measureGap);
    }
    if (method && (method != marker::kMethodTrackSync || set)) ctx->forcedMethod = method;
    return set;
}

// In order: a phrase of density 0 is refused; a source-track context takes only Track Sync
// phrases; a music-code context takes a phrase only when its part flags allow it (never when
// strict); a phrase with both part flags is taken; a context with a forced method takes only
// phrases of that method.
bool ContextRefusesPhrase(const PhraseRecord& phrase, const ChordContext& ctx, bool strict)
{
    if (phrase.density == 0) return true;
    if (ctx.flags & kContextSourceTrack) return phrase.method != kMethodTrackSync;
    const UInt8 part = phrase.runFlags & kRunPartFlags;
    if ((ctx.flags & kContextMusicRegion) && (strict || part == 0)) return true;
    if (part == kRunPartFlags) return false;
    // The forced method is stored plus one, with 0 for none: a value of 3 accepts phrases of
    // method 2.
    return ctx.forcedMethod != 0 && ctx.forcedMethod - 1 != phrase.method;
}

int OverrideMaskIndex(const FU16 masks[8], UInt16 mask)
{
    const UInt16 m = mask & 0xFFF;
    // An empty mask must not match, or it would find the unused slots, which are 0 as well.
    if (m == 0) return -1;
    for (int i = 0; i < 8; ++i)
        if ((static_cast<UInt16>(masks[i]) & 0xFFF) == m) return i;
    return -1;
}

SInt32 ClampToPartRange(SInt32 pitch)
{
    const SInt32 low = Settings().insertLow, high = Settings().insertHigh;
    // Moves by octaves so the pitch class survives: 40 in a range of 48 to 72 becomes 52. With low
    // not below high there is no range, and only the MIDI limits apply.
    if (low < high) {
        while (pitch < low) pitch += 12;
        while (pitch > high) pitch -= 12;
    }
    return std::clamp<SInt32>(pitch, 0, 127);
}

// Gives each override mask a percentage for this chord. The results add up to 100, or are all 0
// when no mask shares a note with the scale.
void WeighOverrideMasks(const PhraseRecord& phrase, const ChordContext& ctx, UInt8 result[8])
{
    const GeneratorSettings& s = Settings();
    // Turned to count from the chord's root, the same reference the override masks and the chord
    // mask are compared in.
    const UInt16 scale = RotatePitchMask(ctx.scaleMask, SInt32(ctx.chordRoot) - SInt32(ctx.scaleRoot)) & 0xFFF;
    bool hasChord = false;
    for (int i = 0; i < std::min<int>(phrase.noteCount, kPhraseNotes); ++i)
        if (phrase.noteFlags[i] & kNoteChord) hasChord = true;
    SInt32 share[8] = {};
    int best = -1;
    const int scaleTones = std::max(1, Bits(scale));
    for (int i = 0; i < 8; ++i) {
        const UInt16 mask = static_cast<UInt16>(s.scaleMasks[i]) & 0xFFF;
        if (!mask) continue;
        // The part of the scale's notes that the mask covers, in thousandths: 5 of 7 gives 714.
        // The user weights count only for phrases with chord notes.
        share[i] = Bits(mask & scale) * 1000 / scaleTones;
        if (hasChord) share[i] *= s.scaleWeights[i];
        if (share[i] > 0 && (best < 0 || share[i] > share[best])) best = i;
    }
    // The best mask gets a bonus when it has more than four notes: up to 1000 for the chord tones
    // it covers, so 3 of 4 adds 750.
    if (best >= 0 && Bits(static_cast<UInt16>(s.scaleMasks[best])) > 4) {
        const UInt16 chord = ctx.chordMask & 0xFFF;
        share[best] += Bits(static_cast<UInt16>(s.scaleMasks[best]) & chord) * 1000 / std::max(1, Bits(chord));
    }
    SInt32 total = 0;
    for (SInt32 v : share) total += v;
    int sum = 0, last = -1;
    for (int i = 0; i < 8; ++i) {
        result[i] = static_cast<UInt8>(total > 0 ? share[i] * 100 / total : 0);
        sum += result[i];
        if (result[i]) last = i;
    }
    // Division rounds down, so the last nonzero entry takes the remainder: three equal shares give
    // 33, 33 and 34.
    if (total > 0 && last >= 0) result[last] = static_cast<UInt8>(result[last] + (100 - sum));
}
