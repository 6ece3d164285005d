/*
 * Keeps a track's settings and answers the questions that depend on them: which name to show and
 * where, which voices are allowed, and how pitches, staff positions and heads correspond. The
 * track's kind steers the conversions: percussion goes through the drum map, tablature through the
 * strings in the line mask, and other tracks, like unmapped drum notes, through clef and key. The
 * drum map is built from given or collected notes and reaches notes already in the score only when
 * ApplyDrumMap is run. Name drawing and hit testing share NameBounds, which relies on the current
 * line and artist.
 */
#include "notation/score/Track.h"

#include "notation/framework/CArtist.h"

#include "notation/framework/NotationAlerts.h"
#include "notation/framework/NotationBridge.h"
#include "notation/framework/NotationStrings.h"
#include "notation/framework/CZelDoc.h"
#include "notation/score/BarQueries.h"
#include "notation/score/Line.h"
#include "notation/score/Score.h"
#include "notation/score/PitchSpelling.h"
#include "notation/score/score_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Keeps the low 16 bits without clamping, so callers must pass values that fit.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

constexpr SInt16 kTrackNameString = 1601;       // "Track "
constexpr SInt16 kAbbreviationString = 1600;    // the default abbreviation
constexpr SInt16 kVoiceLimitString = 1000;      // "The current voice is beyond this Track's limit."

// strncpy writes no terminator when the source fills the space, hence the explicit zero. The
// target needs kTrackNameChars + 1 bytes, and the source must not be null.
void CopyName(char* to, const char* from)
{
    std::strncpy(to, from, kTrackNameChars);
    to[kTrackNameChars] = 0;
}

}  // namespace

void CTrack::Init(UInt8 kind, UInt8 clefCode, UInt16 mask)
{
    SetTypeAndLength(kTrackType);
    name[0] = 0;
    abbreviation[0] = 0;
    nameX = -6;
    nameY = 18;
    abbreviationX = -6;
    abbreviationY = 18;
    hidden = 0;
    // Bits not named here keep their former value, so Init does not wipe the whole byte.
    nameFlags = static_cast<UInt8>((nameFlags | 0x08) & ~(kTrackShowsAbbreviation | kTrackTransposedDisplay));
    // The kind is in bits 0-2 and the voice limit in bits 3-6; a new track allows all 8 voices.
    kindAndVoices = static_cast<UInt8>((8 << 3) | (kind & 0x07));
    clef = clefCode;
    writtenClef = clefCode;
    highestNote = 127;
    lowestNote = 0;
    staffSizePercent = 100;
    // Of the old flags only the clef setting survives; the upper six bits are switched on, and the
    // kind takes some of them away at the end.
    displayFlags = static_cast<UInt8>((displayFlags & kTrackClefOnFirstLineOnly) | 0xFC);
    lineMask = mask;
    // The clearing has to come first, as it would wipe the non-zero marks that the reset puts into
    // the same bytes.
    ClearVoiceRecords();
    ResetVoiceRecords();
    // These notes fill the first eight slots, and the loop below overwrites them from slot 0 with
    // the listed drums in rising pitch. They remain only where fewer than eight drums are listed.
    static constexpr UInt8 kDrumNotes[8] = {35, 38, 41, 42, 46, 47, 49, 51};
    std::memcpy(drumNotes, kDrumNotes, sizeof kDrumNotes);
    SInt16 filled = 0;
    for (SInt16 pitch = 0; pitch < 128 && filled < kDrumMapEntries; ++pitch) {
        const DrumEntry* entry = GetDrumEntry(pitch);
        if (!entry || !entry->listed)
            continue;
        drumNotes[filled] = static_cast<UInt8>(pitch);
        drumPositions[filled] = static_cast<UInt8>(entry->step);
        drumHeads[filled] = entry->head;
        drumVoices[filled] = entry->voice;
        ++filled;
    }
    if (kind == kTablatureTrack)
        displayFlags &= static_cast<UInt8>(~(kTrackLedgerLines | kTrackKeySignatures | kTrackFilledRests));
    else if (kind == kPercussionTrack)
        displayFlags = static_cast<UInt8>((displayFlags & ~(kTrackLedgerLines | kTrackKeySignatures | kTrackFlatBeams)) |
                                          kTrackFlatBeams);
}

