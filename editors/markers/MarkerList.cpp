/*
 * Turns the section's marker list between its stored bytes and Marker values, and holds the edits
 * made on them. ReadCurrentMarkers decodes the section's handle and StoreCurrentMarkers writes a
 * list back; the functions that take a vector change only that vector. EditCurrentMarkers joins
 * the two for a user's edit: read, change, sort, open the undo task, store, then refresh. The list
 * is kept in tick order, which copying and MarkersEndTick rely on, and bytes after the last
 * counted record travel along unchanged as the tail.
 */
#include "editors/markers/MarkerList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compose/ScaleLists.h"
#include "editors/markers/MarkerTempo.h"
#include "editors/sequence/SongRefresh.h"
#include "platform/toolbox/MacMemory.h"
#include "songdb/Conductor.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

MarkerClip gMarkerClipboard;

// The order is that of fifths, so entry i lies i * 7 % 12 semitones above C: entry 3 is 21 % 12 =
// 9, which is A. Stored roots index this table.
const char* const kMarkerRootNames[12] = {"C", "G", "D", "A", "E", "B", "F#", "Db", "Ab", "Eb", "Bb", "F"};

namespace {

constexpr Size kNameAt = 36, kPlainNameAt = 5;
constexpr SInt32 kMarkerEditUndo = 48;  // "Marker Edit"

// These copy bytes because the fields may lie at addresses not aligned for their type, such as the
// time at offset 6 of a record. The byte order is the machine's own.
void Put16(UInt8* p, UInt16 v) { std::memcpy(p, &v, 2); }
void Put32(UInt8* p, UInt32 v) { std::memcpy(p, &v, 4); }
UInt16 Get16(const UInt8* p)
{
    UInt16 v;
    std::memcpy(&v, p, 2);
    return v;
}
UInt32 Get32(const UInt8* p)
{
    UInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

std::vector<UInt8> EncodeMarkerRecord(const Marker& m)
{
    const std::string name = m.name.substr(0, 255);
    const Size nameAt = m.type == marker::kPlain ? kPlainNameAt : kNameAt;
    // The length is the name offset, a length byte and the text, rounded up to even. A named
    // marker "Verse" takes 36 + 1 + 5 = 42 bytes; "Solo" takes 41 and gets a zero pad byte, 42.
    std::vector<UInt8> out(static_cast<size_t>((nameAt + 1 + name.size() + 1) & ~Size(1)), 0);
    if (m.type != marker::kPlain) {
        // The record starts from the bytes it was read from, so those with no field of their own
        // survive. The known fields must be written after this, or the old values would win.
        std::copy(m.raw.begin(), m.raw.end(), out.begin());
        out[5] = m.flags;
        Put32(&out[6], m.time);
        out[10] = m.chordType;
        out[11] = m.chordRoot;
        Put16(&out[12], m.chordLength);
        out[14] = m.scaleRoot;
        out[15] = m.density;
        Put16(&out[16], m.scale);
        out[18] = m.syncTrack;
        out[19] = m.turnaround;
        out[20] = m.method;
        out[21] = m.leadTrack;
        out[24] = m.options;
    }
    Put32(&out[0], m.tick);
    out[4] = m.type;
    out[static_cast<size_t>(nameAt)] = static_cast<UInt8>(name.size());
    std::memcpy(&out[static_cast<size_t>(nameAt) + 1], name.data(), name.size());
    return out;
}

Size DecodeMarkerRecord(const UInt8* r, Size size, Marker* out)
{
    // Six bytes are the shortest record: a plain one with tick, type and a zero name length,
    // padded to even. A result of 0 means that the record does not fit.
    if (size < 6) return 0;
    const Size nameAt = r[4] == marker::kPlain ? kPlainNameAt : kNameAt;
    if (size < nameAt + 1) return 0;
    const Size bytes = (nameAt + 1 + r[nameAt] + 1) & ~Size(1);
    // The pad byte after an odd-length record may be missing at the very end of the list.
    if (size < nameAt + 1 + r[nameAt]) return 0;
    Marker m;
    m.tick = Get32(r);
    m.type = r[4];
    if (m.type != marker::kPlain) {
        std::copy(r, r + kNameAt, m.raw.begin());
        m.flags = r[5];
        m.time = Get32(r + 6);
        m.chordType = r[10];
        m.chordRoot = r[11];
        m.chordLength = Get16(r + 12);
        m.scaleRoot = r[14];
        m.density = r[15];
        m.scale = Get16(r + 16);
        m.syncTrack = r[18];
        m.turnaround = r[19];
        m.method = r[20];
        m.leadTrack = r[21];
        m.options = r[24];
    }
    m.name.assign(reinterpret_cast<const char*>(r + nameAt + 1), r[nameAt]);
    *out = std::move(m);
    // When the final pad byte is absent the rounded length is one too large, and the smaller value
    // keeps the reader inside the list.
    return std::min(bytes, size);
}

bool ReadMarkerBytes(const UInt8* bytes, Size size, MarkerList* out)
{
    out->markers.clear();
    out->tail.clear();
    // No bytes at all is a valid empty list; one to three bytes cannot hold the count and fail.
    if (!bytes || size < 4) return size == 0;
    const UInt32 count = Get32(bytes);
    Size at = 4;
    std::vector<Marker> markers;
    for (UInt32 i = 0; i < count; ++i) {
        Marker m;
        const Size used = DecodeMarkerRecord(bytes + at, size - at, &m);
        // Ticks run from 1 to just below the end record's. Failing here leaves `out` empty, since
        // the markers are gathered in a local vector first.
        if (used == 0 || m.tick == 0 || m.tick >= marker::kEndTick) return false;
        markers.push_back(std::move(m));
        at += used;
    }
    out->markers = std::move(markers);
    out->tail.assign(bytes + at, bytes + size);
    return true;
}

std::vector<UInt8> WriteMarkerBytes(const MarkerList& list)
{
    std::vector<UInt8> out(4);
    Put32(out.data(), static_cast<UInt32>(list.markers.size()));
    for (const Marker& m : list.markers) {
        const std::vector<UInt8> r = EncodeMarkerRecord(m);
        out.insert(out.end(), r.begin(), r.end());
    }
    out.insert(out.end(), list.tail.begin(), list.tail.end());
    return out;
}

bool ReadCurrentMarkers(MarkerList* out)
{
    out->markers.clear();
    out->tail.clear();
    if (!gCurrentSection) return false;
    Handle h = gCurrentSection->markers.get();
    // A section without a marker handle has no markers, which counts as success.
    if (!h || !*h) return true;
    return ReadMarkerBytes(reinterpret_cast<const UInt8*>(*h), GetHandleSize(h), out);
}

OSErr StoreCurrentMarkers(const MarkerList& list)
{
    if (!gCurrentSection) return paramErr;
    MarkerList written = list;
    // A list the program makes ends with the end record; one read without it gets one.
    if (written.tail.size() < 6) {
        // 38 bytes are a full record with an empty name: 36 + 1 for the length, padded to even.
        // The count does not include it.
        written.tail.assign(38, 0);
        Put32(written.tail.data(), marker::kEndTick);
    }
    const std::vector<UInt8> bytes = WriteMarkerBytes(written);
    Handle h = gCurrentSection->markers.get();
    if (!h) {
        h = NewHandle(static_cast<Size>(bytes.size()));
        if (!h) return memFullErr;
        gCurrentSection->markers.set(h);
    } else {
        SetHandleSize(h, static_cast<Size>(bytes.size()));
        if (MemError() != noErr || GetHandleSize(h) != static_cast<Size>(bytes.size())) return memFullErr;
    }
    // The handle is dereferenced after the resize, because its block may have moved.
    std::memcpy(*h, bytes.data(), bytes.size());
    return noErr;
}

void SortMarkers(std::vector<Marker>& markers)
{
    // Must be stable: markers that share a tick keep their order, as InsertMarkerInOrder puts a
    // new one after its equals.
    std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) { return a.tick < b.tick; });
}

