// The operations of a bar on one voice of one track: rests in the gaps, notes split at the bar
// line, raw notes from the notator's requests, notes pasted into a voice, tuplets, stems and the
// measurements the notator and the edit commands take of a voice.

#include "notation/framework/ScorePrefs.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/Bar.h"
#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/score/NoteValues.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/Score.h"
#include "notation/score/TrackRecordIndex.h"
#include "notation/score/Beams.h"
#include "notation/score/tuplet_services.h"
#include "notation/score/clef_key_services.h"
#include "notation/score/span_services.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Saturates instead of wrapping: 40000 becomes 32767, so a time or length that is too large stays
// large and does not turn negative in a 16-bit field.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

// Byte offset of the tuplet's count in its record; the byte after it holds the normal number.
// AddTuplet writes the pair and RefitTuplets reads it back.
constexpr SInt16 kTupletCountOffset = 36;

// A bar without a page, or whose page has no score, falls back to the current score, which can be
// null, so callers test the result.
CScore* ScoreOf(const CBar& bar)
{
    if (CPage* page = bar.GetPage())
        if (CScore* score = page->GetScore())
            return score;
    return gCurrentScore;
}

// Null at the last bar or without a score; walks over several bars end on that.
CBar* NextBar(const CBar& bar)
{
    CScore* score = ScoreOf(bar);
    return score && bar.index + 1 < score->bars.GetCount() ? score->GetBar(bar.index + 1) : nullptr;
}

// Without a score the bar counts as the last one, so that loops which test this before NextBar
// stop there.
bool IsLastBar(const CBar& bar)
{
    CScore* score = ScoreOf(bar);
    return !score || bar.index + 1 >= score->bars.GetCount();
}

// Deleted records stay in the buffer until it is cleaned up, so they are ruled out here and
// callers need no test of their own.
bool InVoice(const CBarItem& item, SInt16 track, SInt16 voice)
{
    return !item.IsDeleted() && item.GetTrack() == track && item.GetVoice() == voice;
}

// The deleted flag is read before the visit and the next record is found after it, so a visitor
// may mark the current record deleted without breaking the walk.
template <typename Visit>
void ForEachLive(CBar& bar, Visit&& visit)
{
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar())
        if (!item->IsDeleted())
            visit(*item);
}

// The offset of a record in its bar's buffer (records move when the buffer grows).
SInt32 OffsetIn(const CBar& bar, const CBarItem* item)
{
    return static_cast<SInt32>(reinterpret_cast<const UInt8*>(item) - bar.BufferBytes());
}
// The inverse of OffsetIn. A pointer from here goes stale the next time the buffer moves, which is
// why longer operations keep the offset and call this again.
CBarItem* AtOffset(const CBar& bar, SInt32 offset) { return reinterpret_cast<CBarItem*>(bar.BufferBytes() + offset); }

// A record too short to hold the word gives 0: a word at 32 needs a length of at least 34. The
// copy by bytes puts no demand on the alignment of the offset.
SInt16 SpanWord(const CBarItem& item, SInt32 at)
{
    SInt16 v = 0;
    if (item.length >= at + 2)
        std::memcpy(&v, reinterpret_cast<const UInt8*>(&item) + at, 2);
    return v;
}

// Does nothing when the record is too short, so a write cannot run into the next record of the
// buffer.
void SetSpanWord(CBarItem& item, SInt32 at, SInt16 v)
{
    if (item.length >= at + 2)
        std::memcpy(reinterpret_cast<UInt8*>(&item) + at, &v, 2);
}

// Ties keep their side in the curve height, the other spans in span flag bit 0.
bool SpanIsAbove(const CBarItem& item)
{
    // The sign of the height gives the side. Zero counts as above, and so does a tie too short to
    // hold the word, since SpanWord then gives 0.
    if (item.IsTie())
        return SpanWord(item, 32) >= 0;
    return item.length > 14 && (reinterpret_cast<const UInt8*>(&item)[14] & 0x01) != 0;
}

// FillGap works out the whole row of rests in this form before it makes a record. A tupletCount of
// 0 means a plain value; 3 and 2 mean three in the time of two.
struct PlannedRest {
    SInt16 time;
    UInt8 code, dots, tupletCount, tupletNormal;
};

}  // namespace

// ---- Rests ---------------------------------------------------------------------------------------------------

SInt16 CBar::FindGaps(SInt16 track, SInt16 voice, SInt16* starts, SInt16* ends, SInt16 room, bool removeRests)
{
    // Walks the voice with a running end time and records a gap wherever the next item starts
    // later than that end. The count goes on past the room in the arrays, but the result is capped
    // at it, so a result equal to room tells the caller that there may be more gaps.
    MakeBarCurrent(this);
    double e = MissingTicks();
    SInt16 count = 0;
    bool any = false, gapFound = false;
    // The run of equal members of a tuplet: its start, members so far, member length, size.
    bool inRun = false;
    double runStart = 0, runLength = 0;
    SInt32 runMembers = 0, runSize = 0;
    auto record = [&](double from, SInt16 to) {
        gapFound = true;
        if (count < room) {
            starts[count] = ToI16(static_cast<SInt32>(from));
            ends[count] = to;
        }
        ++count;
    };
    ForEachLiveOfTrack(*this, track, [&](CBarItem& item) {
        if (!item.IsNoteOrRest() || item.GetTrack() != track || item.GetVoice() != voice)
            return;
        auto& head = static_cast<CRawHead&>(item);
        if (head.IsGrace())
            return;
        // The rest is marked deleted and leaves the running end alone, so the time it filled shows
        // up as part of a gap and is filled anew.
        if (removeRests && item.IsRest()) {
            item.itemFlags |= kItemDeleted;
            return;
        }
        any = true;
        const double s = item.time;
        bool gapHere = false;
        // A gap runs from the running end, cut to a whole tick, to the start of this item. An item
        // that overlaps the one before it opens none.
        if (s > e + 0.5 || (s > e && std::floor(e) < s)) {
            record(e, item.time);
            gapHere = true;
        }
        const double t = head.GetDuration();
        if (head.tupletCount == 0) {
            inRun = false;
            e = s + t;
            return;
        }
        // Inside a tuplet the end is counted from the start of the run, so the rounding of
        // whole-tick starts does not add up. With members of 960/7 ticks from 0, the seventh ends
        // at 960. An item at or past the full size, such as one at 960 after three members of 320,
        // starts a new run.
        if (inRun && t == runLength && s < runStart + runSize * t - 0.5) {
            // A gap inside the run stands for one missing member, so two are counted. With members
            // of 320 from 0 and the next item at 640, the gap is 320 to 640, the count goes from 1
            // to 3 and the end becomes 960.
            runMembers += gapHere ? 2 : 1;
            e = runStart + runMembers * t;
            return;
        }
        inRun = true;
        runStart = s;
        runMembers = 1;
        runLength = t;
        runSize = head.tupletCount;
        // The small excess keeps rounding in a fractional length from making the next member look
        // later than this one's end.
        e = s + t + 0.0001;
    });
    // Closes the voice up to the bar line. A voice in which no item was counted, for example one
    // that held just rests and had them removed, gets no gap and so stays empty.
    if (any && e < metreLength && (gapFound || e != 0))
        record(e, metreLength);
    return std::min(count, room);
}