// ---- Names ------------------------------------------------------------------------------------------------

void CTrack::GetName(char* out, bool keepEmpty) const
{
    // The buffer needs kTrackNameChars + 1 bytes. An unnamed track gets a numbered name counted
    // from 1, so index 0 reads "Track 1", unless the caller asks to see the empty name.
    CopyName(out, name);
    if (out[0] == 0 && !keepEmpty)
        std::snprintf(out, kTrackNameChars + 1, "%s%d", GetScoreCString(kTrackNameString), index + 1);
}

// Null is taken as an empty name, because CopyName cannot read from null.
void CTrack::SetName(const char* text) { CopyName(name, text ? text : ""); }

void CTrack::SetDefaultAbbreviation() { CopyName(abbreviation, GetScoreCString(kAbbreviationString)); }

bool CTrack::ShowsNameOn(bool firstLine) const
{
    // The first line and the later lines have separate flags, so a track can show its full name
    // once and no abbreviation after it, or the reverse.
    return (nameFlags & (firstLine ? kTrackShowsName : kTrackShowsAbbreviation)) != 0;
}

void CTrack::DrawName(bool firstLine) const
{
    CArtist* artist = gArtist;
    if (!artist)
        return;
    artist->PushTextState();
    const CScore* score = gCurrentScore;
    // The score's own style counts only with a positive size; otherwise the small font is used.
    if (score && score->trackNameStyle[1] > 0)
        artist->SetTextState(score->trackNameStyle[0], score->trackNameStyle[1], score->trackNameStyle[2]);
    else
        artist->SmallTextFont();
    Rect r;
    // Called after the text state is set, since the bounds are measured in the artist's font. An
    // empty rectangle means there is nothing to show, which covers hidden staves, empty names and
    // a missing line.
    NameBounds(&r, firstLine);
    if (r.bottom > r.top) {
        const char* rows[8];
        SInt16 lengths[8];
        const SInt16 n = SplitNameRows(GetLineName(firstLine), rows, lengths, 8);
        FontInfo info{};
        artist->GetFontInfo(&info);
        // The 2 is the margin NameBounds adds to the height. Two rows of 12 at 100 percent give a
        // box of 26 and a row height of (26 - 2) / 2 = 12, so the baselines lie 12 apart.
        const SInt32 rowHeight = std::max<SInt32>(1, (r.bottom - r.top - 2) / std::max<SInt16>(1, n));
        const SInt16 cx = static_cast<SInt16>((r.left + r.right) / 2);
        for (SInt16 row = 0; row < n; ++row) {
            char text[kTrackNameChars + 1];
            // The rows point into the name and end at a comma, not at a zero, so each is copied
            // and terminated before it is drawn.
            const SInt16 length = std::min<SInt16>(lengths[row], kTrackNameChars);
            std::memcpy(text, rows[row], static_cast<size_t>(length));
            text[length] = 0;
            const SInt32 baseline = r.top + 1 + row * rowHeight + info.ascent;
            artist->DrawStringCentered(cx, static_cast<SInt16>(baseline), text);
        }
    }
    artist->PopTextState();
}

// Splits at commas without copying: "Violin,I" gives two rows, of lengths 6 and 1. An empty text
// gives one row of length 0, and a closing comma adds an empty last row. Rows beyond the room are
// dropped, and the result never exceeds it.
SInt16 SplitNameRows(const char* text, const char** rows, SInt16* lengths, SInt16 room)
{
    SInt16 n = 0;
    const char* start = text;
    for (const char* at = text;; ++at) {
        if (*at == ',' || *at == 0) {
            if (n < room) {
                rows[n] = start;
                lengths[n] = ToI16(at - start);
            }
            ++n;
            if (*at == 0)
                break;
            start = at + 1;
        }
    }
    return std::min(n, room);
}

// ---- Kind, voices, range ---------------------------------------------------------------------------------

void CTrack::SetKind(UInt8 kind)
{
    // Only the kind bits change; the display flags that Init derives from the kind stay as they
    // are.
    if (GetKind() != (kind & 0x07))
        kindAndVoices = static_cast<UInt8>((kindAndVoices & ~0x07) | (kind & 0x07));
}

