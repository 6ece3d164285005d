#include "notation/framework/ToolBar.h"
#include "notation/framework/NotationBridge.h"

#include "notation/framework/ScoreEntry.h"
#include "notation/framework/NotationGeometry.h"
#include "notation/score/Notator.h"
#include "notation/score/Score.h"
#include "notation/framework/NotationData.h"
#include "notation/framework/NotationAlerts.h"
#include "notation/framework/ScorePrefs.h"
#include "shell/IntegerMath.h"
#include "shell/WindowKinds.h"
#include "shell/CurrentDocument.h"
#include "shell/ErrorReporter.h"
#include "editors/sequence/EditorRedraw.h"
#include "editors/sequence/LaneRows.h"
#include "midi/Transport.h"
#include "songdb/Conductor.h"
#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "songdb/EventList.h"
#include "songdb/SongModel.h"
#include "songdb/EditNotify.h"
#include "songdb/Undo.h"
#include "editors/sequence/RangeEngines.h"
#include "editors/sequence/PlayCursorFollow.h"
#include "midi/MidiClock.h"
#include "midi/Scheduler.h"
#include "editors/sequence/ControlStrip.h"
#include "editors/drums/DrumSets.h"
#include "notation/score/HeadItems.h"
#include "notation/tasks/DragTask.h"
#include "notation/tasks/EditTools.h"
#include "notation/score/Line.h"
#include "notation/score/Staff.h"
#include "songdb/TrackLength.h"
#include "notation/tasks/CSelect.h"

#include "notation/framework/CDirector.h"
#include "notation/framework/CSwitchboard.h"
#include "notation/framework/CWindow.h"
#include "notation/framework/CZelApp.h"
#include "notation/framework/CZelWindow.h"
#include "notation/framework/FrameworkGlobals.h"
#include "notation/framework/ScrollPane.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/PageView.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/win32/Windows.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

UInt32 gScoreInvalidations = 0;
UInt8 gScoreStale = 0;
bool gScoreBuilt = false;
UInt32 gScoreRebuilds = 0;

Handle gNotationDocumentData = nullptr;

namespace {

// 0 not started, 1 the application exists, 2 the document and its window exist too.
int gScoreState = 0;
std::unique_ptr<CZelDoc> gDocument;
CDirector* gDocumentDirector = nullptr;
HWND gDocumentNative = nullptr;

}  // namespace

bool IsScoreReady() { return gScoreState == 2; }

void InvalidateScoreWindows(UInt8 reason)
{
    ++gScoreInvalidations;
    if (!IsScoreReady() || reason == 0)
        return;
    gScoreStale = reason;
    gScoreBuilt = false;
    gDocument->RefreshView();
}

void ScoreConductorChanged()
{
    // Setting the new metre over bars notated by the old one would leave their notes in bars of
    // the wrong length: the whole score is built again.
    InvalidateScoreWindows(2);
}

// ---- Times, clefs and the tracks that become staves -------------------------------------------------------

SInt32 SongTickToScoreTime(SInt32 tick, SInt32 ppq) { return MulDivRound(tick - 1, 480, ppq > 0 ? ppq : 480); }

SInt32 SongDurationToScoreTime(SInt32 duration, SInt32 ppq) { return MulDivRound(duration, 480, ppq > 0 ? ppq : 480); }

SInt16 SectionKeyAccidentals(UInt8 keyByte)
{
    const SInt16 position = static_cast<SInt16>(keyByte & 0x3F);
    return static_cast<SInt16>(keyByte & 0x40 ? position - 12 : position);
}

UInt8 ChooseTrackClef(const TrackRecord& track, const std::vector<SequencerNoteRecord>& notes)
{
    if (track.laneKind == 1 || track.laneKind == 16 || track.laneKind == 17)
        return kPercussionClef;
    if (notes.empty())
        return 0;
    SInt64 sum = 0;
    for (const SequencerNoteRecord& n : notes)
        sum += n.pitch;
    return sum / static_cast<SInt64>(notes.size()) < 58 ? 1 : 0;
}

namespace {

constexpr UInt8 kAudioTrack = 1, kRenderedTrack = 3;
constexpr SInt32 kMostBars = 999;

bool NameIsBlank(const TrackRecord& track)
{
    for (char c : track.name)
        if (c != ' ' && c != 0)
            return false;
    return true;
}

bool HasEvents(const TrackRecord& track)
{
    Handle list = track.events.get();
    return list && *list && reinterpret_cast<const SeqEvent*>(*list)->tick != 0;
}

}  // namespace

bool IsTrackNotatable(const TrackRecord& track, UInt16 recordCount)
{
    if (track.kind == kAudioTrack)
        return false;
    if (HasEvents(track))
        return true;
    return recordCount > 1 && NameIsBlank(track) && track.kind != kRenderedTrack;
}

std::vector<SequencerNoteRecord> TrackNoteRecords(const TrackRecord& track, SInt32 ppq, SInt32 endScoreTime)
{
    std::vector<SequencerNoteRecord> notes;
    Handle list = track.events.get();
    if (!list || !*list)
        return notes;
    const Size size = GetHandleSize(list);
    auto* e = reinterpret_cast<SeqEvent*>(*list);
    const auto* last = reinterpret_cast<const UInt8*>(*list) + size;
    while (reinterpret_cast<const UInt8*>(e) + sizeof(SeqEvent) <= last && e->tick != 0) {
        if ((e->status & 0xF0) == 0x90) {
            SequencerNoteRecord n{};
            n.start = SongTickToScoreTime(static_cast<SInt32>(e->tick), ppq);
            if (n.start >= endScoreTime)
                break;
            n.duration = std::max<SInt32>(1, SongDurationToScoreTime(static_cast<SInt32>(NoteDuration(e)), ppq));
            n.pitch = e->data[0];
            n.velocity = e->data[1];
            n.releaseVelocity = e->data[2];
            // The event's flag bits 4 to 6 travel with the note.
            n.flags = static_cast<UInt8>((e->flags & 0x70) | (e->flags & kEventSelected ? kNoteRecordSelected : 0));
            notes.push_back(n);
        }
        const UInt32 step = EventSize(e);
        if (step == 0)
            break;
        e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + step);
    }
    return notes;
}

// ---- Rebuilding -------------------------------------------------------------------------------------------