// Fills the ticks from h to f with rests in two stages: a plan in pure arithmetic, cut at the beat
// groups of the metre, then one record for each planned rest. The step dy moves the rests off
// their default height.
bool CBar::FillGap(SInt16 track, SInt16 voice, SInt16 h, SInt16 f, SInt16 dy)
{
    const bool compound = denominator == 8 || IsCompoundMeter();
    const SInt32 beat = beatLength > 0 ? beatLength : 480;
    // The group that rests should not blur: one beat, or three beats when the metre is compound or
    // counts in eighths. With a beat of 480 in a simple metre g is 480.
    const SInt32 g = compound ? 3 * beat : beat;
    std::vector<PlannedRest> plan;
    SInt32 at = h;
    // A gap over the whole bar becomes one rest of value code 1 whatever the metre, set at the
    // middle of the bar: time 960 in a bar of 1920.
    if (h == 0 && f == metreLength) {
        plan.push_back({ToI16(metreLength / 2), 1, 0, 0, 0});
    } else {
        while (at < f) {
            // v is the group that holds the current time, a the distance into it and w its end.
            // Each round picks an end t for the next rest and then the value that fits up to it.
            const SInt32 v = at / g, a = at % g, w = (v + 1) * g;
            SInt32 t;
            if (a == 0) {
                // On a group boundary an even group may take two groups at once, an odd one just
                // itself. With g at 480, a gap from 480 to 1920 aims first at 960 and then at
                // 1920. If the gap ends before that target, t falls back to the end of the group
                // or of the gap, whichever is first.
                t = v % 2 == 0 ? (v + 2) * g : (v + 1) * g;
                if (f < t)
                    t = f >= w ? w : f;
            } else {
                // Off the boundary the rest may reach three times its distance into the group.
                // From 120 that is 480, the end of the beat. From 240 it would be 960, a span of
                // 720, so outside compound metres it is cut to 480.
                t = std::min<SInt32>(f, at + 3 * a);
                if (t - at > 480 && !IsCompoundMeter())
                    t = std::min<SInt32>(f, at + a);
                // A rest that would cross the group's end is cut there, unless exactly two thirds
                // of a group are left in the gap. With g at 480, a gap from 320 to 640 stays one
                // triplet rest across the beat.
                if (t > w && at + 2 * g / 3 != f)
                    t = w;
            }
            const SInt16 b = NoteValueFor(t - at);
            const SInt32 o = NoteValueTicks(b);
            PlannedRest rest{ToI16(at), static_cast<UInt8>(b), 0, 0, 0};
            SInt32 advance = o;
            // The span is a third longer than the value found, so it is written as the next longer
            // value, three in the time of two. For a span of 320 and a value of 240, 4 * 240 / 3
            // is 320, which is two thirds of 480. Code 0 has no longer value, hence the test of b.
            if (at + 4 * o / 3 == t && b > 0) {
                rest = {ToI16(at), static_cast<UInt8>(b - 1), 0, 3, 2};
                advance = 4 * o / 3;
            } else if (at + o < t) {
                // One dot adds half: a value of 240 covers a span of 360. When no case below fits
                // either, the plain value goes in and the loop goes on with what is left of the
                // span.
                if (at + 3 * o / 2 == t) {
                    rest.dots = 1;
                    advance = 3 * o / 2;
                } else if (b > 0) {
                    // Five or seven in the time of four, again of the next longer value. For a
                    // value of 120, fives last 960 / 5 = 192 and sevens 960 / 7 = 137 ticks. The
                    // division drops fractions, so one tick of difference is let through, and the
                    // advance is the exact span so that the next rest starts on t.
                    for (SInt32 i : {5, 7})
                        if (std::abs(at + 8 * o / i - t) <= 1) {
                            rest = {ToI16(at), static_cast<UInt8>(b - 1), 0, static_cast<UInt8>(i), 4};
                            advance = t - at;
                            break;
                        }
                }
            }
            // Every rest moves the gap on by at least a tick.
            plan.push_back(rest);
            at += std::max<SInt32>(advance, 1);
        }
    }
    // If a record cannot be made the method returns false at once, and the rests made before it
    // stay in the bar.
    for (const PlannedRest& p : plan) {
        auto* rest = static_cast<CRest*>(NewItem(kRestType, p.time));
        if (!rest)
            return false;
        rest->Place(track, voice, p.time, TimeToPosition(p.time));
        rest->itemFlags |= kItemPartSelected;
        rest->tupletCount = p.tupletCount;
        rest->tupletNormal = p.tupletNormal;
        rest->SetValueCode(p.code);
        rest->SetDots(p.dots);
        rest->step = static_cast<SInt8>(DefaultRestStep(p.code) + dy);
    }
    return true;
}

// Finds the gaps of the voice and fills each one, then sorts and places the voice once for all of
// them. When another voice shares the track, the new rests are moved to its own side. False means
// that a rest could not be made.
bool CBar::FillRests(SInt16 track, SInt16 voice, bool removeRests)
{
    SInt16 averages[17];
    VoiceStepAverages(track, averages);
    std::vector<SInt16> starts(64), ends(64);
    SInt16 n = FindGaps(track, voice, starts.data(), ends.data(), 64, removeRests);
    if (n == 64) {
        // A voice with more gaps than the first guess: look again with room for all of them.
        starts.assign(1024, 0);
        ends.assign(1024, 0);
        // The first pass has already marked the rests deleted, so this one is told to remove none
        // and finds the same gaps again.
        n = FindGaps(track, voice, starts.data(), ends.data(), 1024, false);
    }
    SInt16 dy = 0;
    // With notes in more than one voice, an average step above 2 moves the rests by 8 steps up in
    // value, one below 2 by 8 down, and one of exactly 2 leaves them. A voice without notes has
    // average 0 and so gets -8.
    if (averages[0] > 1) {
        const SInt16 average = averages[2 + 2 * voice];
        dy = average > 2 ? SInt16{8} : average < 2 ? SInt16{-8} : SInt16{0};
    }
    for (SInt16 i = 0; i < n; ++i)
        if (!FillGap(track, voice, starts[static_cast<size_t>(i)], ends[static_cast<size_t>(i)], dy))
            return false;
    if (n > 0) {
        SortItems();
        PlaceItems(track, voice);
    }
    return true;
}

