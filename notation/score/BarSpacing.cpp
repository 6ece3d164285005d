// A bar's metre values and its horizontal spacing: the times at which notes and rests begin get
// widths from the note values, accidentals, dots, grace notes and clef changes that meet there;
// the spacing table keeps them and every item is placed at the position of its time.

#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/Beams.h"
#include "notation/score/HeadItems.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/score/TrackRecordIndex.h"
#include "notation/score/score_services.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstring>
#include <vector>

// One point of the spacing: its time and widths, and in a voice's working copy whether the voice
// has an item there. The bar's first entry also keeps the room at the bar's end (for a clef).
struct SpacingEntry {
    // Entries are kept sorted by this time with no duplicates, which the binary searches rely on.
    SInt16 time;
    SInt16 width = 0;
    // Room in front of the entry, kept apart from its width; the natural width of the bar adds
    // both.
    SInt16 extra = 0;
    SInt16 merge = 0;
    // Set for notes and rests alike, so that a later note can walk back to the voice's nearest
    // earlier item and widen it.
    SInt16 voiceItem = 0;
    // Written and read on the first entry alone, and not copied back from the voices' working
    // copies.
    SInt16 endSpace = 0;
};

namespace {

SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

// The bar flag that the barline marker shows also keeps the bar's spacing as the user left it.
constexpr UInt8 kBarFixedSpacing = kBarMarkerDrawn;
// Masks the two symbol bits so that MeterEquals can tell a metre drawn with a symbol from the same
// metre drawn in digits.
constexpr UInt8 kStyleSymbol = kMeterCommonTime | kMeterCutTime;
constexpr UInt8 kMeterDrawn = kMeterFirstShown, kMeterComposite = kMeterSecondShown, kMeterWider = kMeterFirstInParentheses,
                kMeterCompositeWider = kMeterSecondInParentheses;
// Items at times beyond this many get no entry; EntryOf then answers -1 and they add no width of
// their own.
constexpr SInt16 kMostSpacedTimes = 256;
// Further grace notes before the same main note are not collected, so they keep the position they
// had.
constexpr SInt16 kMostGraceNotes = 32;

// The result is a loop step and a divisor in Respace, so a bar without a positive beat length
// falls back to 480 and never gives 0.
SInt16 GridStep(const CBar& bar) { return bar.beatLength > 0 ? SInt16(bar.beatLength) : SInt16{480}; }

// Walks the records in buffer order. The step to the next record is taken from the item after the
// visit, so a visitor must leave the record and the bar's buffer where they are.
template <typename Visit>
void ForEachLive(CBar& bar, Visit&& visit)
{
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted())
            visit(*item);
}

SInt16 WidthOf(const CRawHead& item)
{
    return NoteValueWidth(item.ValueCode(), item.Dots() > 0, item.tupletCount != 0);
}

// A note's width shared among the entries it spans: its entry, width and ticks.
struct Spread {
    SInt16 entry;
    SInt16 width;
    SInt32 ticks;
};

// The lyrics of one voice that widen the entries, with their entries; further lyrics of the voice
// in the bar are not looked at.
constexpr size_t kMostLyricsOfAVoice = 128;

// Each syllable stands centred under its note and needs its width and 24 units between it and
// its neighbours: the entries from its note to the next syllable's note grow until the two
// halves fit, and a first syllable's half fits in the entries before its note.
void WidenForLyrics(std::vector<SpacingEntry>& own, std::vector<std::pair<SInt16, SInt16>>& lyrics)
{
    // The pairs order by entry and then by width. Of several syllables at one entry the widest
    // therefore comes last, and that one is measured against the following syllable.
    std::stable_sort(lyrics.begin(), lyrics.end());
    for (size_t i = 0; i < lyrics.size(); ++i) {
        const SInt16 k = lyrics[i].first;
        // Half of the syllable with its gap: a width of 40 gives (40 + 24) / 2 = 32.
        const SInt32 half = (lyrics[i].second + 24) / 2;
        if (i == 0 && k > 0) {
            SInt32 before = 0;
            for (SInt16 e = 0; e < k; ++e)
                before += own[static_cast<size_t>(e)].width;
            // The whole shortfall goes to the entry just before the note: with a half of 32 and 20
            // units before it, that entry grows by 12.
            if (before < half)
                own[static_cast<size_t>(k - 1)].width = ToI16(own[static_cast<size_t>(k - 1)].width + half - before);
        }
        // False for the last syllable and also when the next one shares this entry; the room is
        // then counted to the bar's end and needs to hold this syllable's half alone.
        const bool next = i + 1 < lyrics.size() && lyrics[i + 1].first > k;
        const SInt16 until = next ? lyrics[i + 1].first : ToI16(own.size());
        // Syllables of 40 and 60 need 32 + 42 = 74 units between their notes. If the entries there
        // have 50, the last one before the next note grows by 24.
        const SInt32 need = half + (next ? (lyrics[i + 1].second + 24) / 2 : 0);
        SInt32 room = 0;
        for (SInt16 e = k; e < until; ++e)
            room += own[static_cast<size_t>(e)].width;
        if (room < need)
            own[static_cast<size_t>(until - 1)].width = ToI16(own[static_cast<size_t>(until - 1)].width + need - room);
    }
}

