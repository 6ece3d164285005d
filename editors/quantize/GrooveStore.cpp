// Grooves of the user's own in the preferences resource file: reading, saving, pasting and
// removing them, and the Groove Quantize menu.

#include "editors/quantize/GrooveStore.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "editors/generator_services.h"
#include "editors/quantize/TrackItems.h"
#include "editors/sequence/EditTargets.h"
#include "platform/toolbox/Endian.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/win32/Windows.h"
#include "shell/AppGlobals.h"
#include "shell/DialogHelpers.h"
#include "shell/MenuBar.h"
#include "shell/PStrings.h"
#include "shell/Preferences.h"
#include "shell/ResultCodes.h"
#include "songdb/ByteOrder.h"
#include "songdb/Conductor.h"
#include "songdb/EditNotify.h"
#include "songdb/EventList.h"
#include "songdb/NamePrompt.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLength.h"
#include "songdb/Undo.h"

namespace {

// The older layouts: a 218-byte header and a 144-byte record (362 bytes), or the current header
// with the short record (548 bytes). Both grow to the current one by inserting zero bytes.
constexpr Size kOldHeaderSize = 218;
// The last 6 bytes of the 144-byte record begin here; the zeros go in before them, so those 6
// bytes move to the end of the grown record.
constexpr Size kShortRecordEnd = kSectionHeaderSize + 138;
constexpr Size kRecordPpq = 4, kRecordLength = 60, kRecordEventsId = 68;
constexpr SInt16 kMiscList = 129;
constexpr SInt16 kGroovePrompt = 44;
constexpr SInt32 kLongestDuration = 0xFFFFFF;

GrooveNamePromptProc gNamePrompt = nullptr;

// round(n / d) half away from zero, in 64 bits (a scaled time may not fit 32).
SInt64 RoundDiv64(SInt64 n, SInt64 d)
{
    // Doubling keeps the half exact: 7 / 2 gives (14 + 2) / 4 = 4, and the sign is put back
    // afterwards, so -7 / 2 gives -4. d must be positive.
    const SInt64 q = ((n < 0 ? -n : n) * 2 + d) / (2 * d);
    return n < 0 ? -q : q;
}

SInt32 RescaleDuration(SInt64 duration, SInt32 from, SInt32 to)
{
    // A note never shrinks to nothing: 1 tick at 480 taken to 96 is 0.2, rounds to 0 and is raised
    // to 1.
    return static_cast<SInt32>(std::clamp<SInt64>(RoundDiv64(duration * to, from), 1, kLongestDuration));
}

void ClearSlot(std::vector<UInt8>& block, Size at) { std::memset(block.data() + at, 0, sizeof(HandleSlot)); }

// The user's resources live in the preferences file; this puts the current file back.
struct PrefsFile {
    // saved has to stay declared before open: members are initialized in this order, and
    // UsePrefsResFile changes the current file. The destructor restores it on every return, also
    // when open is false.
    SInt16 saved = CurResFile();
    bool open = UsePrefsResFile();
    ~PrefsFile() { UseResFile(saved); }
};

Size HandleBytes(Handle h) { return h && *h ? GetHandleSize(h) : 0; }

// A stored groove of a handle (a 'GRVE' as loaded): its section and host-order event list.
OSErr ReadStoredGroove(Handle grve, GrooveSection* section, std::vector<UInt8>* events)
{
    if (!grve || !*grve) return resNotFound;
    OSErr err = ReadGrooveSection(reinterpret_cast<const UInt8*>(*grve), GetHandleSize(grve), section);
    if (err != noErr) return err;
    // The event list is found by the id kept in the section, in the current file or one below it.
    // It is released once copied; the groove handle stays the caller's.
    Handle list = GetResource(kGrooveEventsType, section->eventsId);
    if (!list) return resNotFound;
    err = ReadGrooveEventList(reinterpret_cast<const UInt8*>(*list), HandleBytes(list), events);
    ReleaseResource(list);
    return err;
}

Groove GrooveFrom(const GrooveSection& section, const std::vector<UInt8>& events)
{
    Groove g;
    g.notes = GrooveNotesOf(events);
    g.length = section.length;
    g.ppq = section.ppq;
    return g;
}

void SetPString(Str255 out, const std::string& macRoman)
{
    const size_t n = std::min<size_t>(macRoman.size(), 255);
    out[0] = static_cast<UInt8>(n);
    std::memcpy(out + 1, macRoman.data(), n);
}

// The name of item `item` (from 1) of a groove list menu, as the menu holds it (Mac Roman).
bool MenuItemName(SInt16 menuId, SInt16 item, Str255 name)
{
    HMENU menu = MenuHandleForId(menuId);
    if (!menu || item < 1) return false;
    char text[256] = {};
    // Items count from 1 but menu positions from 0, so item 1 is position 0.
    if (GetMenuStringA(menu, static_cast<UINT>(item - 1), text, sizeof text, MF_BYPOSITION) <= 0) return false;
    SetPString(name, text);
    return name[0] > 0;
}

bool AskGrooveName(Str255 name)
{
    // An empty name counts as a cancelled prompt either way.
    if (gNamePrompt) return gNamePrompt(name) && name[0] > 0;
    GetIndString(gScratchString, kMiscList, kGroovePrompt);
    return PromptForText(name, kGrooveNameLength) && name[0] > 0;
}

void BeginPasteGrooveUndo() { BeginUndoTask(4); }

}  // namespace