// Makes a rest at the cursor and moves the cursor past it. Null means that no record could be
// made, and the cursor is then unchanged.
CBarItem* CBar::AddRestFromCursor(ScoreCursor& cursor)
{
    const SInt16 at = ToI16(static_cast<SInt32>(cursor.time));
    CBarItem* rest = NewItem(kRestType, at);
    if (!rest)
        return nullptr;
    rest->PlaceAt(cursor);
    rest->time = at;
    // The cursor moves on from its own fractional time and not from the whole tick stored in the
    // rest, so the loss does not grow over a row of tuplet rests.
    cursor.time += static_cast<CRawHead*>(rest)->GetDuration();
    if (gScorePrefs && gScorePrefs->notationSwitches[1] != 0) {
        // Spacing can move the buffer, so the rest is kept as an offset and found again for the
        // caller.
        const SInt32 offset = OffsetIn(*this, rest);
        Respace(rest->GetTrack(), rest->GetTrack());
        rest = AtOffset(*this, offset);
    }
    return rest;
}

// ---- Splitting at the bar line ------------------------------------------------------------------------------------

bool CBar::SplitAtBarEnd(CBarItem* item)
{
    // Cuts an item that runs past the bar line, ties the piece to a copy in the next bar, and goes
    // on with that copy until a piece fits. In bars of 1920, a note at 1440 lasting 1920 keeps 480
    // ticks and passes 1440 on. A null item or one that is no note or rest counts as done; false
    // means that a buffer could not take the new records.
    MakeBarCurrent(this);
    if (!item || !item->IsNoteOrRest())
        return true;
    CBar* bar = this;
    SInt32 offset = OffsetIn(*bar, item);
    for (;;) {
        auto* head = static_cast<CRawHead*>(AtOffset(*bar, offset));
        const double total = head->GetDuration();
        const SInt32 inBar = bar->metreLength - head->time;
        // The margin takes up fractional tuplet lengths that end on the bar line. An item that
        // starts at or after the end of the bar has no piece to keep here and is left alone.
        if (head->time + total <= bar->metreLength + 0.001 || inBar <= 0)
            return true;
        // Past the last bar there is nowhere to put the remainder, so the item keeps its full
        // length and the call still succeeds.
        CBar* next = NextBar(*bar);
        if (!next)
            return true;
        // The ties that leave the item go with its last piece.
        std::vector<std::vector<UInt8>> leaving;
        if (head->IsNote()) {
            auto* note = static_cast<CRawNote*>(head);
            for (SInt16 h = 0; h < note->HeadCount(); ++h) {
                if (!note->Head(h).TiesOn())
                    continue;
                CBarItem* tie = FindTieStartingAt(bar, note, h);
                // A head marked as tied on without a tie record has its mark cleared, so that the
                // copy taken below does not carry it into the next bar.
                if (!tie) {
                    note->Head(h).SetLink(kHeadTiesOn, false);
                    continue;
                }
                // The flags are set before the bytes are copied, so the saved tie carries them as
                // well; they are cleared again when it goes into the next bar.
                tie->itemFlags |= kItemDeleted | kItemPartSelected;
                leaving.emplace_back(reinterpret_cast<UInt8*>(tie), reinterpret_cast<UInt8*>(tie) + tie->length);
            }
        }
        // The whole item is copied before it is shortened, because the remainder needs the
        // original heads and durations, and because making room for ties below can move the
        // record.
        std::vector<UInt8> kept(reinterpret_cast<UInt8*>(head), reinterpret_cast<UInt8*>(head) + head->length);
        SInt16 code = 0, dotted = 0;
        NoteValueAndDot(inBar, &code, &dotted);
        head->SetValueCode(code);
        head->SetDots(dotted);
        if (head->IsNote()) {
            auto* note = static_cast<CRawNote*>(head);
            const SInt16 heads = note->HeadCount();
            // One tie for each head, built outside the buffer and copied in as a block once there
            // is room for it.
            std::vector<UInt8> ties(static_cast<size_t>(heads) * kTieLength);
            for (SInt16 h = 0; h < heads; ++h) {
                note->Head(h).SetLink(kHeadTiesOn, true);
                note->Head(h).duration = inBar;
            }
            MakeTiesForNote(*note, false, 0, bar->voiceCount, ties.data());
            for (SInt16 h = 0; h < heads; ++h) {
                auto* tie = reinterpret_cast<CBarItem*>(ties.data() + h * kTieLength);
                tie->itemFlags = static_cast<UInt8>((tie->itemFlags & ~0xE0) | (note->itemFlags & 0xE0));
            }
            // The time is read out first because making room can move the note. Nothing after that
            // point uses head or note; the rest works from the copy.
            const SInt16 at = note->time;
            CBarItem* room = bar->InsertSpace(at, ToI16(ties.size()));
            if (!room)
                return false;
            std::memcpy(room, ties.data(), ties.size());
        }
        // The remainder starts the next bar.
        auto* copy = reinterpret_cast<CRawHead*>(kept.data());
        const double rest = total - inBar;
        // The remainder can be fractional, so half a tick is added to round it to the nearest
        // whole one before a value is chosen.
        NoteValueAndDot(static_cast<SInt32>(rest + 0.5), &code, &dotted);
        copy->time = 0;
        copy->position = 0;
        copy->SetValueCode(code);
        copy->SetDots(dotted);
        copy->SetFlag16(kHeadBeamed, false);
        if (copy->IsNote()) {
            auto* note = static_cast<CRawNote*>(copy);
            for (SInt16 h = 0; h < note->HeadCount(); ++h) {
                NoteHead& hd = note->Head(h);
                // The continuation is the far end of the new tie, so its accidental is not shown
                // again.
                hd.SetLink(kHeadTiedFrom, true);
                hd.SetAccidentalShown(false);
                // Takes off what was played before the bar line. A head that sounds for 400 ticks
                // with 480 left in the bar would go below zero and gets 0.
                hd.duration = std::max<SInt32>(0, hd.Duration() - inBar);
                hd.onset = 0;
            }
        }
        CBarItem* placed = next->InsertItemCopy(copy);
        if (!placed)
            return false;
        // Each tie put in below can move the buffer, so the piece is remembered by its offset for
        // its layout and for the next round.
        const SInt32 placedOffset = OffsetIn(*next, placed);
        for (std::vector<UInt8>& tieBytes : leaving) {
            auto* tie = reinterpret_cast<CBarItem*>(tieBytes.data());
            tie->time = 0;
            tie->position = 0;
            SetSpanWord(*tie, 20, 0);
            tie->itemFlags &= static_cast<UInt8>(~(kItemDeleted | kItemPartSelected));
            // After the piece, which keeps its place in the buffer.
            CBarItem* room = next->InsertSpace(0, tie->length);
            if (!room)
                return false;
            std::memcpy(room, tieBytes.data(), tieBytes.size());
        }
        MakeBarCurrent(next);
        AtOffset(*next, placedOffset)->UpdateLayout();
        bar = next;
        offset = placedOffset;
    }
}

// ---- Raw notes and notes put into a voice ----------------------------------------------------------------------