namespace {

SInt32 SectionBars(SectionHeader& section)
{
    SInt32 bars = static_cast<SInt32>(section.barsLow) | static_cast<SInt32>(section.barsHigh) << 16;
    // The bars the section's length takes under its conductor's metres: a metre changed since
    // the bar count was stored leaves the count short of the song's end.
    if (section.lengthTicks > 1) {
        ConductorState state;
        SInt32 bar = 0, into = 0;
        TicksToBarAndRemainderIn(section.lengthTicks - 1, &section, &state, &bar, &into);
        bars = std::max<SInt32>(bars, bar + 1);
    }
    return std::clamp<SInt32>(bars, 1, kMostBars);
}

ScoreLayoutValues SectionLayoutValues(const SectionHeader& section)
{
    ScoreLayoutValues values;
    values.tempoMarkX = static_cast<SInt16>(section.notationView[0]);
    values.tempoMarkY = static_cast<SInt16>(section.notationView[1]);
    // A grid code outside the table of durations takes the default.
    const auto grid = static_cast<SInt16>(section.notationView[2]);
    values.gridCode = grid >= 0 && grid <= 8 ? grid : SInt16{0};
    // 0 the single page, 1 the pages side by side, 2 stacked.
    values.pageSetting = section.kept194 <= 2 ? static_cast<SInt16>(section.kept194) : SInt16{0};
    for (int i = 0; i < 3; ++i)
        values.layoutWords[i] = static_cast<SInt16>(section.notationView[3 + i]);
    // Staff sizes of 12 to 48 points; any other index keeps the preference's.
    values.staffSizeIndex = section.kept328[0] <= 10 ? section.kept328[0] : UInt8{0};
    return values;
}

bool SetUpScoreConductor(SectionHeader& section, SInt32 ppq)
{
    const SInt32 whole = 4 * ppq;
    const SInt32 ticksPerBeat = section.ticksPerBeat > 0 ? section.ticksPerBeat : ppq;
    const SInt16 unit = static_cast<SInt16>(std::max<SInt32>(1, whole / std::max<SInt32>(ticksPerBeat, 1)));
    const SInt16 beats = static_cast<SInt16>(section.beatsPerBar > 0 ? section.beatsPerBar : 4);
    if (!SetScoreKey(0, SectionKeyAccidentals(section.key)) || !SetScoreMeter(0, beats, unit))
        return false;
    // The metre and key changes after the start, at their bars.
    ConductorEntry* end = GetConductorListEnd(&section);
    for (ConductorEntry* e = GetConductorListOf(&section); e && e < end && !IsEndEntry(e); ++e) {
        const SInt32 tick = e->tick;
        if (tick >= section.lengthTicks)
            break;
        if (e->type != kConductorMeter && e->type != kConductorKey)
            continue;
        ConductorState state;
        SInt32 bar = 0, into = 0;
        TicksToBarAndRemainderIn(tick, &section, &state, &bar, &into);
        if (bar <= 0 || bar >= gScore->bars.GetCount())
            continue;
        const auto at = static_cast<SInt16>(bar);
        if (e->type == kConductorMeter) {
            const SInt32 value = UInt16(e->value);
            if (value <= 0 || !SetScoreMeter(at, static_cast<SInt16>(e->flags & kMeterBeatsMask), static_cast<SInt16>(whole / value)))
                return false;
        } else if (!SetScoreKey(at, SectionKeyAccidentals(static_cast<UInt8>(UInt16(e->value))))) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// The end of the score's last bar, in score ticks: notes from there on are not notated.
SInt32 ScoreEndTime()
{
    const SInt32 last = static_cast<SInt32>(gScore->bars.GetCount()) - 1;
    return BarStartTick(*gScore, last) + gScore->GetBar(last)->metreLength;
}

// A track's name as its staff shows it: without trailing blanks, "Untitled" when none is left.
std::string StaffNameOf(const TrackRecord& t)
{
    char name[33] = {};
    std::memcpy(name, t.name, sizeof t.name);
    for (int i = 31; i >= 0 && (name[i] == ' ' || name[i] == 0); --i)
        name[i] = 0;
    return name[0] ? name : "Untitled";
}

// The staff position and note head of each master drum kind (0 to 97) on a percussion staff.
constexpr SInt8 kDrumPositions[98] = {
    0, -3, -3, 1, 1, 1, -6, 2, 2, 3, 3, 4, 4, -5, 5, 5, -5, 4, 6, 7, 7, 0, 0, 3, 7, 1, 2, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 0, -3, -3, 1, 1, 1, 2, -5, 3, 6, 4, 4, 0, 0, 0, 1,
    0, 0, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0, 0, 0, 0, -3, 5, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr UInt8 kDrumHeads[98] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 3, 4, 4, 4, 4, 4, 0, 0, 8, 4, 0, 4, 0, 0, 2, 2, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 4, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

void DrumStaffPlace(UInt8 kind, UInt8* head, SInt8* position)
{
    // A drum the tables do not know (a user drum among them) sits on the middle line.
    const bool known = kind != 0 && kind < std::size(kDrumPositions) && kind < MasterDrumCount();
    *head = known ? kDrumHeads[kind] : UInt8{0};
    *position = known ? kDrumPositions[kind] : SInt8{0};
}

void SendDrumNamesToScore(SInt16 staff)
{
    const TrackRecord* track = nullptr;
    if (gCurrentSection)
        for (UInt16 r = 0; r < gCurrentSection->trackCount && !track; ++r)
            if (const TrackRecord* t = GetNthTrackRecord(r); t && t->kept107 == staff)
                track = t;
    Handle map = track ? track->drumMap.get() : nullptr;
    if (!map || !*map || MasterDrumCount() == 0)
        return;
    std::vector<ScoreDrumEntry> entries;
    for (int row = 1; row <= DrumMapRowCount(map) && entries.size() < static_cast<size_t>(kMostScoreDrums); ++row) {
        const int key = DrumMapKeyOfRow(map, row);
        if (key < 0 || key > 127)
            continue;
        ScoreDrumEntry entry{};
        entry.note = static_cast<UInt8>(key);
        DrumStaffPlace(DrumMapKeyValue(map, key), &entry.head, &entry.position);
        Str255 name;
        GetDrumRowName(map, key, name);
        const size_t length = std::min<size_t>(name[0], sizeof entry.name - 1);
        std::memcpy(entry.name, name + 1, length);
        entries.push_back(entry);
    }
    SetScoreDrumMap(entries.data(), static_cast<SInt16>(entries.size()), staff);
}

namespace {

// One track's notes notated into its staff, with its clef and name; on a track selected in the
// sequencer its selected notes are selected in the score (the first such staff clears what the
// score had selected). False when the notation failed. The clef comes from the notes, or from
// the track's stored notation when it has some: in a rebuild the stored clef is taken before the
// notes are notated (so that they are spelled on it), and otherwise the staff keeps its clef.
bool NotateTrack(TrackRecord& t, SInt16 staff, SInt32 ppq, SInt32 end, bool* selectionStarted, bool rebuilding)
{
    const std::vector<SequencerNoteRecord> notes = TrackNoteRecords(t, ppq, end);
    const UInt8 clef = ChooseTrackClef(t, notes);
    Handle stored = t.notation.get();
    // A damaged block is dropped from the track.
    const SInt16 mode = GetStoredTrackMode(&stored);
    if (!stored)
        t.notation.set(nullptr);
    if (clef == kPercussionClef) {
        // A drum lane's notes stand where its drum map puts them.
        SendDrumNamesToScore(staff);
        SetScoreClef(staff, clef);
    } else if (!stored) {
        SetScoreClef(staff, clef);
    } else if (rebuilding) {
        const SInt16 kept = GetStoredTrackClef(stored);
        SetScoreClef(staff, kept >= 0 ? static_cast<UInt8>(kept) : clef);
    }
    if (!NotateScoreTrack(staff, notes.data(), static_cast<SInt32>(notes.size()), mode))
        return false;
    SetScoreTrackName(staff, StaffNameOf(t).c_str());
    if (IsTrackNumberInSelection(t.number)) {
        std::vector<SequencerNoteRecord> chosen;
        for (const SequencerNoteRecord& n : notes)
            if (n.flags & kNoteRecordSelected)
                chosen.push_back(n);
        SelectScoreNotes(staff, *selectionStarted, chosen.data(), static_cast<SInt32>(chosen.size()));
        *selectionStarted = true;
    }
    return true;
}

}  // namespace

UInt8 gScoreTracksEdited = 0;
UInt32 gScoreTrackRenotations = 0;

namespace {
// Set while an edit made in the score is written into its track: the score shows it already.
bool gEditingFromScore = false;
}  // namespace

bool NotifyScoreTrackEdited()
{
    if (!IsScoreReady() || gScoreStale || gScoreTracksEdited || gEditingFromScore)
        return true;
    gScoreTracksEdited = 2;
    // A track without a staff may need one now: the whole score is built again.
    if (gCurrentTrack && gScore && gCurrentTrack->kept107 < gScore->tracks.GetCount())
        gDocument->RefreshView();
    else
        InvalidateScoreWindows(2);
    return true;
}

SInt32 NotateEditedTracks()
{
    gScoreTracksEdited = 0;
    if (!gScoreDoc || !gScore || !gCurrentSection || gScoreStale)
        return 0;
    ++gScoreTrackRenotations;
    // The staves' bars change under a kept task's copies of them.
    if (gDocument)
        gDocument->DisposeUndoTask();
    const SInt32 ppq = gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ;
    const SInt32 end = ScoreEndTime();
    bool selectionStarted = false;
    for (UInt16 r = 0; r < gCurrentSection->trackCount; ++r) {
        TrackRecord* t = GetNthTrackRecord(r);
        if (!t || t->kept107 >= gScore->tracks.GetCount())
            continue;
        // The selected tracks are the ones the sequencer's edits work on; the current track is
        // the one an edit from the score changed.
        if (!IsTrackNumberInSelection(t->number) && t != gCurrentTrack)
            continue;
        if (!NotateTrack(*t, static_cast<SInt16>(t->kept107), ppq, end, &selectionStarted, false)) {
            // A staff left half notated is not shown: the whole score is built again.
            InvalidateScoreWindows(2);
            return -108;
        }
    }
    // The staves notated again share their bars' spacing with the others.
    if (!RespaceScore(*gScore)) {
        InvalidateScoreWindows(2);
        return -108;
    }
    LayOutScore();
    return 0;
}

OSErr StoreScoreInSong()
{
    if (!gScoreDoc || !gScoreBuilt || !gScore || !gCurrentSection)
        return noErr;
    std::vector<SInt32> recordOfStaff(static_cast<size_t>(gScore->tracks.GetCount()), -1);
    for (UInt16 r = 0; r < gCurrentSection->trackCount; ++r)
        if (const TrackRecord* t = GetNthTrackRecord(r); t && t->kept107 < recordOfStaff.size())
            recordOfStaff[t->kept107] = r;
    // A score whose staves no longer match the song's tracks keeps the song's stored data.
    if (std::find(recordOfStaff.begin(), recordOfStaff.end(), -1) != recordOfStaff.end())
        return noErr;
    // Every block is made before any replaces what the song holds.
    std::vector<Handle> blocks;
    blocks.push_back(ExtractNotationData(-1, false));
    for (size_t staff = 0; staff < recordOfStaff.size(); ++staff)
        blocks.push_back(ExtractNotationData(static_cast<SInt16>(staff), false));
    if (std::find(blocks.begin(), blocks.end(), nullptr) != blocks.end()) {
        for (Handle h : blocks)
            DisposeHandle(h);
        return memFullErr;
    }
    SectionHeader& section = *gCurrentSection;
    section.notationView[2] = static_cast<UInt16>(gScorePrefs ? gScorePrefs->gridCode : 5);
    section.kept194 = static_cast<UInt8>(std::clamp<SInt16>(gScoreDoc->GetPageSetting(), 0, 2));
    section.kept328[0] = static_cast<UInt8>(std::max(1, (gStaffSize - 12) / 4 + 1));
    DisposeHandle(section.notation.get());
    section.notation.set(blocks[0]);
    for (size_t staff = 0; staff < recordOfStaff.size(); ++staff) {
        TrackRecord* t = GetNthTrackRecord(static_cast<UInt16>(recordOfStaff[staff]));
        DisposeHandle(t->notation.get());
        t->notation.set(blocks[staff + 1]);
    }
    ClearNotationOldLayoutFlag();
    return noErr;
}

// ---- The notation data of the song -------------------------------------------------------------------------

bool IsNotationOldLayout()
{
    return (gSongHeader.documentFlags & kDocumentOldNotation) != 0 ||
           (gCurrentSection && (gCurrentSection->options & kSectionOldNotation) != 0);
}

void ClearNotationOldLayoutFlag()
{
    if (gCurrentSection)
        gCurrentSection->options &= static_cast<UInt8>(~kSectionOldNotation);
}

OSErr SwapNotationData(Handle data, SInt16 direction)
{
    if (!data)
        return noErr;
    // Blocks in memory always have the current layout: an old one is turned as it is read.
    if (direction == 1)
        return SwapNotationRecords(data, true, false);
    const bool old = IsNotationOldLayout();
    if (OSErr err = SwapNotationRecords(data, false, old); err != noErr)
        return err;
    return !old || ConvertOldNotationLayout(data) ? noErr : kBadNotationDataErr;
}

bool ReadStoredNotation(Handle data, bool trackBlock)
{
    if (!data || !*data)
        return true;
    const Size size = GetHandleSize(data);
    std::vector<UInt8> kept(reinterpret_cast<const UInt8*>(*data), reinterpret_cast<const UInt8*>(*data) + size);
    if (SwapNotationData(data, 0) == noErr)
        return true;
    // A track's block of an old form starts with a zero word before its records.
    if (!trackBlock || size <= 4 || kept[0] != 0 || kept[1] != 0 || kept[2] != 0 || kept[3] != 0)
        return false;
    SetHandleSize(data, size - 4);
    if (MemError() != noErr)
        return false;
    std::memcpy(*data, kept.data() + 4, static_cast<size_t>(size - 4));
    return SwapNotationData(data, 0) == noErr;
}

Handle ExtractNotationData(SInt16 staff, bool selectedOnly)
{
    Handle data = ExtractNotationRecords(staff, selectedOnly);
    if (data)
        ClearNotationOldLayoutFlag();
    return data;
}

void ShiftScoreNotation(Handle data, SInt32 songTickDelta)
{
    if (!data || songTickDelta == 0)
        return;
    const SInt32 ppq = gCurrentSection && gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ;
    const SInt32 from = SongTickToScoreTime(static_cast<SInt32>(gSelectionStart.tick), ppq);
    ShiftNotationRecords(data, from, SongDurationToScoreTime(songTickDelta, ppq));
    InvalidateScoreWindows(2);
}

Handle ScoreSongSlot(Handle record, bool saving)
{
    CZelDoc* doc = gScoreDoc;
    if (saving) {
        Handle kept = doc && gScoreBuilt ? doc->GetPrintRecord() : nullptr;
        if (!kept)
            return nullptr;
        Handle copy = kept;
        return HandToHand(&copy) == noErr ? copy : nullptr;
    }
    if (!record || !doc || !doc->SetPrintRecord(record))
        return nullptr;
    // The paper changed: the panes take its size and the pages are laid out on it again.
    doc->ApplyPageRects();
    InvalidateScoreWindows(2);
    return doc->GetPrintRecord();
}

void StoreSectionNotation()
{
    // A score not built from the song as it stands keeps the section's stored data.
    if (!gScoreDoc || !gScoreBuilt || !gScore || !gCurrentSection)
        return;
    if (Handle block = ExtractNotationData(-1, false)) {
        DisposeHandle(gCurrentSection->notation.get());
        gCurrentSection->notation.set(block);
        ClearNotationOldLayoutFlag();
    }
}

void ScoreNotify(SInt16 code)
{
    switch (code) {
    case 1:
        MarkDocumentDirty();
        RedrawSequenceWindow();
        RedrawTracksWindow();
        break;
    case 3:
        MarkDocumentDirty();
        StoreSectionNotation();
        break;
    case 7: StoreSectionNotation(); break;
    case 4:
        StoreScoreInSong();
        InvalidateScoreWindows(2);
        MarkDocumentDirty();
        break;
    case 5: StoreScoreInSong(); break;
    case 6:
        // The Graphic Editor is item 7 of the Windows menu.
        ShowWindowOfMenuItem(7);
        RefreshEditorWindows((1u << kGraphicEditorKind) | kKeepInViewBit, gPlayPosition.tick);
        break;
    default: break;
    }
}

bool AddScoreChordText(const std::string& name, SInt32 songTick)
{
    if (!gScore || name.empty())
        return false;
    if (!gCurrentSection)
        return false;
    SInt32 bar = 0, into = 0;
    ConductorState state;
    TicksToBarAndRemainderIn(std::max<SInt32>(songTick, 1), gCurrentSection, &state, &bar, &into);
    const SInt32 ppq = gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ;
    const SInt32 time = MulDivRound(into, 480, ppq);
    if (bar >= gScore->bars.GetCount())
        return false;
    return AddScoreText(name, BarStartTick(*gScore, bar) + time);
}

SInt32 SynchronizeScoreChords(const std::vector<ScoreChord>& chords)
{
    if (!IsScoreReady() || !gScore)
        return -1;
    // The chords go into the score as the song stands now.
    if (gScoreStale) {
        gScoreStale = 0;
        RebuildScore();
    } else if (gScoreTracksEdited) {
        NotateEditedTracks();
    }
    RemoveScoreChordTexts();
    SInt32 added = 0;
    for (const ScoreChord& chord : chords)
        if (AddScoreChordText(chord.name, chord.tick))
            ++added;
    // Kept with the song, so that a rebuild and the next opening show them again.
    StoreScoreInSong();
    MarkDocumentDirty();
    gDocument->RefreshView();
    return added;
}

void UpdateScoreTrackName()
{
    // A score waiting to be built again takes every name when it is built.
    if (!gScoreDoc || !gScoreBuilt || !gScore || !gCurrentTrack ||
        gCurrentTrack->kept107 >= static_cast<UInt32>(gScore->tracks.GetCount()))
        return;
    SetScoreTrackName(static_cast<SInt16>(gCurrentTrack->kept107), StaffNameOf(*gCurrentTrack).c_str());
    if (IsScoreReady())
        gDocument->RefreshView();
}

UInt32 gNotationUndoRuns = 0;

void RunNotationUndo()
{
    ++gNotationUndoRuns;
    if (IsScoreReady())
        gDocument->DoCommand(kCommandUndo);
}

void StoreNotationScore() { StoreScoreInSong(); }

SInt32 RebuildScore()
{
    if (!IsScoreReady() || !gCurrentSection)
        return 0;
    const SInt32 result = BuildScoreFromSection();
    gDocument->RefreshView();
    return result;
}

SInt32 BuildScoreFromSection()
{
    if (!gScoreDoc || !gCurrentSection)
        return 0;
    ++gScoreRebuilds;
    // A kept task saved bars of the score that goes now, and the selection's summary spoke of it.
    if (gDocument) {
        gDocument->DisposeUndoTask();
        gDocument->Selection().Reset();
    }
    SectionHeader& section = *gCurrentSection;
    const SInt32 ppq = section.ppq > 0 ? section.ppq : gPPQ;
    const UInt16 records = section.trackCount;

    // Staff numbers in track-number order; tracks without one are left out of the score.
    struct Staffed {
        UInt16 record;
        SInt16 staff;
    };
    std::vector<Staffed> staffed;
    std::vector<std::pair<UInt8, UInt16>> byNumber;
    for (UInt16 r = 0; r < records; ++r)
        if (const TrackRecord* t = GetNthTrackRecord(r))
            byNumber.emplace_back(t->number, r);
    std::stable_sort(byNumber.begin(), byNumber.end());
    for (const auto& [number, r] : byNumber) {
        TrackRecord* t = GetNthTrackRecord(r);
        const bool staff = staffed.size() < 99 && IsTrackNotatable(*t, records);
        t->kept107 = staff ? static_cast<UInt8>(staffed.size()) : 255;
        if (staff)
            staffed.push_back({r, static_cast<SInt16>(staffed.size())});
    }

    const SInt32 bars = SectionBars(section);
    const SInt16 staves = static_cast<SInt16>(std::max<size_t>(staffed.size(), 1));
    if (!SetUpScore(staves, static_cast<SInt16>(bars), SectionLayoutValues(section)))
        return -108;
    if (!SetUpScoreConductor(section, ppq))
        return -108;
    if (staffed.empty()) {
        NotateScoreTrack(0, nullptr, 0, 0);
        SetScoreTrackName(0, "");
    }
    gScoreStale = 0;
    gScoreBuilt = true;
    SInt32 result = 0;
    // The section's stored notation: page texts, lyric verses, fonts, the lines' spacing.
    ApplyScoreNotation(section.notation.get(), -1);
    // Notes at or after the start of bar 999 are not notated.
    const SInt32 end = ScoreEndTime();
    gScoreTracksEdited = 0;
    bool selectionStarted = false;
    for (const Staffed& s : staffed) {
        TrackRecord& t = *GetNthTrackRecord(s.record);
        if (!NotateTrack(t, s.staff, ppq, end, &selectionStarted, true)) {
            result = -108;
            break;
        }
        // The staff's stored notation: its track and staff settings and its decorations.
        ApplyScoreNotation(t.notation.get(), s.staff);
    }
    // The staves share their bars' spacing.
    if (result == 0 && !RespaceScore(*gScore))
        result = -108;
    LayOutScore();
    return result;
}

// ---- Selected notes between the score and the sequencer -----------------------------------------------------

namespace {

SInt32 SectionPPQ() { return gCurrentSection && gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ; }

// The song tick of a bar and a time in it (score ticks).
SInt32 ScoreBarTimeToTick(SInt32 bar, SInt32 time)
{
    ConductorState state;
    return BarsToTicksIn(gCurrentSection, &state, bar) + MulDivRound(time, SectionPPQ(), 480);
}

TrackRecord* TrackOfStaff(SInt16 staff)
{
    if (!gCurrentSection)
        return nullptr;
    for (UInt16 r = 0; r < gCurrentSection->trackCount; ++r)
        if (TrackRecord* t = GetNthTrackRecord(r); t && t->kept107 == staff)
            return t;
    return nullptr;
}

// The owner of a staff's audition note of one pitch, apart from the previews (owner 0) and from
// the players' notes (owned by their track records' addresses).
std::uintptr_t AuditionOwner(SInt16 staff, SInt16 pitch)
{
    return (std::uintptr_t{0x5A5A} << 32) | (static_cast<std::uintptr_t>(staff & 0xFF) << 8) | (pitch & 0x7F);
}

}  // namespace

void AuditionSequencerNote(SInt16 staff, SInt16 pitch, SInt16 velocity)
{
    TrackRecord* track = TrackOfStaff(staff);
    if (!track || pitch < 0 || pitch > 127)
        return;
    if (velocity <= 0) {
        StopAuditionNotes(AuditionOwner(staff, pitch));
        return;
    }
    // A pitch pressed again is not sounded twice.
    StopAuditionNotes(AuditionOwner(staff, pitch));
    const SeqEvent kept = gScratchEvent;
    gScratchEvent = SeqEvent{};
    gScratchEvent.tick = 1;
    gScratchEvent.status = static_cast<UInt8>(0x90 | (track->midiChannel < 16 ? track->midiChannel : 0));
    gScratchEvent.data[0] = static_cast<UInt8>(pitch);
    gScratchEvent.data[1] = static_cast<UInt8>(velocity >= 128 ? gDefaultVelocity : velocity);
    gScratchEvent.data[2] = 64;
    // Held until the score stops it.
    SetNoteDuration(&gScratchEvent, 0xFFFFFF);
    PlayAuditionNoteOnTrack(track, AuditionOwner(staff, pitch));
    gScratchEvent = kept;
}

namespace {

template <typename Visit>
void ForEachEvent(TrackRecord& track, Visit&& visit)
{
    Handle list = track.events.get();
    if (!list || !*list)
        return;
    const auto* last = reinterpret_cast<const UInt8*>(*list) + GetHandleSize(list);
    for (auto* e = reinterpret_cast<SeqEvent*>(*list); reinterpret_cast<const UInt8*>(e) + sizeof(SeqEvent) <= last && e->tick != 0;) {
        if (!visit(*e))
            return;
        const UInt32 step = EventSize(e);
        if (step == 0)
            return;
        e = reinterpret_cast<SeqEvent*>(reinterpret_cast<UInt8*>(e) + step);
    }
}

}  // namespace

bool SelectTrackNotesFromScore(SInt16 mode, SInt16 staff, const SequencerNoteRecord* records, SInt32 count, SInt32 bar1,
                               SInt32 time1, SInt32 bar2, SInt32 time2)
{
    if (mode == 0)
        ClearTrackSelection();
    TrackRecord* track = TrackOfStaff(staff);
    if (!track)
        return false;
    SelectTrackNumber(track->number);
    if (mode != 2) {
        SelectTrackRange(track->number, track->number);
        ForEachEvent(*track, [](SeqEvent& e) {
            e.flags &= static_cast<UInt8>(~kEventSelected);
            return true;
        });
    }
    const SInt32 ppq = SectionPPQ();
    SInt32 earliest = 0x7FFFFFFF, latest = -1;
    std::vector<SequencerNoteRecord> sorted(records, records + std::max<SInt32>(count, 0));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SequencerNoteRecord& a, const SequencerNoteRecord& b) { return a.start < b.start; });
    for (const SequencerNoteRecord& r : sorted) {
        // The event the record stands for lies at its tick or at most two ticks later (the
        // rounding of the two resolutions).
        const SInt32 tick = MulDivRound(r.start, ppq, 480) + 1;
        ForEachEvent(*track, [&](SeqEvent& e) {
            const SInt32 at = static_cast<SInt32>(e.tick);
            if (at > tick + 2)
                return false;
            if (at >= tick && (e.status & 0xF0) == 0x90 && !(e.flags & kEventSelected) && e.data[0] == r.pitch &&
                SongTickToScoreTime(at, ppq) == r.start) {
                e.flags |= kEventSelected;
                earliest = std::min(earliest, at);
                latest = std::max(latest, at + static_cast<SInt32>(NoteDuration(&e)));
                return false;
            }
            return true;
        });
    }
    if (bar1 >= 0) {
        const SInt32 from = ScoreBarTimeToTick(bar1, time1), to = ScoreBarTimeToTick(bar2, time2);
        if (mode == 0)
            SetTimeSelection(std::min(from, earliest), std::max(to, latest));
        else if (latest > static_cast<SInt32>(gSelectionEnd.tick))
            SetTimeSelection(gSelectionStart.tick, latest);
    }
    LocatePlayPosition(gSelectionStart.tick);
    RedrawSequenceWindow();
    RedrawTracksWindow();
    return true;
}

namespace {

void BeginScoreModifyUndo() { BeginTransposeUndo(); }

// The event that a record stands for: a note at the record's start (score time) with its key, at
// its song tick or at most two ticks later (the rounding of the two resolutions); with
// selectedOnly only a selected one. Gives the event's offset in the body, or -1.
SInt64 FindRecordEvent(const std::vector<UInt8>& body, const SequencerNoteRecord& r, SInt32 ppq, bool selectedOnly)
{
    const SInt32 tick = MulDivRound(r.start, ppq, 480) + 1;
    for (size_t at = 0; at + sizeof(SeqEvent) <= body.size();) {
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        const SInt32 t = static_cast<SInt32>(e->tick);
        if (t > tick + 2)
            break;
        if (t >= tick && (e->status & 0xF0) == 0x90 && e->data[0] == r.pitch && SongTickToScoreTime(t, ppq) == r.start &&
            (!selectedOnly || (e->flags & kEventSelected)))
            return static_cast<SInt64>(at);
        const UInt32 step = EventSize(e);
        if (step == 0)
            break;
        at += step;
    }
    return -1;
}

}  // namespace

namespace {

// The staff's track made the current one (the edit and the players' notices work on the
// current track), with its events' bytes; null without a track or readable events.
TrackRecord* MakeStaffTrackCurrent(SInt16 staff, std::vector<UInt8>* body)
{
    TrackRecord* track = TrackOfStaff(staff);
    if (!track)
        return nullptr;
    SelectTrackNumber(track->number);
    track = gCurrentTrack;
    if (!track || !ReadEventBody(track->events.get(), body))
        return nullptr;
    return track;
}

// The notes of the records go from the staff's track (or, with modify, take the replacements'
// keys, durations and spellings), inside an undoable edit that the caller opened.
bool ApplyNotesToTrack(SInt16 staff, const SequencerNoteRecord* match, const SequencerNoteRecord* replacement,
                       SInt32 count, bool modify)
{
    std::vector<UInt8> body;
    TrackRecord* track = MakeStaffTrackCurrent(staff, &body);
    if (!track)
        return false;
    const SInt32 ppq = SectionPPQ();
    bool changed = false;
    for (SInt32 i = 0; i < count; ++i) {
        const SInt64 at = FindRecordEvent(body, match[i], ppq, modify);
        if (at < 0)
            continue;
        auto* e = reinterpret_cast<SeqEvent*>(body.data() + at);
        if (modify) {
            const SequencerNoteRecord& n = replacement[i];
            e->data[0] = static_cast<UInt8>(n.pitch & 0x7F);
            SetNoteDuration(e, static_cast<UInt32>(std::max<SInt32>(1, MulDivRound(n.duration, ppq, 480))));
            e->flags = static_cast<UInt8>((e->flags & ~0x70 & ~kEventSelected) | (n.flags & 0x70));
        } else {
            body.erase(body.begin() + at, body.begin() + at + EventSize(e));
        }
        changed = true;
    }
    if (!changed)
        return true;
    NotifyTrackChangedWhilePlaying();
    WriteEventBody(track, body);
    gEditingFromScore = true;
    NotifyTrackEventsEdited();
    gEditingFromScore = false;
    RedrawSequenceWindow();
    RedrawTracksWindow();
    MarkDocumentDirty();
    if (!modify) {
        InvalidateLaneRows();
        NotifyScoreTrackEdited();
    }
    return true;
}

}  // namespace

bool EditTrackNotesFromScore(SInt16 staff, const SequencerNoteRecord* match, const SequencerNoteRecord* replacement,
                             SInt32 count, bool modify)
{
    if (count <= 0 || !match || (modify && !replacement))
        return false;
    TrackRecord* track = TrackOfStaff(staff);
    if (!track || !HasEvents(*track))
        return false;
    const unsigned number = track->number;
    TrackSet set{};
    set.first = set.last = static_cast<UInt8>(number);
    TrackSetAdd(set, number);
    if (!DoUndoableTrackEditWithSet(modify ? BeginScoreModifyUndo : BeginDeleteUndo, set))
        return false;
    return ApplyNotesToTrack(staff, match, replacement, count, modify);
}

namespace {

// One staff's part of a replacement, inside the song's edit that the caller opened.
bool ReplaceNotesOfStaff(const ScoreStaffReplacement& edit)
{
    std::vector<UInt8> body;
    TrackRecord* track = MakeStaffTrackCurrent(edit.staff, &body);
    if (!track)
        return false;
    const std::vector<SequencerNoteRecord>& before = edit.before;
    const std::vector<SequencerNoteRecord>& after = edit.after;
    const SInt32 ppq = SectionPPQ();
    UInt8 channel = track->midiChannel < 16 ? track->midiChannel : 0;
    bool channelFound = false;
    // Lists of one length are pairs: a note not found in the track gets no replacement, so that
    // nothing is doubled.
    const bool paired = before.size() == after.size();
    std::vector<bool> found(after.size(), !paired);
    for (size_t i = 0; i < before.size(); ++i) {
        const SInt64 at = FindRecordEvent(body, before[i], ppq, false);
        if (at < 0)
            continue;
        if (paired)
            found[i] = true;
        const auto* e = reinterpret_cast<const SeqEvent*>(body.data() + at);
        if (!channelFound) {
            channel = static_cast<UInt8>(e->status & 0x0F);
            channelFound = true;
        }
        body.erase(body.begin() + at, body.begin() + at + EventSize(e));
    }
    SInt32 end = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (!found[i])
            continue;
        const SequencerNoteRecord& n = after[i];
        SeqEvent e{};
        const SInt32 tick = std::max<SInt32>(1, MulDivRound(n.start, ppq, 480) + 1);
        e.tick = static_cast<UInt32>(tick);
        e.status = static_cast<UInt8>(0x90 | channel);
        e.flags = static_cast<UInt8>(n.flags & 0x70);
        e.data[0] = static_cast<UInt8>(n.pitch & 0x7F);
        e.data[1] = static_cast<UInt8>(n.velocity > 0 && n.velocity < 128 ? n.velocity : gDefaultVelocity & 0x7F);
        e.data[2] = static_cast<UInt8>(n.releaseVelocity > 0 && n.releaseVelocity < 128 ? n.releaseVelocity : 64);
        const SInt32 length = std::max<SInt32>(1, MulDivRound(n.duration, ppq, 480));
        SetNoteDuration(&e, static_cast<UInt32>(length));
        const auto* bytes = reinterpret_cast<const UInt8*>(&e);
        body.insert(body.end(), bytes, bytes + EventSize(&e));
        end = std::max(end, tick + length);
    }
    SortEventBody(body);
    NotifyTrackChangedWhilePlaying();
    if (WriteEventBody(track, body) != noErr)
        return false;
    if (end > 0)
        ExtendTrackLength(end);
    NotifyTrackEventsEdited();
    return true;
}

}  // namespace

bool ReplaceTrackNotesFromScore(const std::vector<ScoreStaffReplacement>& staves)
{
    if (!gScore || gScoreStale)
        return false;
    TrackSet set{};
    TrackSetClear(set);
    set.first = 255;
    set.last = 0;
    bool inserting = true;
    for (const ScoreStaffReplacement& s : staves)
        if (TrackRecord* track = TrackOfStaff(s.staff); track && !(s.before.empty() && s.after.empty())) {
            TrackSetAdd(set, track->number);
            set.first = std::min<UInt8>(set.first, static_cast<UInt8>(track->number));
            set.last = std::max<UInt8>(set.last, static_cast<UInt8>(track->number));
            inserting = inserting && s.before.empty();
        }
    if (set.first > set.last)
        return false;
    if (!DoUndoableTrackEditWithSet(inserting ? BeginInsertUndo : BeginScoreModifyUndo, set))
        return false;
    SInt32 edited = 0;
    for (const ScoreStaffReplacement& s : staves)
        if (!(s.before.empty() && s.after.empty()) && ReplaceNotesOfStaff(s))
            ++edited;
    RecalcSectionLength();
    RedrawSequenceWindow();
    RedrawTracksWindow();
    InvalidateLaneRows();
    MarkDocumentDirty();
    // The score follows the song: the staff is notated again at the next paint (more than one
    // staff: the whole score).
    if (edited > 1)
        InvalidateScoreWindows(2);
    else
        NotifyScoreTrackEdited();
    return edited > 0;
}

bool DeleteFromScoreAsSongEdit(const std::vector<ScoreStaffNotes>& staves, const std::function<void()>& scoreEdit)
{
    if (!gScore || gScoreStale || staves.empty())
        return false;
    TrackSet set{};
    TrackSetClear(set);
    set.first = 255;
    set.last = 0;
    for (const ScoreStaffNotes& s : staves)
        if (TrackRecord* track = TrackOfStaff(s.staff)) {
            TrackSetAdd(set, track->number);
            set.first = std::min<UInt8>(set.first, static_cast<UInt8>(track->number));
            set.last = std::max<UInt8>(set.last, static_cast<UInt8>(track->number));
        }
    if (set.first > set.last)
        return false;
    // The song's snapshot of the tracks takes the score's notation with them, so that its Undo
    // gives back the notes and the score's items together.
    if (!DoUndoableTrackEditWithSet(BeginDeleteUndo, set))
        return false;
    // The score's items first, kept in the song while the score is still the one they were
    // deleted from; then the notes, after which the score follows the song.
    if (scoreEdit) {
        scoreEdit();
        StoreScoreInSong();
        MarkDocumentDirty();
    }
    SInt32 stavesWithNotes = 0;
    for (const ScoreStaffNotes& s : staves)
        if (!s.notes.empty()) {
            ApplyNotesToTrack(s.staff, s.notes.data(), nullptr, static_cast<SInt32>(s.notes.size()), false);
            ++stavesWithNotes;
        }
    // Notes gone from more than one staff: the whole score follows the song.
    if (stavesWithNotes > 1)
        InvalidateScoreWindows(2);
    if (IsScoreReady())
        gDocument->RefreshView();
    return true;
}

bool ModifyTrackNotesFromScore(SInt16 staff, const SequencerNoteRecord* before, const SequencerNoteRecord* after, SInt32 count)
{
    if (count <= 0 || !before || !after)
        return false;
    // The two lists stay in pairs while they are put in time order.
    std::vector<std::pair<SequencerNoteRecord, SequencerNoteRecord>> pairs;
    for (SInt32 i = 0; i < count; ++i)
        pairs.emplace_back(before[i], after[i]);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
    std::vector<SequencerNoteRecord> from, to;
    for (const auto& [a, b] : pairs) {
        from.push_back(a);
        to.push_back(b);
    }
    return EditTrackNotesFromScore(staff, from.data(), to.data(), count, true);
}

namespace {

// The press on a note: the drag record that keeps its sounding pitch until the button comes up.
DragState gPressDrag;
// The modifier keys of the press and of the pointer's moves (kDrag... bits).
UInt16 gPressKeys = 0;

UInt16 DragKeysOf(WPARAM wParam)
{
    UInt16 keys = 0;
    if (wParam & MK_CONTROL)
        keys |= kDragCommandKey;
    if (wParam & MK_SHIFT)
        keys |= kDragShiftKey;
    if (GetKeyState(VK_MENU) < 0)
        keys |= kDragOptionKey;
    return keys;
}

// The note of the cursor's bar and staff nearest the page x, within a staff space; or none.
CBarItem* NoteAt(const ScoreCursor& where, SInt16 x)
{
    CScore* score = gScore;
    if (!score || where.barIndex < 0 || where.barIndex >= score->bars.GetCount())
        return nullptr;
    CBar* bar = score->GetBar(where.barIndex);
    const CStaff* staff = bar->GetStaff(where.trackIndex);
    const SInt16 reach = staff ? static_cast<SInt16>(std::max<SInt16>(staff->staffSpace, 4)) : SInt16{6};
    CBarItem* found = nullptr;
    SInt32 nearest = reach + 1;
    for (CBarItem* item = bar->Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (item->IsDeleted() || !item->IsNote() || item->GetTrack() != where.trackIndex)
            continue;
        const SInt32 d = std::abs(bar->PositionToX(item->position) + reach / 2 - x);
        if (d < nearest) {
            nearest = d;
            found = item;
        }
    }
    return found;
}

// A window point over a page pane in the page's own coordinates: its paper from its top left.
Point PagePointOf(const CPagePane& page, Point at)
{
    const LongPoint local = page.WindowToFrame(at);
    const LongRect frame = page.GetFrame();
    const CPage* shown = gScore->GetPage(page.ShownPage());
    return Point{static_cast<SInt16>(local.v - frame.top + shown->paper.top),
                 static_cast<SInt16>(local.h - frame.left + shown->paper.left)};
}

SInt16 PageXOf(const CPagePane& page, Point at) { return PagePointOf(page, at).h; }

// Another item of the bar that the tools may pick whose own hit test takes the page point (the
// one drawn last, on top, wins); or none.
CBarItem* ItemAt(CBar& bar, Point onPage)
{
    CBarItem* found = nullptr;
    MakeBarCurrent(&bar);
    for (CBarItem* item = bar.Items(); item && item->type != kItemEnd; item = item->NextInBar()) {
        if (item->IsDeleted() || item->IsAnyNote() || item->IsData() || !item->IsPickableByTool() ||
            !gScore->IsVoiceShown(item->GetVoice()))
            continue;
        if (item->HitTest(onPage))
            found = item;
    }
    return found;
}

// The band that a press on the paper away from the items draws while it is dragged.
struct ScoreBand {
    bool active = false;
    SInt16 page = -1;
    Point start{};
};
ScoreBand gBand;

Rect BandRect(Point a, Point b)
{
    return Rect{std::min(a.v, b.v), std::min(a.h, b.h), std::max(a.v, b.v), std::max(a.h, b.h)};
}

// A click on a note or another item of the score selects it there (its notes in the sequencer
// too); Shift adds it to what is selected. Shift on the paper away from the items extends the
// selection from where the cursor stood to the click; a plain click there clears the selection
// and starts a band. A press on a head sounds it until the button comes up.
bool DragStaffAt(const ScoreCursor& where, Point onPage);

void SelectAtClick(const ScoreCursor& where, const ScoreLocation& anchor, SInt16 pageIndex, Point onPage, bool adding)
{
    CScore* score = gScore;
    if (!score || where.barIndex < 0 || where.barIndex >= score->bars.GetCount())
        return;
    CSelect& selection = gDocument->Selection();
    CBar* bar = score->GetBar(where.barIndex);
    CBarItem* found = NoteAt(where, onPage.h);
    // With the eraser, the item clicked goes (a note from its track).
    if (gTool == kEraserKind) {
        MakeBarCurrent(bar);
        gHitKind = 0;
        if (found && !found->HitTest(onPage))
            gHitPart = 0;
        if (!found)
            found = ItemAt(*bar, onPage);
        if (!found)
            return;
        gHitItem = found;
        gHitBar = bar;
        SendScoreCommand(kCommandErase);
        return;
    }
    if (found) {
        // A head pressed sounds (the note's own hit test says which); an item under the press
        // beside the note's heads (a rest above it) is the one pressed.
        MakeBarCurrent(bar);
        gHitKind = 0;
        if (found->HitTest(onPage)) {
            // With the arrow the note's drag sounds it (until the button comes up).
            if (gTool != kArrowKind)
                found->DragBegin(gPressDrag);
        } else if (CBarItem* other = ItemAt(*bar, onPage)) {
            found = other;
        }
    } else {
        found = ItemAt(*bar, onPage);
    }
    if (!found && DragStaffAt(where, onPage))
        return;
    // A bar's barline handle (or its spacing chart's marker) drags it.
    if (!found && gTool == kArrowKind)
        if (CLine* line = bar->GetLine())
            for (SInt32 b = line->firstBar; b < line->firstBar + line->barCount && b < score->bars.GetCount(); ++b) {
                CBar* each = score->GetBar(b);
                gHitKind = -1;
                if (!each->HitTest(onPage))
                    continue;
                // Only the barline drags: the spacing chart's markers and the endings have no
                // drag of their own yet (the press there selects).
                if (gHitItem != each || gHitKind != 0)
                    break;
                Owned<CDragTask> drag(each->NewDragTask(gHitKind));
                if (!drag)
                    break;
                gHitBar = each;
                gHitItem = each;
                gDocument->SetCursorBar(each->index, false);
                auto* record = static_cast<CBarItem*>(static_cast<CScoreItem*>(each));
                if (BeginScoreDrag(*gDocument, std::move(drag), record, onPage, gPressKeys))
                    return;
            }
    if (!found) {
        if (adding) {
            selection.ExtendToClick(anchor, 1);
            selection.SyncToSequencer();
            selection.Rebuild();
        } else {
            selection.Clear();
            SelectScoreNotes(where.trackIndex, false, nullptr, 0);
            gBand = ScoreBand{true, pageIndex, onPage};
            gScoreBandPage = pageIndex;
            gScoreBand = Rect{};
        }
        return;
    }
    // The selection stays when Shift is held or the item pressed is selected already.
    const bool wasSelected = (found->itemFlags & kItemSelected) != 0;
    const bool kept = adding || wasSelected;
    if (!kept)
        selection.Clear();
    if (!kept || !(found->itemFlags & kItemSelected))
        selection.SelectItem(*found, kWholeItem, where.barIndex);
    selection.SyncToSequencer();
    selection.Rebuild();
    // The press drags what it found (a note's pitch, an item's place, the selection together).
    if (gTool == kArrowKind) {
        gHitItem = found;
        gHitBar = bar;
        MakeBarCurrent(bar);
        gHitKind = 0;
        if (found->IsAnyNote() && !found->HitTest(onPage))
            gHitPart = 0;
        Owned<CDragTask> drag = MakeArrowDrag(*gDocument, *found, gPressKeys);
        drag->SetPressedSelected(wasSelected);
        BeginScoreDrag(*gDocument, std::move(drag), found, onPage, gPressKeys);
    }
}

// A press on a staff away from its items: near an end of its middle line it drags that end (the
// line's indent), over its clef and key at the line's start the staff itself (its distance from
// the staff above). False when the press is elsewhere.
bool DragStaffAt(const ScoreCursor& where, Point onPage)
{
    CScore* score = gScore;
    if (!score || gTool != kArrowKind || where.barIndex < 0 || where.barIndex >= score->bars.GetCount())
        return false;
    CBar* bar = score->GetBar(where.barIndex);
    CLine* line = bar->GetLine();
    CStaff* staff = bar->GetStaff(where.trackIndex);
    if (!line || !staff || !staff->IsVisible())
        return false;
    const bool end = staff->HitTest(onPage);
    const CBar* first = line->GetFirstBar();
    const bool header = first && onPage.h >= staff->frame.left && onPage.h < first->GetLeft() &&
                        std::abs(onPage.v - staff->middleY) <= 2 * staff->staffSpace;
    if (!end && !header)
        return false;
    MakeBarCurrent(bar);
    gHitItem = staff;
    gHitBar = bar;
    gHitPart = 0;
    auto* item = static_cast<CBarItem*>(static_cast<CScoreItem*>(staff));
    Owned<CDragTask> task(staff->NewDragTask(0));
    return BeginScoreDrag(*gDocument, std::move(task), item, onPage, gPressKeys);
}

// A press with the arrow on a staff bracket of the page (left of the staves) drags it sideways.
bool DragBracketAt(SInt16 pageIndex, Point onPage)
{
    CScore* score = gScore;
    if (!score || gTool != kArrowKind || pageIndex < 0 || pageIndex >= score->pages.GetCount())
        return false;
    const CPage* page = score->GetPage(pageIndex);
    for (SInt32 j = page->firstLine; j < page->firstLine + page->lineCount && j < score->lines.GetCount(); ++j) {
        CLine* line = score->GetLine(j);
        SInt16 bracketed = 0;
        CBar* bar = line->GetFirstBar();
        if (!bar || !line->HitTestBrackets(onPage, &bracketed))
            continue;
        CStaff* owner = line->GetStaff(bracketed);
        MakeBarCurrent(bar);
        gHitItem = owner;
        gHitBar = bar;
        gHitPart = gHitBracketSlot;
        gDocument->cursor.trackIndex = bracketed;
        gDocument->SetCursorBar(bar->index, false);
        auto* record = static_cast<CBarItem*>(static_cast<CScoreItem*>(owner));
        return BeginScoreDrag(*gDocument, MakeObject<CDragBracket>(), record, onPage, gPressKeys);
    }
    return false;
}

// A press with the note tool: a note or a rest goes where the button comes up; with the barline
// tool the bar there takes the barline.
bool StartNoteTool(Point onPage)
{
    if (gTool == kBarlineKind && CBarlineTool::SetsBarline(gToolItem))
        return BeginScoreDrag(*gDocument, MakeObject<CBarlineTool>(), nullptr, onPage, gPressKeys);
    SInt16 value = 0;
    if (gTool != kNoteKind || !NoteToolValue(gToolItem, gNoteMode, &value))
        return false;
    return BeginScoreDrag(*gDocument, MakeObject<CNoteTool>(), nullptr, onPage, gPressKeys);
}

// The band follows the pointer; when the button comes up, what it meets is selected.
void TrackBand(Point at, bool released)
{
    if (!gBand.active || !gDocument->mainPane)
        return;
    CPagePane* pane = gDocument->mainPane->FindPagePane(gBand.page);
    if (!pane) {
        gBand.active = false;
        return;
    }
    const Rect band = BandRect(gBand.start, PagePointOf(*pane, at));
    gScoreBand = released ? Rect{} : band;
    if (released) {
        gBand.active = false;
        if (band.right > band.left && band.bottom > band.top) {
            CSelect& selection = gDocument->Selection();
            selection.SelectInMarquee(band, gBand.page);
            selection.Rebuild();
        }
    }
    gDocument->RefreshView();
}

}  // namespace

void SyncScoreSelection()
{
    if (!IsScoreReady() || gScoreStale || !gScoreBuilt || !gScore || !gCurrentSection)
        return;
    const SInt32 ppq = SectionPPQ();
    bool first = true;
    for (UInt16 r = 0; r < gCurrentSection->trackCount; ++r) {
        TrackRecord* t = GetNthTrackRecord(r);
        if (!t || t->kept107 >= gScore->tracks.GetCount() || !IsTrackNumberInSelection(t->number))
            continue;
        std::vector<SequencerNoteRecord> chosen;
        for (const SequencerNoteRecord& n : TrackNoteRecords(*t, ppq, 0x7FFFFFFF))
            if (n.flags & kNoteRecordSelected)
                chosen.push_back(n);
        // The first staff's call clears what the score had selected before.
        SelectScoreNotes(t->kept107, !first, chosen.data(), static_cast<SInt32>(chosen.size()));
        first = false;
    }
    if (first)
        ClearScoreSelection();
    gDocument->Selection().Rebuild();
    gDocument->RefreshView();
}

void LocateSequencerAtScoreBar(SInt16 bar, SInt32 time)
{
    if (!gCurrentSection)
        return;
    const SInt32 ppq = gCurrentSection->ppq > 0 ? gCurrentSection->ppq : gPPQ;
    ConductorState state;
    LocatePlayPosition(BarsToTicksIn(gCurrentSection, &state, bar) + MulDivRound(time, ppq, 480));
}

void TickToScoreBarTime(SInt32 tick, SInt32* bar, SInt32* time)
{
    *bar = 0;
    *time = 0;
    if (!gCurrentSection)
        return;
    // A looped track plays its loop over and over while the song goes on.
    if (gCurrentTrack && (gCurrentTrack->playFlags & kTrackLooped) && gCurrentTrack->lengthTicks > 2)
        tick = (tick - 1) % (static_cast<SInt32>(gCurrentTrack->lengthTicks) - 1) + 1;
    ConductorState state;
    SInt32 into = 0;
    TicksToBarAndRemainderIn(std::max<SInt32>(tick, 1), gCurrentSection, &state, bar, &into);
    *time = MulDivRound(into, 480, SectionPPQ());
}

bool FollowScorePlayback()
{
    if (!IsScoreReady() || !gScore || gScoreStale || !gDocument->mainPane || gScore->bars.GetCount() == 0)
        return false;
    SInt32 bar = 0, time = 0;
    TickToScoreBarTime(std::max<SInt32>(1, gCurrentTick.load()), &bar, &time);
    // Past the score's end the marker waits on its last bar.
    bar = std::min<SInt32>(bar, gScore->bars.GetCount() - 1);
    const CBar* shown = gScore->GetBar(bar);
    const SInt32 beat = time / std::max<SInt32>(shown->beatLength, 1);
    return gDocument->mainPane->SetPlayMarker(static_cast<SInt16>(bar), static_cast<SInt16>(beat), !gFollowDisabled);
}

void ResetScorePlayback()
{
    if (IsScoreReady() && gDocument->mainPane)
        gDocument->mainPane->ClearPlayMarker();
}

void ShowScoreAtTick(SInt32 tick)
{
    if (!IsScoreReady() || !gScore || gScoreStale || !gScoreBuilt || gScore->bars.GetCount() == 0)
        return;
    SInt32 bar = 0, time = 0;
    TickToScoreBarTime(std::max<SInt32>(1, tick), &bar, &time);
    bar = std::min<SInt32>(bar, gScore->bars.GetCount() - 1);
    gDocument->SetCursorBar(static_cast<SInt16>(bar), false);
    gDocument->cursor.time = time;
    gDocument->GoToPage(gDocument->cursor.pageIndex);
    if (gDocument->statusBar)
        gDocument->statusBar->ShowPointer(nullptr);
}

CZelDoc* CurrentScoreDocument() { return IsScoreReady() ? gDocument.get() : nullptr; }

bool OpenScoreWindows(GrafPtr lyricsPort, GrafPtr notationPort)
{
    // A start under way (its window, being shown, is activated) is not started again.
    if (gScoreState != 0)
        return IsScoreReady();
    if (!lyricsPort || !notationPort)
        return false;
    if (!StartScoreApplication(lyricsPort))
        return false;
    gScoreState = 1;
    gNotationWindowPort = notationPort;
    // The score window adopts the Notation window and shows it; started while that window is
    // hidden (another window of its group came forward), it stays hidden, or its score would
    // show in the gaps between the windows in front of it.
    HWND notationWindow = static_cast<HWND>(GetPortNativeWindow(notationPort));
    const bool wasShown = notationWindow && IsWindowVisible(notationWindow);
    gDocument = std::make_unique<CZelDoc>();
    // The paper the song keeps in its notation slot, before the window is sized to it.
    if (gNotationDocumentData)
        gDocument->SetPrintRecord(gNotationDocumentData);
    gDocumentDirector = MakeAttached<CDirector>(gScoreApplication);
    const NotationWindowParts parts = MakeWindow(gDocumentDirector, *gDocument);
    if (!parts.window || !parts.mainPane) {
        // Nothing is left half made: the next opening starts afresh.
        CloseScore();
        return false;
    }
    gDocumentNative = parts.window->GetNativeWindow();
    gScoreState = 2;
    SetCurrentScoreDocument(gDocument.get());
    gScoreCursorMoved = LocateSequencerAtScoreBar;
    gEventSelectionChanged = SyncScoreSelection;
    // Of the Edit items the score edits only Clear so far; the others act on the sequencer's
    // selection, which follows the score's.
    gScoreEditCommand = [](SInt16 command) { return command == 103 && NotationWindowIsFront() && (DoScoreCommand(103), true); };
    SetWindowFollower(kNotationKind, FollowScorePlayback, ResetScorePlayback);
    SetShowPositionRoutine(kNotationKind, ShowScoreAtTick);
    if (notationWindow && !wasShown)
        ShowWindow(notationWindow, SW_HIDE);
    // The score is built at the window's first paint.
    gScoreStale = 2;
    gDocument->RefreshView();
    return true;
}

void CloseScore()
{
    if (gDocumentDirector)
        gDocumentDirector->Close(true);
    gDocumentDirector = nullptr;
    EndScore();
    SetCurrentScoreDocument(nullptr);
    gDocument.reset();
    gScoreStale = 0;
    gScoreBuilt = false;
    gDocumentNative = nullptr;
    gNotationWindowPort = nullptr;
    gScoreCursorMoved = nullptr;
    gEventSelectionChanged = nullptr;
    gScoreEditCommand = nullptr;
    SetWindowFollower(kNotationKind, nullptr, nullptr);
    SetShowPositionRoutine(kNotationKind, nullptr);
    gPlayBar = gPlayBeat = -1;
    if (gScoreState > 0)
        EndScoreApplication();
    gScoreState = 0;
}

namespace {

// Where a page point lies beside the staves of the page: within a staff's span, beside its left
// or right end (level with it), or by no staff.
PointerUnder::Side StaffSideAt(const CPage& page, Point onPage)
{
    for (SInt16 j = 0; j < page.lineCount && page.firstLine + j < gScore->lines.GetCount(); ++j) {
        const CLine* line = gScore->GetLine(page.firstLine + j);
        for (SInt16 t = 0; t < line->StaffTotal(); ++t) {
            const CStaff* staff = line->GetStaff(t);
            if (!staff || !staff->IsVisible() || std::abs(onPage.v - staff->middleY) > 3 * staff->staffSpace)
                continue;
            if (onPage.h < line->frame.left)
                return PointerUnder::kLeftOfStaff;
            if (onPage.h > line->frame.right)
                return PointerUnder::kRightOfStaff;
            return PointerUnder::kWithinStaff;
        }
    }
    return PointerUnder::kNoStaff;
}

}  // namespace

SInt16 ScoreWindowCursorAt(HWND window, Point at, bool shift, bool option)
{
    if (!IsScoreReady() || window != gDocumentNative || !gScore || !gDocument->mainPane)
        return -1;
    // While a drag or a band goes on, and with the tool that acts on nothing, the arrow.
    constexpr SInt16 kNoActionTool = 3;
    if (ScoreDragActive() || gBand.active || gTool == kNoActionTool)
        return kScoreArrowCursor;
    CPagePane* pane = gDocument->mainPane->PagePaneAt(at);
    if (!pane)
        return gDocument->mainPane->Contains(at) ? PagePointerCursor(gTool, PointerUnder{}, option, shift) : -1;
    const Point onPage = PagePointOf(*pane, at);
    PointerUnder under;
    under.side = StaffSideAt(*gScore->GetPage(pane->ShownPage()), onPage);
    ScoreCursor where;
    if (pane->Locate(at, &where) && where.barIndex >= 0 && where.barIndex < gScore->bars.GetCount()) {
        CBarItem* item = NoteAt(where, onPage.h);
        if (!item)
            item = ItemAt(*gScore->GetBar(where.barIndex), onPage);
        if (item) {
            under.item = true;
            under.text = item->type == kTextType || item->type == kPageTextType;
            under.refused = !ToolTakesItem(gTool, gToolItem, gNoteMode, under.text);
        }
    }
    return PagePointerCursor(gTool, under, option, shift);
}

bool SetScoreWindowCursor(HWND window, Point at, bool shift, bool option)
{
    const SInt16 cursor = ScoreWindowCursorAt(window, at, shift, option);
    if (cursor < 0)
        return false;
    SetScoreCursor(cursor);
    return true;
}

bool HandleScoreWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsScoreReady() || window != gDocumentNative)
        return false;
    CWindow* object = FindWindowObject(window);
    if (!object)
        return false;
    switch (message) {
    case WM_PAINT:
        // A score that no longer matches the song is built again before it is drawn.
        if (gScoreStale) {
            // Cleared first: the paints the report brings find nothing due, so a rebuild that
            // failed is told once, and the next change of the song tries again.
            gScoreStale = 0;
            if (const SInt32 result = RebuildScore(); result != 0) {
                gDocument->Selection().Rebuild();
                object->Update();
                ReportError(result);
                return true;
            }
        } else if (gScoreTracksEdited) {
            // Only the tracks the sequencer edited are notated again.
            NotateEditedTracks();
        } else {
            object->Update();
            return true;
        }
        // What stays selected in the notes made again is the selection.
        gDocument->Selection().Rebuild();
        object->Update();
        return true;
    case WM_HSCROLL:
    case WM_VSCROLL: return DispatchScrollBarMessage(message, wParam, lParam);
    case WM_LBUTTONUP:
        if (ScoreDragActive()) {
            const Point at{static_cast<SInt16>(HIWORD(lParam)), static_cast<SInt16>(LOWORD(lParam))};
            CPagePane* pane = gDocument->mainPane ? gDocument->mainPane->FindPagePane(gDocument->currentPage) : nullptr;
            EndScoreDrag(pane ? PagePointOf(*pane, at) : Point{}, DragKeysOf(wParam));
            if (GetCapture() == window)
                ReleaseCapture();
            return true;
        }
        TrackBand(Point{static_cast<SInt16>(HIWORD(lParam)), static_cast<SInt16>(LOWORD(lParam))}, true);
        // The pitch a press sounded stops with the button.
        EndHeadAudition(gPressDrag);
        if (GetCapture() == window)
            ReleaseCapture();
        return false;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: {
        if (message == WM_LBUTTONDOWN || !(wParam & MK_LBUTTON))
            EndHeadAudition(gPressDrag);
        const Point at{static_cast<SInt16>(HIWORD(lParam)), static_cast<SInt16>(LOWORD(lParam))};
        if (message == WM_MOUSEMOVE && ScoreDragActive()) {
            // Outside the view the pages scroll a step toward the pointer (page points stay).
            if ((wParam & MK_LBUTTON) && gDocument->mainPane)
                gDocument->mainPane->AutoScroll(gDocument->mainPane->WindowToFrame(at));
            CPagePane* pane = gDocument->mainPane ? gDocument->mainPane->FindPagePane(gDocument->currentPage) : nullptr;
            const Point onPage = pane ? PagePointOf(*pane, at) : Point{};
            // The status bar goes on showing where the pointer is.
            if (ScoreCursor where; pane && gDocument->statusBar)
                gDocument->statusBar->ShowPointer(pane->Locate(at, &where) ? &where : nullptr);
            if (wParam & MK_LBUTTON)
                TrackScoreDrag(onPage, DragKeysOf(wParam));
            else
                EndScoreDrag(onPage, DragKeysOf(wParam));
            return true;
        }
        if (message == WM_MOUSEMOVE && gBand.active) {
            if (wParam & MK_LBUTTON)
                TrackBand(at, false);
            else
                TrackBand(at, true);
            return true;
        }
        // The status bar's boxes, fields and page buttons take their clicks, the tool bar its own.
        if (message == WM_LBUTTONDOWN && gDocument->statusBar && gDocument->statusBar->ClickAt(at))
            return true;
        if (message == WM_LBUTTONDOWN &&
            ClickToolBarAt(window, at, static_cast<UInt16>((wParam & MK_CONTROL) ? cmdKey : 0) |
                                           static_cast<UInt16>((wParam & MK_SHIFT) ? shiftKey : 0))) {
            // As any click taken in the window, it gets the keyboard.
            if (GetFocus() != window)
                SetFocus(window);
            return true;
        }
        // Shift and Alt held on the desk or on the music away from a note: the desk is grabbed
        // and scrolls with the pointer.
        if (message == WM_LBUTTONDOWN && (wParam & MK_SHIFT) && GetKeyState(VK_MENU) < 0 && gDocument->mainPane &&
            gDocument->mainPane->Contains(at)) {
            CPagePane* over = gDocument->mainPane->PagePaneAt(at);
            ScoreCursor where;
            if (!over || !over->Locate(at, &where) || !NoteAt(where, PageXOf(*over, at))) {
                gDocument->mainPane->GrabScroll(at);
                return true;
            }
        }
        // The status bar follows the pointer over the staves; a click puts the cursor there.
        CPagePane* page = gDocument->mainPane ? gDocument->mainPane->PagePaneAt(at) : nullptr;
        if (!gDocument->statusBar)
            return false;
        if (!page) {
            gDocument->statusBar->ShowPointer(nullptr);
            return false;
        }
        ScoreCursor where;
        const bool found = page->Locate(at, &where);
        gDocument->statusBar->ShowPointer(found ? &where : nullptr);
        if (message == WM_LBUTTONDOWN && !(wParam & MK_SHIFT)) {
            gPressKeys = DragKeysOf(wParam);
            if (DragBracketAt(page->ShownPage(), PagePointOf(*page, at))) {
                SetCapture(window);
                return true;
            }
        }
        if (found && message == WM_LBUTTONDOWN) {
            // A second click soon after the first and close to it is a double click.
            static HWND lastWindow = nullptr;
            static LONG lastTime = 0;
            static Point lastAt{};
            const LONG now = GetMessageTime();
            const bool twice = lastWindow == window && now - lastTime <= static_cast<LONG>(GetDoubleClickTime()) &&
                               std::abs(at.h - lastAt.h) <= 4 && std::abs(at.v - lastAt.v) <= 4;
            lastWindow = twice ? nullptr : window;
            lastTime = now;
            lastAt = at;
            // Where the cursor stood is the anchor of a Shift-click.
            const ScoreLocation anchor{gDocument->cursor.trackIndex, gDocument->cursor.barIndex,
                                       static_cast<SInt16>(gDocument->cursor.time)};
            // The page clicked becomes the current one.
            gDocument->currentPage = page->ShownPage();
            gDocument->cursor.trackIndex = where.trackIndex;
            gDocument->SetCursorBar(where.barIndex, false);
            gDocument->cursor.time = where.time;
            gDocument->cursor.position = where.position;
            const Point onPage = PagePointOf(*page, at);
            gPressKeys = DragKeysOf(wParam);
            if (!StartNoteTool(onPage))
                SelectAtClick(where, anchor, page->ShownPage(), onPage, (wParam & MK_SHIFT) != 0);
            if (gPressDrag.hookWord != 0 || gBand.active || ScoreDragActive())
                SetCapture(window);
            // The caret stands at the click and blinks from there.
            page->ShowCaret(true);
            gDocument->RefreshView();
            // Two clicks on a staff away from its notes: the sequencer shows that staff's track.
            if (twice && !NoteAt(where, PageXOf(*page, at))) {
                if (TrackRecord* track = TrackOfStaff(where.trackIndex))
                    SelectTrackForEditing(static_cast<UInt8>(track->number), true);
                ScoreNotify(6);
                return true;
            }
        }
        return false;
    }
    case WM_KEYDOWN: {
        // Letters, digits and the period without Ctrl or Alt are the tool bar's tool keys.
        if (gToolBar && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_MENU) >= 0) {
            char key = 0;
            if ((wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9'))
                key = static_cast<char>(wParam);
            else if (wParam >= VK_NUMPAD0 && wParam <= VK_NUMPAD9)
                key = static_cast<char>('0' + (wParam - VK_NUMPAD0));
            else if (wParam == VK_OEM_PERIOD || wParam == VK_DECIMAL)
                key = '.';
            if (key && gToolBar->ToolBarKey(key))
                return true;
        }
        // The arrows edit what is selected in the score (when its edit command exists); else
        // they are the sequencer's.
        UInt8 arrow = 0;
        switch (wParam) {
        case VK_LEFT: arrow = kLeftArrowChar; break;
        case VK_RIGHT: arrow = kRightArrowChar; break;
        case VK_UP: arrow = kUpArrowChar; break;
        case VK_DOWN: arrow = kDownArrowChar; break;
        default: break;
        }
        if (arrow != 0)
            return gDocument->DoKeyDown(arrow, 0);
        // Home, End, Page Up and Page Down go through the score's pages in the single-page view;
        // with every page in the view they scroll the desk.
        UInt8 code = 0;
        switch (wParam) {
        case VK_HOME: code = kKeyHome; break;
        case VK_END: code = kKeyEnd; break;
        case VK_PRIOR: code = kKeyPageUp; break;
        case VK_NEXT: code = kKeyPageDown; break;
        default: return false;
        }
        if (!gDocument->DoKeyDown(0, code) && gDocument->mainPane) {
            gDocument->mainPane->DoKeyDown(0, code, EventRecord{});
            gDocument->RefreshView();
        }
        return true;
    }
    case WM_SIZE:
        // The native window has its new size already: only the views follow.
        object->ChangeSize(static_cast<SInt16>(LOWORD(lParam)), static_cast<SInt16>(HIWORD(lParam)), 2);
        return true;
    default: return false;
    }
}

