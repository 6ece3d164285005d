// The scale and chord lists, their menus and the walking of the current scale (see ScaleLists.h).

#include "compose/ScaleLists.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "compose/ChordTable.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/AppGlobals.h"
#include "shell/MenuBar.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "songdb/Conductor.h"

ScaleList gChordList{kChordListType, kChordMenuId, kNoChordId};
ScaleList gScaleList{kScaleListType, kScaleMenuId, 1};
ScaleList* gCurrentScaleList = &gScaleList;
bool gScalePinned = false;
SInt32 gScaleOctave = 0;
bool gSnapToScale = true;
int gNoteSpellingChoice = 0;

namespace {

constexpr ResID kScaleCopiedMarkerId = 76, kChordCopiedMarkerId = 68;

// The copy of a list the by-id lookups read: made on the user-interface thread whenever the
// list's menu is built and never changed afterwards. Earlier copies stay alive, since the
// timer thread may still be reading one.
struct ListCopy {
    std::array<bool, 64> present{};
    std::array<std::array<UInt8, kScaleTableSize>, 64> tables{};
    std::array<std::string, 64> names;
    std::vector<SInt32> order;  // ids in menu order
};
std::atomic<const ListCopy*> gScaleCopy{nullptr};
std::atomic<const ListCopy*> gChordCopy{nullptr};
std::mutex gCopiesLock;
std::vector<std::unique_ptr<ListCopy>> gCopies;

void Publish(std::atomic<const ListCopy*>& slot, std::unique_ptr<ListCopy> copy)
{
    std::lock_guard<std::mutex> hold(gCopiesLock);
    slot.store(copy.get(), std::memory_order_release);
    gCopies.push_back(std::move(copy));
}

void PutPString(Str255 out, const std::string& text)
{
    const size_t n = std::min<size_t>(text.size(), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, text.data(), n);
}

// The preferences file current for a while; the file that was current before, afterwards.
struct PrefsCurrent {
    ResFileRefNum saved = CurResFile();
    bool open = UsePrefsResFile();
    ~PrefsCurrent() { UseResFile(saved); }
};

bool ListIsChords(const ScaleList& list) { return list.listType == kChordListType; }

// The program's own entries of the current list copied into the preferences file (current on
// entry and on return), once: a marker resource records that the copy was made.
void CopyBuiltInEntries(const ScaleList& list)
{
    const bool chords = ListIsChords(list);
    const ResID markerId = chords ? kChordCopiedMarkerId : kScaleCopiedMarkerId;
    const ResType builtInType = chords ? kBuiltInChordType : kBuiltInScaleType;
    const ResFileRefNum prefs = gPrefsResFile;
    const SInt16 count = Count1Resources(list.listType);
    Handle marker = Get1Resource(kListCopiedType, markerId);
    if (count != 0 && marker) {
        ReleaseResource(marker);
        return;
    }
    if (!marker) {
        marker = NewHandle(0);
        if (!marker) return;
        AddResource(marker, kListCopiedType, markerId, reinterpret_cast<ConstStr255Param>("\0"));
        if (ResError() != noErr) {
            DisposeHandle(marker);
            marker = nullptr;
        } else {
            WriteResource(marker);
        }
    }
    UInt32 mark = 3;
    if (gAppResFile != kResFileNotOpened) {
        UseResFile(gAppResFile);
        const SInt16 builtIns = Count1Resources(builtInType);
        for (SInt16 i = 1; i <= builtIns && mark < 64; ++i) {
            UseResFile(gAppResFile);
            Handle h = Get1IndResource(builtInType, i);
            if (!h) continue;
            ResID id = 0;
            ResType type = 0;
            Str255 name;
            GetResInfo(h, &id, &type, name);
            DetachResource(h);
            UseResFile(prefs);
            if (Handle existing = Get1NamedResource(list.listType, name)) {
                // The user's Major and Minor (or the first two chords) of these names stay.
                if (id <= 2) {
                    ReleaseResource(existing);
                    DisposeHandle(h);
                    continue;
                }
                ResID existingId = 0;
                GetResInfo(existing, &existingId, &type, gScratchString);
                RemoveResource(existing);
                DisposeHandle(existing);
                if (existingId > 0 && static_cast<UInt32>(existingId) < mark) mark = static_cast<UInt32>(existingId);
            }
            ResID newId = id;
            if (count != 0) {
                mark = NextFreeResourceId(mark);
                if (mark >= 64) {
                    DisposeHandle(h);
                    break;
                }
                newId = static_cast<ResID>(mark);
            }
            AddResource(h, list.listType, newId, name);
            if (ResError() != noErr) {
                DisposeHandle(h);
                continue;
            }
            WriteResource(h);
            ReleaseResource(h);
        }
    }
    UseResFile(prefs);
    if (marker) ReleaseResource(marker);
}

// The id of a list-type resource of a name, over the whole chain from the current file.
ResID IdOfName(ResType type, ConstStr255Param name)
{
    SetResLoad(false);
    Handle h = GetNamedResource(type, name);
    SetResLoad(true);
    if (!h) return 0;
    ResID id = 0;
    ResType t = 0;
    Str255 n;
    GetResInfo(h, &id, &t, n);
    ReleaseResource(h);
    return id;
}

// The by-id copy of the current list, from its menu and its resources (the preferences file
// current).
std::unique_ptr<ListCopy> CopyOfList(const ScaleList& list)
{
    auto copy = std::make_unique<ListCopy>();
    const SInt16 items = ScaleMenuItemCount(list);
    for (SInt16 item = 1; item <= items; ++item) {
        const UInt8 id = list.itemIds[item];
        if (id == 0 || id >= 64) continue;
        const std::string name = ScaleMenuItemName(list, item);
        Str255 pname;
        PutPString(pname, name);
        Handle h = GetNamedResource(list.listType, pname);
        if (!h || !*h || GetHandleSize(h) < 16) {
            if (h) ReleaseResource(h);
            continue;
        }
        auto& table = copy->tables[id];
        std::memcpy(table.data(), *h, kScaleTableSize);
        table[0] = static_cast<UInt8>(std::clamp<int>(table[0], 1, 15));
        ReleaseResource(h);
        // A damaged entry (a step of 0 would never reach the next tone) reads as no entry: the
        // walks of the callers rely on every step moving up.
        if (std::any_of(table.begin() + 1, table.begin() + 1 + table[0], [](UInt8 step) { return step == 0; })) continue;
        copy->present[id] = true;
        copy->names[id] = name;
        copy->order.push_back(id);
    }
    return copy;
}

const ListCopy* CopyOf(bool chords)
{
    return (chords ? gChordCopy : gScaleCopy).load(std::memory_order_acquire);
}

bool TableOfId(bool chords, SInt32 id, UInt8 table[kScaleTableSize])
{
    std::memset(table, 0, kScaleTableSize);
    const ListCopy* copy = CopyOf(chords);
    if (copy && id > 0 && id < 64 && copy->present[static_cast<size_t>(id)]) {
        std::memcpy(table, copy->tables[static_cast<size_t>(id)].data(), kScaleTableSize);
        return true;
    }
    table[0] = 12;
    std::fill(table + 1, table + 13, UInt8(1));
    return false;
}

const char* NameOfId(bool chords, SInt32 id)
{
    const ListCopy* copy = CopyOf(chords);
    if (!copy || id <= 0 || id >= 64 || !copy->present[static_cast<size_t>(id)]) return nullptr;
    return copy->names[static_cast<size_t>(id)].c_str();
}

// The circle of fifths from C.
constexpr int kCircleOfFifths[12] = {0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5};

// Step k (from 1) leads from degree k - 1 to degree k; step n from the last tone to the octave.
int StepAt(const ScaleDefinition& d, int k) { return d.steps[std::clamp(k - 1, 0, 14)]; }

int ToneCount(const ScaleDefinition& d) { return std::clamp<int>(d.toneCount, 1, 15); }

}  // namespace

