/*
 * Runs the modal dialog that edits one region of the active track. OpenRegionEditDialog gathers
 * the region, its place and its file into a RegionEditContext on its stack; RegionEditProc fills
 * the fields from it, keeps start, duration and end in step while the user types, and touches the
 * region list only on OK, through Apply. Frames are the working unit, and the bar, beat and clock
 * fields are converted to and from them at the track's rate. Move errors and the request to show
 * the file wait in the context until the dialog has closed.
 */
#include "media/RegionEditDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editors/sequence/EditTargets.h"
#include "editors/sequence/SongRefresh.h"
#include "media/AudioFiles.h"
#include "media/SampleFormats.h"
#include "media/TrackRegions.h"
#include "media/media_services.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/PStrings.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/ExplorerReveal.h"
#include "songdb/OpenSave.h"
#include "songdb/SongModel.h"
#include "songdb/Undo.h"

namespace {

enum : int {
    kItemDescription = 9,
    kItemPath = 21,
    kItemName = 25,
    kItemStartFrame = 3,
    kItemDuration = 4,
    kItemDurationSpin = 5,
    kItemFirstFrame = 19,
    kItemFileFrames = 20,
    kItemStartBar = 10,  // bar, beat, clock: 10, 11, 12
    kItemEndBar = 26,    // 26, 27, 28
    kItemLoop = 24,
    kItemShowFile = 23,
};

// 'STR#' 154 "Audio": the path line of a region without a file.
constexpr SInt16 kAudioStrings = 154;
constexpr SInt16 kSilentRegionText = 5;
constexpr SInt16 kMissingRegionText = 6;

// Lives on the stack of OpenRegionEditDialog while the dialog runs. region is a copy taken at
// opening and used for display; Apply finds the real one again through list and index. start and
// end are the frames at opening, which Apply compares with the fields to see whether the region
// moved.
struct RegionEditContext {
    Handle audio = nullptr;
    Handle list = nullptr;
    SInt64 start = 0, end = 0;
    SInt32 startTick = 1, endTick = 1;
    SInt32 index = -1;
    float rate = 44100.0f;
    AudioRegion region{};
    UInt32 fileFrames = 0;     // frames in the region's file
    UInt32 firstFrame = 0;     // the region's first frame in its file
    bool fileKnown = false;    // the region plays a file of the table
    bool foundFile = false;    // and its path could be resolved
    FSSpec fileSpec{};
    OSErr result = noErr;
    bool filling = false;      // the dialog writes its own fields: no change handling
    bool revealFile = false;
};

std::string W32String(UINT id)
{
    char text[256] = "";
    LoadStringA(gAppInstance, id, text, sizeof text);
    return text;
}

std::string Text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

std::string AudioString(SInt16 item)
{
    Str255 s{};
    GetIndString(s, kAudioStrings, item);
    return Text(s);
}

SInt64 ItemInt64(HWND d, int item) { return GetDlgItemInt64(d, item); }

// Writing a field makes Windows send EN_CHANGE, which would lead back into FieldChanged; filling
// stays up during the write to stop that. The former value is restored instead of false, so a call
// made while filling is already set does not clear it early.
void SetItemInt64(RegionEditContext* c, HWND d, int item, SInt64 value)
{
    const bool was = c->filling;
    c->filling = true;
    SetDlgItemInt64(d, item, value);
    c->filling = was;
}

SInt32 TickOf(const RegionEditContext* c, SInt64 frame) { return RegionTickOfFrame(frame, c->rate); }

void ShowBarBeatClock(RegionEditContext* c, HWND d, SInt32 tick, int first)
{
    const bool was = c->filling;
    c->filling = true;
    SetDlgItemsBarBeatClock(d, tick, first);
    c->filling = was;
}

// The longest duration the region may have: what its file holds from its first frame on.
SInt64 LongestDuration(const RegionEditContext* c)
{
    // The comparison guards an unsigned subtraction: 1000 frames in the file and a first frame of
    // 400 leave 600, while a first frame at or past the end gives 0 and not a huge number.
    return c->fileKnown ? static_cast<SInt64>(c->fileFrames > c->firstFrame ? c->fileFrames - c->firstFrame : 0)
                        : 0x7fffffff;
}

SInt64 ClampDuration(const RegionEditContext* c, SInt64 duration)
{
    // A region keeps at least one frame. The inner max matters when LongestDuration is 0, because
    // std::clamp needs a lower bound that is not above the upper one.
    return std::clamp<SInt64>(duration, 1, std::max<SInt64>(1, LongestDuration(c)));
}

// Reads start and duration back from the dialog, not from the context, so it has to run after
// those fields hold their new values.
void ShowEnd(RegionEditContext* c, HWND d)
{
    ShowBarBeatClock(c, d, TickOf(c, ItemInt64(d, kItemStartFrame) + ItemInt64(d, kItemDuration)), kItemEndBar);
}

std::string Description(const RegionEditContext* c)
{
    const AudioRegion& r = c->region;
    AudioFormatInfo format{};
    if (c->audio) std::memcpy(&format, *c->audio + kAudioStateFormat, sizeof format);
    const SInt16 cls = SampleFormatClass(format.format, format.bits);
    // SampleFormatClass gives 64-bit floats no class, so their code is tested separately to have
    // them described as floats.
    const bool isFloat = cls == kSampleBigFloat || cls == kSampleLittleFloat || format.format == kFormatFl64;
    const bool little = cls == kSampleLittleInteger || cls == kSampleLittleFloat;
    char text[300];
    std::snprintf(text, sizeof text, "%s %d: %d%s%s %s, %.0f%s", W32String(230).c_str(), static_cast<int>(c->index + 1),
                  static_cast<int>(r.bits), W32String(231).c_str(), isFloat ? W32String(233).c_str() : "",
                  little ? "Little" : "Big", static_cast<double>(c->rate), W32String(232).c_str());
    return text;
}

// Raises filling once for the whole pass, because the setters called here are the plain ones that
// do not raise it themselves.
void Fill(RegionEditContext* c, HWND d)
{
    c->filling = true;
    const AudioRegion& r = c->region;
    Str255 name{};
    name[0] = std::min<UInt8>(r.name[0], 31);
    std::memcpy(name + 1, r.name + 1, name[0]);
    SetDlgItemPString(d, name, kItemName);
    SendDlgItemMessageA(d, kItemName, EM_LIMITTEXT, 31, 0);
    std::string path;
    // A hidden region gets its own text even though fileKnown is false for it too, so this test
    // must come before the one for a missing file.
    if (r.flags & kRegionHidden) {
        path = AudioString(kSilentRegionText);
    } else if (!c->fileKnown) {
        path = AudioString(kMissingRegionText);
    } else {
        SetDlgItemInt64(d, kItemFirstFrame, c->firstFrame);
        SetDlgItemInt64(d, kItemFileFrames, c->fileFrames);
        if (c->foundFile) path = Text(c->fileSpec.name);
    }
    SetDlgItemTextA(d, kItemPath, path.c_str());
    EnableWindow(GetDlgItem(d, kItemShowFile), c->foundFile);
    SetDlgItemInt64(d, kItemStartFrame, c->start);
    SetDlgItemInt64(d, kItemDuration, c->end - c->start);
    SetDlgItemsBarBeatClock(d, c->startTick, kItemStartBar);
    SetDlgItemsBarBeatClock(d, c->endTick, kItemEndBar);
    SetDlgItemTextA(d, kItemDescription, Description(c).c_str());
    SetDlgItemCheck(d, kItemLoop, (r.flags & kRegionLoopTempo) != 0);
    const SInt64 longest = c->fileKnown ? LongestDuration(c) : 0x7fffffff;
    // The spin control takes 32-bit limits, so a longer file is capped at 0x7fffffff here;
    // ClampDuration still applies the real limit to each step.
    SendDlgItemMessageA(d, kItemDurationSpin, UDM_SETRANGE32, 0, static_cast<LPARAM>(std::min<SInt64>(longest, 0x7fffffff)));
    c->filling = false;
}

// Keeps the fields consistent after the user changed one.
void FieldChanged(RegionEditContext* c, HWND d, int item)
{
    if (c->filling) return;
    if (item == kItemStartFrame) {
        ShowBarBeatClock(c, d, TickOf(c, std::max<SInt64>(0, ItemInt64(d, kItemStartFrame))), kItemStartBar);
        ShowEnd(c, d);
    } else if (item >= kItemStartBar && item < kItemStartBar + 3) {
        // The typed position becomes the start frame and the duration stays, so the end moves
        // along with the start. Ticks begin at 1, hence the lower bound.
        SetItemInt64(c, d, kItemStartFrame, RegionFrameOfTick(std::max<SInt32>(1, GetDlgItemsBarBeatClock(d, kItemStartBar)), c->rate));
        ShowEnd(c, d);
    } else if (item == kItemDuration) {
        const SInt64 typed = ItemInt64(d, kItemDuration);
        // Only a duration that is too long is corrected while typing. A cleared field or a 0 is
        // left as it is, and Apply raises it to 1.
        if (c->fileKnown && typed > LongestDuration(c)) SetItemInt64(c, d, kItemDuration, LongestDuration(c));
        ShowEnd(c, d);
    } else if (item >= kItemEndBar && item < kItemEndBar + 3) {
        const SInt64 endFrame = RegionFrameOfTick(std::max<SInt32>(1, GetDlgItemsBarBeatClock(d, kItemEndBar)), c->rate);
        // The end is not stored; it changes the duration. With a start of 1000 and an end typed at
        // frame 900, the difference of -100 is clamped to 1.
        const SInt64 duration = ClampDuration(c, endFrame - ItemInt64(d, kItemStartFrame));
        SetItemInt64(c, d, kItemDuration, duration);
        // The end fields are rewritten only when the clamp changed the result, so an end that is
        // accepted is not reformatted under the user's typing.
        if (duration != endFrame - ItemInt64(d, kItemStartFrame)) ShowEnd(c, d);
    }
}

// Handed to MoveRegionTo as a callback, so Apply does not begin the undo step itself.
void MoveUndo() { BeginDragUndo(); }

// Works in two parts: the loop mark and the name go straight into the region in the list, then the
// region is moved if its place changed.
void Apply(RegionEditContext* c, HWND d)
{
    AudioRegion* r = RegionAt(c->list, c->index);
    r->flags = static_cast<UInt16>(IsDlgItemChecked(d, kItemLoop) ? r->flags | kRegionLoopTempo : r->flags & ~kRegionLoopTempo);
    Str255 name{};
    if (GetDlgItemPString(d, kItemName) == noErr) std::memcpy(name, gScratchString, static_cast<size_t>(gScratchString[0]) + 1);
    name[0] = std::min<UInt8>(name[0], 31);
    // Clears the whole name field first, so that no bytes of a longer old name remain behind a
    // shorter new one.
    std::memset(r->name, 0, sizeof r->name);
    std::memcpy(r->name, name, static_cast<size_t>(name[0]) + 1);
    MarkDocumentDirty();
    RedrawTracksWindow();

    const SInt64 start = std::max<SInt64>(0, ItemInt64(d, kItemStartFrame));
    const SInt64 duration = ClampDuration(c, ItemInt64(d, kItemDuration));
    // With unchanged numbers there is nothing to move: the track is not disturbed and the time
    // selection stays as it was.
    if (start == c->start && start + duration == c->end) return;
    // A playing track's stream leaves the list alone while it changes, and then plays it from
    // where the song is.
    NotifyAudioTrackChanged();
    // Takes both the old place and the new one. The result is only stored here; the steps below
    // run whatever it is.
    c->result = MoveRegionTo(c->list, c->index, r->fileOffset, c->start, c->end, c->rate, c->startTick, c->endTick, start,
                             duration, MoveUndo);
    NotifyTrackEventsEditedAudio(9);
    MarkDocumentDirty();
    // start counts from tick 1, while the selection is set in samples on the scale of
    // TicksToSamples, so the sample position of tick 1 is added.
    const SInt64 base = TicksToSamples(1, c->rate);
    SetTimeSelectionFromSamples(base + start, base + start + duration, c->rate);
    DeselectAllEventsInPanes();
    RedrawSequenceWindowAndLanes();
}

INT_PTR CALLBACK RegionEditProc(HWND d, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* c = static_cast<RegionEditContext*>(BeginDialogProc(d, message, wparam, lparam));
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG: Fill(c, d); return TRUE;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<NMUPDOWN*>(lparam);
        if (!nm || nm->hdr.idFrom != static_cast<UINT_PTR>(kItemDurationSpin) || nm->hdr.code != UDN_DELTAPOS) return FALSE;
        SetItemInt64(c, d, kItemDuration, ClampDuration(c, ItemInt64(d, kItemDuration) + nm->iDelta));
        ShowEnd(c, d);
        // A dialog procedure returns its notification result through DWLP_MSGRESULT. TRUE refuses
        // the control's own position change, since the duration has already been set here.
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wparam), code = HIWORD(wparam);
        if (code == EN_CHANGE) {
            FieldChanged(c, d, item);
            return TRUE;
        }
        if (item == IDOK) {
            Apply(c, d);
            EndDialog(d, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(d, IDCANCEL);
            return TRUE;
        }
        if (item == kItemShowFile && code == BN_CLICKED && c->foundFile) {
            // Closes as a cancel, so edits in the fields are dropped; the file is shown after the
            // dialog is gone.
            c->revealFile = true;
            EndDialog(d, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

}  // namespace

bool OpenRegionEditDialog(SInt64 frame)
{
    RegionEditContext c;
    c.audio = GetActiveTrackAudioData();
    c.list = AudioBlockRegions(c.audio);
    if (!c.list) return false;
    c.rate = AudioBlockRate(c.audio);
    c.index = FindRegionAtTime(c.list, frame, &c.start, &c.end);
    if (c.index < 0) return false;
    c.region = *RegionAt(c.list, c.index);
    c.startTick = RegionTickOfFrame(c.start, c.rate);
    c.endTick = RegionTickOfFrame(c.end, c.rate);
    const AudioFileEntry* entry = c.region.fileIndex < gAudioFileCount ? AudioFileEntryAt(c.region.fileIndex) : nullptr;
    // fileKnown needs a region that is neither hidden nor offline and a table entry that is not
    // skipped. The test of bytesPerFrame also protects the division below.
    if (!(c.region.flags & (kRegionHidden | kRegionOffline)) && entry && !(entry->flags & kAudioFileSkip) &&
        c.region.bytesPerFrame > 0) {
        c.fileKnown = true;
        c.fileFrames = entry->frames;
        // Offsets are bytes in the file: a region at 4044 with sample data from 44 and 4 bytes per
        // frame begins at frame 1000.
        c.firstFrame = (c.region.fileOffset - entry->dataOffset) / c.region.bytesPerFrame;
        Boolean changed = false;
        // A document without a name has no place on disk to resolve the alias against, so null is
        // passed.
        const FSSpec* document = gDocumentFile.spec.name[0] ? &gDocumentFile.spec : nullptr;
        c.foundFile = entry->alias && ResolveAlias(document, entry->alias, &c.fileSpec, &changed) == noErr;
    }
    const INT_PTR end = RunModalDialog(kRegionEditDialogId, RegionEditProc, &c);
    if (end < 0) ReportError(resNotFound);
    if (c.revealFile) RevealFileInExplorer(&c.fileSpec);
    if (c.result != noErr) ReportError(c.result);
    // True says that a region was found, also when the user cancelled or the move failed.
    return true;
}
