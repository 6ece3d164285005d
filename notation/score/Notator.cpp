/*
 * Turns a track's raw performed notes into written notes with ties and rests. NotateSequencerTrack
 * adds bars as needed, fills them with raw notes, then calls Init and Run on gNotator. Run works
 * through a bar range in order: voices are assigned first when splitting is on, then onsets go to
 * the grid and chords merge, and last the raw notes are cut into pieces with note values. The
 * passes share currentBar_, barOffset_, voice_ and slots_, and lastBar_ grows when notes spill
 * into later bars. Records sit in movable buffers, so byte offsets are kept and pointers looked up
 * again after insertions.
 */
#include "notation/score/Notator.h"

#include "notation/framework/NotationGeometry.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/framework/SequencerNotes.h"
#include "notation/score/BarQueries.h"
#include "notation/score/HeadItems.h"
#include "notation/score/NoteValues.h"
#include "notation/score/Score.h"
#include "notation/score/TrackRecordIndex.h"
#include "notation/score/Beams.h"
#include "notation/score/tuplet_services.h"
#include "notation/score/clef_key_services.h"
#include "notation/score/span_services.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

// NotateSequencerTrack fails while this is null, so it must be set before a track is notated.
CNotator* gNotator = nullptr;
// Optional hook: Run calls it before each bar of its last pass, and a false answer ends the run
// with kNotatorCancelled. Bars finished by then stay notated.
bool (*gNotationProgressStep)() = nullptr;

namespace {

// Clamps instead of wrapping, so a time of 40000 becomes 32767 and not a negative number.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

// The fields of the notator's own marks and of tuplets.
constexpr SInt32 kTupletCountOffset = 36;
// The length a raw note needs without symbols.
SInt16 BareLength(const CRawNote& note) { return ToI16(38 + kHeadSize * std::max<SInt16>(0, ToI16(note.HeadCount() - 1))); }

// The bar's buffer, read here without a call: the passes ask for it for every record they visit.
UInt8* Bytes(const CBar& bar)
{
    // The link leads to a handle, so the address returned holds just until the buffer moves. Null
    // when the bar has no buffer.
    auto* buffer = static_cast<Handle>(LinkedObject(GetLinkSlot(bar.itemBufferLink)));
    return buffer ? reinterpret_cast<UInt8*>(*buffer) : nullptr;
}

// Offsets stay meaningful when the whole buffer moves, which pointers do not; they go stale when a
// record before them grows, shrinks or is inserted.
SInt32 OffsetIn(const CBar& bar, const CBarItem* item) { return static_cast<SInt32>(reinterpret_cast<const UInt8*>(item) - Bytes(bar)); }
CBarItem* AtOffset(const CBar& bar, SInt32 offset) { return reinterpret_cast<CBarItem*>(Bytes(bar) + offset); }

// The offsets of a track's records in a bar, in buffer order (up to the end record). The passes
// ask for them several times for every bar and track, so the lists' storage is kept for reuse rather
// than allocated each time; a list may be held while another is made (nested walks).
class OffsetList {
public:
    // From the open index when it is of the track, else from a walk.
    OffsetList(const CBar& bar, SInt16 track) : offsets_(Take())
    {
        TrackRecordIndex* index = TrackRecordIndex::Open();
        if (index && index->Track() == track) {
            // The indexed offsets are copied, so this list is a snapshot: later insertions do not
            // show in it, and a loop that grows records has to correct the remaining offsets
            // itself, as MergeChords and NotateVoice do.
            const std::vector<SInt32>& indexed = index->Offsets(bar);
            offsets_.assign(indexed.begin(), indexed.end());
            return;
        }
        SInt32 at = 0;
        const UInt8* data = Bytes(bar);
        // The walk needs room for a full base record before it reads one. A length of zero or less
        // also ends it, since the step to the next record would otherwise never advance.
        while (data && at + kBarItemLength <= bar.bufferSize) {
            const auto* item = reinterpret_cast<const CBarItem*>(data + at);
            if (item->type == kItemEnd || item->length <= 0)
                break;
            if (item->GetTrack() == track)
                offsets_.push_back(at);
            at += item->length;
        }
    }
    ~OffsetList()
    {
        // Clearing keeps the capacity, so the storage handed to the pool serves the next list
        // without a new allocation.
        offsets_.clear();
        Pool().push_back(std::move(offsets_));
    }
    OffsetList(const OffsetList&) = delete;
    OffsetList& operator=(const OffsetList&) = delete;
    auto begin() { return offsets_.begin(); }
    auto end() { return offsets_.end(); }
    auto rbegin() { return offsets_.rbegin(); }
    auto rend() { return offsets_.rend(); }
    size_t size() const { return offsets_.size(); }
    SInt32& operator[](size_t i) { return offsets_[i]; }

private:
    static std::vector<std::vector<SInt32>>& Pool()
    {
        // One pool per thread, so lists on different threads share no storage. It grows to the
        // deepest nesting of lists held at once.
        static thread_local std::vector<std::vector<SInt32>> pool;
        return pool;
    }
    static std::vector<SInt32> Take()
    {
        auto& pool = Pool();
        if (pool.empty())
            return {};
        std::vector<SInt32> kept = std::move(pool.back());
        pool.pop_back();
        return kept;
    }
    std::vector<SInt32> offsets_;
};

// The passes look only at the records of the track they notate.
OffsetList TrackOffsets(const CBar& bar, SInt16 track) { return OffsetList(bar, track); }

// What sorting a bar orders a note by among the notes of its time: its first head's onset.
SInt16 SortKeyOf(const CBarItem& item)
{
    // The onset takes bytes 36 and 37, so a record shorter than 38 bytes has none and counts as 0.
    if (item.length < 38)
        return 0;
    SInt16 onset;
    // Copied bytewise because the record gives no promise that the field is aligned for a direct
    // read.
    std::memcpy(&onset, reinterpret_cast<const UInt8*>(&item) + 36, sizeof onset);
    return onset;
}

// Head onsets are relative to the note's time: time 480 with a first onset of -20 was played at
// 460. A note without heads counts as played at its own time.
SInt32 FirstOnset(const CRawNote& note) { return note.time + (note.HeadCount() > 0 ? note.Head(0).Onset() : 0); }

// Moves a raw note to another time; its heads keep their performed onsets.
void MoveKeepingOnsets(CRawNote& note, SInt16 time)
{
    // The sum of time and onset stays the same. Moving a note from 100 to 120 with onset 5 gives a
    // delta of -20 and a new onset of -15, and both sums are 105. Onsets beyond 16 bits are
    // clamped.
    const SInt32 delta = note.time - time;
    for (SInt16 h = 0; h < note.HeadCount(); ++h)
        note.Head(h).onset = ToI16(note.Head(h).Onset() + delta);
    note.time = time;
}

}  // namespace

// ---- Set-up and quantizing ---------------------------------------------------------------------------------------

void CNotator::Init(CScore* score, SInt16 grid, bool allRawNotes, bool autoBeam, bool splitVoices)
{
    score_ = score;
    // A grid of at least 1 keeps the modulo operations of the later passes from dividing by zero.
    grid_ = std::max<SInt16>(grid, 1);
    // One less than half the grid: 59 for a grid of 120. Quantize adds the 1 back, and MergeChords
    // uses the value as a strict limit for onsets that belong together.
    halfGrid_ = ToI16(grid_ / 2 - 1);
    allRawNotes_ = allRawNotes;
    autoBeam_ = autoBeam;
    splitVoices_ = splitVoices;
    lastBar_ = -1;
}

