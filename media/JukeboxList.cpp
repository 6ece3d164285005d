/*
 * Keeps the song list as records that stay put while two vectors of record indexes, the play order
 * and the saved order, are rearranged around them. Sorting, shuffling, searching and moving
 * rewrite those vectors, visible songs first and hidden ones behind, and `visible` marks the
 * boundary. `current` is a position rather than an index, so reorderings first turn it into an
 * entry index and look up its new position afterwards. Deleting a record shifts later indexes, so
 * both vectors are renumbered with it. The search rebuilds the play order from the saved one,
 * which is why reorderings copy their result there.
 */
#include "media/JukeboxList.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "shell/RandomValues.h"

JukeboxList gJukebox;

namespace {

// Works byte by byte, so the length never changes. The cast to unsigned char is needed because
// toupper is undefined for negative char values, which bytes above 127 can be.
std::string Upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Compares the common length first, ignoring case; when that part is equal the shorter text comes
// first, so "Abba" sorts before "ABBAS".
int CompareText(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::toupper(static_cast<unsigned char>(a[i])), y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

template <typename T>
int Compare(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

UInt32 Seconds(const JukeboxEntry& e) { return e.minutes * 60u + e.seconds; }

// Entries of a sort column compared; a tie falls to the entry indexes so that equal keys keep
// list order.
int CompareEntries(const JukeboxList& list, SInt32 column, SInt16 ia, SInt16 ib)
{
    const JukeboxEntry& a = list.entries[static_cast<size_t>(ia)];
    const JukeboxEntry& b = list.entries[static_cast<size_t>(ib)];
    int r = 0;
    switch (column) {
    case kJukeboxColumnTitle: r = CompareText(a.title, b.title); break;
    case kJukeboxColumnArtist: r = CompareText(a.artist, b.artist); break;
    case kJukeboxColumnAlbum: r = CompareText(a.album, b.album); break;
    case kJukeboxColumnTime: r = Compare(Seconds(a), Seconds(b)); break;
    case kJukeboxColumnCreated: r = Compare(a.created, b.created); break;
    case kJukeboxColumnModified: r = Compare(a.modified, b.modified); break;
    // Years sort newest first in the normal direction.
    case kJukeboxColumnYear: r = Compare(static_cast<UInt32>(b.year), static_cast<UInt32>(a.year)); break;
    // Compared as unsigned: sizes from 2 GiB up, stored as negative numbers, still sort above
    // smaller ones, and the -1 of a file of 4 GiB or more becomes the largest value and sorts
    // last.
    case kJukeboxColumnSize: r = Compare(static_cast<UInt32>(a.size), static_cast<UInt32>(b.size)); break;
    case kJukeboxColumnBitRate: r = Compare(static_cast<UInt32>(a.bitRate), static_cast<UInt32>(b.bitRate)); break;
    case kJukeboxColumnFileType: r = Compare(a.fileType, b.fileType); break;
    default: break;
    }
    // With the plain list order no case matches and r stays 0, so the entry indexes alone decide.
    return r != 0 ? r : Compare(ia, ib);
}

// Recounts the visible songs from the flags and takes the mark off hidden ones, so an action on
// the marked songs doesn't reach a song the search has hidden.
void CountVisible(JukeboxList& list)
{
    list.visible = 0;
    for (JukeboxEntry& e : list.entries) {
        if (e.flags & kJukeboxHidden)
            e.flags &= static_cast<UInt8>(~kJukeboxMarked);
        else
            ++list.visible;
    }
}

// Drops a deleted entry's index and closes the gap it leaves in the numbering: erasing 2 from {0,
// 3, 2, 1} gives {0, 2, 1}, where the former entry 3 is now 2.
void EraseIndex(std::vector<SInt16>& order, SInt32 index)
{
    order.erase(std::remove(order.begin(), order.end(), static_cast<SInt16>(index)), order.end());
    for (SInt16& v : order)
        if (v > index) --v;
}

}  // namespace

SInt32 EntryCount(const JukeboxList& list) { return static_cast<SInt32>(list.entries.size()); }

OSErr AddJukeboxEntry(JukeboxList& list, SInt32 position, JukeboxEntry entry)
{
    if (EntryCount(list) >= kJukeboxMaxEntries) return memFullErr;
    // Longer tags are cut to 63 bytes, while a path that is too long is refused below, before the
    // list has been touched.
    for (std::string* s : {&entry.title, &entry.artist, &entry.album})
        if (s->size() > kJukeboxTagChars) s->resize(kJukeboxTagChars);
    if (entry.path.size() > 255) return bdNamErr;
    const auto index = static_cast<SInt16>(list.entries.size());
    const bool hidden = (entry.flags & kJukeboxHidden) != 0;
    list.entries.push_back(std::move(entry));
    if (list.order.size() + 1 != list.entries.size()) BuildPlayOrder(list);
    else {
        // A new song goes at the position asked, or at the end of the visible songs.
        const SInt32 end = hidden ? EntryCount(list) - 1 : list.visible;
        // A position past the visible part is brought back to its end, so a visible song can't
        // land among the hidden ones.
        const SInt32 at = position < 0 || position > end ? end : position;
        list.order.insert(list.order.begin() + at, index);
        // The saved order takes the new song too, because FilterJukeboxList uses it only while it
        // holds as many values as there are entries. If it is out of step, the play order replaces
        // it.
        if (list.saved.size() + 1 == list.entries.size()) {
            const SInt32 savedAt = std::min<SInt32>(at, static_cast<SInt32>(list.saved.size()));
            list.saved.insert(list.saved.begin() + savedAt, index);
        } else
            list.saved = list.order;
        // Inserting at or before the current position pushes the current song one place down: with
        // current 2, an insertion at 2 makes it 3, still the same song. An append at the visible
        // end lies behind the current song and needs no shift.
        if (position >= 0 && list.current >= at) ++list.current;
    }
    if (!hidden) ++list.visible;
    list.changed = true;
    return noErr;
}

void DeleteJukeboxEntry(JukeboxList& list, SInt32 index)
{
    if (index < 0 || index >= EntryCount(list)) return;
    // Looked up before anything is erased, since the index can't be found in the play order
    // afterwards.
    const SInt32 position = PositionOfEntry(list, index);
    // The flag must be read while the record still exists; `visible` is already lowered when the
    // current position is adjusted below.
    if (!(list.entries[static_cast<size_t>(index)].flags & kJukeboxHidden)) --list.visible;
    list.entries.erase(list.entries.begin() + index);
    EraseIndex(list.order, index);
    EraseIndex(list.saved, index);
    if (position >= 0 && list.current >= position) {
        // The song after the removed current one becomes current, unless the list ran out.
        if (list.current > position || list.current >= list.visible) --list.current;
    }
    if (list.current >= list.visible) list.current = list.visible - 1;
    list.changed = true;
}

void RemoveMarkedEntries(JukeboxList& list)
{
    // Runs downwards because each deletion lowers the indexes above it; the entries still to be
    // checked keep theirs.
    for (SInt32 i = EntryCount(list) - 1; i >= 0; --i)
        if (list.entries[static_cast<size_t>(i)].flags & kJukeboxMarked) DeleteJukeboxEntry(list, i);
}

void ClearJukeboxList(JukeboxList& list)
{
    list.entries.clear();
    list.order.clear();
    list.saved.clear();
    list.visible = 0;
    list.current = -1;
}

// Makes the plain order: visible entries by index in the first pass, hidden ones in the second. It
// recounts `visible` but leaves `saved` and `current` alone, so callers set those themselves.
void BuildPlayOrder(JukeboxList& list)
{
    list.order.clear();
    for (int pass = 0; pass < 2; ++pass)
        for (SInt32 i = 0; i < EntryCount(list); ++i)
            if (((list.entries[static_cast<size_t>(i)].flags & kJukeboxHidden) != 0) == (pass == 1))
                list.order.push_back(static_cast<SInt16>(i));
    CountVisible(list);
}

// Starts from a fresh plain order so that `visible` is up to date, then makes four random swaps
// for each visible song. With no visible songs the loop doesn't run and no random index is asked
// for.
void ShufflePlayOrder(JukeboxList& list)
{
    BuildPlayOrder(list);
    // Swaps among the visible songs only: hidden ones stay at the end.
    for (SInt32 k = 0; k < 4 * list.visible; ++k) {
        const SInt32 a = RandomIndex(list.visible), b = RandomIndex(list.visible);
        std::swap(list.order[static_cast<size_t>(a)], list.order[static_cast<size_t>(b)]);
    }
    list.saved = list.order;
}

void SortPlayOrder(JukeboxList& list, bool shuffle, bool reverse)
{
    // Remembers the song by its entry index, which reordering doesn't change, as its position is
    // about to become meaningless.
    const SInt32 playing = list.current >= 0 ? EntryOfPosition(list, list.current) : -1;
    if (shuffle) {
        list.sortColumn = 0;
        ShufflePlayOrder(list);
    } else {
        BuildPlayOrder(list);
        if (list.sortColumn != 0 || reverse) {
            const SInt32 column = list.sortColumn;
            // Only the visible part is sorted. Ties end in the entry indexes, so two different
            // entries never compare equal and the result is fully determined although std::sort
            // isn't stable. `reverse` flips the ties as well, and with sort column 0 it gives the
            // list from last index to first.
            std::sort(list.order.begin(), list.order.begin() + list.visible, [&](SInt16 a, SInt16 b) {
                const int r = CompareEntries(list, column, a, b);
                return reverse ? r > 0 : r < 0;
            });
        }
        list.saved = list.order;
    }
    if (playing >= 0) list.current = PositionOfEntry(list, playing);
}

void ReversePlayOrder(JukeboxList& list)
{
    const SInt32 playing = list.current >= 0 ? EntryOfPosition(list, list.current) : -1;
    // Hidden songs stay after the visible ones, so only the visible part turns round.
    std::reverse(list.order.begin(), list.order.begin() + std::min<SInt32>(list.visible, static_cast<SInt32>(list.order.size())));
    if (playing >= 0) list.current = PositionOfEntry(list, playing);
    list.saved = list.order;
}

bool ValidatePlayOrder(JukeboxList& list)
{
    const SInt32 n = EntryCount(list);
    CountVisible(list);
    bool valid = static_cast<SInt32>(list.order.size()) == n;
    std::vector<SInt32> need(static_cast<size_t>(n));
    // One credit for a visible entry and none for a hidden one. A repeated or hidden entry in the
    // visible part drives its count below zero: with entry 1 hidden, the order {0, 1, 2} fails at
    // its second value.
    for (SInt32 i = 0; i < n; ++i) need[static_cast<size_t>(i)] = (list.entries[static_cast<size_t>(i)].flags & kJukeboxHidden) ? 0 : 1;
    // Testing `valid` first keeps this loop from reading past an order that is too short.
    for (size_t p = 0; valid && p < static_cast<size_t>(list.visible); ++p) {
        const SInt16 v = list.order[p];
        if (v < 0 || v >= n || --need[static_cast<size_t>(v)] < 0) valid = false;
    }
    // The hidden entries must follow, each once.
    if (valid) {
        // The visible part has passed, so a full-length order without repeats or out-of-range
        // values must hold the hidden entries in its remaining places.
        std::vector<bool> seen(static_cast<size_t>(n));
        for (SInt16 v : list.order) {
            if (v < 0 || v >= n || seen[static_cast<size_t>(v)]) valid = false;
            else seen[static_cast<size_t>(v)] = true;
        }
    }
    if (valid) return true;
    // A damaged order keeps what it can: its visible entries in the order given, each once, then
    // the visible ones it lacked, then the hidden ones.
    std::vector<SInt16> mended;
    std::vector<bool> used(static_cast<size_t>(n));
    for (SInt16 v : list.order)
        if (v >= 0 && v < n && !used[static_cast<size_t>(v)] && !(list.entries[static_cast<size_t>(v)].flags & kJukeboxHidden)) {
            used[static_cast<size_t>(v)] = true;
            mended.push_back(v);
        }
    // Adds the entries not yet used, visible ones in the first pass and hidden ones in the second,
    // which makes the result a full permutation.
    for (int pass = 0; pass < 2; ++pass)
        for (SInt32 i = 0; i < n; ++i)
            if (!used[static_cast<size_t>(i)] && ((list.entries[static_cast<size_t>(i)].flags & kJukeboxHidden) != 0) == (pass == 1))
                mended.push_back(static_cast<SInt16>(i));
    list.order = mended;
    list.saved = mended;
    if (list.current >= list.visible) list.current = list.visible - 1;
    return false;
}

// With an empty order, position and index are taken as the same number and returned unchecked, so
// callers compare the result or the position with the list's bounds themselves. Otherwise a
// position outside the order gives -1.
SInt32 EntryOfPosition(const JukeboxList& list, SInt32 position)
{
    if (list.order.empty()) return position;
    if (position < 0 || position >= static_cast<SInt32>(list.order.size())) return -1;
    return list.order[static_cast<size_t>(position)];
}

// A linear search, the inverse of EntryOfPosition; -1 when the order lacks the index.
SInt32 PositionOfEntry(const JukeboxList& list, SInt32 index)
{
    if (list.order.empty()) return index;
    for (size_t p = 0; p < list.order.size(); ++p)
        if (list.order[p] == index) return static_cast<SInt32>(p);
    return -1;
}

void SetCurrentPosition(JukeboxList& list, SInt32 position)
{
    if (list.current == position) return;
    list.current = position;
    list.changed = true;
}

// Splits the text into upper-case words and sets or clears the hidden flag of each entry. The play
// order is then rebuilt from the saved order, which a search normally leaves unchanged, so
// clearing the text brings the former order back.
void FilterJukeboxList(JukeboxList& list, const std::string& text)
{
    std::string t = text;
    while (!t.empty() && (t.back() == '\r' || t.back() == 3)) t.pop_back();
    std::vector<std::string> words;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && t[i] == ' ') ++i;
        const size_t start = i;
        while (i < t.size() && t[i] != ' ') ++i;
        if (i > start) words.push_back(Upper(t.substr(start, i - start)));
    }
    const SInt32 playing = list.current >= 0 ? EntryOfPosition(list, list.current) : -1;
    for (JukeboxEntry& e : list.entries) {
        const std::string fields[3] = {Upper(e.title), Upper(e.artist), Upper(e.album)};
        // With no words nothing can fail, so an empty or blank text shows every song.
        bool pass = true;
        for (const std::string& w : words) {
            bool found = false;
            for (const std::string& f : fields) found = found || f.find(w) != std::string::npos;
            pass = pass && found;
        }
        if (pass) e.flags &= static_cast<UInt8>(~kJukeboxHidden);
        else e.flags |= kJukeboxHidden;
    }
    CountVisible(list);
    // A saved order of the wrong length is replaced by the play order if that one fits, and
    // otherwise by a fresh plain order.
    if (list.saved.size() != list.entries.size()) list.saved = list.order.size() == list.entries.size() ? list.order : std::vector<SInt16>{};
    if (list.saved.size() != list.entries.size()) {
        BuildPlayOrder(list);
        list.saved = list.order;
    }
    // Both groups keep their saved sequence: saved {2, 0, 1} with entry 0 hidden gives {2, 1, 0}.
    list.order.clear();
    for (int pass = 0; pass < 2; ++pass)
        for (SInt16 v : list.saved)
            if (((list.entries[static_cast<size_t>(v)].flags & kJukeboxHidden) != 0) == (pass == 1)) list.order.push_back(v);
    if (playing >= 0) {
        const SInt32 p = PositionOfEntry(list, playing);
        // A current song that the search has hidden lies beyond the visible part, and the list
        // then has no current song.
        list.current = p < list.visible ? p : -1;
    }
}