namespace {

// The notation commands of the sequencer's commands. Commands 1 to 5 are the notation menu's
// beam, transcribe, slur, tie and justify (the sequencer's Undo reaches the score through its
// own undo record, RunNotationUndo).
struct SequencerScoreCommand {
    SInt16 sequencer;
    SInt32 notation;
};
constexpr SequencerScoreCommand kScoreCommands[] = {
    {1, 2201},  {2, 2400},  {3, 2212},  {4, 2211},  {5, 5330},  {100, kCommandPageSetup},
    {101, kCommandPrint}, {102, 1620}, {103, kCommandClear}, {104, 4300}, {105, 18}, {106, 19},
    {107, kCommandPaste}, {108, 41}, {109, 42}, {110, 40}};

}  // namespace

SInt16 DoScoreCommand(SInt16 command)
{
    if (!IsScoreReady())
        return 0;
    const auto* found = std::find_if(std::begin(kScoreCommands), std::end(kScoreCommands),
                                     [&](const SequencerScoreCommand& c) { return c.sequencer == command; });
    if (found == std::end(kScoreCommands))
        return 0;
    // Setting up the current track's staff starts from none of its notes selected.
    if (command == 104) {
        if (!gCurrentTrack || !gScore || gCurrentTrack->kept107 >= static_cast<UInt32>(gScore->tracks.GetCount()))
            return 0;
        SelectScoreNotes(static_cast<SInt16>(gCurrentTrack->kept107), false, nullptr, 0);
    }
    SendScoreCommand(found->notation);
    return 0;
}

void SendScoreCommand(SInt32 command)
{
    if (!IsScoreReady())
        return;
    switch (command) {
    case 40:
    case 41:
    case 42:
        // Text alignment goes to the text being edited, which only a text tool has.
        if (gCommandTarget)
            gCommandTarget->DoCommand(command);
        return;
    case 10150: gDocument->DoCommand(kCommandWrapBar); return;
    default: gDocument->DoCommand(command); return;
    }
}

void ScoreIdle()
{
    if (IsScoreReady() && NotationWindowIsFront())
        gDocument->DoIdle(TickCount());
}

void ScoreZoom(bool in)
{
    if (IsScoreReady())
        gDocument->ZoomStep(in);
}