// ---- Masks --------------------------------------------------------------------------------------

UInt16 PitchMaskFromSteps(const UInt8* definition)
{
    UInt16 mask = 1;
    int sum = 0;
    for (int k = 1; k <= std::min<int>(definition[0], 15); ++k) {
        sum += definition[k];
        if (sum >= 12) sum %= 12;
        mask = static_cast<UInt16>(mask | (1u << sum));
    }
    return mask;
}

UInt16 RotatePitchMask(UInt16 mask, SInt32 n)
{
    if (n < 0 || n > 12) n = ((n % 12) + 12) % 12;
    if (n == 0 || n == 12) return mask;
    return static_cast<UInt16>((((mask & ((1u << n) - 1)) << (12 - n)) | (mask >> n)) & 0xFFF);
}

// ---- The lists and their menus ------------------------------------------------------------------

void InitScaleLists()
{
    // Built again (a test's second start), the lists keep their menus.
    HMENU chordMenu = gChordList.menu, scaleMenu = gScaleList.menu;
    gChordList = ScaleList{kChordListType, kChordMenuId, kNoChordId};
    gScaleList = ScaleList{kScaleListType, kScaleMenuId, 1};
    gChordList.menu = chordMenu;
    gScaleList.menu = scaleMenu;
    {
        CurrentScaleList chords(&gChordList);
        BuildScaleMenu(true);
    }
    gCurrentScaleList = &gScaleList;
    BuildScaleMenu(true);
}