// Clears all marks first, so a position outside the visible part leaves nothing marked.
void MarkOnlyPosition(JukeboxList& list, SInt32 position)
{
    for (JukeboxEntry& e : list.entries) e.flags &= static_cast<UInt8>(~kJukeboxMarked);
    const SInt32 i = EntryOfPosition(list, position);
    if (position >= 0 && position < list.visible && i >= 0) list.entries[static_cast<size_t>(i)].flags |= kJukeboxMarked;
}

// The range starts at the marked entry with the lowest index, which need not be the topmost on
// screen, and may run in either direction. Marks outside the range stay, and without a marked song
// only the given position is marked.
void MarkRangeTo(JukeboxList& list, SInt32 position)
{
    const SInt32 first = FirstMarkedPosition(list);
    if (first < 0) {
        MarkOnlyPosition(list, position);
        return;
    }
    for (SInt32 p = std::min(first, position); p <= std::max(first, position) && p < list.visible; ++p)
        list.entries[static_cast<size_t>(EntryOfPosition(list, p))].flags |= kJukeboxMarked;
}

void MarkAllVisible(JukeboxList& list)
{
    for (SInt32 p = 0; p < list.visible; ++p) list.entries[static_cast<size_t>(EntryOfPosition(list, p))].flags |= kJukeboxMarked;
}

