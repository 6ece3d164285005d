#pragma once
// The Music Code editor (dialog 810): the music-code tables of the loaded artist preset file
// entry by entry, word by word through their fields, and the generator's motif block with the
// key/velocity switch rows; the making of a table (dialog 811).

#include <string>
#include <vector>

#include "compose/MusicCodeTables.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

constexpr SInt16 kMusicCodeEditorId = 810;
constexpr SInt16 kAddMusicCodeTableId = 811;
enum : int {
    kMceCode = 3,  // 3..9: code, amount, quantize, repeat, velocity, bend, kind
    kMceTable = 10,
    kMceSpin = 32,
    kMceAdd = 36,
    kMceEntry = 38,
    kMceEntryCount = 40,
    kMcePitch = 41,
    kMceDelete = 42,
    kMceSave = 43,
    kMceSaved = 45,
    kMceRotateSpin = 46,
    kMceRotate = 47,
    kMceBack = 49,
    kMceForward = 50,
    kMceRotateCount = 85,
    kMceExtensions = 48,
    kMceInPlace = 37,
    kMceFind = 52,
    kMceOutOfRange = 51,
    kMceReferenceCount = 89,
    kMceReferences = 90,
    kMceTotal = 87,
    kMceFirstStep = 200,
    kMceSteps = 16,
};

// The value a combo's index writes into its field, and the index that shows a value.
UInt32 EditorCodeOfIndex(int index);
int EditorIndexOfCode(UInt8 code);
SInt32 EditorAmountOfIndex(int index);
int EditorIndexOfAmount(SInt32 amount);
int EditorRepeatOfIndex(int index);  // the list shows 7 before 6

// A new table of width words with the step of a note value (index into the note values);
// the shuffle bit only for an even width. Null for a width outside 2..16.
MusicCodeTable* AddMusicCodeTable(int width, int noteValue, bool shuffle);

// Where the editor has been: (table slot, pitch class, entry).
struct EditorPlace {
    SInt16 table;
    UInt8 pitch;
    UInt32 entry;
    bool operator==(const EditorPlace&) const = default;
};
struct EditorHistory {
    std::vector<EditorPlace> places;
    int current = -1;
};
// Adds a place after the current one (dropping those ahead of it) unless it is the current one.
void PushEditorHistory(EditorHistory& history, const EditorPlace& place);
bool CanGoBack(const EditorHistory& history);
bool CanGoForward(const EditorHistory& history);

// The entries whose calls name entry `entry` of list `pitch` of table `slot` (random-entry
// calls name none).
std::vector<EditorPlace> EntryReferences(int slot, int pitch, UInt32 entry);
// The extension candidates of the first p words as places (table, list, entry).
std::vector<EditorPlace> ExtensionPlaces(const MusicCodeTable& table, const UInt32* words, int p);
// A place's line in the pop-ups: "%s:Pitch %d:Entry %d".
std::string PlaceLabel(const EditorPlace& place);

// "Editor...": runs the editor modally; true when OK stored its words.
bool RunMusicCodeEditor(HWND owner);
INT_PTR CALLBACK MusicCodeEditorProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AddMusicCodeTableProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
