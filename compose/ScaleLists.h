#pragma once
// The two user-editable lists of pitch sets, scales and chords: their definitions (resources
// 'SCAL' and 'CHRD' of the preferences file, ids 1 to 63, named by their menu texts), the
// "Scales" and "Chords" menus built from them, the program's own entries copied into the
// preferences file once, pitch-class masks, and the walking of the current scale by steps from
// the key's tonic.
//
// Every list operation works on gCurrentScaleList, which is the scale list except while an
// operation works on chords. All of it runs on the user-interface thread, except the by-id
// lookups at the end, which read a copy made whenever a menu is built and may be called from the
// timer thread.

#include <cstddef>
#include <string>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

// A definition as stored (machine byte order for the mask). The program's own entries are the
// first 32 bytes; the mask is added when one is fetched by name.
#pragma pack(push, 1)
struct ScaleDefinition {
    UInt8 toneCount = 7;        // 1 to 15
    UInt8 steps[15] = {2, 2, 1, 2, 2, 2, 1};  // from each tone to the next; the last back to the octave
    UInt8 octaveUp[12] = {};    // by semitone above the root: the tone sounds an octave higher
    UInt8 reserved[4] = {};
    UInt16 mask = 0xAB5;        // bit k: a tone lies k semitones above the root
};
#pragma pack(pop)
static_assert(sizeof(ScaleDefinition) == 34, "a stored definition is 34 bytes");
constexpr Size kShortDefinitionSize = 32;

constexpr ResType kScaleListType = FourCharCode("SCAL"), kChordListType = FourCharCode("CHRD");
constexpr ResType kBuiltInScaleType = 0x534341A9, kBuiltInChordType = 0x434852A9;
constexpr ResType kListCopiedType = 0x4D5550A9;
constexpr SInt16 kChordMenuId = 998, kScaleMenuId = 999;
constexpr UInt32 kNoChordId = 255;
constexpr int kMaxListId = 63;

struct ScaleList {
    ResType listType = kScaleListType;
    SInt16 menuId = kScaleMenuId;
    UInt32 currentId = 1;
    HMENU menu = nullptr;
    UInt16 stepCursor = 0;
    ScaleDefinition definition;
    UInt8 itemIds[64] = {};  // [0] the item count + 1; [i] the id of item i
};
extern ScaleList gChordList;
extern ScaleList gScaleList;
extern ScaleList* gCurrentScaleList;

// The list while an operation works on it: gCurrentScaleList names it, and afterwards the list
// that was current before.
struct CurrentScaleList {
    ScaleList* saved;
    explicit CurrentScaleList(ScaleList* list) : saved(gCurrentScaleList) { gCurrentScaleList = list; }
    ~CurrentScaleList() { gCurrentScaleList = saved; }
    CurrentScaleList(const CurrentScaleList&) = delete;
    CurrentScaleList& operator=(const CurrentScaleList&) = delete;
};

// ---- Masks ----
// Bit 0, then one bit per step of the running sum (taken mod 12 whenever it reaches 12). Reads
// the tone count and steps of a definition's bytes.
UInt16 PitchMaskFromSteps(const UInt8* definition);
inline UInt16 PitchMaskFromSteps(const ScaleDefinition& d) { return PitchMaskFromSteps(&d.toneCount); }
// The set seen from a root n semitones higher: pitch class k moves to k - n (n taken mod 12).
UInt16 RotatePitchMask(UInt16 mask, SInt32 n);
inline UInt16 RotatePitchMaskByOne(UInt16 mask) { return RotatePitchMask(mask, 1); }

