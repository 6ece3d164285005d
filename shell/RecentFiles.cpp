// The recent-files lists, their File submenus and their records in the preferences fork.

#include "shell/RecentFiles.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/toolbox/MacErrors.h"
#include "platform/toolbox/MacEvents.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/CurrentDocument.h"
#include "shell/DialogHelpers.h"
#include "shell/MenuBar.h"
#include "shell/MenuCommands.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "songdb/OpenSave.h"
#include "songdb/Undo.h"

// Keeps each list as one handle block of entries that own their aliases. Loading turns stored
// aliases into entries through AddRecentFile, which puts a file first; building a menu resolves
// the entries, drops those whose file is gone and numbers the rest; a menu command turns its item
// back into an entry index. Saving hands the aliases to the preferences fork and leaves the list
// empty, so it belongs at the end of a run. Code that switches to the preferences file must switch
// back to the application's file before it returns.
RecentList gRecentDocuments = {75, 6000, nullptr, nullptr, 0};
// The bases lie 100 apart and no list has more than 75 entries, so neither the resource ids nor
// the menu commands of two lists meet: the last song command is 6000 + 74 + 4 = 6078.
RecentList gRecentAudio = {35, 6100, nullptr, nullptr, 0};
RecentList gRecentMovies = {30, 6200, nullptr, nullptr, 0};
RecentList gRecentJukebox = {15, 6300, nullptr, nullptr, 0};
RecentList gRecentMidiFiles = {35, 6400, nullptr, nullptr, 0};

namespace {

constexpr ResType kBmid = FourCharCode("BMID");

// The order is the numbering that RecentListByNumber takes, so a new list goes at the end.
RecentList* const kAllLists[] = {&gRecentDocuments, &gRecentAudio, &gRecentMovies, &gRecentJukebox,
                                 &gRecentMidiFiles};

// The pointer leads into the handle's block and is good only while that block stays where it is.
// Null means the list has had no entry yet.
RecentEntry* Entries(RecentList* list)
{
    return list && list->entries ? reinterpret_cast<RecentEntry*>(*list->entries) : nullptr;
}

// The cleared block needs no further set-up: a zero alias and a zero name length are a free entry.
bool EnsureEntries(RecentList* list)
{
    if (!list->entries)
        list->entries = NewHandleClear(static_cast<Size>(list->capacity) * static_cast<Size>(sizeof(RecentEntry)));
    return list->entries != nullptr;
}

// Byte 0 of the name is its length and the text follows it. SameFile compares these bytes exactly,
// so two spellings of a path that differ in case count as two files.
std::string PathOfSpec(const FSSpec& spec) { return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]); }

// Two specs name the same file when their paths do (a path here is the whole name).
bool SameFile(const FSSpec& a, const FSSpec& b) { return a.name[0] && PathOfSpec(a) == PathOfSpec(b); }

// The entry owns its alias. Setting the field to null afterwards lets an entry be cleared twice
// without disposing the handle twice.
void ClearEntry(RecentEntry* e)
{
    if (e->alias)
        DisposeHandle(e->alias);
    e->alias = nullptr;
    e->spec = FSSpec{};
}

// Resolves an alias without a base file: a recent file belongs to no document.
OSErr ResolveRecentAlias(AliasHandle alias, FSSpec* spec, Boolean* changed)
{
    *changed = false;
    const OSErr err = ResolveAlias(nullptr, alias, spec, changed);
    // The callers tell success by the name, so whatever a failed resolve left in the spec is
    // wiped.
    if (err != noErr)
        *spec = FSSpec{};
    return err;
}

// A menu shows '&' as the mark of the next letter: a file name keeps its own '&'s.
void AppendMenuText(HMENU menu, ConstStr255Param text, UINT id, bool* ok)
{
    // "R&B" goes to the menu as "R&&B" and is shown as "R&B".
    std::string shown;
    for (int i = 1; i <= text[0]; ++i) {
        shown += static_cast<char>(text[i]);
        if (text[i] == '&')
            shown += '&';
    }
    *ok = AppendMenuA(menu, MF_STRING, id, shown.c_str()) != FALSE;
}

}  // namespace

RecentList* RecentListByNumber(SInt16 number)
{
    return number >= 0 && number < static_cast<SInt16>(std::size(kAllLists)) ? kAllLists[number] : nullptr;
}

