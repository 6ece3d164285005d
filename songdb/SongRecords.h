#pragma once
// The song's stored records: the document header, the section header, the track record and the
// small records kept inside them. Their byte layout is the song file's layout (big-endian in the
// file, host order in memory), so every field sits at a fixed offset whatever the pointer size:
// fields are byte arrays read and written through memcpy, every record has alignment 1 and a
// checked size. Handle and pointer slots are eight bytes wide, which holds a live 64-bit handle
// in memory; the writer stores only 0 or a marker in the file.

#include <cstring>

#include "platform/toolbox/MacTypes.h"

// A numeric field of a stored record in host byte order, at any alignment.
template <typename T>
struct Field {
    unsigned char b[sizeof(T)];

    operator T() const
    {
        T v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }
    Field& operator=(T v)
    {
        std::memcpy(b, &v, sizeof v);
        return *this;
    }
    Field& operator+=(T v) { return *this = static_cast<T>(T(*this) + v); }
    Field& operator-=(T v) { return *this = static_cast<T>(T(*this) - v); }
    Field& operator|=(T v) { return *this = static_cast<T>(T(*this) | v); }
    Field& operator&=(T v) { return *this = static_cast<T>(T(*this) & v); }
};

using FU16 = Field<UInt16>;
using FS16 = Field<SInt16>;
using FU32 = Field<UInt32>;
using FS32 = Field<SInt32>;
using FS64 = Field<SInt64>;
using FF32 = Field<float>;
using FF64 = Field<double>;

// An eight-byte handle or pointer slot. In memory it holds the live value; in a file its first
// word is 0 (absent) or kSlotPresentMarker (present) and its second word is 0.
struct HandleSlot {
    unsigned char b[8];

    Handle get() const
    {
        Handle h;
        std::memcpy(&h, b, sizeof h);
        return h;
    }
    void set(Handle h) { std::memcpy(b, &h, sizeof h); }
    void* ptr() const
    {
        void* p;
        std::memcpy(&p, b, sizeof p);
        return p;
    }
    void setPtr(const void* p) { std::memcpy(b, &p, sizeof p); }
    bool empty() const
    {
        for (unsigned char c : b)
            if (c) return false;
        return true;
    }
    void clear() { std::memset(b, 0, sizeof b); }
};
static_assert(sizeof(Handle) <= 8 && sizeof(void*) <= 8);
static_assert(sizeof(HandleSlot) == 8 && alignof(HandleSlot) == 1);

constexpr UInt32 kSlotPresentMarker = 1;

// ---------------------------------------------------------------------------------------------
// The document header.

struct SongHeader {
    FU16 slotCount;               // 0: slots of the section table
    FU16 version;                 // 2: file version
    UInt8 kept4[4];               // 4
    FS32 ppq;                     // 8: ticks per quarter note
    FU16 currentSection;          // 12: section last made current
    UInt8 kept14[4];              // 14
    UInt8 smpteRate;              // 18: frame-rate index 0..3
    UInt8 setupMinutes;           // 19
    UInt8 kept20[16];             // 20
    UInt8 documentText[64];       // 36: length-prefixed, at most 63 characters
    FU16 viewPreference;          // 100
    FU16 colourScheme;            // 102
    FU16 syncMode;                // 104
    UInt8 kept106[13];            // 106
    UInt8 editorFlag;             // 119: kept by the editors
    UInt8 kept120[8];             // 120
    UInt8 documentFlags;          // 128: kDocument... bits
    UInt8 portCount;              // 129: entries of the MIDI output-port table
    UInt8 defaultVelocity;        // 130
    UInt8 composerByte;           // 131
    UInt8 kept132[4];             // 132
    UInt8 colour1[4];             // 136
    UInt8 colour2[4];             // 140
    FF32 stepLength;              // 144: the editors' step length in ticks
    FU32 kept148;                 // 148: editors' view state
    UInt8 kept152[4];             // 152
    FU32 viewTick;                // 156: editors' view state, a tick
    FU32 kept160;                 // 160: editors' view state
    UInt8 kept164[84];            // 164
    HandleSlot composition;       // 248
    HandleSlot notePad;           // 256
    HandleSlot remoteControl;     // 264
    HandleSlot composerBlock;     // 272
    HandleSlot portTable;         // 280
    HandleSlot keptBlock;         // 288
    HandleSlot windowLayout;      // 296
    HandleSlot movieAlias;        // 304
    HandleSlot audioFiles;        // 312
    HandleSlot pluginTable;       // 320
    HandleSlot notationData;      // 328
    HandleSlot driverNames;       // 336
    HandleSlot arpeggiators;      // 344
};
static_assert(sizeof(SongHeader) == 352);
static_assert(offsetof(SongHeader, documentText) == 36);
static_assert(offsetof(SongHeader, documentFlags) == 128);
static_assert(offsetof(SongHeader, stepLength) == 144);
static_assert(offsetof(SongHeader, viewTick) == 156);
static_assert(offsetof(SongHeader, composition) == 248);
static_assert(offsetof(SongHeader, arpeggiators) == 344);

