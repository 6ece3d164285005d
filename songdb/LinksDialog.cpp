// The Links dialog.

#include "songdb/LinksDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "media/AudioFileNames.h"
#include "media/AudioFiles.h"
#include "media/AudioProbe.h"
#include "media/AudioRegions.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/Transport.h"
#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"
#include "shell/ErrorReporter.h"
#include "shell/FileLayer.h"
#include "shell/PlatformUtilities.h"
#include "songdb/ExplorerReveal.h"
#include "songdb/KnownFiles.h"
#include "songdb/SongModel.h"
#include "songdb/SongRecords.h"

namespace {

// Lists the song's linked audio and movie files and lets the user replace, rename or reveal one.
// RunLinksDialog collects the entry indices into a LinksState, which LinksDialogProc gets back
// with its messages. The list control is given a row count and asks for its text through CellText,
// so after an edit it needs only a repaint. ChangeFile and RenameFile work directly on the audio
// file entries and set `changed`, which makes OK mark the document dirty. ShowDetails follows the
// selection and fills the fields below the list.
constexpr SInt16 kLinksDialogId = 552;
constexpr SInt16 kWarningAlert = 520;
constexpr int kListItem = 3;
constexpr int kChangeItem = 5;
constexpr int kWhereItem = 8;
constexpr int kSizeItem = 9;
constexpr int kModifiedItem = 10;
constexpr int kCreatedItem = 11;
constexpr int kFormatItem = 12;
constexpr int kShowItem = 18;
constexpr int kRenameItem = 19;
constexpr int kLinksDetailStrings = 154;

// Rows are kept as indices into the audio file table and looked up when needed, so no entry
// pointer is stored. `selected` is a row, or -1 for none. While `busy` is set, selection notices
// from the list are ignored.
struct LinksState {
    std::vector<UInt32> entries;
    int selected = 0;
    bool changed = false;
    bool busy = false;
};

// A movie entry that can lack an alias of its own: LinkedAudioFileEntries lists it even then, and
// ChangeFile does not relink it.
bool IsMovieReference(const AudioFileEntry* e) { return e->kind == 1 && e->id != 0 && (e->flags & kAudioFileNoOwnAlias); }

std::string SpecPath(const FSSpec& spec) { return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]); }

// The path the entry's alias leads to, or (for a file that was not found) the path it holds.
std::string EntryPath(const AudioFileEntry* e, FSSpec* resolved = nullptr)
{
    if (!e->alias) return {};
    FSSpec spec{};
    Boolean changed = false;
    // A failed resolve that still fills in a name counts as a path, which lets a missing file be
    // listed by its old name. When it fails without a name, `resolved` is left untouched.
    if (ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(e->alias), &spec, &changed) == noErr || spec.name[0]) {
        if (resolved) *resolved = spec;
        return SpecPath(spec);
    }
    return {};
}

std::string DetailString(SInt16 item, const char* fallback)
{
    Str255 text{};
    GetIndString(text, kLinksDetailStrings, item);
    return text[0] ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string(fallback);
}

// Whole rates print without decimals, others with up to two: 44100 gives "44100", 29.97 gives
// "29.97" and 12.5 gives "12.5".
std::string RateText(double rate)
{
    char text[32];
    if (std::floor(rate) == rate) std::snprintf(text, sizeof text, "%.0f", rate);
    else std::snprintf(text, sizeof text, "%.2f", rate);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        // A rate such as 12.001 prints as "12.00" and loses its zeros; the point left over goes
        // too, giving "12".
        if (s.back() == '.') s.pop_back();
    }
    return s;
}

// Moves seconds since 1970 to the 1601 base and splits the steps into two 32-bit halves. A `when`
// of 0 gives 116444736000000000 steps.
std::string FileTimeText(time_t when)
{
    // The file layer's times are 100-nanosecond steps since 1601.
    const UInt64 steps = (static_cast<UInt64>(when) + 11644473600ull) * 10000000ull;
    FILETIME ft{};
    ft.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    char text[128] = {};
    FormatFileTime(&ft, text, sizeof text, true, 1);
    return text;
}

void SetItem(HWND dialog, int item, const std::string& text) { SetDlgItemTextA(dialog, item, text.c_str()); }

// Null when no row is selected or the row is out of range, so callers test the result before they
// use st->selected as an index.
const AudioFileEntry* SelectedEntry(const LinksState* st)
{
    if (st->selected < 0 || st->selected >= static_cast<int>(st->entries.size())) return nullptr;
    return AudioFileEntryAt(st->entries[static_cast<size_t>(st->selected)]);
}