// This is the index of the last used entry plus one, so a gap would be counted too. An entry that
// has an alias but no name yet counts as used.
SInt32 RecentEntryCount(const RecentList* list)
{
    const RecentEntry* e = Entries(const_cast<RecentList*>(list));
    if (!e)
        return 0;
    SInt32 n = 0;
    for (SInt32 i = 0; i < list->capacity; ++i)
        if (e[i].alias || e[i].spec.name[0])
            n = i + 1;
    return n;
}

// The index is checked against the capacity, not the count, so the result can be a free entry;
// GetRecentEntryName then returns false for it.
RecentEntry* RecentEntryAt(RecentList* list, SInt32 index)
{
    RecentEntry* e = Entries(list);
    return e && index >= 0 && index < list->capacity ? &e[index] : nullptr;
}

// Takes over aliasHandle on every path: it ends up in the new entry or is disposed, and the caller
// must not use it afterwards.
void AddRecentFile(const FSSpec* spec, RecentList* list, AliasHandle aliasHandle)
{
    if (!list || !EnsureEntries(list) || !spec) {
        DisposeHandle(aliasHandle);
        return;
    }
    RecentEntry* e = Entries(list);
    SInt32 slot = -1;
    if (spec->name[0]) {
        for (SInt32 i = 0; i < list->capacity && slot < 0; ++i) {
            FSSpec known{};
            // The search also resolves entries that have an alias but no name yet, and the name
            // found stays in the entry.
            if (GetRecentEntryName(&e[i], nullptr, &known, nullptr, false) && SameFile(known, *spec))
                slot = i;
        }
    }
    if (slot < 0) {
        if (!spec->name[0]) {
            DisposeHandle(aliasHandle);
            return;
        }
        // A new file takes the least recent slot.
        slot = list->capacity - 1;
        // Removing the last entry disposes its alias; overwriting the slot would leak it.
        RemoveRecentEntry(list, slot);
        e = Entries(list);
        AliasHandle alias = aliasHandle;
        // The entry now owns the handle, so the dispose at the end must not see it.
        aliasHandle = nullptr;
        if (!alias && NewAlias(nullptr, spec, &alias) != noErr)
            alias = nullptr;
        if (!alias)
            return;
        e[slot].alias = alias;
        e[slot].spec = *spec;
    }
    if (slot > 0) {
        // The entry is lifted out, the ones before it move down by one and it goes in at the
        // front: with slot 3, entries 0 to 2 become 1 to 3. Plain copies do here, because each
        // alias still has one owner when the move is done.
        const RecentEntry moved = e[slot];
        std::memmove(&e[1], &e[0], static_cast<size_t>(slot) * sizeof(RecentEntry));
        e[0] = moved;
    }
    DisposeHandle(aliasHandle);
}

void RemoveRecentEntry(RecentList* list, SInt32 index)
{
    RecentEntry* e = Entries(list);
    if (!e || index < 0 || index >= list->capacity)
        return;
    ClearEntry(&e[index]);
    // With 15 entries and index 4, the 10 entries 5 to 14 move up to 4 to 13.
    const SInt32 after = list->capacity - index - 1;
    if (after > 0)
        std::memmove(&e[index], &e[index + 1], static_cast<size_t>(after) * sizeof(RecentEntry));
    // After the move the last slot still holds the same alias handle as the one before it. It is
    // blanked without disposing, which would take the alias from the entry that moved.
    e[list->capacity - 1] = RecentEntry{};
}

void RecentMenuText(ConstStr255Param fileName, bool trailingDot, Str255 text)
{
    std::string name(reinterpret_cast<const char*>(fileName + 1), fileName[0]);
    // The last dot counts: "A.B.mid" becomes "A.B".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        // A Pascal string holds at most 255 characters, so a full name gets no dot.
        if (trailingDot && name.size() < 255)
            name += '.';
    } else {
        // Compares the first two letters of the extension, ignoring case; the size check rejects
        // extensions shorter than that.
        auto starts = [&](const char* two) {
            return name.size() >= dot + 3 && std::toupper(static_cast<unsigned char>(name[dot + 1])) == two[0] &&
                   std::toupper(static_cast<unsigned char>(name[dot + 2])) == two[1];
        };
        if (!starts("BN") && !starts("MS"))
            name.resize(dot);
    }
    text[0] = static_cast<UInt8>(name.size());
    std::memcpy(text + 1, name.data(), name.size());
}