namespace {

// The track a request's raw note goes to: a pitch below the split point goes to the next track.
SInt16 RequestTrack(const CBar& bar, CScore* score, const CBar::RawNoteRequest& request)
{
    // The split is tested on the pitch as requested, before FillRawNote transposes it. On the last
    // track, or without a score, a low note stays on the track it was asked for.
    SInt16 track = request.track;
    if (request.pitch < request.splitPitch && score && track + 1 < score->tracks.GetCount())
        ++track;
    return track;
}

// Fills a new raw note (its type, length and time set) from the request; clefKey, when given,
// is the clef and key in force at its place; t is the bar's track record of the track.
void FillRawNote(CBar& bar, CScore* score, CRawNote* note, const CBar::RawNoteRequest& request, SInt16 track,
                 const SInt16* clefKey, const CTrack* t)
{
    // The place comes first because the lookup of clef and key further down reads the note's
    // position.
    note->Place(track, request.voice, request.time, bar.TimeToPosition(request.time));
    note->itemFlags |= kItemPartSelected;
    note->SetFlag19(kNoteFromSequencer, true);
    note->SetValueCode(3);
    note->headCount = 1;
    SInt32 pitch = request.pitch;
    // The transposition is added just when the score is flagged as transposed and the track has a
    // record; the sum is then held to 0 to 127, the range of a MIDI pitch.
    if (score && (score->scoreFlags & kScoreTransposed) && t)
        pitch += t->GetTransposition();
    pitch = std::clamp<SInt32>(pitch, 0, 127);
    NoteHead& head = note->Head(0);
    head.velocity = static_cast<UInt8>(request.velocity);
    head.releaseVelocity = static_cast<UInt8>(request.releaseVelocity);
    head.duration = request.duration;
    head.pitch = static_cast<UInt8>(pitch);
    head.accidentalDistance = static_cast<UInt8>(gScorePrefs ? gScorePrefs->defaultAccidentalDistance & 0xFF : 4);
    head.SetColumn(0);
    head.SetStaffOffset(0);
    head.SetAccidentalShown(true);
    SInt16 clef = 0, key = 0;
    if (clefKey) {
        clef = clefKey[0];
        key = clefKey[1];
    } else {
        ClefAndKeyAt(&bar, track, note->position, &clef, &key);
    }
    note->SetHeadShape(0, t ? t->HeadForNote(static_cast<SInt16>(pitch), 0) : SInt16{0});
    auto positionFor = [&](SInt32 p) {
        return t ? t->PositionForNote(ToI16(p), clef, key) : StaffPositionOfPitch(ToI16(p), clef, key);
    };
    if (request.accidental >= 1 && request.accidental <= 5) {
        // An explicit spelling: the head stands where the pitch without the accidental stands.
        head.position = static_cast<SInt8>(positionFor(pitch - kAccidentalShift[request.accidental]));
        head.SetAccidental(static_cast<UInt8>(request.accidental));
    } else {
        head.SetAccidental(static_cast<UInt8>(SpellPitchInKey(ToI16(pitch), key)));
        head.position = static_cast<SInt8>(positionFor(pitch));
    }
    note->SetStemAdjust(0);
    // The stem takes the track's direction for the voice; with the bar current the track is the
    // one already at hand, which the stem would otherwise look up again.
    const SInt16 mode = gCurrentBar == &bar ? (t ? static_cast<SInt16>(t->GetStemDirection(note->GetVoice())) : SInt16{0}) : SInt16{3};
    note->SetStemDirection(mode, false);
}

// Whether any bar of the bar's line up to the bar holds a clef or key signature record.
bool LineHoldsClefOrKeyUpTo(CBar& bar, CScore* score)
{
    // Without a line or score the answer is true, the careful one: the caller then looks up clef
    // and key for each note. Deleted records count too, which at worst costs those extra lookups.
    const CLine* line = bar.GetLine();
    if (!line || !score)
        return true;
    for (SInt32 b = std::max<SInt32>(line->firstBar, 0); b <= bar.index && b < score->bars.GetCount(); ++b)
        for (CBarItem* item = score->GetBar(b)->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->IsClef() || item->IsKeySig())
                return true;
    return false;
}

}  // namespace

// Makes the record in the bar first and fills it in place, with clef and key looked up at the
// note's own position. InsertRawNotes falls back on this for input that its single pass cannot
// take.
bool CBar::InsertRawNote(const RawNoteRequest& request)
{
    CScore* score = ScoreOf(*this);
    const SInt16 track = RequestTrack(*this, score, request);
    auto* note = static_cast<CRawNote*>(NewItem(kRawNoteType, request.time));
    if (!note)
        return false;
    FillRawNote(*this, score, note, request, track, nullptr, GetTrack(track));
    return true;
}