SInt16 EntryOf(const std::vector<SpacingEntry>& entries, SInt16 time)
{
    // Needs the entries sorted by time. Only an exact match counts: a time between two entries
    // gives -1, which callers must test before indexing.
    auto at = std::lower_bound(entries.begin(), entries.end(), time, [](const SpacingEntry& e, SInt16 t) { return e.time < t; });
    return at != entries.end() && at->time == time ? ToI16(at - entries.begin()) : SInt16{-1};
}

// The widths one note or rest gives the entry of its time in the voice's working entries.
void NoteWidths(CBar& bar, CRawHead& item, CRawHead* previous, std::vector<SpacingEntry>& entries, SInt16 index)
{
    // The entry belongs to the voice's own copy, so what is added here competes with other voices
    // only when ComputeTrackWidths merges them. The previous item must be of the same voice, or
    // null at its first one.
    SpacingEntry& entry = entries[static_cast<size_t>(index)];
    entry.voiceItem = 1;
    // The large value stands for no previous item; the accidental step below tests for one before
    // it subtracts this width.
    const SInt32 prevWidth = previous ? WidthOf(*previous) : 32767;
    const bool prevFlag = previous && previous->IsAnyNote() && previous->ValueCode() == 4 &&
                          static_cast<CRawNote*>(previous)->IsStemUp() && !previous->IsBeamed();
    if (item.IsRest()) {
        // A rest that fills the bar sets the width instead of adding to it, and its dots and
        // tuplet are left out of account.
        if (item.GetDuration() >= bar.metreLength) {
            entry.width = NoteValueWidth(item.ValueCode(), false, false);
            return;
        }
        SInt16 w = WidthOf(item);
        if (item.ValueCode() >= 4)
            w = std::max<SInt16>(w, 48);
        entry.width = ToI16(entry.width + w);
        return;
    }
    if (item.IsGrace() || !item.IsAnyNote())
        return;
    auto& note = static_cast<CRawNote&>(item);
    // Two sums are kept: e widens the note's own entry, while f is room wanted in front of it,
    // which usually ends up on the item before.
    SInt32 e = 0, f = 0;
    for (SInt16 h = 0; h < note.HeadCount(); ++h) {
        const NoteHead& head = note.Head(h);
        // Bits 4 and 5 of the links are read as one value here: 1 asks for room behind the note,
        // and bit 5 asks for room in front. Several such heads still get 24 units once.
        if (((head.links >> 4) & 0x03) == 1)
            e = 24;
        if (head.links & 0x20)
            f = std::max<SInt32>(f, 24);
        if (head.Accidental() != 0 && head.AccidentalShown()) {
            const bool plain = head.Accidental() == kSharp || head.Accidental() == kFlat;
            const bool parenthesised = (head.accidentalByte & kAccidentalParenthesised) != 0;
            SInt32 g = head.accidentalDistance + (parenthesised ? (plain ? 48 : 45) : (plain ? 24 : 21));
            // The previous item's width already separates the two notes, so only the shortfall
            // counts. A sharp at distance 0 after an undotted, unflagged item 40 wide asks for 24
            // + 30 - 40 = 14; after one 72 wide the result is negative and the maximum below drops
            // it.
            if (note.time != 0 && previous)
                g += (prevFlag || previous->Dots() > 0 ? 54 : 30) - prevWidth;
            if (entry.time != note.time)
                e = std::max(e, g);
            else
                f = std::max(f, g);
        }
    }
    SInt32 h = WidthOf(note);
    // A tied note that ends inside the bar gets at least 60 units, however short its value.
    if (h < 60 && note.HeadCount() > 0 && note.Head(0).TiesOn() && note.GetEndTime() < bar.metreLength)
        h = 60;
    entry.width = ToI16(entry.width + e + h);
    if (previous && previous->IsAnyNote() && static_cast<CRawNote*>(previous)->IsStemUp() && !note.IsStemUp())
        f = std::max<SInt32>(f, 12);
    if (f == 0)
        return;
    // At the start of the bar the preference for staff units is taken off the room: with the
    // fallback of 24, a sharp at distance 0 asks for 24 + 12 - 24 = 12. The result can be
    // negative; the maximum below keeps the larger existing room.
    if (note.time == 0)
        f += 12 - (gScorePrefs ? gScorePrefs->staffUnits[5] : 24);
    entry.extra = ToI16(std::max<SInt32>(entry.extra, f));
    // The first entry has nothing before it, so its room stays in extra.
    if (index == 0)
        return;
    // The room in front of the note is taken from the item of the voice before it.
    const SInt16 amount = entry.extra;
    // The room moves rather than being counted twice, and it takes along what a clef may already
    // have put in this entry. The walk back skips entries where this voice has no item and stops
    // at entry 0 in any case.
    entry.extra = 0;
    SInt16 k = ToI16(index - 1);
    while (k > 0 && entries[static_cast<size_t>(k)].voiceItem == 0)
        --k;
    entries[static_cast<size_t>(k)].width = ToI16(entries[static_cast<size_t>(k)].width + amount);
}

}  // namespace

