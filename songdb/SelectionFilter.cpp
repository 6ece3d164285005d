/*
 * Decides which notes of a track a selection takes, by duration, velocity, place in the bar,
 * running index and chance, and marks events as selected in the current track's list. The working
 * settings sit in globals, while the bar positions exist only in the pattern record, whose bytes
 * are also what a preset resource holds. Storing copies the settings into that record before it is
 * saved; loading checks a record, copies it and sets the globals from it. Preset work makes the
 * preferences file current first and the application's file current again before it returns. The
 * selection functions walk the event list in place and change flags, never sizes.
 */
#include "songdb/SelectionFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editors/sequence/EditTargets.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "shell/RandomValues.h"
#include "songdb/Conductor.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

SelectionFilterValues gFilterValues;
UInt8 gSelectionFilterFlags = 0;
// Owned here: whoever replaces it disposes of the old handle. While it is null,
// SelectionFilterAccepts takes every note whatever the flags say.
Handle gSelectionFilterPattern = nullptr;
// Ticks per bar and per beat at the selection start, refreshed by SetSelectionFilterFlags and kept
// at 1 or more.
SInt32 gFilterBarLength = 1536, gFilterBeatLength = 384;
UInt8 gSelectionFilterOn = 0;
// The last nonzero value of the switch, put back when it is turned on again.
UInt8 gRememberedSelectionFilter = 0;
std::string gLastFilterPreset;

namespace {

constexpr ResType kPresetType = FourCharCode("RSFd");
// In bytes. Longer names are cut, so two names that share their first 64 bytes mean the same
// preset.
constexpr size_t kPresetNameLimit = 64;

// Copies the bytes out, so the offset needs no alignment and no pointer into the block is kept.
// There is no range check: the caller makes sure that the record is long enough.
template <class T>
T Get(Handle h, Size at)
{
    T v;
    std::memcpy(&v, *h + at, sizeof v);
    return v;
}

template <class T>
void Put(Handle h, Size at, T v)
{
    std::memcpy(*h + at, &v, sizeof v);
}

bool IsNote(const SeqEvent* e) { return (e->status & 0xF0) == 0x90; }

// A record is whole when its size is the header and the positions its count names.
bool IsWholeRecord(Handle h)
{
    // Bytes after the last position are tolerated. The count is compared with a quotient, since
    // multiplying a damaged count by 4 could overflow: 12 bytes after the header allow counts from
    // 0 to 3.
    if (!h || !*h) return false;
    const Size size = GetHandleSize(h);
    if (size < kFilterRecordHeader) return false;
    const SInt32 count = Get<SInt32>(h, kFilterCount);
    return count >= 0 && count <= (size - kFilterRecordHeader) / 4;
}

// How far a walk may go in the list. Only the current track's own block has a known size; for
// another list the walk relies on the event with tick 0 that ends it. Without a current track the
// result is 0 and nothing is counted.
UInt32 UsedBytes(const UInt8* list)
{
    if (!list || !gCurrentTrack) return 0;
    Handle h = gCurrentTrack->events.get();
    if (h && *h && reinterpret_cast<const UInt8*>(*h) == list)
        return ValidateEventList(list, static_cast<UInt32>(GetHandleSize(h)));
    return UINT32_MAX;  // a sweep's own copy: walked to its end marker
}

bool InKeyRange(const SeqEvent* e) { return e->data[0] >= gSelectionLowKey && e->data[0] <= gSelectionHighKey; }

// Compares the note's offset in its own bar with each pattern position, give or take the window,
// and lets the window wrap over the bar line. With a bar of 1536 and a window of 20, position 10
// also takes offsets from 1526 up, and position 1530 also takes offsets up to 14. An empty pattern
// matches nothing.
bool StartTimeMatches(const SeqEvent* note)
{
    if (!gSelectionFilterPattern || PatternCount() == 0) return false;
    SInt32 bars = 0, r = 0;
    ConductorState state;
    TicksToBarAndRemainderIn(SInt32(note->tick), gCurrentSection, &state, &bars, &r);
    const SInt64 L = gFilterBarLength, w = gFilterValues.window;
    for (SInt32 i = 0, n = PatternCount(); i < n; ++i) {
        const SInt64 p = PatternPositionTicks(i);
        if (p - w <= r && r <= p + w) return true;
        if (p - w < 0 && L + (p - w) <= r && r <= L) return true;
        if (p + w > L && 0 <= r && r <= (p + w) - L) return true;
    }
    return false;
}

// The walk NoteIndexInSelection continues from.
struct IndexWalk {
    // The list, the time range and the key range identify the walk; a change in one of them starts
    // the count again.
    const UInt8* list = nullptr;
    UInt32 at = 0;       // offset of the next event to count
    // Starts at -1 so that the first note counted gets index 0.
    SInt32 count = -1;   // notes counted before `at`, less one
    SInt32 start = -1, end = -1, low = -1, high = -1;
} gWalk;

}  // namespace

