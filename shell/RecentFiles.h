#pragma once
// Recently used files: five lists (songs, imported audio, movies and MIDI files, and the
// Jukebox's files), most recent first. The four File lists fill the File menu's submenus Open,
// Import Audio, Import Movie and Import MIDI File: 1 the command, 2 a separator, 3 "Clear
// Recents...", 4 a separator, then the files. Each entry keeps an alias of its file, so a file
// that was moved or renamed is found again and one that is gone drops out. The lists are kept
// in the preferences fork as 'BMID' base + i (the entry's alias record), read at start-up and
// written at quit.

#include "platform/toolbox/MacAliases.h"
#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// One entry. Held in memory only (the stored form is the alias record): an empty spec name is
// a free entry, or one not resolved yet while it has an alias. Used entries stand first.
struct RecentEntry {
    AliasHandle alias;
    FSSpec spec;
};

struct RecentList {
    SInt32 capacity;
    UInt16 baseId;         // 'BMID' base + i; entry i's menu command is base + i + 4
    Handle entries;        // capacity entries, made on first use
    HMENU menu;            // the submenu, once built
    UInt32 resolveMark;    // entries from here on are resolved again at the next menu build
};

extern RecentList gRecentDocuments;  // 75, 6000, File > Open
extern RecentList gRecentAudio;      // 35, 6100, File > Import Audio
extern RecentList gRecentMovies;     // 30, 6200, File > Import Movie
extern RecentList gRecentJukebox;    // 15, 6300, the Jukebox's list menu
extern RecentList gRecentMidiFiles;  // 35, 6400, File > Import MIDI File

constexpr SInt16 kClearRecentsDialogId = 539;
constexpr SInt16 kClearRecentsYes = 3;  // not 2, which Escape gives
// The 1-based position of the first file in a File submenu, and the time a menu build may
// spend resolving entries again.
constexpr SInt16 kFirstRecentItem = 5;
constexpr UInt32 kRecentResolveBudgetTicks = 30;

// The list of the recent-files command of the menu router (0 songs, 1 audio, 2 movies, 3
// jukebox, 4 MIDI files); null for another number.
RecentList* RecentListByNumber(SInt16 number);
SInt32 RecentEntryCount(const RecentList* list);
RecentEntry* RecentEntryAt(RecentList* list, SInt32 index);

// Puts the file first: an entry of the same file moves to the front, else the file takes the
// last slot (the least recent file drops out) and moves to the front. aliasHandle (may be
// null) is the file's alias; one that is not used is disposed. A file without a name, or one
// no alias can be made of, is not added.
void AddRecentFile(const FSSpec* spec, RecentList* list, AliasHandle aliasHandle);
void RemoveRecentEntry(RecentList* list, SInt32 index);
// Resolves the entry when its name is empty (the result code of the resolving; the name stays
// empty on failure); gives its spec and, with text, its menu text: the file's name without its
// extension, except extensions beginning with "BN" or "MS" (bundles, stationery), which show;
// a name without any '.' gets one appended with trailingDot. False when the entry gives nothing.
bool GetRecentEntryName(RecentEntry* entry, OSErr* error, FSSpec* spec, Str255 text, bool trailingDot);
// The menu text of a file name (see GetRecentEntryName).
void RecentMenuText(ConstStr255Param fileName, bool trailingDot, Str255 text);

// Rebuilds a submenu from the 0-based position on; entries that cannot be resolved any more are
// removed. RebuildRecentMenu builds the list's own submenu from position 4.
void BuildRecentMenu(RecentList* list, HMENU menu, int position, bool trailingDot);
void RebuildRecentMenu(RecentList* list);
// The four File submenus, built when the menu bar is shown.
void RebuildFileRecentMenus();
// Item 1 the File command, item 3 "Clear Recents...", item 5 + i entry i.
void RecentMenuCommand(RecentList* list, SInt16 item, SInt16 fileCommand, bool resetUndo);
// When the program comes to the front: every entry is resolved again at the next build.
void ResetRecentResolveMark(RecentList* list);
void ResetAllRecentResolveMarks();

// The lists in the preferences fork. Loading adds from the last stored entry to the first, so
// the order comes back; a stored alias that no longer finds its file is removed from the fork.
void LoadRecentFiles(RecentList* list);
void SaveRecentFiles(RecentList* list);
void LoadAllRecentFiles();
void SaveAllRecentFiles();
// Adds a file from a stored alias record (any bytes): false, adding nothing, when the record
// finds no file.
bool AddRecentFromStoredAlias(RecentList* list, const void* bytes, Size size);
// Empties every list (disposing the aliases) and forgets the menus.
void ForgetRecentFiles();