void ShowDetails(HWND dialog, LinksState* st)
{
    const AudioFileEntry* e = SelectedEntry(st);
    const bool valid = e != nullptr;
    EnableWindow(GetDlgItem(dialog, kShowItem), valid);
    EnableWindow(GetDlgItem(dialog, kRenameItem), valid);
    // Replacing a file is barred while the transport runs; the button is set again at the next
    // ShowDetails.
    EnableWindow(GetDlgItem(dialog, kChangeItem), valid && !gTransportRunning);
    // Cleared before the early return and the file checks below, so nothing of the previously
    // selected row stays on screen.
    for (int item : {kWhereItem, kSizeItem, kModifiedItem, kCreatedItem, kFormatItem}) SetItem(dialog, item, "");
    if (!e) return;
    const std::string path = EntryPath(e);
    // With no slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // leaf.
    const std::string leaf = path.substr(path.find_last_of('/') + 1);
    if (e->flags & kAudioFileSkip) {
        SetItem(dialog, kWhereItem, " " + DetailString(8, "(File is missing)"));
    } else {
        SetItem(dialog, kWhereItem, leaf);
        struct stat info {};
        if (!path.empty() && stat(path.c_str(), &info) == 0) {
            SetItem(dialog, kSizeItem, FormatByteSize(static_cast<UInt64>(info.st_size)));
            SetItem(dialog, kModifiedItem, FileTimeText(info.st_mtime));
            // The file system here keeps no creation time that stat gives; the status change
            // time is the nearest it has.
            SetItem(dialog, kCreatedItem, FileTimeText(std::min(info.st_ctime, info.st_mtime)));
        }
    }
    // Comes from the entry and not from the file, so it is shown for a missing file too: 44100, 16
    // and 2 give "44100 Hz, 16 bits,  stereo." with the fallback strings.
    std::string format;
    if (e->kind == 1) {
        format = RateText(e->rate) + DetailString(15, " Frames/Second");
    } else {
        format = RateText(e->rate) + DetailString(9, " Hz, ") + std::to_string(e->bits) + DetailString(10, " bits,  ") +
                 (e->channels > 1 ? DetailString(12, "stereo.") : DetailString(11, "mono."));
    }
    SetItem(dialog, kFormatItem, format);
}

std::string CellText(const LinksState* st, int row, int column)
{
    if (row < 0 || row >= static_cast<int>(st->entries.size())) return {};
    const AudioFileEntry* e = AudioFileEntryAt(st->entries[static_cast<size_t>(row)]);
    if (!e) return {};
    switch (column) {
    case 0: return (e->flags & kAudioFileTemporary) ? "Deleteable" : "Protected";
    case 1:
        if (!e->alias && IsMovieReference(e)) return " Unknown Movie Reference";
        return EntryPath(e);
    default: return std::to_string(e->useCount);
    }
}

// Selects a row and refreshes the details itself, because the list's own notice is ignored while
// `busy` is set and does not come for row -1.
void SelectRow(HWND dialog, LinksState* st, int row)
{
    HWND list = GetDlgItem(dialog, kListItem);
    LVITEMA state{};
    state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
    // LVM_SETITEMSTATE takes index -1 as all items, so the message is skipped when there is no row
    // to select.
    if (row >= 0) SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    st->selected = row;
    ShowDetails(dialog, st);
}

void Redraw(HWND dialog)
{
    HWND list = GetDlgItem(dialog, kListItem);
    InvalidateRect(list, nullptr, FALSE);
}

struct RegionShift {
    UInt32 entry;
    SInt32 delta;
};
// Carries the entry and the byte shift to ShiftTrackRegions, whose callback argument is unused; it
// must be set before the section walk starts.
RegionShift gShift{};

// Works on gCurrentTrack, so it has to run from a walk that makes each track current. Tracks
// without audio state or a region list are passed over.
void ShiftTrackRegions(void*)
{
    TrackRecord* t = gCurrentTrack;
    Handle audio = t ? t->audio.get() : nullptr;
    Handle list = audio ? GetBlockSlot(audio, kAudioStateRegions) : nullptr;
    if (!list) return;
    for (SInt32 i = 0, n = CountRegionRecords(list); i < n; ++i) {
        AudioRegion* r = RegionAt(list, i);
        // A region's offset counts from the start of the file, header included, so it moves with
        // the audio data: when the data start goes from 54 to 512, delta is 458 and offset 1054
        // becomes 1512. Hidden regions are left alone.
        if (r && r->fileIndex == gShift.entry && !(r->flags & kRegionHidden))
            r->fileOffset = static_cast<UInt32>(static_cast<SInt64>(r->fileOffset) + gShift.delta);
    }
}
void ShiftSectionRegions(void*) { ForEachTrack(ShiftTrackRegions, nullptr); }