// ---- The switch ------------------------------------------------------------------------------

bool IsSelectionFilterOn() { return gSelectionFilterOn != 0; }

// Turning off saves the value and turning on restores it, so with nothing remembered the switch
// stays at 0. The index walk is dropped in both directions.
void ToggleSelectionFilter()
{
    if (gSelectionFilterOn) {
        gRememberedSelectionFilter = gSelectionFilterOn;
        gSelectionFilterOn = 0;
    } else {
        gSelectionFilterOn = gRememberedSelectionFilter;
    }
    ResetNoteIndexWalk();
}

// Must run when the flags change and also when the bar at the selection start may differ, since
// pattern positions are turned into ticks with the lengths read here. A selection start of 0 is
// looked up as tick 1.
void SetSelectionFilterFlags(UInt8 flags)
{
    gSelectionFilterFlags = flags;
    ConductorState state;
    GetConductorStateAtIn(std::max<SInt32>(1, SInt32(gSelectionStart.tick)), gCurrentSection, &state);
    gFilterBarLength = SInt32(std::max<UInt32>(1, state.ticksPerBar));
    gFilterBeatLength = SInt32(std::max<UInt32>(1, state.ticksPerBeat));
}

// ---- The predicate ---------------------------------------------------------------------------

void ResetNoteIndexWalk() { gWalk = IndexWalk{}; }

// Zero-based index of the event among the notes inside the time and key range, or -1 when none was
// counted up to it. Calls in list order continue the previous walk, so a sweep reads the list
// once. Asking for the same or an earlier event starts over, because the walk already stands
// behind it. Edits to the list do not show in the saved values, hence ResetNoteIndexWalk.
SInt32 NoteIndexInSelection(const UInt8* list, const SeqEvent* e)
{
    if (!list || !e) return -1;
    const auto* target = reinterpret_cast<const UInt8*>(e);
    if (target < list) return -1;
    const UInt32 offset = static_cast<UInt32>(target - list);
    const UInt32 used = UsedBytes(list);
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    const bool sameWalk = gWalk.list == list && gWalk.start == start && gWalk.end == end &&
                          gWalk.low == gSelectionLowKey && gWalk.high == gSelectionHighKey && offset >= gWalk.at;
    if (!sameWalk) gWalk = IndexWalk{list, 0, -1, start, end, gSelectionLowKey, gSelectionHighKey};
    while (gWalk.at <= offset && gWalk.at < used) {
        const auto* ev = reinterpret_cast<const SeqEvent*>(list + gWalk.at);
        if (ev->tick == 0) break;
        const SInt32 t = SInt32(ev->tick);
        // The end tick is exclusive, while both key limits are inclusive.
        if (IsNote(ev) && t >= start && t < end && InKeyRange(ev)) ++gWalk.count;
        const UInt32 size = EventSize(ev);
        // An event of size 0 would keep the walk in place forever.
        if (size == 0) break;
        gWalk.at += size;
        if (gWalk.at > offset) break;
    }
    return gWalk.count;
}