SInt32 CNotator::Quantize(SInt32 t) const
{
    // Rounds to the nearest grid step with halves going up: with a grid of 120, 59 becomes 119 and
    // gives 0, while 60 becomes 120 and gives 120. Negative sums are cut toward zero, so -100
    // gives 0; QuantizeBar also clamps results below zero.
    const SInt32 q = t + halfGrid_ + 1;
    return q - q % grid_;
}

bool CNotator::IsEligible(const CBarItem& item) const
{
    // The one test of what a run may change: a live raw note of the run's track, and a selected
    // one unless Init was told to take all raw notes. QuantizeBar selects the copies it puts into
    // the next bar so that they pass here too.
    return item.IsRawNote() && !item.IsDeleted() && item.GetTrack() == track_ && (allRawNotes_ || (item.itemFlags & kItemSelected));
}

void CNotator::PrefetchBar(SInt32 b) const
{
    // Callers ask for the bar after the current one without checking, so an index past the end is
    // simply ignored.
    if (score_ && b >= 0 && b < score_->bars.GetCount())
        score_->GetBar(b)->PrefetchBuffer();
}

void CNotator::ClearSlots()
{
    for (VoiceSlot& slot : slots_)
        slot = VoiceSlot{};
}

// ---- The run -----------------------------------------------------------------------------------------------------

SInt32 CNotator::Run(SInt16 track, SInt16 firstBar, SInt16 lastBar, SInt16 voice)
{
    if (!score_)
        return kNotatorFailed;
    track_ = track;
    // Voices index the eight slots, so the argument is forced into 0 to 7. The starting voice is
    // kept in given, because the last pass changes voice_ as it goes through the voices.
    voice_ = std::clamp<SInt16>(voice, 0, 7);
    const SInt16 given = voice_;
    lastBar = ToI16(std::min<SInt32>(lastBar, score_->bars.GetCount() - 1));
    firstBar = std::max<SInt16>(firstBar, 0);
    // An empty range, including a score without bars, counts as done and not as a failure.
    if (firstBar > lastBar)
        return kNotatorDone;
    ClearSlots();
    if (!splitVoices_)
        slots_[given].end = INT32_MAX;
    lastBar_ = lastBar;
    // The passes visit the track's records through an index of them, unless the caller keeps one.
    std::optional<TrackRecordIndex> index;
    // The index made here lives until Run returns. One already open for this track is used as it
    // is, which lets a caller share it with later work.
    if (!TrackRecordIndex::Open() || TrackRecordIndex::Open()->Track() != track_)
        index.emplace(track_);
    // Voices have to be settled for the whole range before anything is quantized, since a note
    // held over a bar line occupies its voice in the next bar. The slots are therefore carried
    // from bar to bar here, while the later passes clear them for each bar.
    if (splitVoices_) {
        // Counts from the start of the run's first bar and not of the score. AssignVoices also
        // takes the value 0 as the sign that it is in the first bar.
        barOffset_ = 0;
        for (SInt16 b = firstBar; b <= lastBar; ++b) {
            currentBar_ = score_->GetBar(b);
            PrefetchBar(b + 1);
            MakeBarCurrent(currentBar_);
            currentBar_->measuredLength = currentBar_->GetTickLength();
            SortChordNotes();
            AssignVoices();
            barOffset_ += currentBar_->metreLength;
        }
    }
    barOffset_ = 0;
    for (SInt16 b = firstBar; b <= lastBar; ++b) {
        currentBar_ = score_->GetBar(b);
        PrefetchBar(b + 1);
        MakeBarCurrent(currentBar_);
        currentBar_->measuredLength = currentBar_->GetTickLength();
        // QuantizeBar refills the slots with the voices found in this bar, and the tuplet search
        // below goes by those marks.
        ClearSlots();
        if (!QuantizeBar())
            return kNotatorFailed;
        // Without splitting, the upper bound equals given and just that voice is handled; with
        // splitting, it runs on to voice 7.
        for (SInt16 v = given; v <= (splitVoices_ ? 7 : given); ++v)
            if (VoiceMarked(v) && !FindTupletsInVoice(currentBar_, track_, v, grid_))
                return kNotatorFailed;
        if (!MergeChords())
            return kNotatorFailed;
        barOffset_ += currentBar_->metreLength;
    }
    // Raw notes that quantizing moved past the range are notated with it.
    lastBar_ = std::max(lastBar_, lastBar);
    barOffset_ = 0;
    // lastBar_ is read again at each step because WritePieces raises it when a held note is tied
    // into a later bar, so the loop reaches bars that received pieces during this same pass.
    for (SInt16 i = firstBar; i <= lastBar_ && i < score_->bars.GetCount(); ++i) {
        currentBar_ = score_->GetBar(i);
        PrefetchBar(i + 1);
        MakeBarCurrent(currentBar_);
        if (gNotationProgressStep && !gNotationProgressStep())
            return kNotatorCancelled;
        ClearSlots();
        // Marks the starting voice even when the bar has no notes in it, so that FillRests still
        // gets to fill it. NotateVoice marks the voices of the notes it meets, so higher voices
        // are marked before the loop comes to them.
        slots_[given].end = 0x7FFF;
        for (SInt16 v = given; v <= (splitVoices_ ? 7 : given); ++v) {
            if (!VoiceMarked(v))
                continue;
            // NotateVoice and ExtendTupletEnds take their voice from this member, hence the
            // assignment here and the return to given after the loop.
            voice_ = v;
            if (!NotateVoice() || !ExtendTupletEnds())
                return kNotatorFailed;
            // Rests come after the notes and their extended tuplet ends, because the gaps are
            // known only then.
            if (!currentBar_->FillRests(track_, v, true))
                return kNotatorFailed;
        }
        voice_ = given;
        if (autoBeam_)
            for (SInt16 v = given; v <= 7; ++v) {
                BeginBeamGrouping(currentBar_, 1, 0);
                AutoBeamVoice(currentBar_, track_, v, 0, 32767);
            }
        SpinBusyCursor();
        barOffset_ += currentBar_->metreLength;
        if (!currentBar_->PackItems())
            return kNotatorFailed;
        if (splitVoices_)
            currentBar_->SetVoiceStemDirections(track_);
    }
    return kNotatorDone;
}

// ---- First pass: chords in order, voices by overlap ------------------------------------------------------------------