// ---- Metre values ----------------------------------------------------------------------------------------------

SInt16 DigitWidth(SInt16 number)
{
    // A digit takes 3 units, a 1 takes 2, and a number above 9 adds 2 for its leading digit: 4
    // gives 3, 12 gives 5 and 11 gives 4.
    const SInt16 d = number <= 9 ? number : ToI16(number - 10);
    return ToI16((d != 1 ? 3 : 2) + (number > 9 ? 2 : 0));
}

// The flag alone is not enough: the numbers must also be 4/4 or 2/2. A flag left behind when the
// metre changes to 3/4 gives 0, and the digits are measured instead.
UInt8 CBar::MeterSymbol() const
{
    if ((byte26 & kMeterCommonTime) && numerator == 4 && denominator == 4)
        return 138;
    if ((byte26 & kMeterCutTime) && numerator == 2 && denominator == 2)
        return 139;
    return 0;
}

// Derives lengths in ticks, 1920 to a whole note, and the width of the signature. For 6/8 the beat
// length is 1920 / 8 = 240 and the metre length 240 * 6 = 1440; with 2 beats to the bar the second
// beat length is 720.
void CBar::ComputeMeter()
{
    SInt32 top = 0, bottom = 0;
    if (beamFlags & kMeterDrawn) {
        if (MeterSymbol() != 0) {
            top = 3;
            bottom = 0;
        } else {
            top = DigitWidth(numerator);
            bottom = DigitWidth(denominator);
        }
        if (beamFlags & kMeterWider) {
            top += 4;
            bottom += 4;
        }
    }
    if (beamFlags & kMeterComposite) {
        // Each list holds up to three numbers and ends at its first zero, with 4 units between
        // neighbours: 3 and 2 add 3 + (3 + 4) = 10.
        for (int i = 0; i < 3 && metreBytes28[i] != 0; ++i)
            top += DigitWidth(metreBytes28[i]) + (i > 0 ? 4 : 0);
        for (int i = 0; i < 3 && metreBytes28[3 + i] != 0; ++i)
            bottom += DigitWidth(metreBytes28[3 + i]) + (i > 0 ? 4 : 0);
        if (beamFlags & kMeterCompositeWider) {
            top += 4;
            bottom += 4;
        }
    }
    // Filled in only when zero, so a stored beat count survives. Code that changes the numerator
    // must clear or set it, or the old count also shapes the second beat length below.
    if (beatsPerBar == 0)
        beatsPerBar = static_cast<UInt8>(IsCompoundMeter() ? numerator / 3 : numerator);
    // A metre of no beats or no denominator (only damaged data has one) divides by nothing.
    beatLength = ToI16(denominator != 0 ? 1920 / denominator : 480);
    metreLength = ToI16(beatLength * numerator);
    signatureWidth = static_cast<UInt8>(std::max(top, bottom));
    if (halfGroupSize == 0)
        halfGroupSize = grouping[0];
    secondMetreLength = metreLength;
    secondBeatLength = ToI16(beatsPerBar != 0 ? metreLength / beatsPerBar : metreLength);
}

void CBar::SetMeterBeamGroups()
{
    UInt8 groups[4] = {2, 2, 2, 2};
    UInt8 unit = 4;
    if (denominator == 1 || denominator == 2 || denominator == 4) {
        std::fill(groups, groups + 4, UInt8{4});
    } else if (denominator == 8 && numerator % 3 == 0) {
        std::fill(groups, groups + 4, UInt8{3});
        unit = 6;
        // An odd multiple of three has one group of three and the rest in a second: 9/8 gives 3,
        // 6, 0, 0 and 3/8 gives 3, 0, 0, 0. Even ones such as 6/8 keep four threes.
        if (numerator % 2 == 1 && numerator != 1) {
            groups[1] = static_cast<UInt8>(numerator - 3);
            groups[2] = groups[3] = 0;
        }
    }
    std::memcpy(grouping, groups, 4);
    // Overwrites any earlier value, and as it is not zero a following ComputeMeter leaves it
    // alone.
    halfGroupSize = unit;
}