void BuildScaleMenu(bool openPreferences)
{
    ScaleList& list = *gCurrentScaleList;
    if (!list.menu) list.menu = NewMenuFromResource(list.menuId, 0);
    if (!list.menu) list.menu = NewPopupMenuWithId(list.menuId);
    if (!list.menu) return;
    DeleteMenuItemsFrom(list.menu, 0);
    const ResFileRefNum saved = CurResFile();
    const bool madeCurrent = openPreferences && UsePrefsResFile();
    const bool prefsCurrent = gPrefsResFile != kResFileNotOpened && CurResFile() == gPrefsResFile;
    if (prefsCurrent) CopyBuiltInEntries(list);
    const UInt16 savedCounter = gMenuCommandIdCounter;
    gMenuCommandIdCounter = 1;
    AppendResourceNamesSorted(list.menu, list.listType);
    gMenuCommandIdCounter = savedCounter;
    std::memset(list.itemIds, 0, sizeof list.itemIds);
    const SInt16 items = static_cast<SInt16>(std::min(GetMenuItemCount(list.menu), 63));
    for (SInt16 item = 1; item <= items; ++item) {
        Str255 name;
        PutPString(name, ScaleMenuItemName(list, item));
        list.itemIds[item] = static_cast<UInt8>(IdOfName(list.listType, name));
    }
    list.itemIds[0] = static_cast<UInt8>(items + 1);
    Publish(ListIsChords(list) ? gChordCopy : gScaleCopy, CopyOfList(list));
    if (ListIsChords(list)) BuildChordTable();
    if (madeCurrent) UseResFile(saved);
}

SInt16 ScaleMenuItemCount(const ScaleList& list)
{
    return list.itemIds[0] > 0 ? static_cast<SInt16>(list.itemIds[0] - 1)
                               : static_cast<SInt16>(list.menu ? std::min(GetMenuItemCount(list.menu), 63) : 0);
}

std::string ScaleMenuItemName(const ScaleList& list, SInt16 item)
{
    if (!list.menu || item < 1) return {};
    char text[256] = {};
    if (GetMenuStringA(list.menu, static_cast<UINT>(item - 1), text, sizeof text, MF_BYPOSITION) <= 0) return {};
    return text;
}