// Points the selected entry at another file of the same format. The choice is probed and compared
// before the entry is touched, so a cancelled, unreadable or unsuitable choice leaves the song as
// it was.
void ChangeFile(HWND dialog, LinksState* st)
{
    if (!SelectedEntry(st)) return;
    const UInt32 index = st->entries[static_cast<size_t>(st->selected)];
    static const OSType kTypes[] = {FourCharCode("AIFF"), FourCharCode("caff")};
    FSSpec chosen{};
    // Kind 0 has no title of its own, but its slot still remembers the folder for the next
    // replacement.
    if (ChooseFileToOpen(2, kTypes, &chosen, 0) != noErr) return;
    FileHandle file = kInvalidFileHandle;
    AudioFormatInfo format{};
    SInt64 frames = 0;
    UInt32 dataOffset = 0;
    float rate = 0;
    OSErr probed = OpenFileSpec(&chosen, kFileReadPermission, &file);
    if (probed == noErr) {
        probed = ProbeAudioFile(file, &format, &frames, &dataOffset, &rate);
        CloseFileHandle(file);
    }
    // Fetched by index only now, so no entry pointer is held across the modal dialog and the
    // probe.
    AudioFileEntry* e = AudioFileEntryAt(index);
    if (!e) return;
    // A rate that is not a number never matches.
    const bool same = probed == noErr && !std::isnan(rate) && rate == e->rate && format.bits == e->bits &&
                      format.channels == e->channels;
    if (!same) {
        // After a failed probe the new values may still be the zeros set above, so the error is
        // reported in place of a comparison.
        if (probed != noErr) {
            ReportError(probed);
            return;
        }
        const std::string text = ReplacementWarning(e->rate, e->bits, e->channels, rate, format.bits, format.channels);
        Str255 message{};
        message[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
        std::memcpy(message + 1, text.data(), message[0]);
        SetParamText(message, nullptr, nullptr, nullptr);
        RunAlert(kWarningAlert, 0);
        return;
    }
    AliasHandle alias = nullptr;
    if (const OSErr made = NewAlias(nullptr, &chosen, &alias); made != noErr) {
        ReportError(made);
        return;
    }
    // From here on the entry is changed directly and the dialog keeps no copy to restore, so
    // Cancel is disabled.
    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
    if (!(e->kind == 1 && IsMovieReference(e))) {
        // Kept because LocateAudioFile can give the entry the new file's data offset; the
        // difference is what the regions need.
        const UInt32 oldOffset = e->dataOffset;
        CloseAudioFileEntry(e);
        // The entry holds the alias from here on, so this branch does not dispose it.
        e->alias = reinterpret_cast<Handle>(alias);
        SInt32 remembered = 0;
        const OSErr located = LocateAudioFile(e, nullptr, &remembered);
        if (located == noErr && e->dataOffset != oldOffset) {
            gShift = RegionShift{index, static_cast<SInt16>(static_cast<SInt32>(e->dataOffset) - static_cast<SInt32>(oldOffset))};
            // The walk moves through sections and tracks by way of the current-track state, so the
            // song context is pushed first and popped only if the push worked.
            if (PushSongContext() == noErr) {
                ForEachSectionDeep(ShiftSectionRegions, nullptr);
                PopSongContext();
            }
        }
        e->flags |= kAudioFileStaleOverview;
        if (located != noErr) ReportError(located);
    } else {
        // No entry takes this alias, so it is freed here.
        DisposeHandle(reinterpret_cast<Handle>(alias));
    }
    st->changed = true;
    Redraw(dialog);
    SelectRow(dialog, st, st->selected);
}

// Renames the selected file on disk through an edit field placed over its list cell, then gives
// the entry a fresh alias. Only entries of kind 0 whose file is not marked missing qualify.
// Playback stops first, since the entry's file is closed below.
void RenameFile(HWND dialog, LinksState* st)
{
    StopPlayback(0);
    if (!SelectedEntry(st)) return;
    const UInt32 index = st->entries[static_cast<size_t>(st->selected)];
    AudioFileEntry* e = AudioFileEntryAt(index);
    if (!e || e->kind != 0 || (e->flags & kAudioFileSkip)) return;
    FSSpec spec{};
    const std::string path = EntryPath(e, &spec);
    if (path.empty()) return;
    HWND list = GetDlgItem(dialog, kListItem);
    RECT cell{};
    // LVM_GETSUBITEMRECT reads its request from the rectangle it fills: `top` names the column, 1
    // for Filename, and `left` the part wanted. Both must be set before the call.
    cell.top = 1;
    cell.left = LVIR_LABEL;
    if (!SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(st->selected), reinterpret_cast<LPARAM>(&cell))) return;
    cell.right = std::max<LONG>(cell.right, cell.left + 50);
    // The cell comes back in the list's coordinates and the edit belongs to the dialog, so both
    // corners are converted.
    MapWindowPoints(list, dialog, reinterpret_cast<POINT*>(&cell), 2);
    gScratchRect = Rect{static_cast<SInt16>(cell.top), static_cast<SInt16>(cell.left), static_cast<SInt16>(cell.bottom),
                        static_cast<SInt16>(cell.right)};
    const std::string leaf = path.substr(path.find_last_of('/') + 1);
    InlineEditRecord edit;
    edit.text[0] = static_cast<UInt8>(std::min<size_t>(leaf.size(), 255));
    std::memcpy(edit.text + 1, leaf.data(), edit.text[0]);
    edit.window = dialog;
    // The edit runs to its end inside the next call; with `busy` set, selection notices in the
    // meantime cannot change st->selected.
    st->busy = true;
    InlineEditPString(&edit, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
    st->busy = false;
    if (!edit.accepted) return;
    const std::string typed(reinterpret_cast<const char*>(edit.text + 1), edit.text[0]);
    // Only a plain name: the file stays in its folder.
    if (typed.empty() || typed.find('/') != std::string::npos || typed == "." || typed == "..") {
        MessageBeep(0);
        return;
    }
    // Closed before the rename so that the entry does not hold the file open under its old name.
    CloseAudioFileEntry(e);
    OSErr first = noErr;
    // The new name goes into a copy. `spec` keeps naming the existing file until the rename has
    // succeeded, so the alias below fits the file on disk either way.
    FSSpec target = spec;
    if (ReplaceSpecFileName(&target, edit.text)) {
        const std::string newPath = SpecPath(target);
        Str255 pathName{};
        pathName[0] = static_cast<UInt8>(std::min<size_t>(newPath.size(), 255));
        std::memcpy(pathName + 1, newPath.data(), pathName[0]);
        first = RenameFileSpec(&spec, pathName);
        if (first == noErr) {
            spec = target;
            MarkDocumentDirty();
        }
    } else {
        first = bdNamErr;
    }
    // Done after a failed rename as well, because the entry was closed above and has to be located
    // again.
    AliasHandle alias = nullptr;
    const OSErr made = NewAlias(nullptr, &spec, &alias);
    if (made == noErr) {
        e->alias = reinterpret_cast<Handle>(alias);
        SInt32 remembered = 0;
        const OSErr located = LocateAudioFile(e, nullptr, &remembered);
        e->flags |= kAudioFileStaleOverview;
        // `first` keeps the earliest error, so a failed rename is reported and not a later error
        // that follows from it.
        if (first == noErr) first = located;
    } else if (first == noErr) {
        first = made;
    }
    if (first != noErr) ReportError(first);
    st->changed = true;
    Redraw(dialog);
    ShowDetails(dialog, st);
}

// Runs with `busy` set by the caller, so selecting the first row does not come back through
// LVN_ITEMCHANGED.
void InitList(HWND dialog, LinksState* st)
{
    HWND list = GetDlgItem(dialog, kListItem);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                 LVS_EX_FULLROWSELECT);
    static const char* const kTitles[] = {"Lock", "Filename", "References"};
    static const int kWidths[] = {100, 190, 100};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = kWidths[i];
        column.pszText = const_cast<char*>(kTitles[i]);
        SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
    }
    // No rows are inserted: the list gets a count and asks for each visible text with
    // LVN_GETDISPINFOA.
    SendMessageA(list, LVM_SETITEMCOUNT, st->entries.size(), 0);
    SelectRow(dialog, st, st->entries.empty() ? -1 : 0);
}