// Adds many raw notes in one pass: the new records are built outside the bar, merged with the old
// ones by time, and the result is copied back. This spares moving the tail of the buffer for each
// note. It needs requests in ascending time and a buffer of whole records.
bool CBar::InsertRawNotes(const RawNoteRequest* requests, SInt32 count)
{
    const SInt16 needed = NeededLengthOfType(kRawNoteType, 0);
    UInt8* data = BufferBytes();
    bool inOrder = needed > 0 && data != nullptr;
    for (SInt32 i = 1; i < count && inOrder; ++i)
        inOrder = requests[i - 1].time <= requests[i].time;
    // The buffer's records must be whole for the pass; otherwise (and for requests out of time
    // order) the notes go in one by one, which reports what is wrong.
    SInt32 used = 0;
    while (inOrder && used < bufferSize) {
        const auto* item = reinterpret_cast<const CBarItem*>(data + used);
        if (item->length <= 1) {
            inOrder = false;
            break;
        }
        if (item->type == kItemEnd)
            break;
        used += item->length;
    }
    // One request or none gains nothing from merging, and a last record that reaches past the
    // buffer rules it out. On this path a failure leaves the notes already put in.
    if (!inOrder || used > bufferSize || count < 2) {
        for (SInt32 i = 0; i < count; ++i)
            if (!InsertRawNote(requests[i]))
                return false;
        return true;
    }
    CScore* score = ScoreOf(*this);
    // Raw notes hold no clef or key, so without such records in the line the clef and key of a
    // track are the same at every place of the bar.
    const bool clefsOrKeys = LineHoldsClefOrKeyUpTo(*this, score);
    // Kept from bar to bar: the notes of a track go into every bar in turn.
    static thread_local std::vector<std::array<SInt16, 3>> known;  // track, clef, key
    static thread_local std::vector<std::pair<SInt16, const CTrack*>> trackRecords;
    static thread_local std::vector<UInt8> made;
    known.clear();
    trackRecords.clear();
    // The records lie end to end, needed bytes apart, and start as zeros, so fields that
    // FillRawNote does not set are 0.
    made.assign(static_cast<size_t>(count) * static_cast<size_t>(needed), 0);
    for (SInt32 i = 0; i < count; ++i) {
        auto* note = reinterpret_cast<CRawNote*>(made.data() + static_cast<size_t>(i) * static_cast<size_t>(needed));
        note->type = kRawNoteType;
        RebindScoreItem(kRawNoteType, note);
        note->type = kRawNoteType;
        note->length = needed;
        note->time = requests[i].time;
        const SInt16 track = RequestTrack(*this, score, requests[i]);
        const SInt16* clefKey = nullptr;
        if (!clefsOrKeys) {
            auto at = std::find_if(known.begin(), known.end(), [&](const auto& k) { return k[0] == track; });
            if (at == known.end()) {
                SInt16 clef = 0, key = 0;
                ClefAndKeyAt(this, track, 0, &clef, &key);
                known.push_back({track, clef, key});
                at = known.end() - 1;
            }
            // Points into the known list and holds until the list next grows, so it is used for
            // this note and looked up anew for the next.
            clefKey = &(*at)[1];
        }
        // The track records of the requests' tracks, looked up once each.
        auto held = std::find_if(trackRecords.begin(), trackRecords.end(), [&](const auto& r) { return r.first == track; });
        if (held == trackRecords.end()) {
            trackRecords.emplace_back(track, GetTrack(track));
            held = trackRecords.end() - 1;
        }
        FillRawNote(*this, score, note, requests[i], track, clefKey, held->second);
    }
    // Each new record goes before the first live record of a later time, after the new records
    // before it: where inserting them one by one puts them.
    // The buffer's records go across in runs, each up to where the next new record goes.
    static thread_local std::vector<UInt8> merged;
    // Room for the whole old buffer, its end record and spare bytes included, plus the new
    // records.
    merged.resize(static_cast<size_t>(bufferSize) + made.size());
    // Where the records go, for the open index.
    TrackRecordIndex* index = TrackRecordIndex::Open();
    if (index)
        index->Settle(*this);
    static thread_local std::vector<SInt32> from, to, added;
    from.clear();
    to.clear();
    added.clear();
    size_t write = 0;
    SInt32 at = 0;
    for (SInt32 i = 0; i < count; ++i) {
        const UInt8* record = made.data() + static_cast<size_t>(i) * static_cast<size_t>(needed);
        const SInt32 runFrom = at;
        // Records of an equal time stay ahead of the new one and deleted ones are passed whatever
        // their time: among 0, 480, 480 and 960, a note at 480 goes just before 960. Because the
        // requests ascend, the read place never has to go back.
        while (at < used) {
            const auto* item = reinterpret_cast<const CBarItem*>(data + at);
            if (!item->IsDeleted() && item->time > requests[i].time)
                break;
            if (index) {
                from.push_back(at);
                // Where the old record lands: the write place plus its distance into the run. If a
                // run starts at 100 and is written at 140, its record at 160 lands at 200.
                to.push_back(static_cast<SInt32>(write) + at - runFrom);
            }
            at += item->length;
        }
        std::memcpy(merged.data() + write, data + runFrom, static_cast<size_t>(at - runFrom));
        write += static_cast<size_t>(at - runFrom);
        if (index)
            added.push_back(static_cast<SInt32>(write));
        std::memcpy(merged.data() + write, record, static_cast<size_t>(needed));
        write += static_cast<size_t>(needed);
    }
    // The records behind the last new one all shift by the same amount. The index is told about
    // each of them; the copy below moves them as one block with the end record and the spare
    // bytes.
    if (index)
        for (SInt32 rest = at; rest < used; rest += reinterpret_cast<const CBarItem*>(data + rest)->length) {
            from.push_back(rest);
            to.push_back(static_cast<SInt32>(write) + rest - at);
        }
    std::memcpy(merged.data() + write, data + at, static_cast<size_t>(bufferSize - at));
    write += static_cast<size_t>(bufferSize - at);
    merged.resize(write);
    NoteScoreItemsChanged();
    // The merged records have not been copied back yet, so on failure none of the new notes is in
    // the bar.
    if (!EnsureBufferSize(static_cast<SInt32>(merged.size()))) {
        if (index)
            index->NoteRearranged(*this);
        return false;
    }
    // The address is asked for again, since growing the buffer can make the earlier data pointer
    // stale.
    std::memcpy(BufferBytes(), merged.data(), merged.size());
    arrayFlags |= kBarBufferChanged;
    if (index)
        index->NoteMoved(*this, from, to, added);
    return true;
}

// Adds heads behind the note's own and ahead of the bytes that follow them. The caller must go on
// with the returned pointer, as the record can move. An item that is no note, or a count of 0 or
// less, comes back unchanged; null means that the record could not grow or would pass 255 heads,
// the most its byte can count.
CBarItem* CBar::InsertHeads(CBarItem* item, const NoteHead* heads, SInt16 count)
{
    if (!item || !item->IsAnyNote() || count <= 0)
        return item;
    auto* note = static_cast<CRawNote*>(item);
    const SInt16 n = note->HeadCount();
    if (n + count > 255)
        return nullptr;
    const SInt32 symbolsAt = kFirstHeadOffset + kHeadSize * n;
    const SInt32 oldLength = note->length;
    const SInt32 symbolBytes = oldLength - symbolsAt;
    // The old length is read before this call. The new heads are read after it, so they must not
    // lie in a buffer that the call can move.
    auto* grown = static_cast<CRawNote*>(ResizeItem(note, ToI16(kHeadSize * count)));
    if (!grown)
        return nullptr;
    auto* bytes = reinterpret_cast<UInt8*>(grown);
    // Shifts the bytes after the old heads to open the gap; the two areas can overlap, hence
    // memmove. With 2 heads and 1 to add, the tail moves by one head size.
    std::memmove(bytes + symbolsAt + kHeadSize * count, bytes + symbolsAt, static_cast<size_t>(symbolBytes));
    // Without given heads the new ones are zeroed for the caller to fill.
    if (heads)
        std::memcpy(bytes + symbolsAt, heads, static_cast<size_t>(kHeadSize) * count);
    else
        std::memset(bytes + symbolsAt, 0, static_cast<size_t>(kHeadSize) * count);
    grown->headCount = static_cast<UInt8>(n + count);
    return grown;
}