// Bits of SongHeader::documentFlags. A document in the current form has kDocumentOlderForm clear
// and kDocumentRtfNotePad and kDocumentPlacementSizes set.
constexpr UInt8 kDocumentEffectsSized = 0x02;     // the Effects window was sized to its rows once
constexpr UInt8 kDocumentRtfNotePad = 0x04;       // the note pad is RTF (clear: written by an older format)
constexpr UInt8 kDocumentPlacementSizes = 0x08;   // window placements hold a height and width
constexpr UInt8 kDocumentOlderForm = 0x10;        // cleared when the document takes the current form
constexpr UInt8 kDocumentOldNotation = 0x20;      // the whole song's notation data is in the old layout
constexpr UInt8 kDocumentRead = 0x80;             // set once a document was read from a file
constexpr UInt8 kDocumentCurrentForm = kDocumentRtfNotePad | kDocumentPlacementSizes;

// The document flags of the current form: kDocumentOlderForm cleared, the current-form bits set.
constexpr UInt8 CurrentFormDocumentFlags(UInt8 flags)
{
    return static_cast<UInt8>((flags & ~kDocumentOlderForm) | kDocumentCurrentForm);
}

constexpr int kSongHeaderFirstSlot = 248;
constexpr int kSongHeaderSlotCount = 13;

// ---------------------------------------------------------------------------------------------
// The track set: first and last number and a bitmap of 112 bits.

struct TrackSet {
    UInt8 first;
    UInt8 last;
    UInt8 bits[14];
};
static_assert(sizeof(TrackSet) == 16);

bool TrackSetContains(const TrackSet& set, unsigned number);
void TrackSetAdd(TrackSet& set, unsigned number);
void TrackSetFill(TrackSet& set);     // 0..98, every bit
void TrackSetClear(TrackSet& set);

// A remembered time point of a section's range memories.
struct RangePoint {
    FU32 tick;
    FU32 sampleLow;
    FF32 rate;
};
static_assert(sizeof(RangePoint) == 12);

// ---------------------------------------------------------------------------------------------
// The section header, followed in its block by the track records.