INT_PTR CALLBACK LinksDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Yields the LinksState given to RunModalDialog; messages that come without one are left to
    // the default handling.
    auto* st = static_cast<LinksState*>(BeginDialogProc(dialog, message, wparam, lparam));
    if (!st) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        st->busy = true;
        InitList(dialog, st);
        st->busy = false;
        return TRUE;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lparam);
        if (!header || header->idFrom != static_cast<UINT_PTR>(kListItem)) return FALSE;
        if (header->code == LVN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMLVDISPINFOA*>(lparam);
            if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return TRUE;
            const std::string text = CellText(st, info->item.iItem, info->item.iSubItem);
            std::strncpy(info->item.pszText, text.c_str(), static_cast<size_t>(info->item.cchTextMax) - 1);
            // strncpy writes no terminator when the text fills the space: with room for 260 it
            // copies at most 259 bytes, and this sets the last one.
            info->item.pszText[info->item.cchTextMax - 1] = 0;
            return TRUE;
        }
        if (header->code == LVN_ITEMCHANGED && !st->busy) {
            // Asks the list for its current selection instead of relying on the notice, which also
            // comes when a row is deselected; -1 means none and disables the buttons.
            const int row = static_cast<int>(SendDlgItemMessageA(dialog, kListItem, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
            st->selected = row;
            ShowDetails(dialog, st);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kChangeItem: ChangeFile(dialog, st); return TRUE;
        case kRenameItem: RenameFile(dialog, st); return TRUE;
        case kShowItem: {
            const AudioFileEntry* e = SelectedEntry(st);
            FSSpec spec{};
            if (!e || EntryPath(e, &spec).empty()) return TRUE;
            RevealFileInExplorer(&spec);
            // Revealing a file closes the dialog only when nothing was changed. Otherwise it stays
            // open, so that OK can still mark the document dirty.
            if (!st->changed) EndDialog(dialog, kShowItem);
            return TRUE;
        }
        case IDOK:
            if (st->changed) {
                MarkDocumentDirty();
                MarkUsedAudioFiles();
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

}  // namespace

std::vector<UInt32> LinkedAudioFileEntries()
{
    std::vector<UInt32> listed;
    for (UInt32 i = 0; i < gAudioFileCount; ++i) {
        const AudioFileEntry* e = AudioFileEntryAt(i);
        // Kinds 0 and 1 qualify when they have an alias; a movie reference does without one too.
        // The indices come out in table order, which becomes the row order.
        if (e && e->kind <= 1 && (e->alias || IsMovieReference(e))) listed.push_back(i);
    }
    return listed;
}

SInt32 CountLinkedAudioFiles() { return static_cast<SInt32>(LinkedAudioFileEntries().size()); }

void RunLinksDialog()
{
    LinksState st;
    st.entries = LinkedAudioFileEntries();
    // With nothing linked no dialog opens, so the first row exists whenever InitList runs from
    // here.
    if (st.entries.empty()) return;
    RunModalDialog(kLinksDialogId, LinksDialogProc, &st);
}

// Fractions are cut, not rounded, and a limit itself stays in the smaller unit: 1572864 gives
// "1.5MB", 2097152 "2MB", 1048576 "1024KB", 2047 "1KB" and 1024 "1024".
std::string FormatByteSize(UInt64 bytes)
{
    constexpr UInt64 kMega = 1048576, kKilo = 1024;
    if (bytes > kMega) {
        std::string text = std::to_string(bytes / kMega);
        if (const UInt64 tenths = (bytes % kMega) * 10 / kMega; tenths != 0) text += "." + std::to_string(tenths);
        return text + "MB";
    }
    if (bytes > kKilo) return std::to_string(bytes / kKilo) + "KB";
    return std::to_string(bytes);
}

std::string ReplacementWarning(double oldRate, int oldBits, int oldChannels, double newRate, int newBits, int newChannels)
{
    char text[400];
    std::snprintf(text, sizeof text,
                  "New file is not a suitable replacement because:\n\nOriginal rate = %f, original bit size = %d, "
                  "original channels = %d\n     New rate = %f,      new bit size = %d,      new channels = %d",
                  oldRate, oldBits, oldChannels, newRate, newBits, newChannels);
    std::string s = text;
    // The caller puts the text into a length-prefixed string, which holds 255 bytes at most.
    if (s.size() > 255) s.resize(255);
    return s;
}