Handle GetScaleEntryByName()
{
    const ScaleList& list = *gCurrentScaleList;
    Handle h = GetNamedResource(list.listType, gScratchString);
    if (!h || !*h) return h;
    if (GetHandleSize(h) == static_cast<Size>(kShortDefinitionSize)) {
        SetHandleSize(h, sizeof(ScaleDefinition));
        if (MemError() == noErr && GetHandleSize(h) == static_cast<Size>(sizeof(ScaleDefinition))) {
            auto* d = reinterpret_cast<ScaleDefinition*>(*h);
            const UInt16 mask = PitchMaskFromSteps(*d);
            std::memcpy(reinterpret_cast<UInt8*>(*h) + offsetof(ScaleDefinition, mask), &mask, sizeof mask);
            ChangedResource(h);
            WriteResource(h);
        }
    }
    return h;
}

Handle GetScaleEntryByItem(SInt16 item)
{
    PutPString(gScratchString, ScaleMenuItemName(*gCurrentScaleList, item));
    return GetScaleEntryByName();
}

SInt16 CurrentScaleItem(const ScaleList* list)
{
    const ScaleList& l = list ? *list : *gCurrentScaleList;
    const SInt16 items = ScaleMenuItemCount(l);
    if (ListIsChords(l) && l.currentId == kNoChordId) return static_cast<SInt16>(items + 1);
    for (SInt16 item = 1; item <= items; ++item)
        if (l.itemIds[item] == l.currentId) return item;
    for (SInt16 item = 1; item <= items; ++item)
        if (l.itemIds[item] == 1) return item;
    return 1;
}

void LoadCurrentScale(ScaleList* list)
{
    ScaleList& l = list ? *list : *gCurrentScaleList;
    CurrentScaleList current(&l);
    bool loaded = false;
    {
        PrefsCurrent prefs;
        const SInt16 item = CurrentScaleItem(&l);
        if (item >= 1 && item <= ScaleMenuItemCount(l)) {
            if (Handle h = GetScaleEntryByItem(item)) {
                if (*h && GetHandleSize(h) >= static_cast<Size>(kShortDefinitionSize)) {
                    std::memcpy(&l.definition, *h, std::min<Size>(GetHandleSize(h), sizeof(ScaleDefinition)));
                    l.definition.toneCount = static_cast<UInt8>(std::clamp<int>(l.definition.toneCount, 1, 15));
                    loaded = true;
                }
                ReleaseResource(h);
            }
        }
    }
    if (!loaded) {
        l.definition.toneCount = 12;
        std::fill(std::begin(l.definition.steps), std::end(l.definition.steps), UInt8(1));
    }
    UseAppResFile();
}

void SyncScaleMenu(HWND popupButton)
{
    const ScaleList& l = *gCurrentScaleList;
    const SInt16 current = CurrentScaleItem(&l);
    if (popupButton) SetWindowTextA(popupButton, ScaleMenuItemName(l, current).c_str());
    const SInt16 items = ScaleMenuItemCount(l);
    for (SInt16 item = 1; item <= items; ++item) SetMenuItemChecked(l.menu, item, item == current);
}

bool PopUpScaleMenu(Point screen)
{
    ScaleList& l = *gCurrentScaleList;
    if (!l.menu) return false;
    SyncScaleMenu(nullptr);
    SInt16 menuId = 0, item = 0;
    PopUpMenuSelectItem(l.menu, screen, &menuId, &item);
    if (item < 1 || item > ScaleMenuItemCount(l)) return false;
    SetCurrentScaleId(l.itemIds[item]);
    return true;
}

void SetCurrentScaleId(UInt32 id)
{
    ScaleList& l = *gCurrentScaleList;
    l.currentId = id;
    const SInt16 items = ScaleMenuItemCount(l);
    for (SInt16 item = 1; item <= items; ++item)
        if (l.itemIds[item] == id) {
            PutPString(gScratchString, ScaleMenuItemName(l, item));
            return;
        }
    gScratchString[0] = 0;
}

HMENU NewScaleMenu()
{
    const SInt16 items = ScaleMenuItemCount(gScaleList);
    if (items <= 0) return nullptr;
    HMENU menu = NewPopupMenuWithId(kScaleMenuId);
    if (!menu) return nullptr;
    for (SInt16 item = 1; item <= items; ++item)
        AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(item), ScaleMenuItemName(gScaleList, item).c_str());
    return menu;
}