void CTrack::SetVoiceLimit(SInt16 n)
{
    // A value out of range means the full 8 voices, not the nearest bound: 0 gives 8, not 1.
    if (n < 1 || n > 8)
        n = 8;
    kindAndVoices = static_cast<UInt8>((kindAndVoices & ~0x78) | (n << 3));
}

// Voices count from 0, so a limit of 4 lets 0 to 3 through. A failed check also shows the alert,
// so this is not a silent test.
bool CTrack::CheckVoice(SInt16 voice) const
{
    if (voice < GetVoiceLimit())
        return true;
    SetAlertTexts(GetScoreCString(kVoiceLimitString), nullptr, nullptr, nullptr);
    RunNoteAlert(kScoreNoteAlert);
    return false;
}

SInt16 CTrack::GetHighNote() const
{
    // The stored bound is left alone; the transposition is added only when read, and only while
    // the track shows transposed notes.
    return ToI16(highestNote + (ShowsTransposed() ? GetTransposition() : 0));
}

SInt16 CTrack::GetLowNote() const
{
    return ToI16(lowestNote + (ShowsTransposed() ? GetTransposition() : 0));
}

void CTrack::SetFlatBeams(bool on)
{
    displayFlags = static_cast<UInt8>(on ? displayFlags | kTrackFlatBeams : displayFlags & ~kTrackFlatBeams);
}

void CTrack::Audition(SInt16 note, SInt16 velocity) const
{
    // The note is shifted to its sounding pitch here, so callers pass it unshifted.
    AuditionSequencerNote(index, ToI16(note + GetSoundingShift()), velocity);
}

// ---- Voice records and stems ------------------------------------------------------------------------------

static SInt16 VoiceIndex(SInt16 voice) { return voice < 0 || voice > 7 ? SInt16{0} : voice; }

// Reads the first two bytes of the voice's record, copied because the records are a plain byte
// array. A voice outside 0 to 7 reads voice 0.
SInt16 CTrack::GetVoiceWord(SInt16 voice) const
{
    SInt16 word;
    std::memcpy(&word, voiceRecords + VoiceIndex(voice) * kVoiceRecordSize, 2);
    return word;
}

SInt8 CTrack::GetVoiceByte(SInt16 voice) const
{
    // Byte 3 of the record, read as signed: 255 comes back as -1.
    return static_cast<SInt8>(voiceRecords[VoiceIndex(voice) * kVoiceRecordSize + 3]);
}

void CTrack::SetVoiceByte6(UInt8 value)
{
    for (int v = 0; v < 8; ++v)
        voiceRecords[v * kVoiceRecordSize + 6] = value;
}

void CTrack::ClearVoiceRecords()
{
    // The last record's two spare bytes are the stem directions' and stay.
    for (int v = 0; v < 8; ++v)
        std::memset(voiceRecords + v * kVoiceRecordSize, 0, 12);
}

// Sets only byte 5 and bytes 8-11 of each record; the rest keeps its contents, so a full reset
// needs ClearVoiceRecords first.
void CTrack::ResetVoiceRecords()
{
    const SInt32 none = -1;
    for (int v = 0; v < 8; ++v) {
        UInt8* record = voiceRecords + v * kVoiceRecordSize;
        record[5] = 255;
        std::memcpy(record + 8, &none, 4);
    }
}

UInt8 CTrack::GetStemDirection(SInt16 voice) const { return stemDirections[VoiceIndex(voice)]; }

// A negative voice sets the direction of all eight; a voice above 7 is ignored, whereas
// GetStemDirection answers with voice 0 for both.
void CTrack::SetStemDirection(SInt16 voice, UInt8 direction)
{
    if (voice < 0)
        std::memset(stemDirections, direction, sizeof stemDirections);
    else if (voice < 8)
        stemDirections[voice] = direction;
}

// ---- The percussion map --------------------------------------------------------------------------------------

static bool IsEntry(SInt16 entry) { return entry >= 0 && entry < kDrumMapEntries; }