// ---- The lists and their menus ----
// Start-up: the chord list, then the scale list, each with its menu built (the program's own
// entries copied into the preferences file the first time).
void InitScaleLists();
// Builds or rebuilds the current list's menu; with openPreferences the preferences resource
// file is made current for the time of the build. For the chord list the chord table follows.
void BuildScaleMenu(bool openPreferences);
// The list-type resource named by gScratchString (a 32-byte definition grown to 34 with its
// mask); GetScaleEntryByItem names it by the current list's menu item.
Handle GetScaleEntryByName();
Handle GetScaleEntryByItem(SInt16 item);
// The menu item of currentId (list null: the current list): the item of id 1 when none
// matches, else item 1; for chords with currentId 255, one past the last item.
SInt16 CurrentScaleItem(const ScaleList* list);
// The current entry's definition into the list's definition (chromatic when there is none).
void LoadCurrentScale(ScaleList* list);
// The pop-up button (when given) shows the current item; the menu checks it alone.
void SyncScaleMenu(HWND popupButton);
// Shows the menu at a screen point with the current item checked; the chosen item's id becomes
// current. False when dismissed.
bool PopUpScaleMenu(Point screen);
// currentId = id, and the name of its menu item into gScratchString.
void SetCurrentScaleId(UInt32 id);
// While the key decides the scale (Major or Minor follow the key's minor flag).
extern bool gScalePinned;
bool ScaleFollowsKey();
// The id of the first list-type resource of the preferences file whose mask is `mask` (it
// becomes currentId); 0 when none.
UInt32 FindScaleIdByMask(UInt16 mask);
UInt32 FirstFreeScaleId();
UInt32 NextFreeResourceId(UInt32 start);
void RemoveScaleEntry(Handle entry);
void FlushResourceFile();
// Whether pitch lies on a tone of the chord chordCode names (low 7 bits the id, high byte the
// key byte, which is set as the conductor's key; the caller keeps and restores that).
bool IsChordTone(UInt16 chordCode, int pitch);
// The name of a menu item of a list (Mac Roman); empty when there is none.
std::string ScaleMenuItemName(const ScaleList& list, SInt16 item);
SInt16 ScaleMenuItemCount(const ScaleList& list);

// A new pop-up menu with the scale list's items (the caller disposes it; null without items),
// and whether the scale chosen is the minor scale (id 2).
HMENU NewScaleMenu();
bool IsMinorScaleMode();

// ---- The key's tonic and the current scale ----
// The circle-of-fifths tonic of the conductor's key byte (the cursor goes back to the root).
int KeyTonicMajor();
// KeyTonicMajor, 3 lower for a minor key; the key's spelling becomes the note-spelling choice.
int GetKeyTonic();
extern SInt32 gScaleOctave;       // the octave the last walk reached
extern bool gSnapToScale;         // off-scale pitches move onto the nearer scale tone first
extern int gNoteSpellingChoice;   // 1 sharps, 2 flats (set by GetKeyTonic)
int ScaleStepUp();
int ScaleStepDown();
// The scale from KeyTonicMajor: the steps to the first scale tone at or above pitch and in
// `distance` how far it lies above the pitch; the cursor stays on that tone. Gives the steps.
int FindScaleStep(int pitch, int* distance);
int TransposeInScale(int pitch, int n);
// Major into the scale list's definition; a step appended to the current list's definition.
void ResetScaleToMajor();
void AppendScaleStep(UInt8 step);
// The current list's definition loaded from a scale id of the scale list (chromatic for one
// that names no scale), for the callers that keep a scale id of their own.
void LoadScaleById(SInt32 id);

// ---- By id, from the copy of the lists (any thread) ----
constexpr int kScaleTableSize = 16;
// A definition's tone count and steps by id; false (and chromatic) for an id that names none.
bool ScaleTableOfId(SInt32 id, UInt8 table[kScaleTableSize]);
bool ChordTableOfId(SInt32 id, UInt8 table[kScaleTableSize]);
// The lists in menu order (by name): the count, and each item's id; the name of an id (null
// for none; valid until the list's menu is built again).
int ScaleListCount();
SInt32 ScaleListId(int index);
const char* ScaleNameOfId(SInt32 id);
int ChordListCount();
SInt32 ChordListId(int index);
const char* ChordNameOfId(SInt32 id);