// Puts a copy of a note on a track, either by adding its heads to a chord that matches it in time
// or as a record of its own. A voice below 0 lets the method choose. The result is the grown chord
// or the new note, and null if the source is no note or no room could be had.
CBarItem* CBar::InsertNoteIntoVoice(const CBarItem* source, SInt16 track, SInt32 duration, SInt16 voice)
{
    if (!source || !source->IsAnyNote())
        return nullptr;
    MakeBarCurrent(this);
    // The copy is taken first because the source may lie in the very buffer that grows below, and
    // because its heads are spelled anew for the clef and key of the new track.
    std::vector<UInt8> copyBytes(reinterpret_cast<const UInt8*>(source), reinterpret_cast<const UInt8*>(source) + source->length);
    auto* copy = reinterpret_cast<CRawNote*>(copyBytes.data());
    copy->trackByte = static_cast<UInt8>((copy->trackByte & ~kItemTrackMask) | (track & kItemTrackMask));
    SInt16 clef = 0, key = 0;
    ClefAndKeyAt(this, track, copy->position, &clef, &key);
    const CTrack* t = GetTrack(track);
    for (SInt16 h = 0; h < copy->HeadCount(); ++h) {
        copy->SpellHead(h, clef, key);
        if (t && t->IsPercussion())
            copy->Head(h).position = static_cast<SInt8>(t->PositionForNote(copy->Head(h).pitch, clef, key));
    }
    const double copyTime = copy->time;
    const double endTime = copyTime + copy->GetDuration();
    bool used[8] = {};
    CBarItem* partner = nullptr;
    CBar* partnerBar = nullptr;
    CScore* score = ScoreOf(*this);
    CBar* bar = this;
    double passed = 0;
    // Follows the note's span through this bar and the ones after it, with times counted from the
    // start of this bar. The walk ends at a partner, at the last bar, or once the span is used up:
    // a note from 1440 to 1920 in a bar of 1920 needs one round.
    for (bool first = true; bar && !partner; first = false) {
        MakeBarCurrent(bar);
        ForEachLive(*bar, [&](CBarItem& item) {
            if (partner || !item.IsNote() || item.GetTrack() != track || (voice >= 0 && item.GetVoice() != voice))
                return;
            auto& note = static_cast<CRawNote&>(item);
            const double start = passed + note.time;
            double end = start + note.GetDuration();
            for (SInt16 h = 0; h < note.HeadCount(); ++h) {
                if (!note.Head(h).TiesOn())
                    continue;
                const bool endMark = note.Head(h).TiedFrom();
                // The mark is lifted for the call and put back after it, so that the tied length
                // is measured with this head as the start of its chain.
                note.Head(h).SetLink(kHeadTiedFrom, false);
                CBar::TiePoint a, b;
                const SInt32 tied = bar->TiedDuration(&note, h, &a, &b);
                note.Head(h).SetLink(kHeadTiedFrom, endMark);
                end = std::max(end, start + tied);
            }
            MakeBarCurrent(bar);
            // A note sounding at the copy's start takes its voice. It becomes the partner if it
            // also starts there and has the same end, or at least the same value code.
            if (first && start <= copyTime && copyTime < end) {
                used[note.GetVoice()] = true;
                if (start == copyTime && (std::abs(end - endTime) < 0.001 || note.ValueCode() == copy->ValueCode())) {
                    partner = &item;
                    partnerBar = bar;
                }
                return;
            }
            if (start < endTime && end >= endTime)
                used[note.GetVoice()] = true;
        });
        passed += bar->metreLength;
        if (partner || !score || IsLastBar(*bar) || endTime - passed <= 0)
            break;
        bar = NextBar(*bar);
    }
    MakeBarCurrent(this);
    const SInt32 l = partner ? static_cast<SInt32>(static_cast<CRawHead*>(partner)->GetDuration()) : static_cast<SInt32>(copy->GetDuration());
    // The heads are marked as tied on when the written length falls short of the length asked for:
    // a value of 480 for a duration of 960 is, one of 960 is not.
    for (SInt16 h = 0; h < copy->HeadCount(); ++h)
        copy->Head(h).SetLink(kHeadTiesOn, l < duration);
    if (partner) {
        MakeBarCurrent(partnerBar);
        CBarItem* grown = partnerBar->InsertHeads(partner, &copy->Head(0), copy->HeadCount());
        if (!grown)
            return nullptr;
        grown->UpdateLayout();
        grown->Invalidate();
        return grown;
    }
    SInt16 target = voice;
    if (target < 0) {
        // The first free voice of 0 to 6 is taken; voice 7 is the fallback when all of those are
        // in use.
        target = 7;
        for (SInt16 v = 0; v < 7; ++v)
            if (!used[v]) {
                target = v;
                break;
            }
    }
    auto* placed = static_cast<CRawNote*>(InsertItemCopy(copy));
    if (!placed)
        return nullptr;
    placed->SetVoice(target);
    placed->trackByte = static_cast<UInt8>((placed->trackByte & ~kItemTrackMask) | (track & kItemTrackMask));
    placed->SetBeamed(false);
    placed->SetStemDirection(3, false);
    placed->Invalidate();
    return placed;
}

// ---- Measurements of a voice --------------------------------------------------------------------------------------

SInt16 CBar::EndTimeBefore(SInt16 track, SInt16 voice, SInt16 position)
{
    // The last matching item in buffer order decides, not the latest end, so the records need to
    // be in order. With none before the position the result is 0. Grace notes are passed over
    // because they take no time of the bar.
    MakeBarCurrent(this);
    double end = 0;
    ForEachLive(*this, [&](CBarItem& item) {
        if (!item.IsNoteOrRest() || !InVoice(item, track, voice) || item.position >= position)
            return;
        const auto& head = static_cast<CRawHead&>(item);
        if (!head.IsGrace())
            end = head.GetEndTime();
    });
    return ToI16(static_cast<SInt32>(end));
}

// Gives the ticks from the item's part to the next rest or head of its voice, going on into later
// bars, or -1 for a null item or when nothing is found within the limit. In bars of 1920, from
// 1440 to a note at 240 of the next bar is 240 + 1920 - 1440 = 720.
SInt16 CBar::TimeToNextAttack(CBarItem* item, SInt16 part, SInt16 limit)
{
    if (!item)
        return -1;
    const SInt32 a = item->GetPartTime(part);
    const SInt16 track = item->GetTrack(), voice = item->GetVoice();
    SInt32 offset = 0;
    CBar* bar = this;
    const UInt8* from = reinterpret_cast<const UInt8*>(item);
    for (;;) {
        MakeBarCurrent(bar);
        for (CBarItem* r = bar->Items(); r && r->type != kItemEnd; r = r->NextInBar()) {
            // In the starting bar the records up to and including the item are skipped by address,
            // which relies on the buffer being in order.
            if (bar == this && reinterpret_cast<const UInt8*>(r) <= from)
                continue;
            if (!InVoice(*r, track, voice) || !r->IsHeadItem())
                continue;
            // The first rest ends the search at once, with neither the limit nor the 15 ticks
            // below applied to it.
            if (r->IsRest()) {
                MakeBarCurrent(this);
                return ToI16(r->time + offset - a);
            }
            const auto* note = static_cast<CRawNote*>(r);
            SInt32 best = -1;
            for (SInt16 h = 0; h < note->HeadCount(); ++h) {
                const SInt32 at = r->time + note->Head(h).Onset() + offset;
                // Heads within 15 ticks count as struck together with the part. From 0 with a
                // limit of 960, heads at 10 and 480 give 480; a note with no head in range is
                // passed over.
                if (at > a + 15 && at - a <= limit && (best < 0 || at < best))
                    best = at;
            }
            if (best >= 0) {
                MakeBarCurrent(this);
                return ToI16(best - a);
            }
        }
        offset += bar->metreLength;
        if (offset >= limit + a || IsLastBar(*bar))
            break;
        bar = NextBar(*bar);
    }
    MakeBarCurrent(this);
    return -1;
}

// Tells whether a range can be laid over the voice without cutting a note. For 480 to 960, a note
// over just those ticks fits, one from 240 to 720 or one starting at 720 does not, and a voice
// without notes fits. Rests are not looked at.
bool CBar::RangeFitsNotes(SInt16 track, SInt16 voice, SInt16 start, SInt16 length)
{
    MakeBarCurrent(this);
    for (CBarItem* item = Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (!item->IsNote() || !InVoice(*item, track, voice))
            continue;
        const auto& note = static_cast<CRawHead&>(*item);
        const double s = note.time, e = note.GetEndTime();
        if (s == start)
            return std::abs(e - (start + length)) < 0.001;
        if (s < start && e > start)
            return false;
        if (s > start && s < start + length)
            return false;
    }
    return true;
}