// An entry outside the map gives 0, which can also be a real value, so callers test the result of
// a Find method before they ask.
SInt16 CTrack::DrumNote(SInt16 entry) const { return IsEntry(entry) ? drumNotes[entry] : SInt16{0}; }
SInt16 CTrack::DrumHead(SInt16 entry) const { return IsEntry(entry) ? drumHeads[entry] : SInt16{0}; }
SInt16 CTrack::DrumPosition(SInt16 entry) const
{
    // Positions are kept in unsigned bytes but may lie below the middle line: -24 is stored as 232
    // and needs the signed cast to come back.
    return IsEntry(entry) ? static_cast<SInt16>(static_cast<SInt8>(drumPositions[entry])) : SInt16{0};
}

// The first match wins, and -1 means not mapped.
SInt16 CTrack::FindDrumNote(SInt16 note) const
{
    for (SInt16 i = 0; i < kDrumMapEntries; ++i)
        if (drumNotes[i] == note)
            return i;
    return -1;
}

SInt16 CTrack::FindDrumPosition(SInt16 position) const
{
    for (SInt16 i = 0; i < kDrumMapEntries; ++i)
        if (DrumPosition(i) == position)
            return i;
    return -1;
}

void CTrack::BuildDrumMap(const SInt16* notes, SInt16 count)
{
    // Limits the count before anything is copied into the fixed arrays.
    count = std::clamp<SInt16>(count, 0, kDrumMapEntries);
    SInt16 sorted[kDrumMapEntries];
    std::copy(notes, notes + count, sorted);
    // The map runs from the highest pitch down; the caller's array stays in its own order.
    std::sort(sorted, sorted + count, std::greater<SInt16>());
    // The 16 slots at positions 6, 4, ..., -24.
    bool taken[kDrumMapEntries] = {};
    SInt16 positions[kDrumMapEntries];
    for (SInt16 i = 0; i < count; ++i) {
        const DrumEntry* entry = GetDrumEntry(sorted[i]);
        // 255 marks a note without a drum entry, whose position is settled in the second pass.
        positions[i] = entry ? SInt16{entry->step} : SInt16{255};
        drumHeads[i] = entry ? entry->head : 0;
        drumVoices[i] = entry ? entry->voice : 0;
        const SInt16 slot = ToI16((6 - positions[i]) / 2);
        // Position 2 belongs to slot (6 - 2) / 2 = 2. Odd positions lie between slots and claim
        // none; without the remainder test, position 5 would round to slot 0.
        if (entry && (6 - positions[i]) % 2 == 0 && slot >= 0 && slot < kDrumMapEntries)
            taken[slot] = true;
    }
    const bool anyFree = std::find(std::begin(taken), std::end(taken), false) != std::end(taken);
    for (SInt16 i = 0, k = 0; i < count; ++i) {
        if (positions[i] == 255)
            positions[i] = anyFree ? ToI16(6 - 2 * k++) : SInt16{16};
        drumNotes[i] = static_cast<UInt8>(sorted[i]);
        drumPositions[i] = static_cast<UInt8>(positions[i]);
    }
}

namespace {

// Calls the operation for every shown note and raw note of the track, bar by bar.
template <typename Operation>
void ForEachShownNote(CScore& score, SInt16 track, Operation&& operation)
{
    // The step to the next item is taken after the operation, so the operation may change a note
    // but must not remove or move items in the bar.
    for (SInt32 b = 0; b < score.bars.GetCount(); ++b) {
        CBar* bar = score.GetBar(b);
        for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar())
            if (item->IsAnyNote() && !item->IsDeleted() && !(item->itemFlags & kItemHidden) && item->GetTrack() == track)
                operation(*bar, *item);
    }
}

}  // namespace

// Takes the first kDrumMapEntries different pitches in score order and leaves out those met later.
// A track with no shown notes passes a count of 0, and the map stays unchanged.
void CTrack::CollectDrumNotes(CScore& score)
{
    SInt16 notes[kDrumMapEntries];
    SInt16 count = 0;
    ForEachShownNote(score, index, [&](CBar&, CBarItem& item) {
        const HeadItemView heads(item);
        for (SInt16 h = 0; h < heads.HeadCount() && count < kDrumMapEntries; ++h) {
            const SInt16 pitch = heads.Pitch(h);
            if (std::find(notes, notes + count, pitch) == notes + count)
                notes[count++] = pitch;
        }
    });
    BuildDrumMap(notes, count);
}