// A note must pass every test whose flag is set. The random test comes last, so a number is drawn
// only for notes that passed the others. The on/off switch is not consulted here. The note has to
// lie inside the list given, as its index is found from its address.
bool SelectionFilterAccepts(const SeqEvent* note, const UInt8* list)
{
    if (!gSelectionFilterPattern) return true;
    const UInt8 flags = gSelectionFilterFlags;
    const SelectionFilterValues& v = gFilterValues;
    // Durations are 24-bit: a long note must not wrap into a short one.
    if (flags & kFilterDurations) {
        const SInt64 d = NoteDuration(note);
        if (d < v.shortest || d > v.longest) return false;
    }
    if (flags & kFilterVelocities) {
        const SInt32 velocity = note->data[1];
        if (velocity < v.lowVelocity || velocity > v.highVelocity) return false;
    }
    if (flags & kFilterStartTimes) {
        const bool match = StartTimeMatches(note);
        // Without dontOccur a note off the pattern is refused; with it a note on the pattern is
        // refused.
        if (match == (v.dontOccur != 0)) return false;
    }
    if (flags & kFilterFirstOfEvery) {
        // A caller without a list of its own means the current track's list.
        if (!list && gCurrentTrack && gCurrentTrack->events.get()) list = reinterpret_cast<const UInt8*>(*gCurrentTrack->events.get());
        SInt32 k = NoteIndexInSelection(list, note);
        // With firstN 2 and everyM 4, indexes 0 and 1 pass, 2 and 3 fail, and 4 becomes 0 and
        // passes. With everyM 0 nothing repeats and only the first N notes of the selection pass.
        if (k > 0 && v.everyM > 0) k %= v.everyM;
        if (k < 0 || k > v.firstN - 1) return false;
    }
    if (flags & kFilterRandom) {
        if (RandomIndex(100) >= v.percent) return false;
    }
    return true;
}

// Passes no list, so the event has to come from the current track's own block when the
// first-of-every test is on.
bool FilterNoteInKeyRange(const SeqEvent* e)
{
    return IsNote(e) && InKeyRange(e) && SelectionFilterAccepts(e);
}

// ---- The record ------------------------------------------------------------------------------

OSErr StoreFilterInPattern()
{
    // A new record is cleared, which makes its count 0. The count and the positions of an existing
    // record are left alone; only the settings are overwritten.
    if (!gSelectionFilterPattern) {
        gSelectionFilterPattern = NewHandleClear(kFilterRecordHeader);
        if (!gSelectionFilterPattern) return memFullErr;
    }
    Handle h = gSelectionFilterPattern;
    const SelectionFilterValues& v = gFilterValues;
    Put<SInt32>(h, kFilterShortest, v.shortest);
    Put<SInt32>(h, kFilterLongest, v.longest);
    Put<SInt32>(h, kFilterLowVelocity, v.lowVelocity);
    Put<SInt32>(h, kFilterHighVelocity, v.highVelocity);
    Put<SInt32>(h, kFilterWindow, v.window);
    Put<SInt32>(h, kFilterFirstN, v.firstN);
    Put<SInt32>(h, kFilterEveryM, v.everyM);
    Put<UInt8>(h, kFilterFlags, gSelectionFilterFlags);
    Put<UInt8>(h, kFilterDontOccur, v.dontOccur);
    Put<UInt8>(h, kFilterPercent, v.percent);
    Put<UInt8>(h, kFilterPercent + 1, 0);
    return noErr;
}