struct SectionHeader {
    FU16 trackCount;              // 0
    FU32 reserved2;               // 2
    SInt8 recordTrack;            // 6
    UInt8 soloCount;              // 7
    FS32 lengthTicks;             // 8: end tick, 1 = empty
    FU16 tempo;                   // 12: initial tempo, tenths of BPM
    FU16 barsLow;                 // 14
    UInt8 key;                    // 16
    UInt8 flags;                  // 17: kSectionLinked, kSectionEditedInside, kSectionTriggered
    FU32 kept18;                  // 18: kept by the plug-ins; older files move +195 here
    FU32 tempoScale;              // 22: the tempo scale (1/2048 units, 0 = unity), the MIDI engine's
    FU32 conductorBytes;          // 26: bytes of the conductor list in use
    FU16 ticksPerBeat;            // 30
    UInt8 beatsPerBar;            // 32
    UInt8 recordArmed;            // 33
    FU32 kept34;                  // 34
    FU16 horizontalZoom;          // 38: the editors' horizontal zoom, 0 = the default
    FU32 kept40;                  // 40
    FU16 currentTrackIndex;       // 44
    UInt8 currentTrackNumber;     // 46
    UInt8 kept47;                 // 47: kept by the section copies
    UInt8 options;                // 48: kSectionCycle, kSectionFollowsPlay, kSectionSelected, ...
    SInt8 zoom;                   // 49
    FS32 minLength;               // 50
    UInt8 smpteStart[5];          // 54
    UInt8 smpteRate;              // 59
    FU16 sectionId;               // 60
    UInt8 kept62;                 // 62
    UInt8 name[32];               // 63: length-prefixed, at most 31 characters
    UInt8 kept95[5];              // 95
    UInt8 sequenceWindowRect[8];  // 100: the sequence window's placement
    UInt8 tracksWindowRect[8];    // 108: the Tracks window's placement
    TrackSet lastEdit;            // 116
    FS32 lengthSubframes;         // 132: the length from tick 1 in subframes, 0x7FFFFFFF endless
    UInt8 colour[4];              // 136: the Sections window's colour of the row
    UInt8 kept140[2];             // 140
    FS32 selectionStart;          // 142
    FS32 selectionEnd;            // 146
    UInt8 kept150[4];             // 150
    FU16 columns[12];             // 154: the Tracks window's column positions
    FU16 notationView[6];         // 178
    FF32 editorTimeScale;         // 190
    UInt8 kept194;                // 194
    UInt8 oldFileByte;            // 195: written by older files, moved to +18 when read
    UInt8 movieTrack;             // 196: number + 1 of the document's movie track, 0 = none
    UInt8 kept197;                // 197
    FF32 selectionRate;           // 198: sample rate of a selection stored in samples
    FS32 scrollOrigin[2];         // 202: the editor view's scroll origin, 0 = none saved
    UInt8 kept210[9];             // 210
    UInt8 zoomStep;               // 219
    RangePoint ranges[8];         // 220: four start and end pairs
    UInt8 kept316[8];             // 316
    FS32 paneScroll;              // 324: the current editor pane's scroll value
    UInt8 kept328[2];             // 328
    FU16 barsHigh;                // 330
    UInt8 kept332;                // 332: kept by the plug-ins
    UInt8 kept333;                // 333
    FU16 ppq;                     // 334
    UInt8 kept336[12];            // 336
    HandleSlot engineChain;       // 348
    HandleSlot conductor;         // 356
    UInt8 kept364[8];             // 364
    HandleSlot markers;           // 372
    HandleSlot laneRows;          // 380
    HandleSlot notation;          // 388
    HandleSlot engineChain2;      // 396
};
static_assert(sizeof(SectionHeader) == 404);
static_assert(offsetof(SectionHeader, horizontalZoom) == 38);
static_assert(offsetof(SectionHeader, options) == 48);
static_assert(offsetof(SectionHeader, sectionId) == 60);
static_assert(offsetof(SectionHeader, name) == 63);
static_assert(offsetof(SectionHeader, sequenceWindowRect) == 100);
static_assert(offsetof(SectionHeader, tracksWindowRect) == 108);
static_assert(offsetof(SectionHeader, lastEdit) == 116);
static_assert(offsetof(SectionHeader, lengthSubframes) == 132);
static_assert(offsetof(SectionHeader, colour) == 136);
static_assert(offsetof(SectionHeader, selectionStart) == 142);
static_assert(offsetof(SectionHeader, columns) == 154);
static_assert(offsetof(SectionHeader, editorTimeScale) == 190);
static_assert(offsetof(SectionHeader, movieTrack) == 196);
static_assert(offsetof(SectionHeader, selectionRate) == 198);
static_assert(offsetof(SectionHeader, scrollOrigin) == 202);
static_assert(offsetof(SectionHeader, zoomStep) == 219);
static_assert(offsetof(SectionHeader, ranges) == 220);
static_assert(offsetof(SectionHeader, paneScroll) == 324);
static_assert(offsetof(SectionHeader, barsHigh) == 330);
static_assert(offsetof(SectionHeader, ppq) == 334);
static_assert(offsetof(SectionHeader, conductor) == 356);
static_assert(offsetof(SectionHeader, markers) == 372);

constexpr UInt32 kSectionHeaderSize = 404;

// Bits of SectionHeader::flags (+17).
constexpr UInt8 kSectionTriggered = 0x04;     // the engine plays it as a triggered sub-section
constexpr UInt8 kSectionEditedInside = 0x40;  // edited while the transport played inside it
constexpr UInt8 kSectionLinked = 0x80;     // a linked copy, sharing its master's data

// Bits of SectionHeader::options (+48).
constexpr UInt8 kSectionCycle = 0x01;               // the conductor list repeats after the length
constexpr UInt8 kSectionFollowsPlay = 0x02;         // the selection follows the play position
constexpr UInt8 kSectionSelected = 0x04;            // selected in the Sections window
constexpr UInt8 kSectionSelectionInSamples = 0x08;  // the saved selection is in samples (+198)
constexpr UInt8 kSectionOldNotation = 0x10;         // its notation data is in the old layout