// Compares what the metre says, with its symbol and composite numbers, and ignores derived
// lengths, beam groups and the flags that show or hide it.
bool CBar::MeterEquals(const CBar& other) const
{
    return numerator == other.numerator && denominator == other.denominator &&
           (byte26 & kStyleSymbol) == (other.byte26 & kStyleSymbol) &&
           std::memcmp(metreBytes28, other.metreBytes28, sizeof metreBytes28) == 0;
}

// ---- Respacing -----------------------------------------------------------------------------------------------------

bool CBar::Respace(SInt16 firstTrack, SInt16 lastTrack)
{
    // A bar whose spacing is kept counts as a success, and neither its table nor its items are
    // touched.
    if (barFlags & kBarFixedSpacing)
        return true;
    MakeBarCurrent(this);
    // The working lists are kept from bar to bar (every bar is respaced after each track).
    static thread_local std::vector<SpacingEntry> entries;
    // The list is static and still holds the previous bar's times, so it must be emptied before
    // use.
    entries.clear();
    bool anyNoteOrRest = false;
    // The voices of a single track respaced are found on the same walk.
    const bool oneTrack = firstTrack == lastTrack;
    bool voicesOfOne[8] = {};
    // The latest time of the bar's items, which placing the items needs.
    SInt16 latest = SHRT_MIN;
    ForEachLive(*this, [&](CBarItem& item) {
        // Taken before the tests below, so grace notes, hidden items and marks count too; the last
        // step places items at those times as well.
        latest = std::max<SInt16>(latest, item.time);
        if (oneTrack && item.GetTrack() == firstTrack)
            voicesOfOne[item.GetVoice()] = true;
        if (!item.IsNoteOrRest() || static_cast<CRawHead&>(item).IsGrace())
            return;
        const auto at = std::lower_bound(entries.begin(), entries.end(), item.time,
                                         [](const SpacingEntry& e, SInt16 t) { return e.time < t; });
        // A time already entered came from a visible item, so the many items of the other
        // tracks at the same times need no look at their staves.
        if (at != entries.end() && at->time == item.time)
            return;
        if (!item.IsVisible())
            return;
        anyNoteOrRest = true;
        // Items at further times get no entry of their own.
        if (entries.size() < kMostSpacedTimes)
            entries.insert(at, SpacingEntry{item.time});
    });
    const SInt16 g = GridStep(*this);
    // A bar that is not full gets a point at each beat without an entry. Points before the last
    // item are 24 wide; later ones are as wide as a note of one beat, so empty beats keep their
    // room.
    if (measuredLength < metreLength) {
        const SInt16 lastTime = entries.empty() ? SInt16{-1} : entries.back().time;
        for (SInt32 t = 0; t < metreLength && entries.size() < kMostSpacedTimes; t += g) {
            if (EntryOf(entries, ToI16(t)) >= 0)
                continue;
            SpacingEntry point{ToI16(t)};
            // The beat length is turned into a value code: 480 gives 480 / 480 + 2 = 3, 240 gives
            // 4 and 960 gives 2.
            point.width = t < lastTime ? SInt16{24} : NoteValueWidth(ToI16(480 / g + 2), false, false);
            entries.insert(std::lower_bound(entries.begin(), entries.end(), point.time,
                                            [](const SpacingEntry& e, SInt16 time) { return e.time < time; }),
                           point);
        }
    } else if (!anyNoteOrRest) {
        // The list is empty here, because no visible note or rest was found, so appending rising
        // times keeps it sorted.
        for (SInt32 t = 0; t < metreLength && entries.size() < kMostSpacedTimes; t += g) {
            SpacingEntry point{ToI16(t)};
            point.width = NoteValueWidth(3, false, false);
            entries.push_back(point);
        }
    }
    // A metre length of zero can leave no points at all, but the code below reads the first entry
    // unconditionally.
    if (entries.empty())
        entries.push_back(SpacingEntry{0, NoteValueWidth(3, false, false)});
    // This is the one path that returns false, and the bar has been disposed by then, so a caller
    // must not go on as if it were spaced.
    if (!NewSpacingTable(ToI16(entries.size()), false)) {
        Dispose(false);
        return false;
    }
    // The times came from the visible items of all tracks, but only this range adds widths.
    // Tablature and hidden tracks add none, though their items are still placed below.
    for (SInt16 t = firstTrack; t <= lastTrack; ++t) {
        const CTrack* track = GetTrack(t);
        if (track && !track->IsTablature() && track->hidden == 0)
            ComputeTrackWidths(t, entries.data(), ToI16(entries.size()), oneTrack ? voicesOfOne : nullptr);
    }
    SInt32 natural = entries[0].endSpace;
    for (const SpacingEntry& e : entries)
        natural += (e.width != 0 ? e.width : NoteValueWidth(3, false, false)) + e.extra;
    // A pick-up bar may stay as narrow as its few notes; other bars get a least width.
    if (!(barFlags & kBarPickup))
        natural = std::max<SInt32>(natural, 288);
    // Replaces the sum instead of raising it, so pick-up bars without notes get this width too.
    if (!anyNoteOrRest)
        natural = 576;
    naturalWidth = ToI16(natural);
    static thread_local std::vector<BeatSpacing> points;
    points.clear();
    for (const SpacingEntry& e : entries)
        points.push_back({e.time, e.width != 0 ? e.width : NoteValueWidth(3, false, false), e.extra});
    // The chart must hold the new widths before the items are placed from their times.
    if (CBeatChart* chart = GetBeatChart())
        chart->SetBeatsFromEvents(points.data(), ToI16(natural), false);
    MakeBarCurrent(this);
    for (SInt16 t = firstTrack; t <= lastTrack; ++t)
        PlaceItems(t, -1, latest);
    return true;
}