// Takes over a preset record, which stays the caller's. Everything that can fail comes before the
// first global changes, so on false the old filter is still complete. Given the pattern itself, it
// only reads the settings back.
bool LoadFilterPreset(Handle record)
{
    if (!IsWholeRecord(record)) return false;
    SelectionFilterValues v;
    v.shortest = Get<SInt32>(record, kFilterShortest);
    v.longest = Get<SInt32>(record, kFilterLongest);
    v.lowVelocity = Get<SInt32>(record, kFilterLowVelocity);
    v.highVelocity = Get<SInt32>(record, kFilterHighVelocity);
    v.window = Get<SInt32>(record, kFilterWindow);
    v.firstN = Get<SInt32>(record, kFilterFirstN);
    v.everyM = Get<SInt32>(record, kFilterEveryM);
    v.dontOccur = Get<UInt8>(record, kFilterDontOccur) ? 1 : 0;
    v.percent = std::min<UInt8>(Get<UInt8>(record, kFilterPercent), 100);
    // Sized by the count, so bytes after the last position are not copied.
    const Size size = kFilterRecordHeader + 4 * Size(Get<SInt32>(record, kFilterCount));
    if (record != gSelectionFilterPattern) {
        Handle copy = NewHandle(size);
        if (!copy) return false;
        // Both handles are dereferenced only now, because the allocation may have moved the
        // record.
        std::memcpy(*copy, *record, static_cast<size_t>(size));
        if (gSelectionFilterPattern) DisposeHandle(gSelectionFilterPattern);
        gSelectionFilterPattern = copy;
    }
    gFilterValues = v;
    SetSelectionFilterFlags(Get<UInt8>(record, kFilterFlags));
    ResetNoteIndexWalk();
    return true;
}

// ---- The pattern -----------------------------------------------------------------------------

SInt32 PatternCount()
{
    return IsWholeRecord(gSelectionFilterPattern) ? Get<SInt32>(gSelectionFilterPattern, kFilterCount) : 0;
}

SInt32 PatternPositionTicks(SInt32 index)
{
    if (index < 0 || index >= PatternCount()) return 0;
    // Positions are fractions of a bar and follow its length: 0.25 is tick 384 in a bar of 1536
    // and tick 288 in one of 1152.
    const float fraction = Get<float>(gSelectionFilterPattern, kFilterRecordHeader + 4 * index);
    // Positions are captured from whole ticks; rounding gives the tick back where truncating a
    // product a hair below it would land one tick early.
    return static_cast<SInt32>(std::lround(double(fraction) * double(gFilterBarLength)));
}

void RemovePatternPosition(SInt32 index)
{
    const SInt32 count = PatternCount();
    if (index < 0 || index >= count) return;
    // A nonnegative index below the count implies a whole record, so the handle can be
    // dereferenced here.
    UInt8* base = reinterpret_cast<UInt8*>(*gSelectionFilterPattern) + kFilterRecordHeader;
    std::memmove(base + 4 * index, base + 4 * (index + 1), static_cast<size_t>(4 * (count - index - 1)));
    // The count goes down before the block shrinks, so it never names more positions than the
    // block holds. Removing index 1 of 5 moves three positions, 12 bytes, down by one place.
    Put<SInt32>(gSelectionFilterPattern, kFilterCount, count - 1);
    SetHandleSize(gSelectionFilterPattern, kFilterRecordHeader + 4 * Size(count - 1));
}

// The first position, in stored order, whose window covers the tick, or -1. The wrap over the bar
// line is the same as in StartTimeMatches, so a mark near tick 0 is also found at the end of the
// bar. The tick has to lie within the bar, since the wrap tests check one side only.
SInt32 PatternMarkAt(SInt32 barTick)
{
    const SInt64 L = gFilterBarLength, w = gFilterValues.window;
    for (SInt32 i = 0, n = PatternCount(); i < n; ++i) {
        const SInt64 p = PatternPositionTicks(i);
        if (barTick >= p - w && barTick <= p + w) return i;
        if (p - w < 0 && barTick >= L + (p - w)) return i;
        if (p + w > L && barTick <= (p + w) - L) return i;
    }
    return -1;
}