size_t InsertMarkerInOrder(std::vector<Marker>& markers, const Marker& m)
{
    size_t at = 0;
    while (at < markers.size() && markers[at].tick <= m.tick) ++at;
    markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(at), m);
    return at;
}

size_t DeleteSelectedMarkers(std::vector<Marker>& markers, size_t* current)
{
    size_t removed = 0;
    // Runs from the back so that erasing does not shift indices still to be visited. `current`
    // follows its marker: at 4, with 3 and 1 removed, it drops to 3 and then 2. If its own marker
    // goes, it lands on the next one, or on the last.
    for (size_t i = markers.size(); i-- > 0;) {
        if (!markers[i].selected()) continue;
        markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(i));
        ++removed;
        if (current && *current > i) --*current;
    }
    if (current && !markers.empty()) *current = std::min(*current, markers.size() - 1);
    if (current && markers.empty()) *current = 0;
    return removed;
}

void RenumberMarkerTracks(std::vector<Marker>& markers, const std::function<SInt32(SInt32)>& map)
{
    auto follow = [&](UInt8& stored) {
        // Stored numbers count from 1 and the map from 0: 5 asks for map(4), and an answer of 6 is
        // stored as 7. Zero names no track and stays, as does a number whose answer is outside 0
        // to 98.
        if (stored == 0 || stored > 99) return;
        const SInt32 moved = map(stored - 1);
        if (moved >= 0 && moved < 99) stored = static_cast<UInt8>(moved + 1);
    };
    for (Marker& m : markers) {
        if (m.type == marker::kPlain) continue;
        follow(m.syncTrack);
        follow(m.leadTrack);
    }
}