// Shares a long note's width by time among the entries other voices have during it. A width of 90
// over 960 ticks with entries at 0 and 480 leaves at least 45 on each, instead of 90 on the first.
void CBar::SpreadWidth(SpacingEntry* entries, SInt16 count, SInt16 entry, SInt16 width, SInt32 ticks)
{
    const SInt32 start = entries[entry].time, end = start + ticks;
    SInt16 last = entry;
    while (last + 1 < count && entries[last + 1].time < end)
        ++last;
    // With no other entry inside the note, it keeps its whole width at its own entry.
    if (last == entry || ticks <= 0)
        return;
    entries[entry].width = ToI16(entries[entry].width - width);
    // Each share is a minimum, not an addition: an entry already wider than its share stays as it
    // is. The last share stops at the note's end even if the next entry is later.
    for (SInt16 k = entry; k <= last; ++k) {
        const SInt32 until = k + 1 < count ? std::min<SInt32>(entries[k + 1].time, end) : end;
        entries[k].width = ToI16(std::max<SInt32>(entries[k].width, width * (until - entries[k].time) / ticks));
    }
}

// Each voice is measured in a working copy, and the shared entries take the largest value of any
// voice, so notes sounding together share their room instead of adding it up. Known voices spare a
// walk through the bar.
void CBar::ComputeTrackWidths(SInt16 t, SpacingEntry* entries, SInt16 count, const bool* knownVoices)
{
    bool voices[8] = {};
    if (knownVoices)
        std::copy(knownVoices, knownVoices + 8, voices);
    else
        ForEachLive(*this, [&](CBarItem& item) {
            if (item.GetTrack() == t)
                voices[item.GetVoice()] = true;
        });
    // The working lists are kept from voice to voice and from bar to bar.
    static thread_local std::vector<SpacingEntry> own;
    static thread_local std::vector<Spread> spreads;
    static thread_local std::vector<std::pair<SInt16, SInt16>> lyrics;
    for (SInt16 v = 0; v < 8; ++v) {
        if (!voices[v])
            continue;
        // Copying carries the times over; the widths are then cleared so that this voice starts
        // from nothing.
        own.assign(entries, entries + count);
        for (SpacingEntry& e : own)
            e.width = e.extra = e.merge = e.voiceItem = 0;
        spreads.clear();
        lyrics.clear();
        SInt32 grace = 0;
        CRawHead* previous = nullptr;
        ForEachLiveOfTrack(*this, t, [&](CBarItem& item) {
            if (item.GetTrack() != t || !item.IsVisible())
                return;
            // Handled before the voice test, so a clef makes room in every voice walked, whichever
            // voice it carries.
            if (item.IsClef()) {
                const SInt16 at = EntryOf(own, item.time);
                if (item.position < 1024 && item.time < metreLength) {
                    if (at == 0) {
                        own[0].extra = std::max<SInt16>(own[0].extra, 36);
                    } else if (at > 0 && previous && own[static_cast<size_t>(at - 1)].width <= 71) {
                        // A clef inside the bar widens the entry before it only if that is at most
                        // 71 wide: 60 becomes 84, with 24 more in front of the clef's time. A
                        // wider entry already has the room.
                        own[static_cast<size_t>(at - 1)].width = ToI16(own[static_cast<size_t>(at - 1)].width + 24);
                        own[static_cast<size_t>(at)].extra = std::max<SInt16>(own[static_cast<size_t>(at)].extra, 24);
                    }
                } else {
                    const SInt16 last = own.empty() ? SInt16{0} : own.back().time;
                    // Written to the shared entries, not the copy. With the last entry at 1440 and
                    // the clef at 1920 the gap of 480 gives 36; a last entry at 1800 gives 48.
                    entries[0].endSpace = item.time - last >= 240 ? SInt16{36} : SInt16{48};
                }
                return;
            }
            if (item.GetVoice() != v)
                return;
            if (item.IsLyric()) {
                if (const SInt16 at = EntryOf(own, item.time); at >= 0 && lyrics.size() < kMostLyricsOfAVoice) {
                    Rect bounds;
                    item.GetBounds(&bounds);
                    lyrics.emplace_back(at, ToI16(std::max(0, bounds.right - bounds.left)));
                }
                return;
            }
            if (!item.IsHeadItem() || item.IsRawNote())
                return;
            auto& head = static_cast<CRawHead&>(item);
            if (head.IsGrace()) {
                const bool accidental = head.IsAnyNote() && static_cast<CRawNote&>(head).HeadCount() > 0 &&
                                        static_cast<CRawNote&>(head).Head(0).AccidentalShown() &&
                                        static_cast<CRawNote&>(head).Head(0).Accidental() != 0;
                // Grace notes have no entry; their room adds up until the voice's next main note
                // takes it.
                grace += accidental ? 30 : 18;
                return;
            }
            const SInt16 at = EntryOf(own, item.time);
            if (at < 0)
                return;
            // Remembered so that the spread moves only what this note adds to its entry, not what
            // was there before.
            const SInt16 before = own[static_cast<size_t>(at)].width;
            NoteWidths(*this, head, previous, own, at);
            spreads.push_back({at, ToI16(own[static_cast<size_t>(at)].width - before), static_cast<SInt32>(head.GetDuration())});
            if (grace != 0) {
                SInt32 add = grace;
                // Two plain grace notes make 36 units: 27 at the start of the bar, 18 after an
                // item with a value code below 3, and otherwise the full 36.
                if (item.time == 0)
                    add = grace * 3 / 4;
                else if (previous && previous->ValueCode() < 3)
                    add = grace / 2;
                // Added after NoteWidths has moved its own front room to the item before, so the
                // room for grace notes stays in front of this entry.
                own[static_cast<size_t>(at)].extra = ToI16(own[static_cast<size_t>(at)].extra + add);
                grace = 0;
            }
            previous = &head;
        });
        // Spreading waits until the whole voice is measured, and lyrics come after it because they
        // compare against the widths that result.
        for (const Spread& s : spreads)
            SpreadWidth(own.data(), count, s.entry, s.width, s.ticks);
        if (!lyrics.empty())
            WidenForLyrics(own, lyrics);
        for (SInt16 k = 0; k < count; ++k) {
            entries[k].width = std::max(entries[k].width, own[static_cast<size_t>(k)].width);
            entries[k].extra = std::max(entries[k].extra, own[static_cast<size_t>(k)].extra);
            entries[k].merge = std::max(entries[k].merge, own[static_cast<size_t>(k)].merge);
        }
    }
}