// ---------------------------------------------------------------------------------------------
// The track record: a fixed part of 384 bytes, then 8 bytes per sub-section reference.

struct SubSectionEntry {
    HandleSlot section;           // the referenced section block
};
static_assert(sizeof(SubSectionEntry) == 8);

struct TrackRecord {
    FS16 length;                  // 0: 384 + 8 x sub-section count
    UInt8 subCount;               // 2
    UInt8 number;                 // 3: 0..98, 255 = clashing
    FU32 kept4;                   // 4
    FU32 kept8;                   // 8
    UInt8 noteRow;                // 12: the editors' stored note row, 255 = none
    UInt8 playFlags;              // 13: kTrackSolo, kTrackMute, kTrackAudible, ...
    FU16 outputOptions;           // 14: kTrackMultichannel
    UInt8 stateFlags;             // 16: kTrackResync, kTrackNewRecord, kTrackOwnData, ...
    UInt8 portChannel;            // 17
    FS32 playTick;                // 18
    FS32 eventBytes;              // 22
    char name[32];                // 26: blank-padded
    UInt8 portKind;               // 58
    UInt8 flags;                  // 59: kTrackPlaysLoops, kTrackDrumMap, kTrackArmed, input side
    FS32 lengthTicks;             // 60
    FU32 kept64;                  // 64
    FU16 programSetKey;           // 68: key of its program-name set, 0 none
    UInt8 midiChannel;            // 70
    UInt8 program;                // 71
    FS32 pitchBend;               // 72
    UInt8 kept76[4];              // 76
    UInt8 layerCount;             // 80: output layers in use
    UInt8 laneKind;               // 81
    UInt8 previousLaneKind;       // 82: the kind the track showed on its own before laneKind
    UInt8 kept83;                 // 83
    FU16 outputLayers[8];         // 84
    UInt8 kept100[4];             // 100
    FS16 transpose;               // 104: semitones added by the player
    UInt8 arpSlot;                // 106: the arpeggiator its thru feeds, 0..7, 255 none
    UInt8 kept107;                // 107
    FS16 velocityOffset;          // 108: added to played velocities
    FS16 playQuantize;            // 110: playback quantise grid in ticks, 0 = off
    UInt8 kept112[4];             // 112
    UInt8 editChannel;            // 116
    UInt8 kept117[3];             // 117
    UInt8 kind;                   // 120: 0 MIDI, 1 audio, 2 movie, 3 rendered
    UInt8 kindFlags;              // 121: kTrackSetup, kTrackUnmutePending, kTrackFrozen, ...
    FU16 kept122;                 // 122
    FU32 colour;                  // 124
    FS32 generationStart;         // 128: drum polyrhythms are written from this tick + 1
    FS32 generationEnd;           // 132: ... up to this tick (0: no end)
    UInt8 input;                  // 136
    UInt8 input2;                 // 137
    UInt8 group;                  // 138
    UInt8 inputDriver;            // 139: an audio track's input: 0 the default pair, a driver's id, 11 none
    UInt8 inputPair;              // 140: the driver's input pair
    UInt8 inputOptions;           // 141: kTrackInputMasterDirect
    UInt8 kept142[2];             // 142
    FU32 outputName;              // 144
    FU16 kept148;                 // 148
    FU16 kept150;                 // 150
    UInt8 kept152[16];            // 152
    UInt8 generatorType;          // 168: the composer's track type, 0 unset
    UInt8 kept169[2];             // 169
    UInt8 kept171;                // 171
    UInt8 kept172;                // 172
    UInt8 kept173;                // 173
    UInt8 kept174;                // 174
    UInt8 kept175;                // 175
    FF64 playTickPlus1;           // 176
    FF64 kept184;                 // 184
    HandleSlot playCursor;        // 192
    HandleSlot playCursor2;       // 200
    HandleSlot sendRoutine;       // 208
    HandleSlot events;            // 216
    HandleSlot loops;             // 224
    HandleSlot audio;             // 232
    HandleSlot drumMap;           // 240
    HandleSlot notation;          // 248
    HandleSlot frozen;            // 256
    HandleSlot composition;       // 264
    HandleSlot generatedTake;     // 272
    UInt8 kept280[104];           // 280
};
static_assert(sizeof(TrackRecord) == 384);
static_assert(offsetof(TrackRecord, noteRow) == 12);
static_assert(offsetof(TrackRecord, playFlags) == 13);
static_assert(offsetof(TrackRecord, stateFlags) == 16);
static_assert(offsetof(TrackRecord, name) == 26);
static_assert(offsetof(TrackRecord, flags) == 59);
static_assert(offsetof(TrackRecord, lengthTicks) == 60);
static_assert(offsetof(TrackRecord, layerCount) == 80);
static_assert(offsetof(TrackRecord, outputLayers) == 84);
static_assert(offsetof(TrackRecord, transpose) == 104);
static_assert(offsetof(TrackRecord, playQuantize) == 110);
static_assert(offsetof(TrackRecord, kind) == 120);
static_assert(offsetof(TrackRecord, kindFlags) == 121);
static_assert(offsetof(TrackRecord, input) == 136);
static_assert(offsetof(TrackRecord, inputOptions) == 141);
static_assert(offsetof(TrackRecord, outputName) == 144);
static_assert(offsetof(TrackRecord, generatorType) == 168);
static_assert(offsetof(TrackRecord, kept175) == 175);
static_assert(offsetof(TrackRecord, playTickPlus1) == 176);
static_assert(offsetof(TrackRecord, events) == 216);
static_assert(offsetof(TrackRecord, generatedTake) == 272);

