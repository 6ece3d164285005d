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
    UInt8 editorFlag;             // 119
    UInt8 kept120[8];             // 120
    UInt8 documentFlags;          // 128
    UInt8 portCount;              // 129: entries of the MIDI output-port table
    UInt8 defaultVelocity;        // 130
    UInt8 composerByte;           // 131
    UInt8 kept132[4];             // 132
    UInt8 colour1[4];             // 136
    UInt8 colour2[4];             // 140
    FF32 viewValue;               // 144
    FU32 view148;                 // 148
    UInt8 kept152[4];             // 152
    FU32 view156;                 // 156
    FU32 view160;                 // 160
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
static_assert(offsetof(SongHeader, viewValue) == 144);
static_assert(offsetof(SongHeader, composition) == 248);
static_assert(offsetof(SongHeader, arpeggiators) == 344);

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
    UInt8 flags;                  // 17: bit 7 linked copy, bit 6 edited while playing inside
    UInt8 kept18[8];              // 18
    FU32 conductorBytes;          // 26: bytes of the conductor list in use
    FU16 ticksPerBeat;            // 30
    UInt8 beatsPerBar;            // 32
    UInt8 recordArmed;            // 33
    FU32 kept34;                  // 34
    FU16 kept38;                  // 38
    FU32 kept40;                  // 40
    FU16 currentTrackIndex;       // 44
    UInt8 currentTrackNumber;     // 46
    UInt8 kept47;                 // 47
    UInt8 flags48;                // 48: bit 0 cycle, bit 2 selected in the Sections window
    SInt8 zoom;                   // 49
    FS32 minLength;               // 50
    UInt8 smpteStart[5];          // 54
    UInt8 smpteRate;              // 59
    FU16 sectionId;               // 60
    UInt8 kept62;                 // 62
    UInt8 name[32];               // 63: length-prefixed, at most 31 characters
    UInt8 kept95[21];             // 95
    TrackSet lastEdit;            // 116
    UInt8 kept132[10];            // 132
    FS32 selectionStart;          // 142
    FS32 selectionEnd;            // 146
    UInt8 kept150[4];             // 150
    FU16 columns[11];             // 154
    FU16 kept176;                 // 176
    FU16 notationView[6];         // 178
    FF32 view190;                 // 190
    UInt8 kept194[25];            // 194 (196: movie track number + 1)
    UInt8 zoomStep;               // 219
    RangePoint ranges[8];         // 220: four start and end pairs
    UInt8 kept316[14];            // 316
    FU16 barsHigh;                // 330
    UInt8 kept332[2];             // 332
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
static_assert(offsetof(SectionHeader, sectionId) == 60);
static_assert(offsetof(SectionHeader, name) == 63);
static_assert(offsetof(SectionHeader, lastEdit) == 116);
static_assert(offsetof(SectionHeader, selectionStart) == 142);
static_assert(offsetof(SectionHeader, columns) == 154);
static_assert(offsetof(SectionHeader, view190) == 190);
static_assert(offsetof(SectionHeader, zoomStep) == 219);
static_assert(offsetof(SectionHeader, ranges) == 220);
static_assert(offsetof(SectionHeader, barsHigh) == 330);
static_assert(offsetof(SectionHeader, ppq) == 334);
static_assert(offsetof(SectionHeader, conductor) == 356);
static_assert(offsetof(SectionHeader, markers) == 372);

constexpr UInt32 kSectionHeaderSize = 404;
constexpr UInt8 kSectionLinkedBit = 0x80;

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
    UInt8 kept12;                 // 12
    UInt8 playFlags;              // 13: 0 solo, 1 mute, 2 audible, 3 changed, 4 silenced, 5 bound, 6 looped
    FU16 kept14;                  // 14
    UInt8 stateFlags;             // 16: bit 3 new record, bit 4 own data, bit 5 length held
    UInt8 portChannel;            // 17
    FS32 playTick;                // 18
    FS32 eventBytes;              // 22
    char name[32];                // 26: blank-padded
    UInt8 portKind;               // 58
    UInt8 flags59;                // 59: 0 plays loops, 2 drum map, 4 armed, 6-7 input side
    FS32 lengthTicks;             // 60
    FU32 kept64;                  // 64
    FU16 kept68;                  // 68
    UInt8 midiChannel;            // 70
    UInt8 program;                // 71
    FS32 pitchBend;               // 72
    UInt8 kept76[4];              // 76
    UInt8 kept80;                 // 80
    UInt8 laneKind;               // 81
    FU16 kept82;                  // 82
    FU16 outputLayers[8];         // 84
    UInt8 kept100[4];             // 100
    FS16 transpose;               // 104: semitones added by the player
    UInt8 kept106;                // 106
    UInt8 kept107;                // 107
    FS16 velocityOffset;          // 108: added to played velocities
    FS16 playQuantize;            // 110: playback quantise grid in ticks, 0 = off
    UInt8 kept112[4];             // 112
    UInt8 editChannel;            // 116
    UInt8 kept117[3];             // 117
    UInt8 kind;                   // 120: 0 MIDI, 1 audio, 2 movie, 3 rendered
    UInt8 flags121;               // 121: bit 3 frozen
    FU16 kept122;                 // 122
    FU32 colour;                  // 124
    FU32 kept128;                 // 128
    FU32 kept132;                 // 132
    UInt8 input;                  // 136
    UInt8 input2;                 // 137
    UInt8 group;                  // 138
    UInt8 kept139[5];             // 139
    FU32 outputName;              // 144
    FU16 kept148;                 // 148
    FU16 kept150;                 // 150
    UInt8 kept152[24];            // 152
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
static_assert(offsetof(TrackRecord, name) == 26);
static_assert(offsetof(TrackRecord, lengthTicks) == 60);
static_assert(offsetof(TrackRecord, outputLayers) == 84);
static_assert(offsetof(TrackRecord, transpose) == 104);
static_assert(offsetof(TrackRecord, playQuantize) == 110);
static_assert(offsetof(TrackRecord, kind) == 120);
static_assert(offsetof(TrackRecord, input) == 136);
static_assert(offsetof(TrackRecord, outputName) == 144);
static_assert(offsetof(TrackRecord, playTickPlus1) == 176);
static_assert(offsetof(TrackRecord, events) == 216);
static_assert(offsetof(TrackRecord, generatedTake) == 272);

// Bits of the track record's play flags (+13) and output fields.
constexpr UInt8 kTrackMixerBound = 0x20;     // +13 bit 5: plays through mixer channels (+84, +80)
constexpr UInt8 kTrackAudibleBit = 0x04;     // +13 bit 2: audible (derived); only audible tracks chase
constexpr UInt8 kTrackNoChannel = 255;       // +70: the track's events use no single channel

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

// ---------------------------------------------------------------------------------------------
// Packed events. In memory host order; see EventList.h for the operations.

struct SeqEvent {
    FU32 tick;                    // 0: 1 or more; 0 ends the list
    UInt8 flags;                  // 4
    UInt8 status;                 // 5: kind in the high nibble, channel in the low nibble
    UInt8 data[8];                // 6: kind-specific (8-byte events use data[0], data[1])
};
static_assert(sizeof(SeqEvent) == 14);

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
    UInt8 flags;                  // bit 7 selected; for a meter bits 0..6 beats per bar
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