void CBar::PlaceItems(SInt16 track, SInt16 voice)
{
    SInt16 latest = SHRT_MIN;
    ForEachLive(*this, [&](CBarItem& item) { latest = std::max<SInt16>(latest, item.time); });
    PlaceItems(track, voice, latest);
}

void CBar::PlaceItems(SInt16 track, SInt16 voice, SInt16 latestTime)
{
    // The length is stretched to the latest item while positions are worked out and put back at
    // the end. An early return added in between would have to restore it.
    const SInt16 keptLength = measuredLength;
    const SInt16 largest = std::max<SInt16>(measuredLength, latestTime);
    // Whether the bar holds lyrics or dynamics of the track, which follow the notes at their
    // positions (without any, the notes' related items are found without looking for them),
    // and the voices in which the track has notes or rests (the others have nothing to place;
    // the clefs go with the first voice walked).
    bool marks = false;
    bool holds[8] = {};
    ForEachLiveOfTrack(*this, track, [&](CBarItem& item) {
        if (item.GetTrack() != track)
            return;
        if (voice < 0 && item.IsHeadItem())
            holds[item.GetVoice()] = true;
        if (item.IsLyric() || item.IsDynamic() || item.IsCresc())
            marks = true;
    });
    measuredLength = largest;
    struct Moved {
        CBarItem* item;
        SInt16 oldPosition, newPosition;
    };
    // New positions are collected first and applied together, because the search for related items
    // compares against the old ones.
    std::vector<Moved> moved;
    // The related items of each placed note, found while the notes still stand at their old
    // positions.
    struct Related {
        CBarItem* item;
        SInt16 track, voice, oldPosition;
        bool inThisBar;
    };
    std::vector<Related> related;
    std::vector<CBarItem*> beams;
    CBarItem* gathered[256];
    // The address range of the buffer tells whether a related item lies in this bar or is a span
    // reaching in from another one.
    const UInt8* first = BufferBytes();
    const UInt8* end = first ? first + bufferSize : nullptr;
    SInt16 placedCount = 0;
    CBarItem* onlyPlaced = nullptr;
    const CLine* line = GetLine();
    const SInt16 space = line && line->staffSpace > 0 ? SInt16(line->staffSpace) : SInt16{6};
    for (SInt16 v = voice < 0 ? SInt16{0} : voice; v <= (voice < 0 ? 7 : voice); ++v) {
        // Voice 0 is walked even without notes, since the clefs are placed on the first walk.
        if (voice < 0 && v > 0 && !holds[v])
            continue;
        CRawHead* graces[kMostGraceNotes];
        SInt16 graceCount = 0;
        bool placedAny = false;
        ForEachLiveOfTrack(*this, track, [&](CBarItem& item) {
            if (item.GetTrack() != track)
                return;
            if (item.IsClef()) {
                if (v != (voice < 0 ? 0 : voice))
                    return;
                // A clef at or past the metre's end goes to 1024. One at time 0 met before any
                // note of the walk stays put, and others stand half a staff space left of their
                // time.
                if (item.time >= metreLength)
                    item.SetPosition(1024);
                else if (!(item.time == 0 && !placedAny))
                    item.SetPosition(XToPosition(ToI16(PositionToX(TimeToPosition(item.time)) - space / 2)));
                return;
            }
            if (item.GetVoice() != v || !item.IsHeadItem())
                return;
            auto& head = static_cast<CRawHead&>(item);
            if (head.IsGrace()) {
                if (graceCount < kMostGraceNotes)
                    graces[graceCount++] = &head;
                return;
            }
            const SInt16 newPosition = TimeToPosition(item.time);
            auto gather = [&](CRawHead& placed) {
                const SInt16 n = placed.GatherRelated(gathered, 256, marks);
                for (SInt16 i = 0; i < n; ++i) {
                    const auto* at = reinterpret_cast<const UInt8*>(gathered[i]);
                    related.push_back({gathered[i], placed.GetTrack(), placed.GetVoice(), placed.position, at >= first && at < end});
                }
            };
            if (graceCount > 0) {
                // Grace notes are laid out from right to left, starting at the main note or left
                // of its accidental. With a staff space of 6, unbeamed ones step by 9 and beamed
                // ones by 6.
                SInt32 x = PositionToX(newPosition);
                if (item.IsAnyNote()) {
                    auto& note = static_cast<CRawNote&>(item);
                    if (note.HeadCount() > 0 && note.Head(0).AccidentalShown() && note.Head(0).Accidental() != 0)
                        x -= note.QuarterToView(note.Head(0).accidentalDistance) + space;
                }
                const SInt32 step = graces[0]->IsBeamed() ? space : space * 3 / 2;
                for (SInt16 k = ToI16(graceCount - 1); k >= 0; --k) {
                    CRawHead& grace = *graces[k];
                    x -= step;
                    gather(grace);
                    const SInt16 graceNew = XToPosition(ToI16(x));
                    moved.push_back({&grace, grace.position, graceNew});
                    if (grace.IsAnyNote()) {
                        auto& g = static_cast<CRawNote&>(grace);
                        if (g.HeadCount() > 0 && g.Head(0).AccidentalShown() && g.Head(0).Accidental() != 0)
                            x -= space / 2;
                    }
                }
                graceCount = 0;
            }
            gather(head);
            moved.push_back({&item, item.position, newPosition});
            placedAny = true;
            ++placedCount;
            onlyPlaced = &item;
        });
    }
    for (const Moved& m : moved)
        m.item->SetPosition(m.newPosition);
    // The spans and marks that stood at a note's old position follow it.
    for (const Related& r : related) {
        SInt16 newPosition = r.oldPosition;
        bool found = false;
        for (const Moved& m : moved)
            if (m.oldPosition == r.oldPosition && m.item->GetTrack() == r.track && m.item->GetVoice() == r.voice) {
                newPosition = m.newPosition;
                found = true;
                break;
            }
        if (!found)
            continue;
        CBarItem& item = *r.item;
        // An item outside this bar was found because its end is here. One inside counts as ending
        // here only if it spans no further bar.
        const bool endsHere = item.IsBeam() ? (r.inThisBar ? BeamView(item).BarSpan() == 0 : true)
                                            : (r.inThisBar ? item.GetEndBarOffset() == 0 : true);
        // Read before the start moves, so the test below compares the end with the old position.
        const SInt16 oldEnd = item.GetEndPosition();
        if (r.inThisBar && item.position == r.oldPosition)
            item.position = newPosition;
        if (endsHere && oldEnd == r.oldPosition && (item.IsTieType() || item.IsCresc()))
            item.SetEndPosition(newPosition);
        // Beams are only collected here, and once each, since several of their notes may lead to
        // the same beam.
        if (item.IsBeam() && r.inThisBar && std::find(beams.begin(), beams.end(), &item) == beams.end())
            beams.push_back(&item);
    }
    // A beam's lines start and end at its members: each of their positions follows the member
    // that stood there (looked up from the old positions, so that no position moves twice).
    for (CBarItem* item : beams) {
        auto& beam = static_cast<CBeam&>(*item);
        const auto follow = [&](SInt16 old) {
            for (const Moved& m : moved)
                if (m.oldPosition == old && m.item->GetTrack() == beam.GetTrack() && m.item->GetVoice() == beam.GetVoice())
                    return m.newPosition;
            return old;
        };
        for (SInt16 s = 0; s < beam.SegmentCount(); ++s) {
            BeamSegment& segment = beam.Segment(s);
            // Segment ends in other bars keep their positions, because the moves known here are
            // this bar's.
            if (segment.startBar == 0)
                segment.startPosition = follow(segment.startPosition);
            if (segment.endBar == 0)
                segment.endPosition = follow(segment.endPosition);
        }
        if (beam.SegmentCount() > 0)
            beam.position = beam.Segment(0).startPosition;
    }
    // A single rest with a value code of 0 or 1 stands at 512, halfway to the 1024 used at the
    // bar's end. Grace notes do not count, and a call for one voice sees that voice alone.
    if (placedCount == 1 && onlyPlaced && onlyPlaced->IsRest() && static_cast<CRawHead*>(onlyPlaced)->ValueCode() <= 1)
        onlyPlaced->SetPosition(512);
    measuredLength = keptLength;
}