// Bits of TrackRecord::playFlags (+13).
constexpr UInt8 kTrackSolo = 0x01;
constexpr UInt8 kTrackMute = 0x02;
constexpr UInt8 kTrackAudible = 0x04;         // derived from solo, mute and silenced
constexpr UInt8 kTrackAudibleChanged = 0x08;  // a solo or mute change altered kTrackAudible
constexpr UInt8 kTrackSilenced = 0x10;        // archived: never plays, its loops stay where they are
constexpr UInt8 kTrackBound = 0x20;           // bound to mixer channels (layers from +84)
constexpr UInt8 kTrackLooped = 0x40;          // the track loops (as a whole or by its loop list)
constexpr UInt8 kTrackPlayKept = 0x80;        // kept with the record; nothing here gives it a meaning
// The play flags an expanded track takes from the track it was expanded from.
constexpr UInt8 kTrackExpandedPlayFlags =
    kTrackSolo | kTrackMute | kTrackAudible | kTrackAudibleChanged | kTrackLooped;

// Bits of TrackRecord::outputOptions (+14).
constexpr UInt16 kTrackMultichannel = 0x0010;  // bound to a multichannel output: events keep their channels

// Bits of TrackRecord::stateFlags (+16), the engine's player state and the record's own state.
constexpr UInt8 kTrackResync = 0x01;          // changed: the player resynchronises
constexpr UInt8 kTrackReseek = 0x02;          // re-seek pending
constexpr UInt8 kTrackNewRecord = 0x08;       // set in every new record
constexpr UInt8 kTrackOwnData = 0x10;         // holds data of its own: never empty
constexpr UInt8 kTrackLengthHeld = 0x20;      // the length does not follow the loops
constexpr UInt8 kTrackNoSecondCursor = 0x40;
constexpr UInt8 kTrackResyncIdle = 0x80;      // cleared with kTrackResync when nothing plays

// Bits of TrackRecord::flags (+59).
constexpr UInt8 kTrackPlaysLoops = 0x01;      // plays with its loop list in force
constexpr UInt8 kTrackOwnsLoops = 0x02;       // a linked copy's record owns its loops handle
constexpr UInt8 kTrackDrumMap = 0x04;         // note-ons go through the drum map (+240)
constexpr UInt8 kTrackRestarted = 0x08;       // the player went back to the loop's start
constexpr UInt8 kTrackArmed = 0x10;           // record armed
constexpr UInt8 kNoAudioInput = 11;          // inputDriver: the track takes no audio input
constexpr UInt8 kTrackInputSideMask = 0xC0;   // input side: 0 "L", 1 "R", 2 "L+R"
constexpr int kTrackInputSideShift = 6;

// Bits of TrackRecord::inputOptions (+141).
constexpr UInt8 kTrackInputMasterDirect = 0x01;  // an audio track records the mix its output pair plays