void CNotator::SortChordNotes()
{
    CBar& bar = *currentBar_;
    // Raw notes longer than their heads need are cut to their heads (from the last, so that the
    // places of the others stay).
    OffsetList all(bar, track_);
    bool resized = false;
    // Cutting a record moves the ones behind it toward the front. Going backwards means the
    // offsets still to be visited lie before the cut and stay right.
    for (auto at = all.rbegin(); at != all.rend(); ++at) {
        auto* item = AtOffset(bar, *at);
        if (!item->IsRawNote() || item->IsDeleted() || item->GetTrack() != track_)
            continue;
        auto& note = static_cast<CRawNote&>(*item);
        const SInt16 needed = BareLength(note);
        // A record with symbols keeps its length. For the others the cut leaves 38 bytes for one
        // head and kHeadSize more for each further head, which also gives single notes the equal
        // lengths that the sort below relies on.
        if (note.length > needed && note.SymbolCount() == 0) {
            bar.ResizeItem(item, ToI16(needed - note.length));
            resized = true;
        }
    }
    // Single-head raw notes that start together stand in falling pitch order: each run of them
    // with one time and one length is sorted in its places in the buffer. (Without a cut the
    // records stand where they stood.)
    std::vector<SInt32> singles;
    std::optional<OffsetList> after;
    if (resized)
        after.emplace(bar, track_);
    for (SInt32 offset : resized ? *after : all) {
        auto* item = AtOffset(bar, offset);
        if (item->IsRawNote() && !item->IsDeleted() && item->GetTrack() == track_ && static_cast<CRawNote*>(item)->HeadCount() == 1)
            singles.push_back(offset);
    }
    for (size_t i = 0; i < singles.size();) {
        size_t j = i + 1;
        const CBarItem* first = AtOffset(bar, singles[i]);
        // Runs are formed among neighbours in the list of singles, so records of other kinds may
        // stand between them in the buffer; those keep their places.
        while (j < singles.size() && AtOffset(bar, singles[j])->time == first->time && AtOffset(bar, singles[j])->length == first->length)
            ++j;
        if (j - i > 1) {
            // The run's records all have one length: they are copied out once and written back
            // in their order (highest pitch first, equal pitches as they stood).
            const size_t length = static_cast<size_t>(first->length);
            static thread_local std::vector<UInt8> records;
            static thread_local std::vector<size_t> order;
            records.resize((j - i) * length);
            order.clear();
            for (size_t k = i; k < j; ++k) {
                std::memcpy(records.data() + (k - i) * length, AtOffset(bar, singles[k]), length);
                order.push_back(k - i);
            }
            const auto pitchOf = [&](size_t n) { return reinterpret_cast<const CRawNote*>(records.data() + n * length)->Head(0).pitch; };
            // An insertion sort on indexes, with a strict comparison so that equal pitches do not
            // swap. Pitches 60, 67, 64 start as order 0, 1, 2, become 1, 0, 2 after the first step
            // and 1, 2, 0 after the second, which writes 67, 64, 60.
            for (size_t k = 1; k < order.size(); ++k)
                for (size_t m = k; m > 0 && pitchOf(order[m]) > pitchOf(order[m - 1]); --m)
                    std::swap(order[m], order[m - 1]);
            for (size_t k = i; k < j; ++k)
                std::memcpy(AtOffset(bar, singles[k]), records.data() + order[k - i] * length, length);
            // The records were overwritten directly, so the change has to be announced;
            // MergeChords compares the item generation to decide whether an earlier sort still
            // holds.
            NoteScoreItemsChanged();
        }
        i = j;
    }
}

void CNotator::AssignVoices()
{
    CBar& bar = *currentBar_;
    // A voice whose last note has ended by the start of this bar is free again; one still sounding
    // stays occupied.
    for (VoiceSlot& slot : slots_)
        if (slot.end <= barOffset_)
            slot = VoiceSlot{};
    // Notes already written in the first bar hold their voices. Each voice's slot is widened to
    // run from the earliest start to the latest end of its notes, so new raw notes do not land on
    // top of them.
    if (barOffset_ == 0) {
        bool seeded[8] = {};
        for (SInt32 offset : TrackOffsets(bar, track_)) {
            auto* item = AtOffset(bar, offset);
            if (!item->IsNote() || item->IsDeleted() || item->GetTrack() != track_)
                continue;
            VoiceSlot& slot = slots_[item->GetVoice()];
            const SInt32 start = item->time + barOffset_;
            const SInt32 end = start + static_cast<SInt32>(static_cast<CRawHead*>(item)->GetDuration());
            if (!seeded[item->GetVoice()]) {
                slot = {start, end, item};
                seeded[item->GetVoice()] = true;
                continue;
            }
            if (start < slot.start) {
                slot.start = start;
                slot.item = item;
            }
            if (end > slot.end) {
                slot.end = end;
                slot.item = item;
            }
        }
    }
    for (SInt32 offset : TrackOffsets(bar, track_)) {
        auto* item = AtOffset(bar, offset);
        if (!IsEligible(*item))
            continue;
        auto& note = static_cast<CRawNote&>(*item);
        if (note.HeadCount() == 0)
            continue;
        // Only the first head decides the voice. The start is rounded to the nearest step but the
        // end is rounded down, so a slight overlap does not open a new voice: with a grid of 120,
        // a note ending at 490 counts as ending at 480, and one starting at 480 can follow it in
        // the same voice.
        const SInt32 qs = Quantize(FirstOnset(note)) + barOffset_;
        const SInt32 end = FirstOnset(note) + note.Head(0).Duration();
        // The double modulo gives a remainder from 0 up to grid_ - 1 even for a negative end, so
        // the rounding goes downward on both sides of zero.
        const SInt32 qe = end - ((end % grid_) + grid_) % grid_ + barOffset_;
        for (SInt16 i = 0; i < 8; ++i) {
            VoiceSlot& slot = slots_[i];
            // Takes the lowest voice that fits. If voice 0 holds 0 to 480, another note from 0 to
            // 480 joins it as a chord, one from 240 to 720 moves on to voice 1, and one at 480
            // returns to voice 0. The slot then holds just the newest note. A note that fits none
            // of the eight keeps the voice it had.
            if (qs < slot.start || (qs == slot.start && qe == slot.end) || qs >= slot.end) {
                slot = {qs, qe, item};
                note.SetVoice(i);
                break;
            }
        }
    }
    SInt16 used = 0;
    // Counts the voices that sound beyond the start of this bar, including notes held over from an
    // earlier one. Voices below the starting voice are left out.
    for (SInt16 v = voice_; v < 8; ++v)
        if (slots_[v].end > barOffset_)
            ++used;
    bar.voiceCount = used;
}

// ---- Second pass: the grid and the chords ---------------------------------------------------------------------------

bool CNotator::QuantizeBar()
{
    CBar& bar = *currentBar_;
    SInt16 used = 0;
    OffsetList offsets(bar, track_);
    for (SInt32 offset : offsets) {
        const CBarItem* item = AtOffset(bar, offset);
        if (item->IsDeleted() || item->GetTrack() != track_ || !item->IsHeadItem())
            continue;
        // The first head item of a voice is counted before its slot is marked, so each voice adds
        // one however many notes it has.
        if (!VoiceMarked(item->GetVoice()))
            ++used;
        slots_[item->GetVoice()].end = 0x7FFF;
    }
    CScore* score = score_;
    const bool last = bar.index + 1 >= score->bars.GetCount();
    bool moved = false;
    // Nothing below adds to or removes from this bar's buffer (notes quantized into the next
    // bar go there as copies, the originals are only marked), so the offsets stay good.
    for (SInt32 offset : offsets) {
        auto* item = AtOffset(bar, offset);
        if (item->IsDeleted() || item->GetTrack() != track_ || !(item->IsRawNote() || item->IsTie()))
            continue;
        if (!splitVoices_ && item->GetVoice() != voice_)
            continue;
        if (item->IsTie()) {
            const SInt32 qt = Quantize(item->time);
            // Ties are moved only when part-selected, and one that would land before the bar is
            // left where it is.
            if (qt >= 0 && (item->itemFlags & kItemPartSelected)) {
                item->time = ToI16(qt);
                item->position = bar.TimeToPosition(ToI16(qt));
                moved = true;
            }
            continue;
        }
        if (!IsEligible(*item))
            continue;
        auto& note = static_cast<CRawNote&>(*item);
        SInt32 qt = Quantize(FirstOnset(note));
        if (qt < 0)
            qt = 0;
        note.position = bar.TimeToPosition(ToI16(qt));
        // The last bar of the score has no successor, so notes rounded to its end or beyond stay
        // in it. SplitIntoPieces finds no room for those, and NotateVoice puts them back as raw
        // notes.
        if (qt < bar.metreLength || last) {
            if (note.time != qt)
                moved = true;
            MoveKeepingOnsets(note, ToI16(qt));
            continue;
        }
        // Into the next bar, as a selected copy.
        CBar* next = score->GetBar(bar.index + 1);
        // The tie belongs to the note's old place, so it is deleted and the link cleared before
        // the copy is taken; otherwise the copy would carry a tie link into the next bar.
        if (note.HeadCount() > 0 && note.Head(0).TiesOn()) {
            if (CBarItem* tie = FindTieStartingAt(&bar, &note, 0))
                tie->itemFlags |= kItemDeleted;
            note.Head(0).SetLink(kHeadTiesOn, false);
        }
        std::vector<UInt8> copyBytes(reinterpret_cast<UInt8*>(&note), reinterpret_cast<UInt8*>(&note) + note.length);
        auto* copy = reinterpret_cast<CRawNote*>(copyBytes.data());
        // The onsets are first adjusted to the rounded time in this bar, then the time alone is
        // changed to the next bar's count. With a metre of 1920 and a grid of 120, a note played
        // at 1900 rounds to 1920, gets onset -20 and time 0: it still sounds 20 ticks before the
        // bar line.
        MoveKeepingOnsets(*copy, ToI16(qt));
        copy->time = ToI16(qt - bar.metreLength);
        copy->itemFlags |= kItemSelected;
        copy->position = next->TimeToPosition(copy->time);
        if (!next->InsertItemCopy(copy))
            return false;
        MakeBarCurrent(&bar);
        // Fetched again by offset, since the earlier reference may not survive work on the
        // buffers. The old note loses its selection along with being deleted, so that no later
        // pass takes it up.
        auto& old = static_cast<CRawNote&>(*AtOffset(bar, offset));
        old.itemFlags = static_cast<UInt8>((old.itemFlags | kItemDeleted) & ~(kItemSelected | kItemPartSelected));
        lastBar_ = std::max<SInt16>(lastBar_, next->index);
    }
    // An unchanged bar is not sorted. After a sort the bar and the item generation are remembered,
    // and MergeChords skips its own sort if neither has changed and its merges keep the order.
    if (moved) {
        bar.SortItems();
        sortedBar_ = &bar;
        sortedGeneration_ = ScoreItemsGeneration();
    }
    bar.voiceCount = used;
    return true;
}