// Works in two passes: the first brings flags of beams and spans in line with their notes, the
// second lays out what is marked, so no layout sees half-updated flags.
void CBar::RelinkSpans(SInt16 track)
{
    MakeBarCurrent(this);
    ForEachLive(*this, [&](CBarItem& item) {
        if (item.GetTrack() != track || !item.IsVisible())
            return;
        if (item.IsNote()) {
            auto& note = static_cast<CRawHead&>(item);
            if (note.IsStemFixed() && note.IsBeamed())
                if (CBarItem* beam = FindBeamOf(&note))
                    beam->trackByte |= kItemRelayout;
            // The beam search may have made another bar current, so this bar is restored before
            // the next item.
            MakeBarCurrent(this);
            return;
        }
        if (!item.IsTieType())
            return;
        SInt16 head = 0;
        CBarItem* partner = FindSpanPartner(&item, 0, false, &head);
        // The hit bar is a global left by the search just made, so it is saved before anything
        // else can change it.
        CBar* partnerBar = gHitBar;
        MakeBarCurrent(this);
        if (!partner || !partner->IsHeadItem())
            return;
        // The hidden bit is decided afresh: cleared here and set again below for a tie whose
        // partner has a fixed stem and lies in another bar.
        item.itemFlags &= static_cast<UInt8>(~kItemHidden);
        auto* bytes = reinterpret_cast<UInt8*>(&item);
        const bool fixed = static_cast<CRawHead*>(partner)->IsStemFixed();
        // Bit 0 of byte 15 mirrors whether the partner's stem is fixed; the other bits are kept.
        bytes[15] = static_cast<UInt8>((bytes[15] & ~0x01) | (fixed ? 0x01 : 0));
        if (item.IsTie() && fixed && partnerBar != this)
            item.itemFlags |= kItemHidden;
    });
    // This pass does not test the track, so marked items of other tracks in the bar are laid out
    // too.
    ForEachLive(*this, [&](CBarItem& item) {
        if (item.trackByte & kItemRelayout)
            item.UpdateLayout();
    });
}
