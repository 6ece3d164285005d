#pragma once
// Copies of song structure: section blocks, track records with the data they own, the
// sub-sections a track refers to, and the mixer-channel table. Deep copies duplicate every
// handle a record owns, so that source and copy are freed independently; plug-in chains may
// instead be carried as stashed references. Every copy step of one job passes the same failed
// flag: after the first failure the remaining slots are left empty rather than half-shared, and
// the caller discards the whole copy.

#include "songdb/SongModel.h"

struct SectionCopyContext {
    Handle source = nullptr;
    Handle destination = nullptr;
    TrackRecord* sourceTrack = nullptr;
    SInt32 regionMode = 0;            // 0 no regions, 1 the list duplicated, 2 also each region's data
    SongWalkFn walker = nullptr;
    void* walkerArg = nullptr;
    UInt16 sourceLength = 0;
    SInt16 error = 0;                 // -108 after a failed allocation in a song snapshot
    UInt8 copyData = 0;               // duplicate the data handles of copied tracks
    UInt8 fullCopy = 0;               // the name travels; plug-in chains are carried as stashes
    UInt8 channelChainMode = 0;
    UInt8 failed = 0;
    // The section that receives the masters of linked sub-sections (the undo history's
    // sub-section snapshot); null when they are not kept.
    Handle masterDestination = nullptr;
};

// Added to track numbers when track records are copied (modulo 99).
extern SInt32 gCopyTrackOffset;

// Plug-in chain modes of copied audio data.
enum : UInt8 {
    kChainNone = 0,
    kChainStash = 1,
    kChainDuplicate = 2,
    kChainRebuild = 3,
};

// Handle copies under the 32 KB reserve. A failure is reported, sets the flag and clears the
// slot; with the flag already set the slot is only cleared.
void TryCloneHandleInSlot(HandleSlot* slot, UInt8* failed);
void TryCloneHandle(Handle* handle, UInt8* failed);
bool CloneHandleInSlot(HandleSlot* slot);  // true when the copy failed

// Audio data.
Handle CopyRegionList(Handle list, UInt8* failed);
void CopyAudioState(SInt32 regionMode, Handle audio, UInt8 chainMode, UInt8 trackKind, UInt8* failed,
                    SInt32 channelIndex);

// Track records.
void CopyTrackRecordInto(SectionCopyContext* context);
void CopySubSectionOfTrack(SectionCopyContext* context, UInt32 subIndex);
// CopyTrackRecordInto, then every sub-section of the source track.
void CopyTrackWithSubSections(SectionCopyContext* context);

// Sections. The source and destination are handles of section blocks.
UInt32 SectionUsedSize();
void EnsureSectionLists();
void CopySectionBlock(SectionCopyContext* context);
void CopySectionWithName(SectionCopyContext* context);
void CopySectionKeepIdentity(SectionCopyContext* context);
void CopySectionKeepLists(SectionCopyContext* context);
void CopySectionWithTracks(SectionCopyContext* context);
void CloneSectionLists(SectionCopyContext* context);
void CopySectionDeep(SectionCopyContext* context);
OSErr NewDetachedSection(bool linked);
void PrefixCopyToSectionName();
OSErr DuplicateSection(SInt32 mode, SInt32 sourceIndex, UInt32 subIndex);
// The colour of a linked copy of the section at that index, as r, g, b and alpha bytes (kept
// at header +136): a 22-step hue wheel when the display option's bit 6 is set, else one of
// eight colours, at half brightness when bit 3 of the index is set.
void SectionIndexColour(SInt32 index, UInt8 rgba[4]);

// Plug-in chains of copies.
Handle GetTrackAudioStateNoMovie();
void SetPluginChainStashed(Handle audio, bool stash, bool keepReferences);
void StashSectionChains(SectionCopyContext* context, bool stash);

// The mixer table. A null slot means the current undo record's mixer snapshot.
OSErr CopyMixerTable(SectionCopyContext* context, Handle* slot, UInt8 chainMode, UInt8* instrumentBits);
// Every open MIDI input port bound past the main channels goes to the last main channel.
void RevalidateInputPortChannels(UInt8 savedPortFlags);

// Disposes a section block that no table refers to, with every track's data, its sub-sections
// and its lists (a linked copy only drops its own records).
void DisposeDetachedSection(Handle section);
