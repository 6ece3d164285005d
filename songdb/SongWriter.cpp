// The song file writer. Each record is copied, converted to big-endian and written; its handle
// and pointer slots carry only 0 or the presence marker, so the same song always saves to the
// same bytes and the song in memory is never touched by a save.

#include <cstring>

#include "compose/GeneratorSettings.h"
#include "editors/sequence/LaneRows.h"
#include "editors/edit_services.h"
#include "media/AudioFiles.h"
#include "media/Overviews.h"
#include "media/media_services.h"
#include "midi/Engine.h"
#include "midi/Arpeggiator.h"
#include "notation/framework/NotationBridge.h"
#include "platform/toolbox/MacMemory.h"
#include "editors/menu_services.h"
#include "shell/AppGlobals.h"
#include "shell/WindowKinds.h"
#include "shell/WindowLayout.h"
#include "shell/FloatingWindows.h"
#include "songdb/MixerTable.h"
#include "songdb/ByteOrder.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/DocumentFile.h"
#include "songdb/EventList.h"
#include "songdb/SongFile.h"
#include "plugins/PluginChains.h"
#include "plugins/PluginTable.h"
#include "songdb/SongModel.h"
#include "songdb/TrackLoops.h"
#include "shell/FileLayer.h"
#include "media/AudioFileSweep.h"
#include "shell/remote/RemoteFiles.h"