bool CNotator::MergeNoteInto(SInt32 targetOffset, SInt32 sourceOffset)
{
    CBar& bar = *currentBar_;
    auto* source = static_cast<CRawNote*>(AtOffset(bar, sourceOffset));
    // Kept from merge to merge (a bar of chords merges once for every head but the first).
    static thread_local std::vector<UInt8> copyBytes;
    // The heads are inserted into the same buffer that holds the source, which may move or shift
    // it, so they are read from a copy.
    copyBytes.assign(reinterpret_cast<UInt8*>(source), reinterpret_cast<UInt8*>(source) + source->length);
    // Marked before the insertion because the source lies behind the target and its offset is out
    // of date once the target has grown. Both ways out that do not merge take the mark off again.
    source->itemFlags |= kItemDeleted;
    auto* copy = reinterpret_cast<CRawNote*>(copyBytes.data());
    const SInt16 heads = copy->HeadCount();
    auto* target = static_cast<CRawNote*>(AtOffset(bar, targetOffset));
    if (target->HeadCount() + heads > 255) {
        // A chord of more heads than a record holds keeps the rest as its own note.
        static_cast<CRawNote*>(AtOffset(bar, sourceOffset))->itemFlags &= static_cast<UInt8>(~kItemDeleted);
        return true;
    }
    // Onsets are re-based to the target's time so that the heads keep their performed times: a
    // source at 240 with onset 10, joining a target at 120, gets onset 130.
    const SInt32 shift = copy->time - target->time;
    for (SInt16 h = 0; h < heads; ++h) {
        NoteHead& head = copy->Head(h);
        head.onset = ToI16(head.Onset() + shift);
        head.SetSelected(false);
    }
    copy->itemFlags &= static_cast<UInt8>(~kItemSelected);
    CBarItem* grown = bar.InsertHeads(target, &copy->Head(0), heads);
    if (!grown) {
        AtOffset(bar, sourceOffset)->itemFlags &= static_cast<UInt8>(~kItemDeleted);
        return false;
    }
    // The target grew in place: records after it moved, the target did not.
    auto& note = static_cast<CRawNote&>(*grown);
    for (SInt16 h = 1; h < note.HeadCount(); ++h) {
        NoteHead& a = note.Head(ToI16(h - 1));
        NoteHead& b = note.Head(h);
        // Two neighbouring heads on the same place of the same staff would need different
        // accidentals or be a unison. The one with an accidental, the first if both have one, is
        // selected just for the Respell call and deselected afterwards.
        if (a.Position() != b.Position() || a.StaffOffset() != b.StaffOffset())
            continue;
        NoteHead* marked = a.Accidental() != 0 ? &a : b.Accidental() != 0 ? &b : nullptr;
        if (!marked)
            continue;
        marked->SetSelected(true);
        note.trackByte |= kItemRelayout;
        note.Respell();
        marked->SetSelected(false);
    }
    if (note.trackByte & kItemRelayout)
        note.UpdateLayout();
    return true;
}