void ShiftMarkersForTimeEdit(std::vector<Marker>& markers, UInt32 at, SInt32 amount)
{
    if (amount == 0) return;
    const UInt64 end = UInt64(at) + UInt64(amount < 0 ? -SInt64(amount) : 0);
    std::vector<Marker> kept;
    for (Marker& m : markers) {
        // Locked markers belong to a time and not to a tick, so inserting or deleting ticks leaves
        // them where they are.
        if (m.locked() || m.tick < at) {
            kept.push_back(m);
            continue;
        }
        // A negative amount removes a range: at 480 with -240, markers from 480 to 719 are dropped
        // and one at 720 moves to 480.
        if (amount < 0 && m.tick < end) continue;
        const SInt64 moved = SInt64(m.tick) + amount;
        m.tick = static_cast<UInt32>(std::clamp<SInt64>(moved, 1, marker::kEndTick - 1));
        kept.push_back(m);
    }
    // Moved markers can pass locked ones that stayed, so the order has to be restored.
    SortMarkers(kept);
    markers = std::move(kept);
}

void ShiftCurrentMarkersForTimeEdit(SInt32 at, SInt32 amount)
{
    MarkerList list;
    if (amount == 0 || !ReadCurrentMarkers(&list) || list.markers.empty()) return;
    ShiftMarkersForTimeEdit(list.markers, static_cast<UInt32>(std::max<SInt32>(1, at)), amount);
    for (Marker& m : list.markers)
        if (!m.locked()) m.time = MarkerTimeOfTick(static_cast<SInt32>(m.tick));
    if (StoreCurrentMarkers(list) != noErr) return;
    SyncMarkersToTempo(false);
    RefreshMarkersWindow();
}

Marker MakeMarker(const std::string& name, UInt32 tick, UInt8 type, UInt32 time)
{
    Marker m;
    m.tick = std::max<UInt32>(1, tick);
    m.type = type;
    m.time = time;
    m.name = name.substr(0, 255);
    return m;
}