// Builds a new pattern from the events of the bar that holds the selection start. The record is
// filled separately and replaces the old one at the end, so running out of memory leaves the old
// pattern in use.
OSErr CapturePatternFromBar()
{
    Handle h = NewHandleClear(kFilterRecordHeader);
    if (!h) return memFullErr;
    // The working values go with the new pattern.
    Handle old = gSelectionFilterPattern;
    // StoreFilterInPattern writes to the global handle, so the new record stands in for it during
    // the call. As the handle is not null, nothing is allocated and the call cannot fail.
    gSelectionFilterPattern = h;
    StoreFilterInPattern();
    gSelectionFilterPattern = old;
    SInt32 count = 0;
    Handle list = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (list && *list) {
        ChooseEditEventFilter();
        const EventFilter take = gSelectFilter;
        const SInt32 from = std::max<SInt32>(1, SInt32(gSelectionStart.tick));
        SInt32 bars = 0, rem = 0;
        ConductorState state;
        TicksToBarAndRemainderIn(from, gCurrentSection, &state, &bars, &rem);
        // The capture begins at the bar line, even when the selection starts later in the bar.
        // With from 2000, rem 463 and a bar of 1536 it covers ticks 1537 to 3072, or less when the
        // selection ends sooner.
        const SInt32 barStart = from - rem, barLength = SInt32(std::max<UInt32>(1, state.ticksPerBar));
        const SInt32 last = std::min<SInt32>(SInt32(gSelectionEnd.tick), barStart + barLength - 1);
        const UInt32 used = ValidateEventList(reinterpret_cast<const UInt8*>(*list), static_cast<UInt32>(GetHandleSize(list)));
        for (UInt32 at = 0; at < used;) {
            const auto* e = reinterpret_cast<const SeqEvent*>(*list + at);
            const SInt32 t = SInt32(e->tick);
            if (t == 0 || t > last) break;
            if (t >= barStart && take(e)) {
                SetHandleSize(h, kFilterRecordHeader + 4 * Size(count + 1));
                if (MemError() != noErr) {
                    DisposeHandle(h);
                    ReportError(memFullErr);
                    return memFullErr;
                }
                // Stored as a fraction: 384 ticks into a bar of 1536 gives 0.25. Events on the
                // same tick each add a position.
                Put<float>(h, kFilterRecordHeader + 4 * count, float(t - barStart) / float(barLength));
                ++count;
            }
            at += EventSize(e);
        }
    }
    // Written last, when all the positions are in place. A count of 0 is a valid, empty pattern.
    Put<SInt32>(h, kFilterCount, count);
    if (gSelectionFilterPattern) DisposeHandle(gSelectionFilterPattern);
    gSelectionFilterPattern = h;
    ResetNoteIndexWalk();
    return noErr;
}

// ---- Presets ---------------------------------------------------------------------------------