// Both times count from the start of this bar, so the end can lie beyond it: one bar on, at 480,
// after a bar of 1920, gives 2400. An end where no note or rest is found adds nothing, and a null
// span gives 0 for both.
void CBar::SpanTimes(CBarItem* span, SInt16* startTime, SInt32* endTime)
{
    MakeBarCurrent(this);
    *startTime = 0;
    *endTime = 0;
    if (!span)
        return;
    if (CBarItem* first = FindNoteOrRestAt(span->GetTrack(), span->GetVoice(), span->position))
        *startTime = first->time;
    CScore* score = ScoreOf(*this);
    SInt32 passed = 0;
    CBar* bar = this;
    for (SInt16 k = 0; k < span->GetEndBarOffset() && bar && score; ++k) {
        passed += bar->metreLength;
        bar = NextBar(*bar);
    }
    SInt32 at = 0;
    if (bar)
        if (CBarItem* last = bar->FindNoteOrRestAt(span->GetTrack(), span->GetVoice(), span->GetEndPosition()))
            at = last->time;
    *endTime = passed + at;
    MakeBarCurrent(this);
}

// Fills out[0] with the number of voices that hold notes, then for each voice v its note count at
// 1 + 2v and its average step at 2 + 2v. The first head alone stands for a chord, and the division
// drops the fraction: steps 3 and 6 give 4.
void CBar::VoiceStepAverages(SInt16 track, SInt16 out[17])
{
    SInt32 sums[8] = {}, counts[8] = {};
    ForEachLiveOfTrack(*this, track, [&](CBarItem& item) {
        if (!item.IsNote() || item.GetTrack() != track)
            return;
        ++counts[item.GetVoice()];
        sums[item.GetVoice()] += item.GetStep(0);
    });
    SInt16 voices = 0;
    for (int v = 0; v < 8; ++v) {
        out[1 + 2 * v] = ToI16(counts[v]);
        out[2 + 2 * v] = counts[v] != 0 ? ToI16(sums[v] / counts[v]) : SInt16{0};
        if (counts[v] != 0)
            ++voices;
    }
    out[0] = voices;
    // A track without notes is reported as one voice with one note at step 0, so callers that test
    // for more than one voice take it as a single voice.
    if (voices == 0) {
        out[0] = 1;
        out[1] = 1;
    }
}

// When several voices share the track, the one with the greatest average step gets stem direction
// 1, the one with the smallest gets 2, and those between get 0. Slurs and ties then follow their
// voice. A track with a single voice is left as it is.
void CBar::SetVoiceStemDirections(SInt16 track)
{
    MakeBarCurrent(this);
    SInt16 averages[17];
    VoiceStepAverages(track, averages);
    if (averages[0] <= 1)
        return;
    UInt8 direction[8] = {};
    SInt16 highest = -1, lowest = -1;
    for (SInt16 v = 0; v < 8; ++v) {
        if (averages[1 + 2 * v] == 0)
            continue;
        const SInt16 a = averages[2 + 2 * v];
        if (highest < 0 || a > averages[2 + 2 * highest])
            highest = v;
        // Equal averages go to the later voice here but to the earlier one above, so two voices of
        // the same average still get different directions.
        if (lowest < 0 || a <= averages[2 + 2 * lowest])
            lowest = v;
    }
    if (highest >= 0)
        direction[highest] = 1;
    if (lowest >= 0 && lowest != highest)
        direction[lowest] = 2;
    ForEachLive(*this, [&](CBarItem& item) {
        if (item.GetTrack() != track)
            return;
        if (item.IsNote())
            static_cast<CRawHead&>(item).SetStemDirection(direction[item.GetVoice()], true);
        else if (item.IsSlur())
            item.trackByte |= kItemRelayout;
    });
    // The marked slurs go through the relayout before the walk below reads which side they are on.
    RelayoutMarked(1);
    ForEachLive(*this, [&](CBarItem& item) {
        if (item.GetTrack() != track || !(item.IsSlur() || item.IsTie()))
            return;
        const UInt8 d = direction[item.GetVoice()];
        // Direction 1 wants the curve above and 2 below; one already on its side is not flipped,
        // and voices with direction 0 keep theirs.
        if ((d == 1 && !SpanIsAbove(item)) || (d == 2 && SpanIsAbove(item)))
            item.Flip();
    });
}

bool CBar::AnyStemDownUnder(CBarItem* slur)
{
    if (!slur)
        return false;
    CScore* score = ScoreOf(*this);
    const SInt16 reach = slur->GetEndBarOffset();
    CBar* bar = this;
    for (SInt16 k = 0; k <= reach && bar; ++k) {
        // The slur's own position bounds just the first bar and its end position just the last;
        // bars between are searched whole. A slur within one bar has both bounds.
        const SInt16 from = k == 0 ? slur->position : SInt16{0};
        const SInt16 to = k == reach ? slur->GetEndPosition() : SInt16{32767};
        bool down = false;
        ForEachLive(*bar, [&](CBarItem& item) {
            if (item.IsNote() && InVoice(item, slur->GetTrack(), slur->GetVoice()) && item.position >= from && item.position <= to &&
                !static_cast<CRawNote&>(item).IsStemUp())
                down = true;
        });
        if (down)
            return true;
        if (!score || IsLastBar(*bar))
            break;
        bar = NextBar(*bar);
    }
    return false;
}

// The pointers lead into the bar's buffer, so they hold until it next changes. The order is by
// position, then items without heads before those with, then by onset.
SInt32 CBar::CollectItemsSorted(std::vector<CBarItem*>* out)
{
    out->clear();
    ForEachLive(*this, [&](CBarItem& item) {
        if (!item.IsData())
            out->push_back(&item);
    });
    // A note counts from when its first head sounds, anything else from its written time.
    auto onset = [](const CBarItem* item) {
        return item->IsAnyNote() && static_cast<const CRawNote*>(item)->HeadCount() > 0
                   ? item->time + static_cast<const CRawNote*>(item)->Head(0).Onset()
                   : item->time;
    };
    std::stable_sort(out->begin(), out->end(), [&](const CBarItem* a, const CBarItem* b) {
        // A key signature at position 0 sorts as -1 and so comes before everything else at the
        // start of the bar.
        const SInt32 pa = a->IsKeySig() && a->position == 0 ? -1 : a->position;
        const SInt32 pb = b->IsKeySig() && b->position == 0 ? -1 : b->position;
        if (pa != pb)
            return pa < pb;
        if (a->IsHeadItem() != b->IsHeadItem())
            return !a->IsHeadItem();
        if (a->IsHeadItem())
            return onset(a) < onset(b);
        return false;
    });
    return static_cast<SInt32>(out->size());
}

