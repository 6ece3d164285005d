#pragma once
// The settings record of the rhythm and lead generators (328 bytes, version 290): one record in
// use (gGeneratorSettings: the program's own, or a track's copy while that track is
// regenerated), its file form (big-endian, with the swap quirks of older writers kept so that
// old files read the same), the upgrade of older versions, the copies held by the document,
// the tracks and the pattern preset files, and the preferences file.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "songdb/SongRecords.h"

constexpr UInt16 kGeneratorSettingsVersion = 290;
constexpr Size kGeneratorSettingsSize = 328;
constexpr UInt32 kAllAlgorithms = 0xFFF7FFFF;  // every slot of the algorithm table but "Reserved"
constexpr UInt32 kLeadGeneratorOnly = 1u << 20;
constexpr OSType kPatternPresetType = 0x4D505720;  // 'MPW '

struct GeneratorSettings {
    FU16 version;                 // 0
    FU16 densityFrom;             // 2: "Density:" from, percent 1..150
    FU16 densityTo;               // 4
    UInt8 durationVariability;    // 6: 0 Never, 1 Some, 2 Always
    UInt8 velocitySpread;         // 7: 0..2 (15, 35 or 50 steps)
    UInt8 chordProbability;       // 8
    UInt8 passes;                 // 9: "Variability", 1..6
    FU32 algorithmMask;           // 10: bit i = slot i of the algorithm table
    FU16 exoticRhythms;           // 14
    FU16 userPattern;             // 16: note value index 0..17
    FU16 layerRatio;              // 18: "Split to Layer Ratio:" percent
    FU16 articulation;            // 20: 1..100
    FU32 noteValueMask;           // 22: "Try to use only:"
    UInt8 insertLow;              // 26: "Insert Note Range:"
    UInt8 insertHigh;             // 27
    UInt8 pitchbendChance;        // 28
    UInt8 windowFlags;            // 29: bit 0 Jam
    UInt8 polyrhythms[7];         // 30
    UInt8 kept37;                 // 37
    UInt8 trill;                  // 38
    UInt8 derivationFrom;         // 39
    UInt8 derivationTo;           // 40: stored plus one
    UInt8 flags41;                // 41
    UInt8 preferencesTab;         // 42
    UInt8 oldPresetChance;        // 43
    UInt8 rhythmPercent;          // 44
    UInt8 noteWeights[18];        // 45
    UInt8 diddlyizer;             // 63
    UInt8 kept64;                 // 64
    UInt8 useScale;               // 65: scale number plus one, 0 none
    UInt8 findTurnaround;         // 66
    UInt8 amalgamated;            // 67
    FU16 kept68;                  // 68
    FU32 derivationMagic;         // 70
    UInt8 partPercent;            // 74
    UInt8 chordStaccato;          // 75
    UInt8 kept76;                 // 76
    UInt8 duplication;            // 77
    FU16 presetFrom;              // 78
    FU16 presetTo;                // 80
    FU16 scaleFlags1;             // 82: the strict avoid mask
    FU16 scaleFlags2;             // 84: the avoid mask; bit 15 marks a lead generator run
    HandleSlot artistAlias;       // 86: alias of the artist preset file, owned by this copy
    UInt8 flags94;                // 94: bit 0 missing artist file reported, bit 2 lead root known, bit 6
    UInt8 leadScaleRoot;          // 95
    UInt8 turnaroundPresets;      // 96
    UInt8 controllerChance[8];    // 97
    UInt8 controllerLow[8];       // 105
    UInt8 controllerHigh[8];      // 113
    UInt8 modType[8];             // 121
    UInt8 bendKinds;              // 129
    UInt8 velocityLow;            // 130: "Velocity Range:"
    UInt8 velocityHigh;           // 131
    UInt8 reduceVelocitiesAbove;  // 132: a key, 0 = off
    UInt8 typeWeights[7];         // 133
    UInt8 kept140;                // 140
    UInt8 amalgamatedTurnarounds; // 141
    UInt8 repeatTranspose;        // 142
    UInt8 turnaroundRepeat;       // 143
    UInt8 old275;                 // 144
    UInt8 kept145;                // 145
    FU16 overrideScale;           // 146: a scale id, 0 none
    FU16 typeWeightSum;           // 148
    FU16 scaleMasks[8];           // 150
    UInt8 scaleWeights[8];        // 166
    UInt8 value174;               // 174
    UInt8 value175;               // 175
    UInt8 fullChordLow;           // 176
    UInt8 fullChordHigh;          // 177
    UInt8 value178;               // 178
    UInt8 kept179;                // 179
    UInt8 repeatCallSequence;     // 180
    UInt8 value181;               // 181
    UInt8 kept182;                // 182
    UInt8 value183;               // 183
    UInt8 vkSwitches;             // 184: stored plus one
    UInt8 switchModes;            // 185: bit n set = switch row n switches by velocity
    UInt8 switchLow[8];           // 186: key or velocity low, plus one; 0 = unused
    UInt8 switchHigh[8];          // 194: velocity high, plus one
    UInt8 strumUp;                // 202
    UInt8 strumDown;              // 203
    UInt8 userControllers[2];     // 204
    UInt8 regenerate;             // 206: regenerated from its kept settings at playback start
    UInt8 oldAlgorithm;           // 207
    FU16 spiralAlgorithms;        // 208
    FS32 storedSelectionStart;    // 210
    FS32 storedSelectionEnd;      // 214
    UInt8 kept218[4];             // 218
    FU32 motifWord;               // 222
    FU16 motif226;                // 226
    FU16 motifFlags;              // 228: bit 0 "Use Editor Data For Motif"
    FU32 motifSteps[16];          // 230
    UInt8 kept294[26];            // 294
    HandleSlot logText;           // 320: log of the take these settings produced, owned by this copy
};
static_assert(sizeof(GeneratorSettings) == kGeneratorSettingsSize);
static_assert(offsetof(GeneratorSettings, algorithmMask) == 10);
static_assert(offsetof(GeneratorSettings, noteWeights) == 45);
static_assert(offsetof(GeneratorSettings, derivationMagic) == 70);
static_assert(offsetof(GeneratorSettings, artistAlias) == 86);
static_assert(offsetof(GeneratorSettings, velocityLow) == 130);
static_assert(offsetof(GeneratorSettings, scaleMasks) == 150);
static_assert(offsetof(GeneratorSettings, switchLow) == 186);
static_assert(offsetof(GeneratorSettings, regenerate) == 206);
static_assert(offsetof(GeneratorSettings, storedSelectionStart) == 210);
static_assert(offsetof(GeneratorSettings, motifSteps) == 230);
static_assert(offsetof(GeneratorSettings, logText) == 320);