bool CNotator::MergeChords()
{
    CBar& bar = *currentBar_;
    bool merged = false;
    // Each raw note is compared with the one before it in its voice; after a merge the grown
    // note stays the one before, so one walk gives what starting over after each merge gives.
    // Merges join records of one voice only, so the voices are walked together.
    const SInt16 firstVoice = splitVoices_ ? SInt16{0} : voice_, lastVoice = splitVoices_ ? SInt16{7} : voice_;
    // The offset of the last live note for each voice, -1 until one is met. They are offsets of
    // the buffer as it stands now, so they too have to move when an earlier record grows.
    SInt32 previousOf[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // A bar sorted by the grid pass and not changed since stays in order when no merge moves a
    // note or changes the onset of its first head, which is all that sorting looks at: then it
    // need not be sorted again.
    bool keptInOrder = sortedBar_ == &bar && sortedGeneration_ == ScoreItemsGeneration();
    OffsetList offsets(bar, track_);
    // Every record after a grown note moved on by the heads it took; the records still to come
    // all lie after it, so one running shift keeps their offsets.
    SInt32 shift = 0;
    for (size_t k = 0; k < offsets.size(); ++k) {
        const SInt32 here = offsets[k] + shift;
        auto* item = AtOffset(bar, here);
        const SInt16 v = item->GetVoice();
        if (v < firstVoice || v > lastVoice || !IsEligible(*item))
            continue;
        SInt32& previous = previousOf[v];
        if (previous < 0) {
            previous = here;
            continue;
        }
        auto& prev = static_cast<CRawNote&>(*AtOffset(bar, previous));
        auto& current = static_cast<CRawNote&>(*item);
        bool merge;
        if (splitVoices_) {
            // With split voices, a shared time after quantizing is the sole test. Without them,
            // closeness of the performed onsets counts as well.
            merge = prev.time == current.time;
        } else {
            const SInt32 d = FirstOnset(current) - FirstOnset(prev);
            // Catches a chord torn apart by rounding. With a grid of 120, onsets 170 and 190 round
            // to 120 and 240, but they are 20 apart, under the limit of 59, so the first note
            // moves to 240 with onset -70 and the two merge.
            merge = (d < halfGrid_ && d > -halfGrid_) || prev.time == current.time;
            if (merge && prev.time != current.time) {
                MoveKeepingOnsets(prev, current.time);
                keptInOrder = false;
            }
        }
        if (!merge) {
            previous = here;
            continue;
        }
        // Length and sort key are saved as values, because prev may point to the wrong place after
        // the insertion.
        const SInt32 before = prev.length;
        const SInt32 grownAt = previous;
        const SInt16 keyBefore = SortKeyOf(prev);
        if (!MergeNoteInto(grownAt, here))
            return false;
        merged = true;
        if (SortKeyOf(*AtOffset(bar, grownAt)) != keyBefore)
            keptInOrder = false;
        const SInt32 grownBy = AtOffset(bar, grownAt)->length - before;
        shift += grownBy;
        // Other voices may have their last note behind the grown one, and its offset moves by the
        // same amount. The grown note's own offset does not change and stays the one to compare
        // with.
        for (SInt32& other : previousOf)
            if (other > grownAt)
                other += grownBy;
    }
    if (merged && !keptInOrder)
        bar.SortItems();
    return true;
}

// ---- Third pass: notes and rests ----------------------------------------------------------------------------------

std::vector<CNotator::NotePiece> CNotator::SplitIntoPieces(SInt32 s, SInt32 limit, SInt32 c)
{
    std::vector<NotePiece> pieces;
    CBar* kept = gCurrentBar;
    CBar* bar = currentBar_ ? currentBar_ : gCurrentBar;
    if (!bar)
        return pieces;
    // Even the shortest note gets one grid step. All three arguments count from the start of the
    // first bar, so limit and c may lie beyond its end.
    if (c - s <= grid_)
        c = s + grid_;
    SInt32 m = std::min(limit, Quantize(c));
    SInt32 E = 0, F = 0, G = 0, h = 0;
    bool compound = false, odd = false;
    // E is the bar's length, F its beat, G the span that pieces are grouped by and h half a beat.
    // G equals the beat except for a numerator divisible by 3 over 8 or more, where it is 720.
    // Called again at each new bar, since the metre may change.
    auto meter = [&](const CBar& b) {
        E = b.metreLength;
        F = b.beatLength > 0 ? b.beatLength : 480;
        G = F;
        compound = false;
        odd = false;
        h = F / 2;
        if (b.denominator >= 8) {
            odd = (b.numerator & 1) != 0;
            if (b.numerator % 3 == 0) {
                G = 720;
                compound = true;
            }
        }
    };
    meter(*bar);
    SInt32 d = s;
    bool tiedFrom = false;
    for (;;) {
        NotePiece piece;
        piece.bar = bar;
        piece.start = ToI16(d);
        piece.tiedFromPrevious = tiedFrom;
        // A piece stops at the bar line at the latest. When the start already lies at or past the
        // end, nothing is left and the list can come back empty.
        SInt32 v = std::min(m, E) - d;
        if (v <= 0)
            break;
        // u is the next group boundary after d and becomes the end of the piece; w tells how far d
        // is into its group. free stays true for a start inside a group, whose length must then
        // also suit the grid below.
        SInt32 u = G * (d / G + 1);
        const SInt32 w = d % G;
        bool free = true;
        if (m >= u) {
            if (compound) {
                if (w == 0) {
                    u = m - m % G;
                    free = false;
                }
            } else if (w != 0) {
                // A start on the half of an even-numbered beat may cross one boundary. With beats
                // of 480, 240 to 960 stays one piece of 720. From 720 to 1200 the start is in the
                // odd second beat, so it is cut at 960 into two tied pieces of 240.
                if (d % h == 0 && (d / G) % 2 == 0 && m >= u + G / 2)
                    u += G;
            } else {
                free = false;
                // From a beat start the piece takes as many whole beats as fit: 0 to 1200 gives
                // 960 and then 240. A beat and a half is allowed from an even beat, so 0 to 720 is
                // one piece, while 480 to 1200 becomes 480 and 240.
                if (m % G == 0)
                    u = m;
                else if (m >= u + G)
                    u = m - m % G;
                else if ((d / G) % 2 == 0 && m >= u + G / 2)
                    u += G / 2;
            }
            v = std::min(v, u - d);
            if (!free && odd && bar->denominator == 8 && v != 2 * F)
                v = std::min(v, G);
        }
        if (free || m < u) {
            SInt32 t = grid_;
            // Finds the coarsest step, doubling from the grid, on which both ends of the piece
            // lie. The check for 0 keeps the loop finite, since 0 divides by any step.
            if (v != 0)
                while (d % (2 * t) == 0 && (d + v) % (2 * t) == 0)
                    t *= 2;
            // Outside compound metres the piece may reach the next multiple of four such steps.
            // For 240 to 960 with a grid of 120 the step is 240, and 960 - 240 allows the full
            // 720.
            const SInt32 limitT = compound ? 2 * t : 4 * t - d % (4 * t);
            v = std::min(v, limitT);
        }
        if (v > 2880)
            v = 2880;
        else if (v >= 1921)
            v = 1920;
        piece.duration = ToI16(v);
        d += v;
        bool done = d >= m;
        // The note goes on past the bar line: its end is re-counted from the next bar, so with
        // bars of 1920 an end at 2400 becomes 480 and the next piece starts at 0. In the last bar
        // the rest is dropped and the piece is not tied on.
        if (!done && d == E) {
            if (bar->index + 1 >= score_->bars.GetCount()) {
                done = true;
            } else {
                m -= E;
                bar = score_->GetBar(bar->index + 1);
                meter(*bar);
                d = 0;
            }
        }
        piece.tieToNext = !done;
        tiedFrom = !done;
        pieces.push_back(piece);
        if (done)
            break;
    }
    // Looking at later bars must leave the current bar as the caller had it.
    gCurrentBar = kept;
    if (kept)
        MakeBarCurrent(kept);
    return pieces;
}

void CNotator::MakeNote(CRawNote& item, SInt16 time, SInt32 ticks)
{
    item.type = kNoteType;
    // The record keeps its place and bytes and changes its kind, so it has to be rebound to the
    // new type before its note methods are used.
    RebindScoreItem(kNoteType, &item);
    SInt16 code = 0, dotted = 0;
    NoteValueAndDot(ticks, &code, &dotted);
    item.time = time;
    item.SetValueCode(code);
    item.SetDots(dotted);
    // The position and the stem choice come from gCurrentBar, so the bar that holds the item must
    // be current when this is called.
    item.position = gCurrentBar ? gCurrentBar->TimeToPosition(time) : SInt16{0};
    item.trackByte |= kItemRelayout;
    item.itemFlags &= static_cast<UInt8>(~(kItemDeleted | kItemSelected));
    item.SetStemAdjust(0);
    for (SInt16 h = 0; h < item.HeadCount(); ++h)
        item.Head(h).SetSelected(false);
    // With fewer than two voices the direction code is 3; otherwise voices 0 and 4 get 1 and the
    // others 2.
    if (!gCurrentBar || gCurrentBar->voiceCount < 2)
        item.SetStemDirection(3, false);
    else
        item.SetStemDirection(item.GetVoice() == 0 || item.GetVoice() == 4 ? 1 : 2, false);
}

CBarItem* CNotator::AddTies(SInt32 noteOffset, SInt16 endTime, CBar* endBar, SInt16 voices)
{
    // The offset is read in gCurrentBar, so the note's own bar has to be current even if the tie
    // ends in another.
    CBar& bar = *gCurrentBar;
    auto* note = static_cast<CRawNote*>(AtOffset(bar, noteOffset));
    const SInt16 heads = note->HeadCount();
    if (heads == 0)
        return nullptr;
    // All ties are built outside the buffer, one record for each head, and go in as a single
    // block. Everything needed from the note is read before InsertSpace, which can leave its
    // pointer stale.
    std::vector<UInt8> ties(static_cast<size_t>(heads) * kTieLength, 0);
    const bool sameBar = !endBar || endBar == &bar;
    // The end position has to be measured in the bar where the tie ends, since each bar has its
    // own spacing.
    const SInt16 endPosition = (sameBar ? bar : *endBar).TimeToPosition(endTime);
    MakeTiesForNote(*note, sameBar, endPosition, voices, ties.data());
    for (SInt16 h = 0; h < heads; ++h)
        note->Head(h).SetLink(kHeadTiesOn, true);
    CBarItem* room = bar.InsertSpace(note->time, ToI16(ties.size()));
    if (!room)
        return nullptr;
    std::memcpy(room, ties.data(), ties.size());
    room->itemFlags |= kItemPartSelected;
    return room;
}

bool CNotator::WritePieces(const std::vector<UInt8>& sourceBytes, std::vector<NotePiece>& pieces, InsertHint* hint)
{
    CBar* kept = gCurrentBar;
    const auto* source = reinterpret_cast<const CRawNote*>(sourceBytes.data());
    const SInt16 voices = kept ? SInt16(kept->voiceCount) : SInt16{1};
    bool ok = true;
    for (size_t p = 0; p < pieces.size() && ok; ++p) {
        NotePiece& piece = pieces[p];
        CBar& bar = *piece.bar;
        MakeBarCurrent(&bar);
        const bool hinted = hint && hint->bar == &bar;
        // Notes come in time order, so the search for the next place can start at the last
        // insertion in the same bar. A piece that starts earlier than the hint, or lies in another
        // bar, is placed by the full search.
        CBarItem* room = hinted && piece.start >= hint->time ? bar.InsertSpaceFrom(hint->offset, piece.start, source->length)
                                                             : bar.InsertSpace(piece.start, source->length);
        if (!room) {
            ok = false;
            break;
        }
        if (hinted) {
            hint->offset = OffsetIn(bar, room);
            hint->time = piece.start;
        }
        lastBar_ = std::max<SInt16>(lastBar_, bar.index);
        // Each piece is a full copy of the raw note with all its heads and becomes a written note
        // by MakeNote; sourceBytes lies outside the bars and so outlasts their insertions.
        std::memcpy(room, sourceBytes.data(), sourceBytes.size());
        const SInt32 offset = OffsetIn(bar, room);
        auto* copy = static_cast<CRawNote*>(room);
        copy->itemFlags |= kItemPartSelected;
        MakeNote(*copy, piece.start, Quantize(piece.duration));
        copy->itemFlags |= kItemPartSelected;
        // A piece held over from before may run into a tuplet of its own voice. The loop looks for
        // one and, if the held note has to be its first member, gives the piece the tuplet's ratio
        // and value.
        if (piece.tiedFromPrevious) {
            bool tupletMet = false;
            for (SInt32 at : TrackOffsets(bar, copy->GetTrack())) {
                auto* item = AtOffset(bar, at);
                if (item->IsDeleted() || item->GetTrack() != copy->GetTrack() || item->GetVoice() != copy->GetVoice() || item == copy)
                    continue;
                if (item->IsNote()) {
                    auto& other = static_cast<CRawNote&>(*item);
                    if (!(other.flags19 & kNoteAfterTupletRest))
                        continue;
                    if (other.time > copy->time && other.tupletCount != 0) {
                        const SInt16 t = NoteDuration(ToI16(copy->ValueCode() - 1), 0, other.tupletCount, other.tupletNormal);
                        // The piece would end before the tuplet's note begins, so it is not part
                        // of it, unless a tuplet starting at the same place was met before.
                        if (copy->time + t < other.time && !tupletMet)
                            continue;
                        other.SetFlag19(kNoteAfterTupletRest, false);
                        copy->SetDots(0);
                        copy->tupletCount = other.tupletCount;
                        copy->tupletNormal = other.tupletNormal;
                        copy->SetValueCode(copy->time + t < other.time ? other.ValueCode() : ToI16(NoteValueFor(other.time - copy->time) - 1));
                        piece.tieToNext = false;
                        // The tuplet member ends the held note, so the remaining pieces are
                        // dropped and no tie is written. Shrinking the vector does not move its
                        // elements, which keeps piece valid.
                        pieces.resize(p + 1);
                        break;
                    }
                    if (other.time <= copy->time)
                        other.SetFlag19(kNoteAfterTupletRest, false);
                } else if (item->IsTuplet() && (item->time == copy->time || item->position == copy->position)) {
                    const auto* bytes = reinterpret_cast<const UInt8*>(item);
                    copy->SetDots(0);
                    copy->tupletCount = bytes[kTupletCountOffset];
                    copy->tupletNormal = bytes[kTupletCountOffset + 1];
                    copy->SetValueCode(ToI16(copy->ValueCode() - 1));
                    tupletMet = true;
                }
            }
        }
        const CTrack* track = bar.GetTrack(copy->GetTrack());
        for (SInt16 h = 0; h < copy->HeadCount() && h < source->HeadCount(); ++h) {
            NoteHead& head = copy->Head(h);
            const NoteHead& from = source->Head(h);
            head.SetSelected(false);
            head.SetShapeCode(static_cast<UInt8>(track ? track->HeadForNote(head.pitch, 0) : 0));
            head.SetLink(kHeadTiesOn, piece.tieToNext);
            // A first piece keeps a tie that already led into the source note; later pieces are
            // tied from the piece before.
            head.SetLink(kHeadTiedFrom, piece.tiedFromPrevious || from.TiedFrom());
        }
        copy->trackByte |= kItemRelayout;
        copy->UpdateLayout();
        // The tie needs the start and the bar of the next piece, which may be in the following
        // bar. It is inserted while the note's bar is still current and after the last use of the
        // pointer copy.
        if (piece.tieToNext && p + 1 < pieces.size()) {
            if (!AddTies(offset, pieces[p + 1].start, pieces[p + 1].bar, voices))
                ok = false;
        }
    }
    if (kept)
        MakeBarCurrent(kept);
    return ok;
}

bool CNotator::NotateVoice()
{
    CBar* home = currentBar_;
    struct Collected {
        std::vector<UInt8> bytes;
        SInt32 limit = -1;
        bool merged = false;  // its heads went into a note at its time
    };
    // The collected records and their byte copies are kept from voice to voice, so a bar's
    // notes are copied into storage that is already there.
    struct CollectedList {
        std::vector<Collected>& items;
        size_t count = 0;
        size_t size() const { return count; }
        Collected& operator[](size_t i) { return items[i]; }
        Collected& back() { return items[count - 1]; }
        Collected* begin() { return items.data(); }
        Collected* end() { return items.data() + count; }
        Collected& Add()
        {
            if (count == items.size())
                items.emplace_back();
            Collected& added = items[count++];
            added.limit = -1;
            added.merged = false;
            return added;
        }
    };
    // Shared by all calls on a thread: each call starts counting from zero and overwrites the old
    // entries, so a second call must not begin before the first has ended.
    static thread_local std::vector<Collected> kept;
    CollectedList collected{kept};
    // The collected raw notes from here on still wait for the next attack of the voice, which
    // ends them. There are several only when a chord held more heads than one record takes and
    // the rest of it struck at the same time.
    size_t pendingFrom = 0;
    const auto endPending = [&](SInt32 attack) {
        for (size_t i = pendingFrom; i < collected.size(); ++i)
            if (collected[i].limit < 0)
                collected[i].limit = attack;
        pendingFrom = collected.size();
    };
    SInt32 localOffset = 0;
    CBar* bar = home;
    for (;;) {
        MakeBarCurrent(bar);
        bool stop = false;
        OffsetList offsets(*bar, track_);
        for (size_t k = 0; k < offsets.size() && !stop; ++k) {
            auto* item = AtOffset(*bar, offsets[k]);
            if (item->IsDeleted() || item->GetTrack() != track_)
                continue;
            item->itemFlags &= static_cast<UInt8>(~kItemPartSelected);
            // Marks the voices of all notes of the track and not just of voice_, which is how Run
            // learns which further voices to notate.
            if (item->IsAnyNote())
                slots_[item->GetVoice()].end = 0x7FFF;
            if (item->GetVoice() != voice_)
                continue;
            const bool eligible = IsEligible(*item);
            // A selected item that the run will not notate loses its selection here.
            if ((item->itemFlags & kItemSelected) && !eligible)
                item->Deselect();
            if (!item->IsNote() && !eligible)
                continue;
            if (pendingFrom < collected.size()) {
                Collected& last = collected.back();
                const auto* raw = reinterpret_cast<const CRawNote*>(last.bytes.data());
                // Attacks are counted from the start of the home bar. A written note counts with
                // its time, a raw note with its rounded onset, and both get the lengths of the
                // bars passed so far added.
                const SInt32 attack = item->IsNote() ? item->time + localOffset
                                                     : Quantize(FirstOnset(static_cast<CRawNote&>(*item))) + localOffset;
                if (item->IsNote() && attack == raw->time && !last.merged &&
                    static_cast<CRawNote*>(item)->HeadCount() + raw->HeadCount() <= 255) {
                    // The note takes the raw note's heads in; the raw note is not notated by
                    // itself.
                    auto* note = static_cast<CRawNote*>(item);
                    std::vector<NoteHead> heads(&raw->Head(0), &raw->Head(0) + raw->HeadCount());
                    for (NoteHead& h : heads)
                        h.onset = ToI16(h.Onset() + raw->time - note->time);
                    const SInt32 before = note->length;
                    CBarItem* grown = bar->InsertHeads(note, heads.data(), ToI16(heads.size()));
                    if (!grown)
                        return false;
                    const SInt32 grownBy = grown->length - before;
                    // The note grew in place, so the records after it in the list moved by as
                    // much.
                    for (size_t m = k + 1; m < offsets.size(); ++m)
                        offsets[m] += grownBy;
                    grown->trackByte |= kItemRelayout;
                    grown->UpdateLayout();
                    last.merged = true;
                    last.limit = 0;
                } else if (attack != raw->time || localOffset != 0) {
                    endPending(attack);
                }
                // In later bars just the first attack matters; their own raw notes are collected
                // when Run comes to them.
                if (localOffset != 0) {
                    stop = true;
                    break;
                }
            }
            // The bytes are saved before the original is marked deleted, so the saved copy is live
            // and the pieces can be written from it.
            if (eligible && bar == home) {
                Collected& c = collected.Add();
                c.bytes.assign(reinterpret_cast<UInt8*>(item), reinterpret_cast<UInt8*>(item) + item->length);
                item->itemFlags |= kItemDeleted;
            }
        }
        localOffset += bar->metreLength;
        if (stop || pendingFrom >= collected.size())
            break;
        SInt32 heldTo = 0;
        for (size_t i = pendingFrom; i < collected.size(); ++i) {
            const auto* raw = reinterpret_cast<const CRawNote*>(collected[i].bytes.data());
            if (!collected[i].merged)
                heldTo = std::max<SInt32>(heldTo, raw->time + raw->AverageEnd());
        }
        const bool lastBar = bar->index + 1 >= score_->bars.GetCount();
        // A note that rings past the bar line by no more than halfGrid_ rounds back to it, so the
        // search ends. With a bar of 1920 and a grid of 120, an end at 1970 stops here, while one
        // at 2400 leads on to the next bar.
        if (lastBar || heldTo <= localOffset + halfGrid_)
            break;
        bar = score_->GetBar(bar->index + 1);
    }
    // No attack was found: the notes may last to the end of the last bar searched.
    endPending(localOffset);
    MakeBarCurrent(home);
    currentBar_ = home;
    InsertHint hint{home};
    for (Collected& c : collected) {
        if (c.merged)
            continue;
        auto* raw = reinterpret_cast<CRawNote*>(c.bytes.data());
        const SInt32 d = raw->time - home->MissingTicks();
        // A long note one grid step after the bar's first tick that was played nearer to that tick
        // moves back to it, unless it stands on a beat. With a grid of 120, time 120 and onset -70
        // mean it was played at 50; it moves to 0 and its onset becomes 50.
        if (d == grid_ && raw->HeadCount() > 0 && raw->Head(0).Onset() < -(d / 2) && raw->AverageEnd() >= 2 * grid_ &&
            home->beatLength > 0 && raw->time % home->beatLength != 0)
            MoveKeepingOnsets(*raw, ToI16(raw->time - d));
        SInt32 e = 0;
        // The longest head sets the length for the whole chord, as the pieces carry all heads
        // together.
        for (SInt16 h = 0; h < raw->HeadCount(); ++h)
            e = std::max<SInt32>(e, raw->Head(h).Onset() + raw->Head(h).Duration());
        std::vector<NotePiece> pieces = SplitIntoPieces(raw->time, c.limit, raw->time + e);
        if (pieces.empty()) {
            // Nothing fits (a raw note at the very end of the last bar): it stays a raw note
            // rather than being lost.
            raw->itemFlags &= static_cast<UInt8>(~kItemDeleted);
            if (!home->InsertItemCopy(raw))
                return false;
            // InsertItemCopy has changed the buffer behind the hint's back, so later notes use the
            // full search.
            hint.bar = nullptr;
            continue;
        }
        if (!WritePieces(c.bytes, pieces, &hint))
            return false;
        MakeBarCurrent(home);
    }
    for (SInt32 at : TrackOffsets(*home, track_)) {
        auto* item = AtOffset(*home, at);
        if (item->IsNote() && !item->IsDeleted() && item->GetTrack() == track_ && item->GetVoice() == voice_)
            static_cast<CRawNote*>(item)->SetFlag19(kNoteAfterTupletRest, false);
    }
    MakeBarCurrent(home);
    UpdateAccidentals(home, track_);
    return true;
}

bool CNotator::ExtendTupletEnds()
{
    CBar& bar = *currentBar_;
    // Most voices end no triplet: one look through the bar finds that.
    bool anyTripletEnd = false;
    for (SInt32 at : TrackOffsets(bar, track_)) {
        const CBarItem* item = AtOffset(bar, at);
        anyTripletEnd = item->IsNote() && !item->IsDeleted() && item->GetTrack() == track_ && item->GetVoice() == voice_ &&
                        (static_cast<const CRawNote*>(item)->flags19 & kNoteLastTripletMember);
        if (anyTripletEnd)
            break;
    }
    if (!anyTripletEnd)
        return true;
    for (bool again = true; again;) {
        again = false;
        for (SInt32 at : TrackOffsets(bar, track_)) {
            auto* item = AtOffset(bar, at);
            if (!item->IsNote() || item->IsDeleted() || item->GetTrack() != track_ || item->GetVoice() != voice_)
                continue;
            auto& note = static_cast<CRawNote&>(*item);
            if (!(note.flags19 & kNoteLastTripletMember))
                continue;
            // Cleared before anything else, so each note is handled once and the restarts after a
            // write come to an end. The copy taken below then lacks the flag too.
            note.SetFlag19(kNoteLastTripletMember, false);
            SInt32 e = static_cast<SInt32>(note.GetEndTime());
            SInt32 p = note.time + note.AverageEnd();
            // e is the written end of the tuplet member and p the performed one. Only a note held
            // more than one grid step longer is continued: with a grid of 120 and a written end at
            // 480, one held to 960 is, one held to 600 is not.
            if (p <= e + grid_)
                continue;
            CBar* from = &bar;
            // The written end falls on or after the bar line, so both times are re-counted in the
            // next bar, where the continuation begins.
            if (e >= bar.metreLength) {
                if (bar.index + 1 >= score_->bars.GetCount())
                    continue;
                e -= bar.metreLength;
                p -= bar.metreLength;
                from = score_->GetBar(bar.index + 1);
            }
            // The next note or rest of the voice after the triplet note.
            SInt32 limit = -1, passed = 0;
            CBar* search = from;
            const UInt8* after = from == &bar ? reinterpret_cast<UInt8*>(item) : nullptr;
            for (;;) {
                for (SInt32 r : TrackOffsets(*search, track_)) {
                    // Records up to the note itself are skipped, by comparing addresses in the
                    // same buffer. In later bars the whole list counts.
                    auto* other = AtOffset(*search, r);
                    if (after && reinterpret_cast<UInt8*>(other) <= after)
                        continue;
                    if (other->IsNoteOrRest() && !other->IsDeleted() && other->GetTrack() == track_ && other->GetVoice() == voice_ &&
                        other->time + passed >= e) {
                        limit = other->time + passed;
                        break;
                    }
                }
                passed += search->metreLength;
                after = nullptr;
                if (limit >= 0 || passed >= p || search->index + 1 >= score_->bars.GetCount())
                    break;
                search = score_->GetBar(search->index + 1);
            }
            if (limit < 0)
                limit = passed;
            CBar* keptCurrent = currentBar_;
            // SplitIntoPieces starts from currentBar_, so that is switched for the call and put
            // back at once; AddTies below needs the note's own bar current again.
            currentBar_ = from;
            MakeBarCurrent(from);
            std::vector<NotePiece> pieces = SplitIntoPieces(e, limit, p);
            currentBar_ = keptCurrent;
            MakeBarCurrent(&bar);
            bool taken = false;
            // If a live note of the voice already starts where one of the pieces would, the
            // continuation is given up as a whole.
            for (const NotePiece& piece : pieces)
                for (SInt32 r : TrackOffsets(*piece.bar, track_)) {
                    const CBarItem* other = AtOffset(*piece.bar, r);
                    if (other->IsAnyNote() && !other->IsDeleted() && other->GetTrack() == track_ && other->GetVoice() == voice_ &&
                        other->time == piece.start)
                        taken = true;
                }
            if (taken || pieces.empty())
                continue;
            std::vector<UInt8> copy(reinterpret_cast<UInt8*>(&note), reinterpret_cast<UInt8*>(&note) + note.length);
            auto* held = reinterpret_cast<CRawNote*>(copy.data());
            // The continuation lies outside the tuplet, so its pieces take ordinary values. The
            // copy is made before AddTies, whose insertion can move the note.
            held->tupletCount = held->tupletNormal = 0;
            held->SetFlag16(kHeadInTuplet, false);
            if (!AddTies(at, ToI16(e), from, bar.voiceCount))
                return false;
            if (!WritePieces(copy, pieces))
                return false;
            // The insertions have made the offsets and pointers of this walk stale, so the bar is
            // walked again from the start.
            again = true;
            break;
        }
    }
    return true;
}

// ---- The sequencer bridge ---------------------------------------------------------------------------------------------

SInt32 BarStartTick(const CScore& score, SInt32 bar)
{
    SInt32 ticks = 0;
    for (SInt32 b = 0; b < bar && b < score.bars.GetCount(); ++b)
        ticks += score.GetBar(b)->GetTickLength();
    // The result is where the bar's metre would begin, not its first sounding tick. If bar 0 has a
    // tick length of 480 and 1440 missing ticks it starts at -1440, and bar 1 without missing
    // ticks starts at 480.
    if (bar >= 0 && bar < score.bars.GetCount())
        ticks -= score.GetBar(bar)->MissingTicks();
    return ticks;
}

SInt32 NotateSequencerTrack(CScore& score, SInt16 track, const SequencerNoteRecord* notes, SInt32 count, SInt16 notationMode)
{
    if (!gNotator || track < 0 || track >= score.tracks.GetCount())
        return kNotatorFailed;
    // Bars enough for the last note's end.
    SInt64 end = 0;
    // The end is looked for in all notes, since an early long note can outlast the last one. Sums
    // are 64-bit because start plus duration may exceed 32 bits.
    for (SInt32 i = 0; i < count; ++i)
        end = std::max<SInt64>(end, static_cast<SInt64>(notes[i].start) + std::max<SInt32>(notes[i].duration, 1));
    SInt64 covered = 0;
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b)
        covered += score.GetBar(b)->GetTickLength();
    // Bar numbers are 16-bit, which sets the limit; notes beyond the bars that fit go into the
    // last one.
    while (covered < end && score.bars.GetCount() < 32767) {
        CBar* added = score.AddBar(static_cast<SInt16>(score.bars.GetCount()));
        if (!added)
            return kNotatorFailed;
        covered += added->GetTickLength();
    }
    SInt32 bar = 0;
    SInt32 barStart = BarStartTick(score, 0);
    SInt32 barEnd = barStart + score.GetBar(0)->metreLength;
    // The notes of one bar go into it together.
    std::vector<CBar::RawNoteRequest> pending;
    const auto insertPending = [&]() {
        if (pending.empty())
            return true;
        CBar* b = score.GetBar(bar);
        if (bar + 1 < score.bars.GetCount())
            score.GetBar(bar + 1)->PrefetchBuffer();
        MakeBarCurrent(b);
        const bool inserted = b->InsertRawNotes(pending.data(), static_cast<SInt32>(pending.size()));
        pending.clear();
        return inserted;
    };
    // The bar index just moves forward, so the notes have to come in order of their starts.
    for (SInt32 i = 0; i < count; ++i) {
        const SequencerNoteRecord& n = notes[i];
        const SInt32 onset = std::max<SInt32>(n.start, 0);
        // The collected notes belong to the bar that is about to be left, so they go in before the
        // index advances.
        if (onset >= barEnd && bar + 1 < score.bars.GetCount() && !insertPending())
            return kNotatorFailed;
        while (onset >= barEnd && bar + 1 < score.bars.GetCount()) {
            const CBar* from = score.GetBar(bar);
            ++bar;
            // The same reckoning as in BarStartTick, one bar at a time. From a start of -1440 with
            // 1440 missing ticks and a length of 480, the next full bar starts at 480. A note at
            // tick 0 thus gets time 1440 in the upbeat bar.
            barStart += from->MissingTicks() + from->GetTickLength() - score.GetBar(bar)->MissingTicks();
            barEnd = barStart + score.GetBar(bar)->metreLength;
        }
        CBar::RawNoteRequest request;
        request.track = track;
        request.time = ToI16(onset - barStart);
        // A duration of at least one tick, as in the search for the end above.
        request.duration = std::max<SInt32>(n.duration, 1);
        request.splitPitch = 0;
        request.accidental = n.Spelling();
        request.pitch = n.pitch;
        request.velocity = n.velocity;
        request.releaseVelocity = n.releaseVelocity;
        request.voice = n.Voice();
        pending.push_back(request);
    }
    if (!insertPending())
        return kNotatorFailed;
    // One index of the track's records serves the notator and the respacing.
    TrackRecordIndex index(track);
    const ScorePrefsRecord* prefs = gScorePrefs;
    const SInt16 grid = NoteValueTicks(prefs ? prefs->gridCode : 5);
    // Without preferences the grid code is 5 and beaming is on. Mode 1 keeps the notes in the one
    // voice given to Run; other modes split overlapping notes into voices.
    gNotator->Init(&score, grid, true, prefs ? prefs->notationSwitches[0] != 0 : true, notationMode != 1);
    return gNotator->Run(track, 0, ToI16(score.bars.GetCount() - 1), 0);
}

bool RespaceScore(CScore& score)
{
    // A score without tracks has nothing to respace and counts as a success.
    const SInt16 last = ToI16(score.tracks.GetCount() - 1);
    if (last < 0)
        return true;
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        if (b + 1 < score.bars.GetCount())
            score.GetBar(b + 1)->PrefetchBuffer();
        // Stops at the first bar that fails; the bars before it keep their new spacing.
        if (!score.GetBar(b)->Respace(0, last))
            return false;
    }
    return true;
}