// The position itself is included. Later items are laid out through the same call as any single
// note, so no other voice is touched.
void CBar::UpdateNotesFrom(SInt16 track, SInt16 voice, SInt16 position)
{
    MakeBarCurrent(this);
    ForEachLive(*this, [&](CBarItem& item) {
        if (item.IsNote() && InVoice(item, track, voice) && item.position >= position)
            item.UpdateLayout();
    });
}

// ---- Tuplets, beams and marked items --------------------------------------------------------------------------------

bool CBar::AddTuplet(SInt16 track, SInt16 voice, SInt16 count, SInt16 normal, SInt16 time, SInt16 position, SInt16 endPosition)
{
    // Makes the tuplet's record and writes its numbers into each note and rest of the voice
    // between the two positions, both included. The items hold the numbers too because their
    // durations are worked out without the tuplet's record.
    CBarItem* tuplet = NewItem(kTupletType, time);
    if (!tuplet)
        return false;
    tuplet->Place(track, voice, time, position);
    tuplet->SetEndPosition(endPosition);
    auto* bytes = reinterpret_cast<UInt8*>(tuplet);
    bytes[kTupletCountOffset] = static_cast<UInt8>(count);
    bytes[kTupletCountOffset + 1] = static_cast<UInt8>(normal);
    ForEachLive(*this, [&](CBarItem& item) {
        if (!item.IsNoteOrRest() || !InVoice(item, track, voice) || item.position < position || item.position > endPosition)
            return;
        auto& head = static_cast<CRawHead&>(item);
        head.SetFlag16(kHeadInTuplet, true);
        head.tupletCount = static_cast<UInt8>(count);
        head.tupletNormal = static_cast<UInt8>(normal);
    });
    return true;
}

// Brings the tuplets of a voice back in line with its items after a change: numbers are cleared
// first and then given out again from the tuplet records, so an unbeamed item that no tuplet
// covers any longer returns to its plain length.
void CBar::RefitTuplets(SInt16 track, SInt16 voice)
{
    ForEachLive(*this, [&](CBarItem& item) {
        if (!item.IsNoteOrRest() || !InVoice(item, track, voice))
            return;
        auto& head = static_cast<CRawHead&>(item);
        if (head.InTuplet() && !head.IsBeamed())
            head.tupletCount = head.tupletNormal = 0;
    });
    std::vector<CBarItem*> tuplets;
    ForEachLive(*this, [&](CBarItem& item) {
        if (item.IsTuplet() && InVoice(item, track, voice))
            tuplets.push_back(&item);
    });
    for (CBarItem* tuplet : tuplets) {
        // The tuplet counts as deleted until the first item in its range revives it, so one that
        // has lost all its items stays deleted.
        tuplet->itemFlags |= kItemDeleted;
        const auto* bytes = reinterpret_cast<const UInt8*>(tuplet);
        const UInt8 count = bytes[kTupletCountOffset], normal = bytes[kTupletCountOffset + 1];
        // The old range is read out first because the start is moved during the walk. A range of
        // 100 to 300 over items at 120, 200 and 260 shrinks to 120 to 260.
        const SInt16 from = tuplet->position, to = tuplet->GetEndPosition();
        CBarItem* last = nullptr;
        for (CBarItem* item = Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
            if (!item->IsNoteOrRest() || !InVoice(*item, track, voice) || item->position < from || item->position > to)
                continue;
            if (!last) {
                tuplet->itemFlags &= static_cast<UInt8>(~kItemDeleted);
                tuplet->position = item->position;
            }
            auto* head = static_cast<CRawHead*>(item);
            head->SetFlag16(kHeadInTuplet, true);
            head->tupletCount = count;
            head->tupletNormal = normal;
            last = item;
        }
        if (last)
            tuplet->SetEndPosition(last->position);
        // With a single item left, start and end fall together and the tuplet is dropped.
        if (tuplet->position >= tuplet->GetEndPosition())
            tuplet->itemFlags |= kItemDeleted;
    }
}

// The grouping has to be begun before the beaming call; 0x7FFF as the end time takes in everything
// from the given time on.
void CBar::RebeamVoice(SInt16 track, SInt16 voice, SInt16 time)
{
    BeginBeamGrouping(this, 1, 0);
    AutoBeamVoice(this, track, voice, time, 0x7FFF);
}

// Works off the relayout marks in a fixed order: beams, tuplets, heads that have lost their beam,
// and last the notes, whose layout builds on the others. If a beam cannot be rebuilt it returns
// false before the later passes.
bool CBar::RelayoutMarked(SInt16 options)
{
    MakeBarCurrent(this);
    BeginBeamGrouping(this, 1, 0);
    std::vector<SInt32> slurs;
    bool tupletVoices[64][8] = {};
    bool failed = false;
    ForEachLive(*this, [&](CBarItem& item) {
        // The walk cannot be broken off from inside a visit, so after a failure the flag makes the
        // remaining visits do nothing.
        if (failed || !(item.trackByte & kItemRelayout))
            return;
        if (item.IsBeam()) {
            item.trackByte &= static_cast<UInt8>(~kItemRelayout);
            auto* bytes = reinterpret_cast<UInt8*>(&item);
            // Each beam starts from the caller's options, so the extra bit that one beam asks for
            // does not carry over to the next. The request is cleared as it is taken.
            SInt16 beamOptions = options;
            if (bytes[14] & 0x20) {
                beamOptions |= 1;
                bytes[14] &= static_cast<UInt8>(~0x20);
            }
            if (!RebuildBeam(&item, beamOptions))
                failed = true;
        } else if (item.IsSlur()) {
            slurs.push_back(OffsetIn(*this, &item));
        } else if (item.IsTuplet()) {
            item.trackByte &= static_cast<UInt8>(~kItemRelayout);
            // Tuplets are noted by track and voice because RefitTuplets does a whole voice at
            // once; several marked in one voice cost one call.
            tupletVoices[item.GetTrack()][item.GetVoice()] = true;
        }
    });
    if (failed)
        return false;
    for (SInt16 t = 0; t < 64; ++t)
        for (SInt16 v = 0; v < 8; ++v)
            if (tupletVoices[t][v])
                RefitTuplets(t, v);
    ForEachLive(*this, [&](CBarItem& item) {
        if (!item.IsNoteOrRest())
            return;
        auto& head = static_cast<CRawHead&>(item);
        // A head still flagged as beamed that belongs to no beam would be drawn without one, so
        // the flag goes and the note is laid out again.
        if (head.IsBeamed() && !FindBeamOf(&head)) {
            head.SetBeamed(false);
            item.UpdateLayout();
        }
        MakeBarCurrent(this);
    });
    for (auto at = slurs.rbegin(); at != slurs.rend(); ++at)
        AtOffset(*this, *at)->trackByte &= static_cast<UInt8>(~kItemRelayout);
    ForEachLive(*this, [&](CBarItem& item) {
        if (item.IsAnyNote() && (item.trackByte & kItemRelayout))
            item.UpdateLayout();
    });
    return true;
}