// Bits of TrackRecord::kindFlags (+121).
constexpr UInt8 kTrackSetup = 0x01;           // track type Setup: unmuted when its section is current
constexpr UInt8 kTrackUnmutePending = 0x02;   // that unmute is still to be done
constexpr UInt8 kTrackBendDisplay = 0x04;     // the Sequence window bends its notes by pitch bend
constexpr UInt8 kTrackFrozen = 0x08;
constexpr UInt8 kTrackModulated = 0x10;       // has a modulation record of the mixer channel

// TrackRecord::colour: a fourth byte of kTrackColourDerived marks a colour derived from the
// track number.
constexpr UInt8 kTrackColourDerived = 0xAA;
constexpr bool IsDerivedTrackColour(UInt32 colour) { return (colour >> 24) == kTrackColourDerived; }

// Sets the bits of mask in `to` as they are in `from`.
inline void CopyBits(UInt8& to, UInt8 from, UInt8 mask)
{
    to = static_cast<UInt8>((to & ~mask) | (from & mask));
}

// TrackRecord::midiChannel (+70) of a track whose events use no single channel.
constexpr UInt8 kTrackNoChannel = 255;

constexpr UInt32 kTrackRecordSize = 384;
constexpr int kMaxTrackRecords = 99;
constexpr int kMaxSubSections = 64;

inline SubSectionEntry* TrackSubSections(TrackRecord* t)
{
    return reinterpret_cast<SubSectionEntry*>(reinterpret_cast<char*>(t) + kTrackRecordSize);
}

constexpr UInt32 SectionBlockSize(UInt32 records)
{
    return kSectionHeaderSize + kTrackRecordSize * records;
}

// The one walk over the track records of a section block of `size` bytes: f(record, index) for
// each of the first `count` records that lies whole in the block (its fixed part and its stated
// length), until f gives false or a record does not fit. Gives the offset after the last record
// walked, the block's used size when all of them were.
template <typename F>
Size WalkTrackRecords(void* block, Size size, UInt16 count, F f)
{
    auto* base = static_cast<char*>(block);
    Size offset = kSectionHeaderSize;
    for (UInt16 i = 0; i < count; ++i) {
        if (offset + static_cast<Size>(kTrackRecordSize) > size) break;
        auto* t = reinterpret_cast<TrackRecord*>(base + offset);
        const SInt16 length = t->length;
        if (length < static_cast<SInt16>(kTrackRecordSize) || offset + length > size) break;
        if (!f(t, i)) break;
        offset += length;
    }
    return offset;
}

// The record of index n in a section block of `size` bytes: after n whole records, one whose
// fixed part lies in the block (its length may still be being set). Null when there is none.
inline TrackRecord* TrackRecordAt(void* block, Size size, UInt16 n)
{
    UInt16 walked = 0;
    const Size offset = WalkTrackRecords(block, size, n, [&](TrackRecord*, UInt16) { return ++walked, true; });
    if (walked < n || offset + static_cast<Size>(kTrackRecordSize) > size) return nullptr;
    return reinterpret_cast<TrackRecord*>(static_cast<char*>(block) + offset);
}

// ---------------------------------------------------------------------------------------------
// Audio data: a channel's audio state (158 bytes, at track +232 and +256 and mixer channel +244),
// its list of audio regions (256 bytes each) and the document's audio-file table (64-byte
// entries). Offsets into the records; handles sit in eight-byte slots.

constexpr Size kChannelAudioStateSize = 158;
constexpr int kAudioStateRate = 32;       // f32 sample rate
constexpr int kAudioStateFormat = 70;     // AudioFormatInfo of the audio (28 bytes)
constexpr int kAudioStateFlags = 37;      // flag byte, the bits below
constexpr int kAudioStateOld40 = 40;
constexpr int kAudioStateSampleCount = 82;
constexpr int kAudioStateOverviewAlias = 110;
constexpr int kAudioStateOverview = 118;
constexpr int kAudioStateRegions = 126;
constexpr int kAudioStatePluginChain = 134;
constexpr int kAudioStateStream = 142;
constexpr int kAudioStateAutomation = 150;

// Bits of the audio state's flag byte.
constexpr UInt8 kAudioStateRendered = 0x08;    // the audio is rendered by a plug-in
constexpr UInt8 kAudioChainDuplicated = 0x10;  // the chain at +134 is stored data still to be made
constexpr UInt8 kAudioChainStashed = 0x20;
constexpr UInt8 kAudioStateTransient = 0x40;   // not kept across a read
constexpr UInt8 kAudioStateOwnedByCopy = 0x80; // owned by a linked copy, freed with it