OSErr ReadGrooveSection(const UInt8* data, Size size, GrooveSection* out)
{
    if (!data || (size != 362 && size != 548 && size != kGrooveBlockSize)) return kResourceBadSizeErr;
    std::vector<UInt8> block(data, data + size);
    // A 362-byte block grows in two steps: 186 zeros after the old header make it 548 bytes, and
    // the next test then takes it to the current size. The order of the two tests matters.
    if (size == 362) block.insert(block.begin() + kOldHeaderSize, kSectionHeaderSize - kOldHeaderSize, 0);
    if (block.size() == 548) block.insert(block.begin() + kShortRecordEnd, kGrooveBlockSize - 548, 0);
    // The handle slots of the header and the record mean nothing in a stored groove.
    for (Size at : {Size(348), Size(356), Size(372), Size(380), Size(388), Size(396)}) ClearSlot(block, at);
    for (Size at = kSectionHeaderSize + 192; at < kSectionHeaderSize + 280; at += sizeof(HandleSlot)) ClearSlot(block, at);
    const UInt8* record = block.data() + kSectionHeaderSize;
    const UInt32 ppq = GetHost<UInt32>(record + kRecordPpq);
    const SInt32 length = GetHost<SInt32>(record + kRecordLength);
    // The length is one more than the ticks covered, so 2, a single tick, is the shortest. *out is
    // written only after this check, so a refused groove leaves it untouched.
    if (ppq < 1 || ppq > 65535 || length < 2) return paramErr;
    out->ppq = static_cast<SInt32>(ppq);
    out->length = length;
    out->eventsId = static_cast<ResID>(GetHost<UInt16>(record + kRecordEventsId));
    out->block = std::move(block);
    return noErr;
}

OSErr ReadGrooveEventList(const UInt8* data, Size size, std::vector<UInt8>* events)
{
    // Emptied first, so every failure leaves an empty list.
    events->clear();
    if (!data || size < static_cast<Size>(kEndMarkerSize)) return kResourceTooShortErr;
    std::vector<UInt8> list(data, data + size);
    if (ConvertEventList(list.data(), size, Direction::FromFile, 0) != noErr) return kResourceBadSizeErr;
    // 0 means the list is not usable; any other value is the bytes in use, and what follows them
    // is cut off.
    const UInt32 used = ValidateEventList(list.data(), static_cast<UInt32>(std::min<Size>(size, 0x7FFFFFFF)));
    if (used == 0) return kResourceBadSizeErr;
    list.resize(used);
    *events = std::move(list);
    return noErr;
}