namespace {

// Stores the presence marker in an eight-byte slot of a record copy.
void CanonicalSlot(void* record, Size offset)
{
    auto* p = static_cast<unsigned char*>(record) + offset;
    bool present = false;
    for (int i = 0; i < 8; ++i) present = present || p[i];
    std::memset(p, 0, 8);
    if (present) PutBE32(p, kSlotPresentMarker);
}

void CanonicalSlotOfHandle(void* record, Size offset, Handle h)
{
    auto* p = static_cast<unsigned char*>(record) + offset;
    std::memset(p, 0, 8);
    if (h) PutBE32(p, kSlotPresentMarker);
}

// A converted copy of a handle's bytes, written as a blob.
template <typename Convert>
OSErr WriteConvertedBlob(Handle h, Convert convert)
{
    if (!h) return GetDocumentIOError();
    std::vector<UInt8> copy(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    convert(copy);
    return WriteBytesBlob(copy.data(), static_cast<UInt32>(copy.size()));
}

// A notation block goes in the file's order; one that cannot be turned (it never came from the
// notation editor) is written empty rather than in the machine's order.
OSErr WriteNotationBlob(Handle h)
{
    return WriteConvertedBlob(h, [](std::vector<UInt8>& v) {
        Handle copy = NewHandle(static_cast<Size>(v.size()));
        bool turned = false;
        if (copy) {
            if (!v.empty())
                std::memcpy(*copy, v.data(), v.size());
            turned = SwapNotationData(copy, 1) == noErr;
            if (turned && !v.empty())
                std::memcpy(v.data(), *copy, v.size());
            DisposeHandle(copy);
        }
        if (!turned)
            v.clear();
    });
}

std::vector<UInt8> CopyOf(Handle h)
{
    return std::vector<UInt8>(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
}

// ---------------------------------------------------------------------------------------------
// Channel audio states.

OSErr WriteChannelAudioState(Handle state, UInt8 kind)
{
    Handle chain = ChainBlockForFile(state);
    struct Release {
        Handle chain, state;
        ~Release()
        {
            if (chain && chain != GetBlockSlot(state, kAudioStatePluginChain)) DisposeHandle(chain);
        }
    } release{chain, state};
    std::vector<UInt8> record = CopyOf(state);
    if (record.size() >= static_cast<size_t>(kChannelAudioStateSize)) {
        for (int slot : {kAudioStateOverviewAlias, kAudioStateOverview, kAudioStateRegions, kAudioStateStream,
                         kAudioStateAutomation})
            CanonicalSlot(record.data(), slot);
        // The chain travels as its stored data, made into plug-ins again when the song is read.
        CanonicalSlotOfHandle(record.data(), kAudioStatePluginChain, chain);
        if (chain) record[kAudioStateFlags] |= kAudioChainDuplicated;
        else record[kAudioStateFlags] &= static_cast<UInt8>(~kAudioChainDuplicated);
        ConvertChannelAudioState(record.data(), static_cast<Size>(record.size()), kind);
    }
    if (WriteBytesBlob(record.data(), static_cast<UInt32>(record.size())) != noErr) return GetDocumentIOError();
    if (GetHandleSize(state) < kChannelAudioStateSize) return GetDocumentIOError();
    if (WriteHandleBlob(GetBlockSlot(state, kAudioStateOverviewAlias)) != noErr) return GetDocumentIOError();
    WriteConvertedBlob(GetBlockSlot(state, kAudioStateRegions), [](std::vector<UInt8>& v) {
        // A region's own alias travels only on the clipboard, and its playback state means
        // nothing on disk: both are written as zeros, so the same song saves to the same bytes.
        for (size_t r = 0; r + kAudioRegionSize <= v.size(); r += kAudioRegionSize) {
            std::memset(v.data() + r + kAudioRegionPlayback, 0, 20);
            std::memset(v.data() + r + kAudioRegionAlias, 0, kAudioRegionSize - kAudioRegionAlias);
        }
        ConvertRegionList(v.data(), static_cast<Size>(v.size()));
    });
    if (GetDocumentIOError() != noErr) return GetDocumentIOError();
    if (chain && WriteHandleBlob(chain) != noErr) return GetDocumentIOError();
    return WriteConvertedBlob(GetBlockSlot(state, kAudioStateAutomation), [](std::vector<UInt8>& v) {
        ConvertAutomationPoints(v.data(), static_cast<Size>(v.size()));
    });
}

// ---------------------------------------------------------------------------------------------
// Sections.

OSErr WriteSectionGroup(bool isSubSection);

// The document's copy arrives in file order; a track's copy is held in machine order and is
// swapped here, and carries the log of the take in use when it has one.
OSErr WriteCompositionBlobs(Handle record, TrackRecord* track)
{
    std::vector<UInt8> copy = CopyOf(record);
    if (track) SwapGeneratorSettingsBytes(copy.data(), static_cast<Size>(copy.size()), true);
    if (copy.size() >= static_cast<size_t>(kCompositionSubBlock1 + 8)) CanonicalSlot(copy.data(), kCompositionSubBlock1);
    Handle log = track ? TrackSettingsLogForSave(track) : GetBlockSlot(record, kCompositionSubBlock2);
    if (copy.size() >= static_cast<size_t>(kCompositionSubBlock2 + 8))
        CanonicalSlotOfHandle(copy.data(), kCompositionSubBlock2, log);
    if (WriteBytesBlob(copy.data(), static_cast<UInt32>(copy.size())) != noErr) return GetDocumentIOError();
    if (WriteHandleBlob(GetBlockSlot(record, kCompositionSubBlock1)) != noErr) return GetDocumentIOError();
    return WriteHandleBlob(log);
}

OSErr WriteTrackData()
{
    TrackRecord* t = gCurrentTrack;
    if (Handle events = t->events.get()) {
        std::vector<UInt8> copy = CopyOf(events);
        ConvertEventList(copy.data(), static_cast<Size>(copy.size()), Direction::ToFile, 0);
        if (WriteDocumentBytes(copy.data(), static_cast<UInt32>(copy.size())) != noErr) return GetDocumentIOError();
    }
    WriteConvertedBlob(t->loops.get(), [t](std::vector<UInt8>& v) {
        // The loop header carries the track's length when it holds none of its own.
        if (v.size() >= 16) {
            UInt32 length;
            std::memcpy(&length, v.data() + 12, 4);
            if (length == 0) {
                length = static_cast<UInt32>(SInt32(t->lengthTicks));
                std::memcpy(v.data() + 12, &length, 4);
            }
        }
        ConvertLoopBlock(v.data(), static_cast<Size>(v.size()), Direction::ToFile);
    });
    if (GetDocumentIOError() != noErr) return GetDocumentIOError();
    WriteConvertedBlob(t->drumMap.get(), [](std::vector<UInt8>& v) {
        ConvertDrumMap(v.data(), static_cast<Size>(v.size()), Direction::ToFile, 0);
    });
    if (GetDocumentIOError() != noErr) return GetDocumentIOError();
    if (Handle a = t->audio.get()) {
        if (WriteChannelAudioState(a, t->kind) != noErr) return GetDocumentIOError();
    }
    if (Handle n = t->notation.get(); n && WriteNotationBlob(n) != noErr) return GetDocumentIOError();
    if (Handle f = gCurrentTrack->frozen.get()) {
        if (WriteChannelAudioState(f, gCurrentTrack->kind) != noErr) return GetDocumentIOError();
    }
    if (Handle c = gCurrentTrack->composition.get()) {
        if (WriteCompositionBlobs(c, gCurrentTrack) != noErr) return GetDocumentIOError();
    }
    return GetDocumentIOError();
}

// The conductor bytes the file holds: the list ends at its first end-type entry, as the reader
// takes it.
UInt32 ConductorBytesForFile(SectionHeader* s)
{
    Handle h = s->conductor.get();
    UInt32 n = h ? UInt32(s->conductorBytes) : 0;
    if (h && static_cast<Size>(n) > GetHandleSize(h)) n = static_cast<UInt32>(GetHandleSize(h) / 10 * 10);
    for (UInt32 o = 0; o < n; o += 10)
        if ((*h)[o] == kConductorEnd) return o;
    return n;
}

// The section block as the file holds it: header and track records converted, their slots
// reduced to markers.
OSErr BuildSectionImage(std::vector<UInt8>* image)
{
    SectionHeader* s = gCurrentSection;
    const UInt16 count = s->trackCount;
    Size size = kSectionHeaderSize;
    for (UInt16 i = 0; i < count; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t) return kBadSongFileErr;
        size += t->length;
    }
    if (size > 0xFFFF) return kSectionTooLargeErr;
    image->assign(reinterpret_cast<UInt8*>(s), reinterpret_cast<UInt8*>(s) + size);
    auto* hdr = reinterpret_cast<SectionHeader*>(image->data());
    hdr->conductorBytes = ConductorBytesForFile(s);
    for (Size slot : {348, 356, 372, 380, 388, 396}) CanonicalSlot(hdr, slot);
    Size offset = kSectionHeaderSize;
    for (UInt16 i = 0; i < count; ++i) {
        auto* t = reinterpret_cast<TrackRecord*>(image->data() + offset);
        for (Size slot = 192; slot < 280; slot += 8) CanonicalSlot(t, slot);
        SubSectionEntry* e = TrackSubSections(t);
        for (UInt8 n = 0; n < t->subCount; ++n) CanonicalSlot(&e[n], 0);
        // Pointers into the running program mean nothing in a file.
        std::memset(&t->playCursor, 0, 24);
        // A track stopped inside its loops holds its playing length; the file keeps its own.
        TrackRecord* live = GetNthTrackRecord(i);
        UInt32 loops = 0;
        if (IsTrackPlayingWithLoops(live))
            if (LoopList* list = TrackLoops(live, &loops); list && SInt32(list->savedLength) > 0)
                t->lengthTicks = list->savedLength;
        // The looped state goes with the track.
        CopyBits(t->flags, (t->playFlags & kTrackLooped) ? kTrackPlaysLoops : 0, kTrackPlaysLoops);
        ConvertTrackRecord(t);
        offset += t->length;
    }
    ConvertTrackRecordLengths(image->data(), size, count, Direction::ToFile);
    ConvertSectionHeader(hdr);
    return noErr;
}

OSErr WriteSectionHeaderAndTracks()
{
    // Every record's event-byte count is the size of its list (0 without one).
    for (UInt16 i = 0; i < gCurrentSection->trackCount; ++i) {
        TrackRecord* t = GetNthTrackRecord(i);
        if (!t) break;
        t->eventBytes = t->events.get() ? static_cast<SInt32>(GetHandleSize(t->events.get())) : 0;
    }
    std::vector<UInt8> image;
    const OSErr err = BuildSectionImage(&image);
    if (err != noErr) {
        gDocumentIOError = err;
        return err;
    }
    if (WriteBE16ToDocument(static_cast<UInt16>(image.size())) != noErr) return GetDocumentIOError();
    return WriteDocumentBytes(image.data(), static_cast<UInt32>(image.size()));
}

OSErr WriteConductorBlock()
{
    SectionHeader* s = gCurrentSection;
    Handle h = s->conductor.get();
    const UInt32 n = ConductorBytesForFile(s);
    if (WriteBE32ToDocument(n) != noErr || n == 0) return GetDocumentIOError();
    std::vector<UInt8> copy(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + n);
    ConvertConductorList(copy.data(), n);
    return WriteDocumentBytes(copy.data(), n);
}

OSErr WriteMarkersBlock()
{
    Handle m = gCurrentSection->markers.get();
    if (!m) return WriteBytesBlob(nullptr, 0);
    return WriteHandleBlob(m);
}

struct TrackWalk {
    bool isSubSection;
};

void WriteTrackStep(void* arg)
{
    const bool sub = static_cast<TrackWalk*>(arg)->isSubSection;
    if (WriteTrackData() != noErr) {
        gStopFlag = 1;
        return;
    }
    if (sub) return;  // sub-sections nest one level deep in the file
    const UInt8 count = gCurrentTrack->subCount;
    for (UInt8 n = 0; n < count && !gStopFlag; ++n) {
        if (PushSongContext() != noErr) {
            gStopFlag = 1;
            return;
        }
        Handle h = GetSubSectionHandle(n);
        SelectSectionByHandle(h);
        if (gCurrentSection && WriteSectionGroup(true) != noErr) gStopFlag = 1;
        PopSongContext();
    }
}

OSErr WriteSectionGroup(bool isSubSection)
{
    if (WriteSectionHeaderAndTracks() != noErr) return GetDocumentIOError();
    const bool linked = IsSectionLinked();
    if (isSubSection && linked) return GetDocumentIOError();
    TrackWalk walk{isSubSection};
    const UInt8 savedStop = gStopFlag;
    ForEachTrack(WriteTrackStep, &walk);
    const bool failed = gStopFlag;
    gStopFlag = savedStop;
    if (failed) {
        if (GetDocumentIOError() == noErr) gDocumentIOError = ioErr;
        return GetDocumentIOError();
    }
    if (WriteConductorBlock() != noErr) return GetDocumentIOError();
    if (WriteMarkersBlock() != noErr) return GetDocumentIOError();
    if (Handle n = gCurrentSection->notation.get(); n && WriteNotationBlob(n) != noErr) return GetDocumentIOError();
    return WriteConvertedBlob(gCurrentSection->laneRows.get(), [](std::vector<UInt8>& v) {
        ConvertLaneRows(v.data(), static_cast<Size>(v.size()));
    });
}

void WriteAllSections()
{
    for (UInt32 i = 0; i < GetSectionSlotCount() && !gStopFlag; ++i) {
        if (!gSectionTable[i]) continue;
        SelectSection(static_cast<SInt32>(i));
        ReselectCurrentTrack();
        if (WriteSectionGroup(false) != noErr) gStopFlag = 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Mixer and audio files.

}  // namespace

OSErr WriteMixerChannels(bool convert)
{
    const UInt32 n = MixerRecordCount();
    const UInt32 size = n * static_cast<UInt32>(kMixerChannelSize);
    std::vector<UInt8> copy;
    if (n) copy = CopyOf(gMixerTable);
    for (UInt32 i = 0; i < n; ++i) {
        auto* c = reinterpret_cast<MixerChannel*>(copy.data() + i * kMixerChannelSize);
        for (HandleSlot* slot : {&c->knobSysEx, &c->faderSysEx, &c->markers, &c->audioState})
            CanonicalSlot(slot, 0);
        // The cached send routines are bound again on reading.
        std::memset(c->layerSendRoutine, 0, sizeof c->layerSendRoutine);
        if (convert) ConvertMixerChannel(c);
    }
    if (WriteBE32ToDocument(size) != noErr) return GetDocumentIOError();
    if (size && WriteDocumentBytes(copy.data(), size) != noErr) return GetDocumentIOError();
    for (UInt32 i = 0; i < n; ++i) {
        const MixerChannel* c = MixerChannelAt(i);
        if (Handle a = c->audioState.get()) {
            if (WriteChannelAudioState(a, 1) != noErr) return GetDocumentIOError();
            continue;
        }
        for (Handle h : {c->knobSysEx.get(), c->faderSysEx.get()}) {
            WriteConvertedBlob(h, [convert](std::vector<UInt8>& v) {
                if (convert) ConvertSysExRecord(v.data(), static_cast<Size>(v.size()), Direction::ToFile);
            });
            if (GetDocumentIOError() != noErr) return GetDocumentIOError();
        }
    }
    return GetDocumentIOError();
}

namespace {

OSErr WriteAudioFileTable()
{
    Handle table = gAudioFiles;
    if (!table) return GetDocumentIOError();
    SweepAudioFiles();
    MarkUsedAudioFiles();
    std::vector<UInt8> copy = CopyOf(table);
    std::vector<bool> kept(copy.size() / kAudioFileEntrySize, false);
    for (size_t e = 0; e + kAudioFileEntrySize <= copy.size(); e += kAudioFileEntrySize) {
        UInt8* entry = copy.data() + e;
        UInt16 flags;
        std::memcpy(&flags, entry + 2, 2);
        // An entry no region uses keeps its place but goes without flags and alias.
        kept[e / kAudioFileEntrySize] = (flags & 0x20) || entry[22] != 0;
        if (!kept[e / kAudioFileEntrySize]) {
            std::memset(entry + 2, 0, 2);
            std::memset(entry + kAudioFileAlias, 0, 8);
        }
        CanonicalSlot(entry, kAudioFileAlias);
        // The open file and the movie id are run-time values.
        std::memset(entry + kAudioFileOpenFile, 0, 8);
        std::memset(entry + kAudioFileId, 0, 16);
    }
    ConvertAudioFileTable(copy.data(), static_cast<Size>(copy.size()));
    if (WriteBytesBlob(copy.data(), static_cast<UInt32>(copy.size())) != noErr) return GetDocumentIOError();
    const UInt32 n = static_cast<UInt32>(GetHandleSize(table) / kAudioFileEntrySize);
    for (UInt32 i = 0; i < n; ++i)
        if (kept[i] && WriteHandleBlob(GetBlockSlot(table, i * kAudioFileEntrySize + kAudioFileAlias)) != noErr) break;
    return GetDocumentIOError();
}

// ---------------------------------------------------------------------------------------------
// Window layout.

OSErr WriteWindowLayoutBlock(bool convert)
{
    std::vector<UInt8> record(static_cast<size_t>(kWindowLayoutSize), 0);
    // With the program's windows up, the record takes their places, stacking and visibility.
    if (gMainWindow && EnsureWindowLayoutRecord()) {
        CaptureWindowLayout();
        UInt8* live = reinterpret_cast<UInt8*>(*gWindowLayout);
        std::memcpy(live + kLayoutDepths, gWindowZOrder, sizeof gWindowZOrder);
        UInt32 visible = gVisibleWindowMask;
        if (gTransportFloating) visible |= 1u << 2;
        std::memcpy(live + kLayoutVisibleSet, &visible, 4);
        std::memset(live + kLayoutVisibleSet + 4, 0, 4);
        const UInt16 rowHeight = static_cast<UInt16>(gTracksRowHeight);
        std::memcpy(live + kLayoutTracksRow, &rowHeight, 2);
    }
    if (gWindowLayout) {
        const Size n = GetHandleSize(gWindowLayout);
        std::memcpy(record.data(), *gWindowLayout, static_cast<size_t>(n < kWindowLayoutSize ? n : kWindowLayoutSize));
    }
    CanonicalSlotOfHandle(record.data(), kWindowLayoutLaneRows, reinterpret_cast<Handle>(1));
    if (convert) ConvertWindowLayout(record.data(), kWindowLayoutSize);
    if (WriteBytesBlob(record.data(), kWindowLayoutSize) != noErr) return GetDocumentIOError();
    std::vector<UInt8> rows(gLaneRows, gLaneRows + kLaneRowTableSize);
    if (convert) ConvertLaneRows(rows.data(), kLaneRowTableSize);
    return WriteBytesBlob(rows.data(), kLaneRowTableSize);
}

// The arpeggiator block: every existing slot's record in slot order, each converted, then the
// second remote-control trigger table. The first record carries the slot set (+18) and the
// table's size (+20). Null when no slot exists.
Handle BuildArpeggiatorBlock()
{
    const UInt8 mask = ArpeggiatorSlotMask();
    if (!mask) return nullptr;
    const UInt32 triggers = gArpeggiatorTriggerTable ? static_cast<UInt32>(GetHandleSize(gArpeggiatorTriggerTable)) : 0;
    std::vector<UInt8> block;
    bool first = true;
    for (int i = 0; i < kArpCount; ++i) {
        Handle record = gArpSlots[i];
        if (!record) continue;
        if (first && GetHandleSize(record) >= 24) {
            (*record)[18] = static_cast<char>(mask);
            std::memcpy(*record + 20, &triggers, 4);
        }
        first = false;
        std::vector<UInt8> copy = CopyOf(record);
        ConvertArpeggiatorRecord(copy.data(), static_cast<Size>(copy.size()), Direction::ToFile);
        block.insert(block.end(), copy.begin(), copy.end());
    }
    if (triggers) {
        // The arpeggiator's remote events, big-endian.
        const UInt8* t = reinterpret_cast<const UInt8*>(*gArpeggiatorTriggerTable);
        const size_t at = block.size();
        block.insert(block.end(), t, t + triggers);
        SwapRemoteEventBytes(block.data() + at, triggers);
    }
    Handle h = nullptr;
    return PtrToHand(block.data(), &h, static_cast<long>(block.size())) == noErr ? h : nullptr;
}

}  // namespace

OSErr WriteSongBody()
{
    // 1. Header preparation; the notation editor's layout goes into the song first.
    StoreScoreInSong();
    // The window's rows go with the current section, which reopens with them.
    SaveLaneRowsToSection();
    gSongHeader.currentSection = static_cast<UInt16>(gCurrentSectionIndex);
    gStopFlag = 0;
    gSongHeader.colourScheme = gColourScheme;
    gSongHeader.smpteRate = gSmpteRateIndex;
    gSongHeader.documentFlags = CurrentFormDocumentFlags(gSongHeader.documentFlags);
    Handle composition = CopyCompositionForSave();
    Handle notePad = NotePadStreamOut();
    Handle arpeggiators = BuildArpeggiatorBlock();
    // The notation editor's print record, while its score is built; else the one the song
    // brought stays.
    if (Handle record = ScoreSongSlot(nullptr, true)) {
        DisposeHandle(gNotationDocumentData);
        gNotationDocumentData = record;
    }
    Handle notation = nullptr;
    if (gNotationDocumentData) {
        notation = gNotationDocumentData;
        if (HandToHand(&notation) != noErr) notation = nullptr;
    }

    SongHeader header = gSongHeader;
    header.version = kWrittenFileVersion;
    header.composition.set(composition);
    header.notePad.set(notePad);
    header.windowLayout.set(reinterpret_cast<Handle>(1));  // the layout block is always written
    header.notationData.set(notation);
    header.audioFiles.set(gAudioFiles);
    header.arpeggiators.set(arpeggiators);
    header.slotCount = static_cast<UInt16>(GetSectionSlotCount());
    for (int i = 0; i < kSongHeaderSlotCount; ++i) CanonicalSlot(&header, kSongHeaderFirstSlot + 8 * i);
    ConvertSongHeader(&header);

    OSErr result = noErr;
    auto step = [&result](OSErr err) {
        if (result == noErr && err != noErr) result = err;
        return result == noErr;
    };
    if (step(WriteDocumentBytes(&header, sizeof header)) && step(WriteWindowLayoutBlock(true)) &&
        step(WriteHandleBlob(arpeggiators)) && step(WriteHandleBlob(gSongHeader.composerBlock.get())) &&
        step(WriteConvertedBlob(gSongHeader.portTable.get(),
                                [](std::vector<UInt8>& v) {
                                    ConvertPortTable(v.data(), static_cast<Size>(v.size()), gSongHeader.portCount);
                                })) &&
        step(WriteHandleBlob(notation)) &&
        step(WriteConvertedBlob(gSongHeader.driverNames.get(),
                                [](std::vector<UInt8>& v) { ConvertCountWord(v.data(), static_cast<Size>(v.size())); })) &&
        (!composition || step(WriteCompositionBlobs(composition, nullptr))) && step(WriteHandleBlob(notePad)) &&
        step(notePad ? WriteBytesBlob(nullptr, 0) : noErr) && step(WriteRemoteEventBlock()) &&
        step(WriteHandleBlob(gSongHeader.keptBlock.get())) && step(WriteHandleBlob(gSongHeader.movieAlias.get())) &&
        step(gSongHeader.pluginTable.get()
                 ? WriteConvertedBlob(gSongHeader.pluginTable.get(),
                                      [](std::vector<UInt8>& v) { SwapPluginTable(v.data(), static_cast<Size>(v.size()), true); })
                 : WriteHandleBlob(nullptr))) {
        // 15. The section table: a marker for every slot that holds a section.
        std::vector<UInt8> table(GetSectionSlotCount() * 4, 0);
        for (UInt32 i = 0; i < GetSectionSlotCount(); ++i)
            if (gSectionTable[i]) PutBE32(table.data() + 4 * i, kSlotPresentMarker);
        if (WriteDocumentBytes(table.data(), static_cast<UInt32>(table.size())) == noErr) {
            WriteMixerChannels(true);
            if (gLowMemoryFlag != noErr)
                result = memFullErr;
            else if (GetDocumentIOError() == noErr && WriteAudioFileTable() == noErr) {
                if (PushSongContext() == noErr) {
                    WriteAllSections();
                    PopSongContext();
                }
            }
        }
    }
    gStopFlag = 0;
    DisposeHandle(notePad);
    DisposeHandle(arpeggiators);
    DisposeHandle(composition);
    DisposeHandle(notation);
    return result;
}

OSErr SaveSongToMemory(std::vector<UInt8>* out)
{
    out->clear();
    OpenDocumentMemoryForWrite(out);
    OSErr err = WriteSongBody();
    if (err == noErr) err = GetDocumentIOError();
    CloseDocumentFile();
    return err;
}

OSErr WriteSongFile(const FSSpec* spec)
{
    // The overview files first: the song keeps their aliases. One that cannot be written is
    // only computed again when the song is next opened.
    WriteAllOverviewFiles(spec);
    OSErr err = CreateDocumentFile(spec, kSongFileType);
    if (err == noErr) err = OpenDocumentFile(spec, kFileReadWritePermission);
    if (err != noErr) return err;
    err = WriteSongBody();
    if (err == noErr) err = GetDocumentIOError();
    const OSErr closeErr = CloseDocumentFile();
    return err != noErr ? err : closeErr;
}