bool IsPositionMarked(const JukeboxList& list, SInt32 position)
{
    const SInt32 i = EntryOfPosition(list, position);
    return position >= 0 && position < list.visible && i >= 0 && i < EntryCount(list) &&
           (list.entries[static_cast<size_t>(i)].flags & kJukeboxMarked);
}

void ToggleMarkAt(JukeboxList& list, SInt32 position)
{
    const SInt32 i = EntryOfPosition(list, position);
    if (position >= 0 && position < list.visible && i >= 0 && i < EntryCount(list))
        list.entries[static_cast<size_t>(i)].flags ^= kJukeboxMarked;
}

SInt32 FirstMarkedPosition(const JukeboxList& list)
{
    // The first marked entry by index, as its play-order position.
    for (SInt32 i = 0; i < EntryCount(list); ++i)
        if (list.entries[static_cast<size_t>(i)].flags & kJukeboxMarked) return PositionOfEntry(list, i);
    return -1;
}

// Gives -1 when no song is marked and none is current.
SInt32 SelectedOrCurrentPosition(const JukeboxList& list)
{
    const SInt32 p = FirstMarkedPosition(list);
    return p >= 0 ? p : list.current;
}

void MoveMarkedEntries(JukeboxList& list, SInt32 position)
{
    const SInt32 playing = list.current >= 0 ? EntryOfPosition(list, list.current) : -1;
    // `at` is the insertion point in the play order. For order {0, 1, 2, 3} with 0 and 2 marked
    // and position 4, moving 0 gives {1, 2, 3, 0}, and moving 2 then gives {1, 3, 0, 2}.
    SInt32 at = std::clamp<SInt32>(position, 0, static_cast<SInt32>(list.order.size()));
    for (SInt32 i = 0; i < EntryCount(list); ++i) {
        if (!(list.entries[static_cast<size_t>(i)].flags & kJukeboxMarked)) continue;
        const SInt32 old = PositionOfEntry(list, i);
        if (old < 0) continue;
        list.order.erase(list.order.begin() + old);
        // Taking a song out from before the insertion point shifts the rest down by one, so the
        // point follows to stay beside the same neighbour.
        if (old < at) --at;
        list.order.insert(list.order.begin() + at, static_cast<SInt16>(i));
        // The saved order: after the song that now precedes it, or first.
        auto s = std::find(list.saved.begin(), list.saved.end(), static_cast<SInt16>(i));
        if (s != list.saved.end()) {
            list.saved.erase(s);
            SInt32 savedAt = 0;
            if (at > 0) {
                auto n = std::find(list.saved.begin(), list.saved.end(), list.order[static_cast<size_t>(at - 1)]);
                savedAt = static_cast<SInt32>(n - list.saved.begin()) + 1;
            }
            // If the neighbour isn't in the saved order, the search ends at end() and the place
            // comes out one too far; the clamp turns that into an append.
            savedAt = std::clamp<SInt32>(savedAt, 0, static_cast<SInt32>(list.saved.size()));
            list.saved.insert(list.saved.begin() + savedAt, static_cast<SInt16>(i));
        }
        // The next marked song goes after this one, so the moved songs stay together.
        ++at;
    }
    if (playing >= 0) list.current = PositionOfEntry(list, playing);
    list.changed = true;
}