std::vector<QuantizeGrooveNote> GrooveNotesOf(const std::vector<UInt8>& events)
{
    std::vector<QuantizeGrooveNote> notes;
    UInt32 o = 0;
    while (o + kEndMarkerSize <= events.size()) {
        const auto* e = reinterpret_cast<const SeqEvent*>(events.data() + o);
        const UInt32 tick = UInt32(e->tick);
        // Tick 0 is the end marker, which is why groove ticks start at 1.
        if (tick == 0) break;
        const UInt32 n = EventSize(e);
        // A size of 0 would keep the loop on the same event, and one that passes the end would
        // read beyond the buffer.
        if (n == 0 || o + n > events.size()) break;
        if (IsNoteEvent(e) && tick <= 0x7FFFFFFF)
            notes.push_back(QuantizeGrooveNote{static_cast<SInt32>(tick), e->data[1], std::max<SInt32>(1, static_cast<SInt32>(NoteDuration(e)))});
        o += n;
    }
    // Stable, so notes on the same tick keep the order of the event list.
    std::stable_sort(notes.begin(), notes.end(), [](const QuantizeGrooveNote& a, const QuantizeGrooveNote& b) { return a.tick < b.tick; });
    return notes;
}

SInt32 RescaleGrooveTick(SInt32 tick, SInt32 from, SInt32 to)
{
    if (from <= 0 || to <= 0 || from == to) return tick;
    // Ticks count from 1, so the distance from the start, tick - 1, is what gets scaled: from 480
    // to 240, tick 481 becomes 480 * 240 / 480 + 1 = 241, and tick 1 stays 1.
    const SInt64 t = RoundDiv64(SInt64(std::max<SInt32>(tick, 1) - 1) * to, from) + 1;
    return static_cast<SInt32>(std::min<SInt64>(t, 0x7FFFFFFF));
}

void RescaleGrooveToSongPPQ(Groove* g, SInt32 songPpq)
{
    if (songPpq <= 0 || g->ppq <= 0 || g->ppq == songPpq) return;
    for (QuantizeGrooveNote& n : g->notes) {
        n.tick = RescaleGrooveTick(n.tick, g->ppq, songPpq);
        n.duration = RescaleDuration(n.duration, g->ppq, songPpq);
    }
    // The length follows the tick rule, not the duration rule, because it is one more than the
    // span: 1921 at 480 becomes 961 at 240. ppq is changed last, as the steps above scale from it.
    g->length = RescaleGrooveTick(g->length, g->ppq, songPpq);
    g->ppq = songPpq;
}

bool LoadGroove(UInt16 id, SInt32 songPpq, Groove* out)
{
    // The preferences file first, then the program's own grooves below it.
    PrefsFile prefs;
    Handle h = GetResource(kGrooveType, static_cast<ResID>(id));
    if (!h) return false;
    GrooveSection section;
    std::vector<UInt8> events;
    const OSErr err = ReadStoredGroove(h, &section, &events);
    // The resource can go before its groove is built, since section and events hold their own
    // bytes. A failure leaves *out as it was.
    ReleaseResource(h);
    if (err != noErr) return false;
    *out = GrooveFrom(section, events);
    RescaleGrooveToSongPPQ(out, songPpq);
    return true;
}

namespace {

// The grooves of one resource file, by id and name; those whose id is in `taken` are left out.
void AppendGroovesOf(SInt16 file, std::vector<GrooveEntry>* list, std::vector<UInt16>* taken)
{
    const SInt16 saved = CurResFile();
    UseResFile(file);
    // Ids and names are enough, so the data stays unloaded. The setting is global to the Resource
    // Manager and has to be switched on again before returning.
    SetResLoad(false);
    const SInt16 n = Count1Resources(kGrooveType);
    for (SInt16 i = 1; i <= n; ++i) {
        Handle h = Get1IndResource(kGrooveType, i);
        if (!h) continue;
        ResID id = 0;
        ResType type = 0;
        Str255 name{};
        GetResInfo(h, &id, &type, name);
        // The id is compared with those of all files read so far, which makes the first file
        // listed win.
        if (std::find(taken->begin(), taken->end(), static_cast<UInt16>(id)) != taken->end()) continue;
        list->push_back(GrooveEntry{static_cast<UInt16>(id), MacRomanToUtf8(std::string(reinterpret_cast<char*>(name + 1), name[0]))});
        taken->push_back(static_cast<UInt16>(id));
    }
    SetResLoad(true);
    UseResFile(saved);
}

}  // namespace