constexpr Size kAudioRegionSize = 256;
constexpr int kAudioRegionFileIndex = 60;      // u16 index into the audio-file table
constexpr int kAudioRegionFlags = 62;          // u16, kAudioRegionHidden, kAudioRegionInMemory
constexpr int kAudioRegionLength = 128;        // s64 length in frames
constexpr int kAudioRegionAlias = 136;         // handle of the region's own alias (clipboard regions)
constexpr int kAudioRegionData = 144;          // run time: handle of the audio held in memory
// The run-time parts of a region: stored as zeros.
constexpr int kAudioRegionPlayback = 108;      // 20 bytes
constexpr int kAudioRegionEngine = 144;        // to the end of the record

// Bits of the region's u16 flags (+62).
constexpr UInt16 kAudioRegionHidden = 0x0002;  // not shown: its length does not count at the end
constexpr UInt16 kAudioRegionInMemory = 0x0040; // its audio is held in the handle at +144, copied with it

constexpr Size kAudioFileEntrySize = 64;
constexpr int kAudioFileOpenFile = 32;
constexpr int kAudioFileAlias = 40;
constexpr int kAudioFileId = 48;

// ---------------------------------------------------------------------------------------------
// Packed events. In memory host order; see EventList.h for the operations.

struct SeqEvent {
    FU32 tick;                    // 0: 1 or more; 0 ends the list
    UInt8 flags;                  // 4: kEventSelected, kEventMarked, ...
    UInt8 status;                 // 5: kind in the high nibble, channel in the low nibble
    UInt8 data[8];                // 6: kind-specific (8-byte events use data[0], data[1])
};
static_assert(sizeof(SeqEvent) == 14);

// Bits of SeqEvent::flags.
constexpr UInt8 kEventSelected = 0x01;
constexpr UInt8 kEventMarked = 0x02;          // the editors' second mark
constexpr UInt8 kEventNoteMarks = 0x0C;       // bits 2 and 3, cleared in every new note
constexpr UInt8 kEventMuted = 0x80;
constexpr UInt8 kEventUnplayed = kEventMarked | kEventMuted;  // either keeps the player from sending it

// A system-exclusive event: status 0x40, total size 38 + even(n), data from +30, then the size
// again and the value 512.
struct SysExEventHeader {
    FU32 tick;                    // 0
    UInt8 flags;                  // 4
    UInt8 status;                 // 5
    FU32 size;                    // 6: total bytes of the event
    FU32 dataLength;              // 10: n, the message bytes after F0
    UInt8 name[16];               // 14: length-prefixed, at most 14 characters
};
static_assert(sizeof(SysExEventHeader) == 30);

constexpr UInt32 kSysExOverhead = 38;
constexpr UInt32 SysExEventSize(UInt32 dataLength) { return kSysExOverhead + ((dataLength + 1) & ~1u); }

// ---------------------------------------------------------------------------------------------
// Conductor entries and time records.

struct ConductorEntry {
    UInt8 type;                   // 0 end, 1 meter, 2 tempo, 3 key, 4 master volume
    UInt8 flags;                  // kConductorSelected; for a meter kMeterBeatsMask beats per bar
    FS32 tick;                    // 2: the end entry has 0x7FFFFFFF
    FU16 value;                   // 6
    FU16 ticksPerBar;             // 8: meters only
};
static_assert(sizeof(ConductorEntry) == 10);

enum : UInt8 {
    kConductorEnd = 0,
    kConductorMeter = 1,
    kConductorTempo = 2,
    kConductorKey = 3,
    kConductorVolume = 4,
};
constexpr SInt32 kConductorEndTick = 0x7FFFFFFF;

// Bits of ConductorEntry::flags.
constexpr UInt8 kConductorSelected = 0x80;
constexpr UInt8 kMeterBeatsMask = 0x7F;

struct TimeRecord {
    FS32 tick;
    FS64 samples;
    FF32 rate;
};
static_assert(sizeof(TimeRecord) == 16);

// The meter, tempo, key and master volume in force at a tick.
struct ConductorState {
    UInt32 beatsPerBar = 4;
    UInt32 ticksPerBeat = 384;
    UInt32 ticksPerBar = 1536;
    UInt32 tempo = 1100;
    UInt8 key = 0;
    UInt16 masterVolume = 127;
    const ConductorEntry* lastVolumeEntry = nullptr;
    UInt32 scaledTempo = 1100;
};