bool IsMinorScaleMode() { return gScaleList.currentId == 2; }

bool ScaleFollowsKey()
{
    return !gScalePinned && gCurrentScaleList == &gScaleList && gScaleList.currentId <= 2;
}

UInt32 FindScaleIdByMask(UInt16 mask)
{
    ScaleList& l = *gCurrentScaleList;
    PrefsCurrent prefs;
    if (!prefs.open) return 0;
    const SInt16 n = Count1Resources(l.listType);
    for (SInt16 i = 1; i <= n; ++i) {
        Handle h = Get1IndResource(l.listType, i);
        if (!h) continue;
        bool match = false;
        if (*h && GetHandleSize(h) >= static_cast<Size>(sizeof(ScaleDefinition))) {
            UInt16 stored = 0;
            std::memcpy(&stored, reinterpret_cast<const UInt8*>(*h) + offsetof(ScaleDefinition, mask), sizeof stored);
            match = stored == mask;
        }
        ResID id = 0;
        ResType type = 0;
        Str255 name;
        GetResInfo(h, &id, &type, name);
        ReleaseResource(h);
        if (match) {
            l.currentId = static_cast<UInt32>(id);
            return static_cast<UInt32>(id);
        }
    }
    return 0;
}

UInt32 FirstFreeScaleId()
{
    const ScaleList& l = *gCurrentScaleList;
    const SInt16 items = ScaleMenuItemCount(l);
    for (UInt32 id = 3; id <= kMaxListId; ++id) {
        bool taken = false;
        for (SInt16 item = 1; item <= items && !taken; ++item) taken = l.itemIds[item] == id;
        if (!taken) return id;
    }
    return 0;
}

UInt32 NextFreeResourceId(UInt32 start)
{
    const ScaleList& l = *gCurrentScaleList;
    for (UInt32 id = start; id < 64; ++id) {
        SetResLoad(false);
        Handle h = Get1Resource(l.listType, static_cast<ResID>(id));
        SetResLoad(true);
        if (!h) return id;
        ReleaseResource(h);
    }
    return 64;
}

void RemoveScaleEntry(Handle entry)
{
    if (!entry) return;
    RemoveResource(entry);
    DisposeHandle(entry);
}

void FlushResourceFile() { UpdateResFile(CurResFile()); }

bool IsChordTone(UInt16 chordCode, int pitch)
{
    PrefsCurrent prefs;
    SetResLoad(false);
    Handle h = GetResource(kChordListType, static_cast<ResID>(chordCode & 0x7F));
    SetResLoad(true);
    if (!h) return false;
    ReleaseResource(h);
    h = GetResource(kChordListType, static_cast<ResID>(chordCode & 0x7F));
    if (!h || !*h || GetHandleSize(h) < static_cast<Size>(kShortDefinitionSize)) {
        if (h) ReleaseResource(h);
        return false;
    }
    gConductorState.key = static_cast<UInt8>(chordCode >> 8);
    ScaleDefinition& d = gCurrentScaleList->definition;
    std::memcpy(&d, *h, std::min<Size>(GetHandleSize(h), sizeof d));
    ReleaseResource(h);
    int distance = 1;
    FindScaleStep(pitch, &distance);
    return distance == 0;
}

// ---- The key's tonic and the current scale ------------------------------------------------------

int KeyTonicMajor()
{
    gCurrentScaleList->stepCursor = 0;
    // Only positions 0 to 11 occur in a valid key byte; a damaged one is read on the circle too.
    return kCircleOfFifths[(gConductorState.key & 0x3F) % 12];
}

int GetKeyTonic()
{
    int tonic = KeyTonicMajor();
    if (gConductorState.key & 0x80) {
        tonic -= 3;
        if (tonic < 0) tonic += 12;
    }
    gNoteSpellingChoice = (gConductorState.key & 0x40) ? 1 : 2;
    return tonic;
}