void CTrack::ApplyDrumMap(CScore& score)
{
    if (!IsPercussion())
        return;
    // The bars that hold beamed notes of this track; they are laid out after the walk.
    std::vector<CBar*> relayout;
    ForEachShownNote(score, index, [&](CBar& bar, CBarItem& item) {
        HeadItemView heads(item);
        if (heads.IsBeamed()) {
            MakeBarCurrent(&bar);
            if (CBarItem* beam = bar.FindBeamOf(&item))
                beam->trackByte |= kItemRelayout;
            // The walk goes bar by bar, so a look at the last one stored is enough to keep a bar
            // from being listed twice.
            if (relayout.empty() || relayout.back() != &bar)
                relayout.push_back(&bar);
        }
        for (SInt16 h = 0; h < heads.HeadCount(); ++h) {
            const SInt16 entry = FindDrumNote(heads.Pitch(h));
            // A pitch that is not in the map keeps its step, shape and accidental.
            if (entry < 0)
                continue;
            heads.SetStep(h, DrumPosition(entry));
            heads.SetShape(h, static_cast<UInt8>(DrumHead(entry)));
            heads.ClearAccidental(h);
        }
        item.UpdateLayout();
    });
    // Done last, so that each bar is laid out once and with its heads already at their new steps.
    for (CBar* bar : relayout)
        bar->LayoutWidths();
}

// ---- Tablature ---------------------------------------------------------------------------------------------

static SInt16 StringPositions(UInt16 mask, SInt16* positions)
{
    // Going from the high bit down lists the strings from top to bottom: bits 9, 8 and 7 give
    // positions 2, 0 and -2. Lines beyond kMostStrings are left out.
    SInt16 n = 0;
    for (SInt16 bit = 15; bit >= 0 && n < kMostStrings; --bit)
        if (mask & (1u << bit))
            positions[n++] = ToI16(2 * bit - 16);
    return n;
}

// Besides listing the positions, this stores their number in the low four bits of strings. The
// caller's array needs room for kMostStrings.
SInt16 CTrack::ListStrings(SInt16* positions)
{
    const SInt16 n = StringPositions(lineMask, positions);
    strings = static_cast<UInt8>((strings & 0xF0) | n);
    return n;
}

SInt16 CTrack::StringOfPosition(SInt16 position) const
{
    SInt16 positions[kMostStrings];
    const SInt16 n = StringPositions(lineMask, positions);
    for (SInt16 i = 0; i < n; ++i)
        if (positions[i] == position)
            return i;
    // A position on no string counts as string 0, the topmost, and callers cannot tell the two
    // apart.
    return 0;
}

SInt16 CTrack::StringPitch(SInt16 string) const
{
    return ToI16(openStrings[std::clamp<SInt16>(string, 0, kMostStrings - 1)] + Capo());
}

// ---- Conversions ---------------------------------------------------------------------------------------------

SInt16 CTrack::PositionForNote(SInt16 n, SInt16 clefCode, SInt16 key) const
{
    // For a tablature track n is a string number, not a pitch, and the result is that string's
    // line. A drum note outside the map, or a string the track lacks, falls through to the clef
    // and key.
    if (IsPercussion()) {
        const SInt16 entry = FindDrumNote(n);
        if (entry >= 0)
            return DrumPosition(entry);
    } else if (IsTablature()) {
        SInt16 positions[kMostStrings];
        if (n >= 0 && n < StringPositions(lineMask, positions))
            return positions[n];
    }
    return StaffPositionOfPitch(n, clefCode, key);
}

// The fret matters only on tablature, and the key only where neither the drum map nor a string
// gives the answer.
SInt16 CTrack::NoteForPosition(SInt16 position, SInt16 fret, SInt16 key) const
{
    if (IsPercussion()) {
        const SInt16 entry = FindDrumPosition(position);
        if (entry >= 0)
            return DrumNote(entry);
    } else if (IsTablature()) {
        return ToI16(openStrings[StringOfPosition(position)] + 2 * Capo() + fret);
    }
    return PitchForStaffPosition(position, GetEffectiveClef(), key);
}