std::string MarkerRowText(const Marker& m)
{
    std::string text = m.name;
    if (m.type == marker::kPlain) return text;
    if (m.scale != 0) {
        const char* scale = ScaleNameOfId(m.scale);
        text += std::string(", ") + kMarkerRootNames[(m.scaleRoot & 0x7F) % 12] + " " + (scale ? scale : "?");
    }
    std::string lg;
    auto add = [&](const std::string& part) { lg += (lg.empty() ? "" : " ") + part; };
    if (m.type == marker::kLeadTrack && m.leadTrack) add("Track:" + std::to_string(m.leadTrack));
    // For example, a marker "Verse" without a scale, synced to track 0 and with density 60 set,
    // reads "Verse [DrumSync Density=60]".
    if (m.method == marker::kMethodTrackSync || (m.flags & marker::kTrackSync))
        add(m.syncTrack ? "Sync to track:" + std::to_string(m.syncTrack) : std::string("DrumSync"));
    if (m.flags & marker::kDensitySet) add("Density=" + std::to_string(m.density));
    if (m.flags & marker::kUseMotif) add("Motif");
    if (!lg.empty()) text += " [" + lg + "]";
    return text;
}

MarkerClip CopySelectedMarkers(const std::vector<Marker>& markers)
{
    MarkerClip clip;
    for (const Marker& m : markers)
        if (m.selected()) clip.markers.push_back(m);
    if (clip.markers.empty()) return clip;
    const UInt32 first = clip.markers.front().tick;
    // Ticks become distances from the first copied marker: 960 and 1440 turn into 0 and 480, and
    // pasting at 1920 gives 1920 and 2400. The unsigned subtraction needs the list in tick order.
    for (Marker& m : clip.markers) m.tick -= first;
    return clip;
}

size_t PasteMarkers(std::vector<Marker>& markers, const MarkerClip& clip, UInt32 at)
{
    for (Marker& m : markers) m.flags = static_cast<UInt8>(m.flags & ~marker::kSelected);
    for (const Marker& c : clip.markers) {
        Marker m = c;
        const UInt64 tick = UInt64(std::max<UInt32>(1, at)) + c.tick;
        m.tick = static_cast<UInt32>(std::min<UInt64>(tick, marker::kEndTick - 1));
        // A plain record has no flag byte to carry the selection: it comes in as a named marker.
        if (m.type == marker::kPlain) m.type = marker::kMarker;
        m.flags |= marker::kSelected;
        InsertMarkerInOrder(markers, m);
    }
    size_t first = 0;
    while (first < markers.size() && !markers[first].selected()) ++first;
    // The old markers were deselected above, so the first selected one is the first pasted. With
    // an empty clip this is the list's size, which is no valid index.
    return first;
}

std::string MarkersChapterText(const std::vector<Marker>& markers, const std::function<std::string(const Marker&)>& position)
{
    std::string text;
    for (const Marker& m : markers) text += "[" + position(m) + "]\r\n" + m.name + "\r\n";
    return text;
}

SInt32 MarkersEndTick()
{
    MarkerList list;
    if (!ReadCurrentMarkers(&list) || list.markers.empty()) return 0;
    return static_cast<SInt32>(std::min<UInt32>(list.markers.back().tick + 1, marker::kEndTick - 1));
}

UInt32 MarkerTimeOfTick(SInt32 tick) { return gCurrentSection ? TickToMicroseconds(gCurrentSection, tick) : 0; }

bool EditCurrentMarkers(const std::function<bool(MarkerList&)>& edit)
{
    MarkerList list;
    if (!gCurrentSection || !ReadCurrentMarkers(&list)) return false;
    if (!edit(list)) return false;
    // The tick is the truth for an unlocked marker, so an edit may leave its time stale; a locked
    // one keeps its time as edited.
    for (Marker& m : list.markers)
        if (!m.locked()) m.time = MarkerTimeOfTick(static_cast<SInt32>(m.tick));
    SortMarkers(list.markers);
    // The undo task opens before the store so that it can hold the old state. If the store then
    // fails, the record is discarded, so that no undo step remains for a change that was not made.
    if (!DoUndoableEditNoTracks([] { BeginUndoTask(kMarkerEditUndo); })) return false;
    if (const OSErr err = StoreCurrentMarkers(list); err != noErr) {
        DiscardCurrentUndoRecord(false);
        SongReportError(err);
        return false;
    }
    SyncMarkersToTempo(false);
    RecalcSectionLength();
    MarkDocumentDirty();
    RefreshMarkersWindow();
    RefreshSongViews(true);
    RedrawSequenceWindow();
    return true;
}