int ScaleStepUp()
{
    ScaleList& l = *gCurrentScaleList;
    ++l.stepCursor;
    const int step = StepAt(l.definition, l.stepCursor);
    if (l.stepCursor >= ToneCount(l.definition)) {
        l.stepCursor = 0;
        ++gScaleOctave;
    }
    return step;
}

int ScaleStepDown()
{
    ScaleList& l = *gCurrentScaleList;
    if (l.stepCursor == 0) {
        l.stepCursor = static_cast<UInt16>(ToneCount(l.definition));
        --gScaleOctave;
    }
    const int step = StepAt(l.definition, l.stepCursor);
    --l.stepCursor;
    return step;
}

int FindScaleStep(int pitch, int* distance)
{
    ScaleList& l = *gCurrentScaleList;
    const ScaleDefinition& d = l.definition;
    int tonic = KeyTonicMajor();
    int octave = pitch / 12;
    const int pc = pitch % 12;
    if (tonic > pc) {
        tonic -= 12;
        --octave;
    }
    int tone = tonic;
    int steps = 0;
    // Steps of 0 (a damaged definition) would never get there: a walk ends after five octaves.
    while (tone < pc && steps < 5 * 15) {
        ++steps;
        ++l.stepCursor;
        tone += StepAt(d, l.stepCursor);
        if (l.stepCursor >= ToneCount(d)) {
            l.stepCursor = 0;
            if (tone < pc) ++octave;
        }
    }
    gScaleOctave = octave;
    if (distance) *distance = tone - pc;
    return steps;
}

int TransposeInScale(int pitch, int n)
{
    int distance = 0;
    FindScaleStep(pitch, &distance);
    if (distance != 0 && gSnapToScale) {
        const int below = ScaleStepDown();  // the step from the tone below to the one above
        if (distance < below - distance) {
            ScaleStepUp();
            pitch += distance;
        } else {
            pitch -= below - distance;
        }
    }
    for (int i = 0; i < n; ++i) pitch += ScaleStepUp();
    for (int i = 0; i < -n; ++i) pitch -= ScaleStepDown();
    return std::clamp(pitch, 0, 127);
}

void ResetScaleToMajor()
{
    gScaleList.definition.toneCount = 7;
    const UInt8 major[7] = {2, 2, 1, 2, 2, 2, 1};
    std::memcpy(gScaleList.definition.steps, major, sizeof major);
}

void AppendScaleStep(UInt8 step)
{
    ScaleDefinition& d = gCurrentScaleList->definition;
    if (d.toneCount < 15) ++d.toneCount;
    d.steps[d.toneCount - 1] = step;
}

void LoadScaleById(SInt32 id)
{
    UInt8 table[kScaleTableSize];
    ScaleTableOfId(id, table);
    ScaleDefinition& d = gCurrentScaleList->definition;
    d.toneCount = table[0];
    std::memcpy(d.steps, table + 1, 15);
    d.mask = PitchMaskFromSteps(d);
}

// ---- By id --------------------------------------------------------------------------------------

bool ScaleTableOfId(SInt32 id, UInt8 table[kScaleTableSize]) { return TableOfId(false, id, table); }
bool ChordTableOfId(SInt32 id, UInt8 table[kScaleTableSize]) { return TableOfId(true, id, table); }

int ScaleListCount()
{
    const ListCopy* c = CopyOf(false);
    return c ? static_cast<int>(c->order.size()) : 0;
}

SInt32 ScaleListId(int index)
{
    const ListCopy* c = CopyOf(false);
    return c && index >= 0 && index < static_cast<int>(c->order.size()) ? c->order[static_cast<size_t>(index)] : 0;
}

const char* ScaleNameOfId(SInt32 id) { return NameOfId(false, id); }

int ChordListCount()
{
    const ListCopy* c = CopyOf(true);
    return c ? static_cast<int>(c->order.size()) : 0;
}

SInt32 ChordListId(int index)
{
    const ListCopy* c = CopyOf(true);
    return c && index >= 0 && index < static_cast<int>(c->order.size()) ? c->order[static_cast<size_t>(index)] : 0;
}

const char* ChordNameOfId(SInt32 id) { return NameOfId(true, id); }