SInt32 FindTypeAhead(const JukeboxList& list, const std::string& text)
{
    if (text.empty()) return -1;
    const std::string wanted = Upper(text);
    for (SInt32 i = 0; i < EntryCount(list); ++i) {
        const JukeboxEntry& e = list.entries[static_cast<size_t>(i)];
        if (e.flags & kJukeboxHidden) continue;
        const std::string& key = list.sortColumn == kJukeboxColumnArtist ? e.artist
                                 : list.sortColumn == kJukeboxColumnAlbum ? e.album
                                                                          : e.title;
        // A key shorter than the typed text compares unequal, so it never matches.
        if (Upper(key).compare(0, wanted.size(), wanted) == 0) return PositionOfEntry(list, i);
    }
    return -1;
}

// Counts the visible songs only; one whose duration isn't settled adds nothing.
SInt32 TotalListSeconds(const JukeboxList& list)
{
    SInt32 total = 0;
    for (const JukeboxEntry& e : list.entries)
        if (!(e.flags & kJukeboxHidden)) total += static_cast<SInt32>(Seconds(e));
    return total;
}

// Hidden songs count too, and an empty list gives 0.
SInt64 NewestModifiedTime(const JukeboxList& list)
{
    SInt64 newest = 0;
    for (const JukeboxEntry& e : list.entries) newest = std::max(newest, e.modified);
    return newest;
}