std::vector<GrooveEntry> ListGrooves()
{
    std::vector<GrooveEntry> list;
    std::vector<UInt16> taken;
    {
        PrefsFile prefs;
        if (prefs.open) AppendGroovesOf(CurResFile(), &list, &taken);
    }
    // A groove of the user's under a built-in one's id stands for it.
    if (gAppResFile != kResFileNotOpened) AppendGroovesOf(gAppResFile, &list, &taken);
    std::stable_sort(list.begin(), list.end(), [](const GrooveEntry& a, const GrooveEntry& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
    return list;
}

std::string GrooveNameOf(UInt16 id)
{
    for (const GrooveEntry& e : ListGrooves())
        if (e.id == id) return e.name;
    return {};
}

// UniqueID looks through all open resource files, so a new groove does not hide one of the
// program's under the same id.
ResID UniqueGrooveId() { return UniqueID(kGrooveType); }

OSErr SaveSelectionAsGroove(ConstStr255Param name, ResID* newId)
{
    if (!gCurrentSection || !gCurrentTrack || !name || name[0] == 0) return paramErr;
    PrefsFile prefs;
    if (!prefs.open) return resFNotFound;
    if (gPrefsForkReadOnly) return wrPermErr;

    // The selection's notes, their times from 1.
    const SInt32 start = SInt32(gSelectionStart.tick), end = SInt32(gSelectionEnd.tick);
    std::vector<UInt8> list;
    for (TrackItem& i : TrackItems()) {
        if (!IsNoteEvent(i.event()) || i.tick() < start || i.tick() >= end || !EditFilterAccepts(i.event())) continue;
        // Makes the selection start tick 1: with a start of 961, a note at 1441 is stored as 481.
        // A 0 would end the list.
        i.event()->tick = static_cast<UInt32>(i.tick() - start + 1);
        list.insert(list.end(), i.bytes.begin(), i.bytes.end());
    }
    // The zeros are the end marker, whose tick of 0 stops the readers.
    list.resize(list.size() + kEndMarkerSize, 0);
    OSErr err = ConvertEventList(list.data(), static_cast<Size>(list.size()), Direction::ToFile, 0);
    if (err != noErr) return err;
    Handle events = NewHandle(static_cast<Size>(list.size()));
    if (!events) return memFullErr;
    std::memcpy(*events, list.data(), list.size());
    const ResID eventsId = UniqueID(kGrooveEventsType);
    AddResource(events, kGrooveEventsType, eventsId, reinterpret_cast<ConstStr255Param>("\0"));
    if ((err = ResError()) != noErr) {
        // AddResource failed, so the handle is still plain memory. After it has succeeded,
        // RemoveResource must come first, as below.
        DisposeHandle(events);
        return err;
    }
    WriteResource(events);
    if ((err = ResError()) != noErr) {
        RemoveResource(events);
        DisposeHandle(events);
        UpdateResFile(CurResFile());
        return err;
    }

    // The section: the song's header and the current track's record. On disk every field is
    // big-endian; the filter swaps the record's PPQ, length and event-list id and the header's
    // ticks a beat itself when it writes, so those stay in host order here.
    std::vector<UInt8> block(kGrooveBlockSize, 0);
    std::memcpy(block.data(), gCurrentSection, kSectionHeaderSize);
    std::memcpy(block.data() + kSectionHeaderSize, gCurrentTrack, kTrackRecordSize);
    auto* header = reinterpret_cast<SectionHeader*>(block.data());
    auto* record = reinterpret_cast<TrackRecord*>(block.data() + kSectionHeaderSize);
    for (Size at : {Size(348), Size(356), Size(372), Size(380), Size(388), Size(396)}) ClearSlot(block, at);
    for (Size at = kSectionHeaderSize + 192; at < kSectionHeaderSize + 280; at += sizeof(HandleSlot)) ClearSlot(block, at);
    // One more than the ticks covered: a selection from 961 to 2881 covers 1920 ticks and gets
    // length 1921.
    const SInt32 length = end - start + 1;
    // These fields are set in host order and have to be filled before the Convert calls swap the
    // block.
    header->lengthTicks = length;
    header->trackCount = 1;
    record->length = static_cast<SInt16>(kTrackRecordSize);
    record->subCount = 0;
    record->lengthTicks = length;
    ConvertSectionHeader(header);
    // Undoes the swap of this one field, the header's ticks a beat, which must reach the filter in
    // host order.
    Swap16At(block.data(), 30);
    ConvertTrackRecord(record);
    Swap16At(block.data(), kSectionHeaderSize);
    // Written after the conversion, so these three stay in host order whatever it did to them. A
    // song without a resolution counts as 240.
    PutHost<UInt32>(block.data() + kSectionHeaderSize + kRecordPpq, static_cast<UInt32>(gCurrentSection->ppq ? gCurrentSection->ppq : 240));
    PutHost<SInt32>(block.data() + kSectionHeaderSize + kRecordLength, length);
    PutHost<UInt16>(block.data() + kSectionHeaderSize + kRecordEventsId, static_cast<UInt16>(eventsId));

    Handle grve = NewHandle(kGrooveBlockSize);
    if (!grve) err = memFullErr;
    const ResID id = UniqueGrooveId();
    if (grve) {
        std::memcpy(*grve, block.data(), block.size());
        AddResource(grve, kGrooveType, id, name);
        if ((err = ResError()) != noErr) {
            DisposeHandle(grve);
            grve = nullptr;
        } else {
            WriteResource(grve);
            if ((err = ResError()) != noErr) {
                RemoveResource(grve);
                DisposeHandle(grve);
                grve = nullptr;
            }
        }
    }
    // err holds the failure, whether from memory, adding or writing; on each of those paths grve
    // is already freed or was never made, so only the event list is left to remove.
    if (err != noErr) {
        // No groove without its events and no events without their groove.
        RemoveResource(events);
        DisposeHandle(events);
        UpdateResFile(CurResFile());
        return err;
    }
    ReleaseResource(events);
    ReleaseResource(grve);
    if (newId) *newId = id;
    BuildGrooveMenus();
    return noErr;
}

OSErr RemoveGrooveNamed(ConstStr255Param name)
{
    PrefsFile prefs;
    if (!prefs.open) return resFNotFound;
    // A damaged groove must go too: its data is read only to find its event list.
    SetResLoad(false);
    // With loading off, the handle is found even when the filter would refuse the data.
    Handle grve = Get1NamedResource(kGrooveType, name);
    SetResLoad(true);
    if (!grve) return resNotFound;
    // Any id can be stored, 0 too, so a separate flag tells whether one was read.
    ResID eventsId = 0;
    bool haveEvents = false;
    // The same handle, loaded (null when the filter refuses its data).
    if (Handle loaded = Get1NamedResource(kGrooveType, name)) {
        GrooveSection section;
        if (ReadGrooveSection(reinterpret_cast<const UInt8*>(*loaded), HandleBytes(loaded), &section) == noErr)
            eventsId = section.eventsId, haveEvents = true;
    }
    RemoveResource(grve);
    OSErr err = ResError();
    if (err != noErr) return err;
    DisposeHandle(grve);
    if (haveEvents) {
        SetResLoad(false);
        // Only the preferences file is searched, so an event list of the program's own with this
        // id stays.
        Handle events = Get1Resource(kGrooveEventsType, eventsId);
        SetResLoad(true);
        if (events) {
            RemoveResource(events);
            DisposeHandle(events);
        }
    }
    UpdateResFile(CurResFile());
    // Read before the menus are rebuilt, whose own resource calls could replace the result.
    err = ResError();
    BuildGrooveMenus();
    return err;
}

OSErr PasteGrooveNamed(ConstStr255Param name)
{
    if (!gCurrentSection || !gCurrentTrack) return paramErr;
    GrooveSection section;
    std::vector<UInt8> events;
    {
        PrefsFile prefs;
        if (!prefs.open) return resFNotFound;
        // Unlike removal, this search goes on into the program's own file, so built-in grooves can
        // be pasted.
        Handle h = GetNamedResource(kGrooveType, name);
        if (!h) return ResError() != noErr ? ResError() : resNotFound;
        const OSErr err = ReadStoredGroove(h, &section, &events);
        ReleaseResource(h);
        if (err != noErr) return err;
    }
    const SInt32 songPpq = gCurrentSection->ppq ? SInt32(gCurrentSection->ppq) : 240;
    // The events at the song's resolution.
    UInt32 o = 0;
    while (o + kEndMarkerSize <= events.size()) {
        auto* e = reinterpret_cast<SeqEvent*>(events.data() + o);
        if (UInt32(e->tick) == 0) break;
        e->tick = static_cast<UInt32>(RescaleGrooveTick(static_cast<SInt32>(std::min<UInt32>(UInt32(e->tick), 0x7FFFFFFF)), section.ppq, songPpq));
        if (IsNoteEvent(e) && section.ppq != songPpq)
            SetNoteDuration(e, static_cast<UInt32>(RescaleDuration(NoteDuration(e), section.ppq, songPpq)));
        o += EventSize(e);
    }
    // Back from length to ticks covered: 1921 at 480 in a song at 240 is 961 - 1 = 960.
    const SInt32 span = RescaleGrooveTick(section.length, section.ppq, songPpq) - 1;
    // The undo step has to exist before the track changes; if it cannot be made, the track stays
    // as it was and the result is memFullErr.
    const bool undoable = DoUndoableEditCurrentTrack(BeginPasteGrooveUndo);
    if (undoable) {
        // The groove covers [start, start + length - 1): what lies there gives way to it.
        const SInt32 start = SInt32(gSelectionStart.tick);
        // 64 bits, since start plus span may pass the largest 32-bit tick.
        const SInt64 end = SInt64(start) + span;
        NotifyTrackChangedWhilePlaying();
        std::vector<TrackItem> items;
        for (TrackItem& i : TrackItems())
            if (i.tick() < start || i.tick() >= end) items.push_back(std::move(i));
        UInt32 at = 0;
        while (at + kEndMarkerSize <= events.size()) {
            const auto* e = reinterpret_cast<const SeqEvent*>(events.data() + at);
            if (UInt32(e->tick) == 0) break;
            const UInt32 n = EventSize(e);
            TrackItem item{std::vector<UInt8>(events.data() + at, events.data() + at + n)};
            // The groove's tick 1 lands on start itself, hence the - 1; a sum past the signed
            // 32-bit range is held at the top.
            item.event()->tick = static_cast<UInt32>(std::min<SInt64>(SInt64(UInt32(e->tick)) - 1 + start, 0x7FFFFFFF));
            items.push_back(std::move(item));
            at += n;
        }
        // The kept events come first and the pasted ones after them, so this list is not in time
        // order.
        StoreTrackItems(items);
        NotifyTrackEventsEdited();
        MarkDocumentDirty();
        RefreshEventViews();
    }
    return undoable ? noErr : memFullErr;
}

void SetGrooveNamePromptProc(GrooveNamePromptProc proc) { gNamePrompt = proc; }

void GrooveMenuCommand(SInt16 item)
{
    if (item != 1) return;
    // The groove comes from the current track alone.
    const unsigned current = gCurrentTrackNumber;
    SelectTrackRange(current, current);
    if (RequireTimeSelection()) {
        Str255 name{};
        const unsigned char* initial = GetTrackNameOrUntitled();
        std::memcpy(name, initial, std::min<size_t>(initial[0], kGrooveNameLength) + 1u);
        // The copy above brought the full length byte with at most kGrooveNameLength characters,
        // so the length is cut to match.
        name[0] = static_cast<UInt8>(std::min<int>(name[0], kGrooveNameLength));
        if (AskGrooveName(name)) SaveSelectionAsGroove(name);
    }
    // Runs also when the prompt is cancelled; the track selection may have changed by then.
    FinishEditCommand();
}

void PasteGrooveCommand(SInt16 item)
{
    Str255 name{};
    if (!MenuItemName(kPasteGrooveMenuId, item, name)) return;
    // The menu carries only names, so the groove is looked up by name.
    PasteGrooveNamed(name);
    FinishEditCommand();
}

void RemoveGrooveCommand(SInt16 item)
{
    Str255 name{};
    if (MenuItemName(kRemoveGrooveMenuId, item, name)) RemoveGrooveNamed(name);
}