SInt16 CTrack::HeadForNote(SInt16 note, SInt16 string) const
{
    if (IsPercussion()) {
        const SInt16 entry = FindDrumNote(note);
        return entry >= 0 ? DrumHead(entry) : SInt16{0};
    }
    if (IsTablature()) {
        // The fret is what remains of the note above the open string, and frets 0 to 25 become
        // heads 32 to 57, so fret 3 gives 35. A note the string cannot reach gets head 0.
        const SInt32 f = note - 2 * Capo() - openStrings[std::clamp<SInt16>(string, 0, kMostStrings - 1)];
        return f >= 0 && f <= 25 ? ToI16(f + 32) : SInt16{0};
    }
    return 0;
}

bool CTrack::IsGrandStaffTop(const CScore& score) const
{
    // The last track has no partner below, and without a line there is no staff whose bracket
    // could be read.
    if (score.lines.GetCount() == 0 || index + 1 >= score.tracks.GetCount())
        return false;
    const CStaff* staff = score.GetLine(0)->GetStaff(index);
    // Only the first bracket on the score's first line is looked at, and the clefs must be 0 above
    // 1.
    return staff && staff->brackets[0].kind == kBraceBracket && clef == 0 && score.GetTrack(index + 1)->clef == 1;
}

void CTrack::NameBounds(Rect* rect, bool firstLine) const
{
    *rect = Rect{0, 0, 0, 0};
    const CLine* line = gCurrentLine;
    const CPage* page = line ? line->GetPage() : nullptr;
    const CStaff* staff = line ? line->GetStaff(index) : nullptr;
    const char* text = GetLineName(firstLine);
    if (!page || !staff || !staff->IsVisible() || !ShowsNameOn(firstLine) || text[0] == 0 || !gArtist)
        return;
    const char* rows[8];
    SInt16 lengths[8];
    const SInt16 n = SplitNameRows(text, rows, lengths, 8);
    SInt32 width = 0;
    for (SInt16 r = 0; r < n; ++r)
        width = std::max<SInt32>(width, gArtist->TextWidth(rows[r], lengths[r]));
    // The artist's measures are scaled to the document's percentage and rounded, plus 2 for a
    // margin of 1 on each side: a width of 81 at 75 percent gives 61 + 2 = 63.
    const SInt32 percent = gCurrentDocument ? gCurrentDocument->scale : 100;
    width = (width * percent + 50) / 100 + 2;
    FontInfo info{};
    gArtist->GetFontInfo(&info);
    const SInt32 lineHeight = info.ascent + info.descent + info.leading;
    const SInt32 height = (lineHeight * n * percent + 50) / 100 + 2;
    // The name is centred nameCentre to the left of the line's frame; a negative offset, such as
    // the -6 from Init, moves it further left.
    const SInt32 cx = line->frame.left - page->QuarterToView(line->nameCentre) + page->QuarterToView(GetNameXOffset(firstLine));
    SInt32 cy = staff->middleY + page->QuarterToView(GetNameYOffset(firstLine));
    // The name of a grand staff stands midway between its two staves: with middle lines at 100 and
    // 180 it moves down 40, to 140.
    if (gCurrentScore && IsGrandStaffTop(*gCurrentScore))
        if (const CStaff* next = line->GetStaff(index + 1))
            cy += (next->middleY - staff->middleY) / 2;
    *rect = Rect{ToI16(cy - height / 2), ToI16(cx - width / 2), ToI16(cy - height / 2 + height), ToI16(cx - width / 2 + width)};
}

// ---- Behaviour ------------------------------------------------------------------------------------------------

namespace {

// Makes a track clickable through its name on the current line.
class CTrackClass final : public CArrayItemClass {
public:
    // The name on the current line.
    bool HitTest(CScoreItem& item, Point point) const override
    {
        const auto& track = static_cast<const CTrack&>(item);
        const CLine* line = gCurrentLine;
        if (!line)
            return false;
        const bool firstLine = line->index == 0;
        Rect box;
        track.NameBounds(&box, firstLine);
        // An empty box means no name is shown and is never hit. The right and bottom edges lie
        // outside the box.
        return box.right > box.left && point.h >= box.left && point.h < box.right && point.v >= box.top && point.v < box.bottom;
    }
};

const CTrackClass kTrackClass;

}  // namespace

const CScoreItemClass& TrackClassObject() { return kTrackClass; }