// A name already in the entry is taken as it is, without looking for the file again. To force a
// new search, BuildRecentMenu empties the name first. The error can be noErr although the result
// is false, as for a free entry.
bool GetRecentEntryName(RecentEntry* entry, OSErr* error, FSSpec* spec, Str255 text, bool trailingDot)
{
    if (error)
        *error = noErr;
    if (!entry)
        return false;
    if (!entry->spec.name[0] && entry->alias) {
        Boolean changed = false;
        const OSErr err = ResolveRecentAlias(entry->alias, &entry->spec, &changed);
        if (error)
            *error = err;
    }
    if (!entry->spec.name[0])
        return false;
    if (spec)
        *spec = entry->spec;
    if (text) {
        Str255 name;
        GetSpecFileName(&entry->spec, name, 255, false);
        RecentMenuText(name, trailingDot, text);
    }
    return true;
}

void BuildRecentMenu(RecentList* list, HMENU menu, int position, bool trailingDot)
{
    if (!list)
        return;
    // The menu is noted before the checks, so a null menu makes the list forget its submenu and an
    // empty list can still be rebuilt later.
    list->menu = menu;
    if (!menu)
        return;
    DeleteMenuItemsFrom(menu, position);
    RecentEntry* e = Entries(list);
    if (!e)
        return;
    const UInt32 began = TickCount();
    SInt32 i = 0;
    // Each pass either goes on to the next index or removes an entry with an alias, so the loop
    // ends.
    while (i < list->capacity) {
        // A build that runs out of time goes on where it stopped: if entry 19 was the last one
        // resolved, the mark is 20, the entries from 20 on show the names they have, and the next
        // build starts resolving there. The unsigned difference stays right when the tick count
        // wraps.
        if (static_cast<UInt32>(i) >= list->resolveMark && TickCount() - began < kRecentResolveBudgetTicks &&
            e[i].alias) {
            // Found again, from its alias, in case the file was moved in the meantime.
            e[i].spec = FSSpec{};
            list->resolveMark = static_cast<UInt32>(i) + 1;
        }
        Str255 text;
        OSErr err = noErr;
        if (GetRecentEntryName(&e[i], &err, nullptr, text, trailingDot)) {
            bool ok = false;
            AppendMenuText(menu, text, static_cast<UINT>(list->baseId + i + 4), &ok);
            if (!ok)
                return;
            ++i;
        } else if (e[i].alias) {
            // Its file is gone: the entries after it move up into this index.
            RemoveRecentEntry(list, i);
            // The entry that moved up into this index has not been looked up again, so the mark
            // steps back to include it.
            if (list->resolveMark > static_cast<UInt32>(i))
                --list->resolveMark;
        } else {
            // A free entry is passed over, leaving no menu item.
            ++i;
        }
    }
}

void RebuildRecentMenu(RecentList* list)
{
    // A list whose submenu was never built is left alone; the next full build will fill it.
    if (list && list->menu)
        BuildRecentMenu(list, list->menu, kFirstRecentItem - 1, true);
}

void RebuildFileRecentMenus()
{
    struct Hang {
        RecentList* list;
        SInt16 menuId;
    };
    for (Hang h : {Hang{&gRecentDocuments, kRecentDocumentsMenuId}, Hang{&gRecentAudio, kRecentAudioMenuId},
                   Hang{&gRecentMovies, kRecentMoviesMenuId}, Hang{&gRecentMidiFiles, kRecentMidiMenuId}}) {
        HMENU menu = MenuHandleForId(h.menuId);
        if (!menu)
            continue;
        // The fixed head (the command, a separator, Clear Recents, a separator) comes from the
        // menu bar's resource; a submenu without it gets no files.
        if (GetMenuItemCount(menu) < kFirstRecentItem - 1)
            continue;
        BuildRecentMenu(h.list, menu, kFirstRecentItem - 1, true);
    }
}

void RecentMenuCommand(RecentList* list, SInt16 item, SInt16 fileCommand, bool resetUndo)
{
    if (!list)
        return;
    gMergeOpen = false;
    if (item == 1) {
        DoFileMenuCommand(fileCommand);
        return;
    }
    if (item == 3) {
        // Any answer but the confirming button leaves the list as it is.
        if (RecentEntryCount(list) == 0 || RunAlert(kClearRecentsDialogId, 0) != kClearRecentsYes)
            return;
        // Going backwards, no entry still to be removed moves to another index.
        for (SInt32 i = list->capacity - 1; i >= 0; --i)
            RemoveRecentEntry(list, i);
        RebuildRecentMenu(list);
        return;
    }
    // The separators, items 2 and 4, give -3 and -1, for which RecentEntryAt returns null.
    const SInt32 index = item - kFirstRecentItem;
    RecentEntry* e = RecentEntryAt(list, index);
    FSSpec spec{};
    if (!e || !GetRecentEntryName(e, nullptr, &spec, nullptr, false))
        return;
    // A file that fails the check leaves the list and its submenu at once, with a beep in place of
    // an opening.
    if (CheckFileToOpen(&spec) != noErr) {
        RemoveRecentEntry(list, index);
        RebuildRecentMenu(list);
        MessageBeep(0);
        return;
    }
    RequestOpenDocument(&spec, kOpenWhenClean, false);
    if (gDocumentOpening) {
        if (resetUndo)
            ResetUndoTask();
        RebuildAfterLoad(true);
    }
}