std::string FormatPositionText(const JukeboxList& list)
{
    const SInt32 shown = list.current < 0 ? 0 : std::min(list.current + 1, list.visible);
    return std::to_string(shown) + " of " + std::to_string(list.visible);
}

void SetEntryDuration(JukeboxEntry& entry, double seconds)
{
    // Written as a negated test so that NaN is turned away along with zero and negative values.
    if (!(seconds > 0)) return;
    const double minutes = std::floor(seconds / 60.0);
    entry.minutes = static_cast<UInt8>(static_cast<UInt32>(std::min(minutes, 1e9)) & 0xFF);
    SInt32 rest = static_cast<SInt32>(seconds - minutes * 60.0 + 0.5);
    if (rest <= 0) rest = 1;
    // Rounding can reach 60, which is held at 59 instead of carrying into the minutes: 119.8
    // seconds is 1 minute and 59.8, rounded to 60 and stored as 1:59.
    entry.seconds = static_cast<UInt8>(std::min(rest, 59));
}

std::string FormatJukeboxTime(double seconds, bool hours, bool round)
{
    if (!(seconds > 0)) seconds = 0;
    const double t = round ? seconds + 0.5 : seconds;
    auto whole = static_cast<SInt64>(t);
    // Without `hours` the hours stay 0 and the minutes run past 59: 3725 seconds reads 62:05, or
    // 01:02:05 with hours.
    SInt64 h = hours ? whole / 3600 : 0;
    SInt64 m = (whole - h * 3600) / 60;
    SInt64 s = whole % 60;
    if (round && s == 0 && seconds - static_cast<double>(h * 3600) > 0.5) s = 1;
    char text[80];
    if (hours)
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                      static_cast<long long>(s));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
    return text;
}