namespace {

std::string ResourceName(Handle h)
{
    ResID id = 0;
    ResType type = 0;
    Str255 name = {0};
    GetResInfo(h, &id, &type, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// Writes the length byte and the text only; the rest of the buffer stays unset.
void ToPString(const std::string& text, Str255 out)
{
    const size_t n = std::min(text.size(), kPresetNameLimit);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, text.data(), n);
}

// Removes every preset of that name from the preferences file (made current by the caller).
void RemoveNamed(const std::string& name)
{
    Str255 p;
    ToPString(name, p);
    // Not loaded: a damaged preset, which its byte-order filter refuses, goes as well.
    SetResLoad(false);
    // Each removal takes the resource out of the map, which is what ends the loop, so callers turn
    // away a read-only file first. A removed resource's handle is no longer the file's and has to
    // be disposed of.
    while (Handle old = Get1NamedResource(kPresetType, p)) {
        RemoveResource(old);
        DisposeHandle(old);
    }
    // The load setting is global; left off, later resource calls would return empty handles.
    SetResLoad(true);
}

// The name of the preset last used, kept in the preferences resource file so that the next run
// starts with it.
constexpr ResType kLastPresetType = FourCharCode("STR ");
constexpr ResID kLastPresetId = 523;

// Rewrites the resource only when the name differs from the stored one. An empty name removes it.
void StoreLastPresetName(const std::string& name)
{
    if (!UsePrefsResFile()) return;
    if (gPrefsForkReadOnly) {
        UseAppResFile();
        return;
    }
    Str255 p;
    ToPString(name, p);
    Handle old = Get1Resource(kLastPresetType, kLastPresetId);
    // The size is compared first, so the byte comparison stays inside the old block.
    const bool same = old && GetHandleSize(old) == p[0] + 1 && std::memcmp(*old, p, p[0] + 1u) == 0;
    if (!same) {
        if (old) {
            RemoveResource(old);
            DisposeHandle(old);
        }
        if (!name.empty()) {
            Handle h = NewHandle(p[0] + 1);
            if (h) {
                std::memcpy(*h, p, p[0] + 1u);
                AddResource(h, kLastPresetType, kLastPresetId, nullptr);
                if (ResError() == noErr) {
                    WriteResource(h);
                    // After AddResource the handle belongs to the resource file. Detaching it,
                    // once its data is written, makes it ours again, so the disposal below is
                    // right whether or not the add succeeded.
                    DetachResource(h);
                }
                DisposeHandle(h);
            }
        }
        UpdateResFile(gPrefsResFile);
    } else if (old) {
        ReleaseResource(old);
    }
    UseAppResFile();
}

void RememberFilterPreset(const std::string& name)
{
    gLastFilterPreset = name;
    StoreLastPresetName(name);
}

}  // namespace

void SetLastFilterPreset(const std::string& name) { RememberFilterPreset(name); }

// Restores the preset used last together with its values. The name is copied out before the
// resource is released, and the application's file is current again before ChooseFilterPreset
// switches files itself.
void LoadLastFilterPreset()
{
    gLastFilterPreset.clear();
    if (!UsePrefsResFile()) return;
    Handle h = Get1Resource(kLastPresetType, kLastPresetId);
    std::string name;
    if (h && GetHandleSize(h) >= 1) {
        const auto* p = reinterpret_cast<const UInt8*>(*h);
        // The length byte is limited to the bytes present, so a damaged string is not read past
        // its end.
        name.assign(reinterpret_cast<const char*>(p + 1), std::min<size_t>(p[0], static_cast<size_t>(GetHandleSize(h) - 1)));
    }
    if (h) ReleaseResource(h);
    UseAppResFile();
    // The preset's values come back with its name; a name whose preset went is forgotten.
    if (name.empty() || !ChooseFilterPreset(name)) StoreLastPresetName(std::string());
}

std::vector<std::string> FilterPresetNames()
{
    std::vector<std::string> names;
    if (!UsePrefsResFile()) return names;
    // Only the names are needed, so the preset data is not loaded.
    SetResLoad(false);
    const SInt16 n = Count1Resources(kPresetType);
    for (SInt16 i = 1; i <= n; ++i)
        if (Handle h = Get1IndResource(kPresetType, i)) {
            names.push_back(ResourceName(h));
            // Releasing leaves the resource in the file's map, so the remaining indexes still
            // hold.
            ReleaseResource(h);
        }
    SetResLoad(true);
    UseAppResFile();
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        Str255 pa, pb;
        ToPString(a, pa);
        ToPString(b, pb);
        const SInt16 order = RelStringNoCase(pa, pb, false);
        // Names that differ only in case fall back to byte order, which gives the sort a fixed
        // result.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

// Saves the current settings and pattern under the name, replacing presets of that name. With no
// pattern yet, an empty record is made first, and it stays as the current pattern.
OSErr SaveFilterPreset(const std::string& name)
{
    if (name.empty()) return paramErr;
    if (OSErr err = StoreFilterInPattern()) return err;
    if (!UsePrefsResFile()) return resFNotFound;
    if (gPrefsForkReadOnly) {
        UseAppResFile();
        return wrPermErr;
    }
    RemoveNamed(name);
    const Size size = GetHandleSize(gSelectionFilterPattern);
    // A copy goes into the file, so the current pattern remains an ordinary handle that can be
    // resized and disposed of.
    Handle copy = NewHandle(size);
    if (!copy) {
        UseAppResFile();
        return memFullErr;
    }
    std::memcpy(*copy, *gSelectionFilterPattern, static_cast<size_t>(size));
    Str255 p;
    ToPString(name, p);
    AddResource(copy, kPresetType, Unique1ID(kPresetType), p);
    OSErr err = ResError();
    if (err == noErr) {
        WriteResource(copy);
        err = ResError();
        DetachResource(copy);
        UpdateResFile(gPrefsResFile);
    }
    DisposeHandle(copy);
    UseAppResFile();
    // Cut like the stored name, so that the remembered name equals the one FilterPresetNames
    // returns.
    if (err == noErr) RememberFilterPreset(name.substr(0, kPresetNameLimit));
    return err;
}

OSErr RemoveFilterPreset(const std::string& name)
{
    if (!UsePrefsResFile()) return resFNotFound;
    if (gPrefsForkReadOnly) {
        UseAppResFile();
        return wrPermErr;
    }
    RemoveNamed(name);
    UpdateResFile(gPrefsResFile);
    const OSErr err = ResError();
    UseAppResFile();
    // Done after the application's file is current again, as remembering a name switches to the
    // preferences file and back by itself.
    if (gLastFilterPreset == name) RememberFilterPreset(std::string());
    return err;
}

// Loading makes its own copy, so the resource can be released at once. When nothing was loaded, a
// missing name included, the presets of that name are removed and the filter in use stays as it
// was.
bool ChooseFilterPreset(const std::string& name)
{
    if (!UsePrefsResFile()) return false;
    Str255 p;
    ToPString(name, p);
    Handle h = Get1NamedResource(kPresetType, p);
    bool loaded = false;
    if (h) {
        loaded = LoadFilterPreset(h);
        ReleaseResource(h);
    }
    UseAppResFile();
    if (!loaded) {
        RemoveFilterPreset(name);
        return false;
    }
    RememberFilterPreset(name);
    return true;
}

// ---- Event selection -------------------------------------------------------------------------

namespace {

// Calls fn for each event until it returns false or the list ends. Plain pointers into the block
// are held throughout, so fn may change flags but must not resize the list or do anything that
// could move it. The event's size is read after fn has run.
template <class F>
void ForEachCurrentEvent(F&& fn)
{
    Handle h = gCurrentTrack ? gCurrentTrack->events.get() : nullptr;
    if (!h || !*h) return;
    auto* bytes = reinterpret_cast<UInt8*>(*h);
    const UInt32 used = ValidateEventList(bytes, static_cast<UInt32>(GetHandleSize(h)));
    for (UInt32 at = 0; at < used;) {
        auto* e = reinterpret_cast<SeqEvent*>(bytes + at);
        if (e->tick == 0) break;
        if (!fn(e, bytes)) break;
        at += EventSize(e);
    }
}

bool OverlapOn() { return !(gEditOptionBits & kEditInSelectionOnly); }

}  // namespace

void DeselectAllEvents()
{
    ForEachCurrentEvent([](SeqEvent* e, UInt8*) {
        e->flags &= static_cast<UInt8>(~kEventSelected);
        return true;
    });
}

// The exclusive end tick, at least one past the start: a note of duration 0 at tick 100 ends at
// 101. Computed in 64 bits because start plus length can exceed 32.
SInt64 EventEndTick(const SeqEvent* e)
{
    const SInt64 t = e->tick;
    if (IsNote(e)) return t + std::max<UInt32>(1, NoteDuration(e));
    if ((e->status & 0xF0) == 0x50) return t + SectionPlayLength(e);
    return t + 1;
}

// Only ever widens the selection; just notes affect the key range. An unset start of 0 counts as
// tick 1, and the end is capped at 0x7FFFFFFE to fit the signed tick.
void ExtendSelectionToEvent(const SeqEvent* e)
{
    SInt32 start = SInt32(gSelectionStart.tick);
    if (start == 0) start = 1;
    const SInt64 end = std::max<SInt64>(SInt32(gSelectionEnd.tick), EventEndTick(e));
    SetTimeSelection(std::min<SInt32>(start, SInt32(e->tick)), static_cast<SInt32>(std::min<SInt64>(end, 0x7FFFFFFE)));
    if (IsNote(e)) {
        gSelectionLowKey = std::min(gSelectionLowKey, e->data[0]);
        gSelectionHighKey = std::max(gSelectionHighKey, e->data[0]);
    }
}

// With keep the present range grows to cover the selected events; without it the range first
// shrinks to the first selected event's start. With no event selected nothing changes in either
// case.
void SelectionFromSelectedEvents(bool keep)
{
    bool first = !keep;
    ForEachCurrentEvent([&](SeqEvent* e, UInt8*) {
        if (!(e->flags & kEventSelected)) return true;
        if (first) {
            SetTimeSelectionToPoint(SInt32(e->tick));
            if (IsNote(e)) gSelectionLowKey = gSelectionHighKey = e->data[0];
            first = false;
        }
        ExtendSelectionToEvent(e);
        return true;
    });
}

// Gives -1 when the walk can stop, as later events in tick order lie past the end too, 1 to take
// the event and 0 to pass over it. With overlap on and a start of 1000, a note at 900 lasting 200
// is taken, while one lasting 100 ends at 1000 and is not. The filter runs at most once per event,
// so a random test draws once.
int TestEventForSelection(const SeqEvent* e, EventPredicate filter)
{
    const SInt32 t = SInt32(e->tick), start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    if (t == 0 || t >= end) return -1;
    if (t >= start) return filter(e) ? 1 : 0;
    if (OverlapOn() && IsNote(e) && filter(e) && EventEndTick(e) > start) return 1;
    return 0;
}

bool IsEventPlainSelected(const SeqEvent* e) { return (e->flags & kEventSelected) && !(e->flags & kEventNoteMarks); }

// In mode, 1 permits deselecting, 2 permits selecting and 8 takes other events along, so 3
// toggles. Returns 0 for no change of selection, 1 for deselected and 2 for selected. Alt clears
// the note marks even when the result is 0. Deselecting does not narrow the time or key range.
int ClickSelectEvent(SeqEvent* e, UInt32 mode, bool alt)
{
    if (alt) e->flags &= static_cast<UInt8>(~kEventNoteMarks);
    if (e->flags & kEventSelected) {
        if (!(mode & 1)) return 0;
        e->flags &= static_cast<UInt8>(~kEventSelected);
        return 1;
    }
    if (!(mode & 2)) return 0;
    ExtendSelectionToEvent(e);
    e->flags |= kEventSelected;
    // The walk starts at the beginning of the track, so every event other than a note before this
    // event's end is selected, however early. These do not widen the range.
    if (mode & 8) {
        const SInt64 end = EventEndTick(e);
        ForEachCurrentEvent([&](SeqEvent* other, UInt8*) {
            if (SInt64(other->tick) >= end) return false;
            if (!IsNote(other)) other->flags |= kEventSelected;
            return true;
        });
    }
    return 2;
}

// Marks the events in the time selection that the filter takes, or flips their marks when toggle
// is set; marks elsewhere are untouched.
void SelectEventsInSelection(bool toggle, EventPredicate filter)
{
    if (!gCurrentTrack || !IsSelectionNonEmpty() || !filter) return;
    const SInt32 start = SInt32(gSelectionStart.tick);
    ForEachCurrentEvent([&](SeqEvent* e, UInt8*) {
        if (!OverlapOn() && SInt32(e->tick) < start) return true;
        const int take = TestEventForSelection(e, filter);
        if (take < 0) return false;
        if (take == 1) {
            if (toggle)
                e->flags ^= kEventSelected;
            else
                e->flags |= kEventSelected;
        }
        return true;
    });
}