void ResetRecentResolveMark(RecentList* list)
{
    // A mark of 0 lies before every entry, so the next build looks all of them up again as far as
    // its time allows.
    if (list)
        list->resolveMark = 0;
}

void ResetAllRecentResolveMarks()
{
    for (RecentList* list : kAllLists)
        ResetRecentResolveMark(list);
}

bool AddRecentFromStoredAlias(RecentList* list, const void* bytes, Size size)
{
    if (!list || !bytes || size <= 0)
        return false;
    Handle alias = nullptr;
    // The bytes are copied into a handle of the list's own; the caller keeps its record and must
    // free it.
    if (PtrToHand(bytes, &alias, size) != noErr || !alias)
        return false;
    FSSpec spec{};
    Boolean changed = false;
    if (ResolveRecentAlias(alias, &spec, &changed) != noErr || !spec.name[0]) {
        DisposeHandle(alias);
        return false;
    }
    // An alias that found its file elsewhere is made afresh for the file's new place.
    if (changed) {
        DisposeHandle(alias);
        // Without an alias, AddRecentFile makes a new one from the spec.
        alias = nullptr;
    }
    AddRecentFile(&spec, list, alias);
    return true;
}

void LoadRecentFiles(RecentList* list)
{
    if (!list || !UsePrefsResFile())
        return;
    for (SInt32 n = list->capacity - 1; n >= 0; --n) {
        Handle stored = Get1Resource(kBmid, static_cast<ResID>(list->baseId + n));
        if (!stored)
            continue;
        // The record is read through a bare pointer while other handles are allocated, so its
        // block must not move.
        HLock(stored);
        const bool added = AddRecentFromStoredAlias(list, *stored, GetHandleSize(stored));
        HUnlock(stored);
        if (added) {
            ReleaseResource(stored);
        } else {
            // RemoveResource takes the record out of the fork's map but leaves its memory to the
            // program, hence DisposeHandle and not ReleaseResource.
            RemoveResource(stored);
            DisposeHandle(stored);
        }
    }
    UseAppResFile();
}

void SaveRecentFiles(RecentList* list)
{
    if (!list || !UsePrefsResFile())
        return;
    // The flag is read while the preferences file is in use. In a read-only fork nothing is
    // written or removed, but the list is emptied all the same.
    const bool writable = !gPrefsForkReadOnly;
    UseAppResFile();
    RecentEntry* e = Entries(list);
    for (SInt32 i = 0; i < list->capacity; ++i) {
        const ResID id = static_cast<ResID>(list->baseId + i);
        AliasHandle alias = e ? e[i].alias : nullptr;
        // The alias leaves the entry before it is written and disposed, so the list holds no dead
        // handle.
        if (e)
            e[i].alias = nullptr;
        if (alias) {
            if (writable)
                WriteBmidResource(alias, id, nullptr, true);
            DisposeHandle(alias);
        } else if (writable && UsePrefsResFile()) {
            // A slot without an alias loses its old record, or a file dropped from the list would
            // come back at the next start.
            if (Handle old = Get1Resource(kBmid, id)) {
                RemoveResource(old);
                DisposeHandle(old);
            }
            UseAppResFile();
        }
        if (e)
            e[i].spec = FSSpec{};
    }
}

void LoadAllRecentFiles()
{
    for (RecentList* list : kAllLists)
        LoadRecentFiles(list);
}

void SaveAllRecentFiles()
{
    for (RecentList* list : kAllLists)
        SaveRecentFiles(list);
}

void ForgetRecentFiles()
{
    for (RecentList* list : kAllLists) {
        // The aliases are handles of their own and must go before the block that lists them.
        if (RecentEntry* e = Entries(list))
            for (SInt32 i = 0; i < list->capacity; ++i)
                ClearEntry(&e[i]);
        DisposeHandle(list->entries);
        // With a null handle the next AddRecentFile makes a new block.
        list->entries = nullptr;
        list->menu = nullptr;
        list->resolveMark = 0;
    }
}