// The program's own record and the record in use.
extern GeneratorSettings gProgramGeneratorSettings;
extern GeneratorSettings* gGeneratorSettings;
// The record the program starts with, before any file is loaded.
void InitialGeneratorSettings(GeneratorSettings* s);
// The program's own record back to its initial values (disposing its handles), in use again.
void ResetGeneratorSettings();

// Byte order of the file form, by the version held at +0 (see the .cpp for the quirks).
void SwapGeneratorSettings(GeneratorSettings* record, bool toFile);
// The same on raw bytes, for copies shorter than the record (nothing past `size` is touched).
void SwapGeneratorSettingsBytes(UInt8* bytes, Size size, bool toFile);
// Brings the settings in use from version v up to 290.
void UpgradeGeneratorSettings(UInt16 version);
void SetDefaultScaleFlags();
void SumMethodWeights();
void SetUseEditorMotif(bool on);
extern const UInt32* gEditorMotif;  // +222 of the settings in use while its motif is used

// A new 328-byte handle holding the program's own record (version 290), in file order when
// asked; its alias and log slots are duplicated (machine order) or marked (file order).
Handle NewGeneratorSettingsCopy(bool toFile);
// load: the current track's copy becomes the settings in use; store: the settings in use are
// stored into the current track's copy (made when missing).
void SyncTrackGeneratorSettings(bool load);
void LoadTrackGeneratorSettings();
// The settings copy of the current track (null when it has none).
GeneratorSettings* TrackSettingsCopy(TrackRecord* track = nullptr);

// Files (" PW Preferences" and pattern presets, type 'MPW '). Reading checks every size
// against the file before it copies or allocates.
OSErr LoadGeneratorSettingsFile(const FSSpec* spec);
OSErr SavePulsewrightPrefs(const FSSpec* spec);
// Parses a settings file image into the program's record: the parsing step of
// LoadGeneratorSettingsFile, also used by the fuzz target. Gives the file's version in *version.
OSErr ReadGeneratorSettingsImage(const UInt8* bytes, Size size, UInt16* version);
// The file image of the settings in use.
OSErr WriteGeneratorSettingsImage(Handle* out);
bool MakePulsewrightPrefsSpec(FSSpec* spec);
void InitPulsewrightPrefsAtStart();
void SavePulsewrightPrefsAtQuit();
extern bool gPulsewrightPrefsLoaded;

// Pattern presets in the presets folder ("Presets/Pulsewright Presets" of the data folder).
OSErr SavePatternPresetAs();
OSErr LoadPatternPreset(const FSSpec* spec);
// The preset files of the folder, sorted by name (at most `max`).
int ListPatternPresets(FSSpec* out, int max);
extern Str255 gLastPatternPresetName;

// The document's copy: the writer's copy (file order), the reader's hand-over (file order
// until applied once the whole document is read) and its application.
constexpr Size kCompositionRecordSize = kGeneratorSettingsSize;
constexpr int kCompositionSubBlock1 = 86;   // the alias slot
constexpr int kCompositionSubBlock2 = 320;  // the log slot
extern Handle gCompositionRecord;
Handle CopyCompositionForSave();
void ApplyDocumentGeneratorSettings();
// The track copy's log that a save writes: the first-pass log of the take the track plays,
// when it has one, else the copy's own.
Handle TrackSettingsLogForSave(TrackRecord* track);
// Disposes a settings copy with the alias and log it owns.
void DisposeCompositionRecord(Handle record);

// The artist preset file of a settings copy: loaded unless it is loaded already; a missing
// file is reported once per copy.
void CheckArtistPresetFile(GeneratorSettings* copy, SInt32 trackNumber);
