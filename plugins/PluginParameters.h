#pragma once
// A plug-in's parameters as the editors show them: their names, what they declare about their
// values, and the text a plug-in gives for a value. Besides its own parameters every insert has
// four of the chain's: Send, Dry, Wet and Bypass, numbered -4 to -1.

#include <string>
#include <vector>

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

struct PluginInstance;

constexpr int kParameterSend = -4, kParameterDry = -3, kParameterWet = -2, kParameterBypass = -1;

// The plug-in's own parameters (0 without a plug-in).
SInt32 PluginParameterCount(const PluginInstance* instance);

// A parameter's name, at most 63 characters; "" when the plug-in gives none. The chain's four
// parameters are named "Send", "Dry", "Wet" and "Bypass".
std::string GetPluginParameterName(PluginInstance* instance, int index);

// What a parameter declares: kind 1 a range of whole values (minimum..maximum), kind 2 a switch,
// 0 nothing. False when the plug-in answers nothing.
struct PluginParameterInfo {
    int kind = 0;
    double minimum = 0;
    double maximum = 0;
};
bool GetPluginParameterInfo(PluginInstance* instance, int index, PluginParameterInfo* out);

// The editors' choice to list only the parameters that have automation, kept with the insert.
bool ShowsOnlyUsedParameters(const PluginInstance* instance);
void SetShowsOnlyUsedParameters(PluginInstance* instance, bool on);

// ---- Values, ranges and texts ----
//
// Everything outside the plug-in treats a parameter as a normalised value 0..1. The user may give
// a plug-in a range table (the Parameter Properties dialog): per parameter a minimum, a maximum
// and a kind, which turn the normalised value into the value shown. Kinds of the table:
constexpr UInt32 kRangeFloat = 0, kRangeInteger = 1, kRangeBoolean = 2;
// flags2 bits of the instance.
constexpr UInt8 kTruncateIntegers = 0x02;    // integer values are cut, not rounded
constexpr UInt8 kParametersTakeText = 0x10;  // the plug-in turns a text into a value

// The plain value of a normalised one and back. Floats: min + v x (max - min); integers are
// rounded (or cut, with kTruncateIntegers); a cut value comes back at the middle of its step so
// that it survives the way there and back. Without a table, for other kinds, for a range whose
// maximum is not above its minimum, or for an index outside the table the value is unchanged.
float ParamToPlain(const PluginInstance* instance, int index, float normalised);
float PlainToParam(const PluginInstance* instance, int index, float plain);

// Sets a parameter (an index below the plug-in's count); `how` 1 or 3 also records the change
// while mix automation is being recorded, 2 marks it for the Effects/Synths window.
void SetPluginParameter(PluginInstance* instance, int index, float normalised, SInt32 how);
// The same from the user interface (editor knobs, lanes, dialogs).
void SetParameterFromUi(PluginInstance* instance, int index, float normalised, SInt32 how);
// The plug-in's value; the checked form answers 0 for an index outside its parameters.
float GetPluginParameter(PluginInstance* instance, int index);
float GetPluginParameterChecked(PluginInstance* instance, int index);
// Set by SetPluginParameter with how 2, taken by the Effects/Synths window.
extern bool gParameterLaneChanged;

// What the host knows of a parameter's values: kind (kRange...), minimum, maximum, default and
// whether the plug-in takes a text for a value. Without a table: float 0..1, default 0.5.
struct ParameterInfo {
    UInt32 kind = kRangeFloat;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.5f;
    UInt32 takesText = 0;
};
void GetParameterInfo(PluginInstance* instance, int index, ParameterInfo* info);

// The parameter's name ("[no parameters]" for any index of a plug-in without parameters,
// "[parameter error]" for an index outside them, with paramErr), its unit label (empty outside
// them) and the text of a value: with `value` the text of that normalised value (from the
// range table when there is one, else from what the plug-in declares: -43 when it declares
// nothing, -50 when the value has no text of the host's), without it the plug-in's text of the
// value it holds. -50 for an index outside the parameters.
OSErr GetParameterName(PluginInstance* instance, int index, std::string* text);
std::string GetParameterLabel(PluginInstance* instance, int index);
OSErr GetParameterDisplay(PluginInstance* instance, int index, const float* value, std::string* text);

// ---- The range table and its file ----
//
// Each plug-in file has at most one range file, "NAME.PPP" in the per-user data folder of the
// plug-in cache, read when an instance is made. Its layout is little-endian:
//   0 u32 'vLtO'   4 u32 0   8 u32 parameter count n   12 u16 1 integers cut, else 0   14 u16 0
//   16 f32 minimum x n, then f32 maximum x n, then u32 kind x n.
constexpr UInt32 kRangeFileMagic = 0x764C744F;  // 'vLtO'
constexpr size_t kRangeFileHeader = 16;

// Makes the three tables (minimum 0, maximum 1, float) unless they are there; false for a
// plug-in without parameters or when memory ran out. FreeRangeTables drops them.
bool EnsureRangeTables(PluginInstance* instance);
void FreeRangeTables(PluginInstance* instance);
bool HasRangeTables(const PluginInstance* instance);

// The range file's path for a plug-in file: its name with the extension (a dot within the last
// five characters) replaced by ".PPP", in `folder`.
std::string RangeFilePath(const std::string& pluginFile, const std::string& folder);

// The contents of a range file, read from its bytes. noErr; kRangeFileDamaged for a file cut
// short, of another kind or claiming more than it holds; kRangeFileOtherCount for a sound file
// made for another parameter count (the plug-in changed since).
constexpr OSErr kRangeFileDamaged = -39;
constexpr OSErr kRangeFileOtherCount = -1;
struct RangeFileContents {
    bool truncate = false;
    std::vector<float> minimum, maximum;
    std::vector<UInt32> kind;
};
OSErr ParseRangeFile(const UInt8* data, size_t size, UInt32 expectedCount, RangeFileContents* out);
// The bytes of a range file for the instance's tables.
std::vector<UInt8> FormatRangeFile(const PluginInstance* instance);

// Reads (write false) or writes the instance's range file for `count` parameters. Reading a
// file that is missing or made for another count leaves the tables as they were; a damaged file
// is reported once and left alone. A write that fails removes the half-written file. The result
// code of the step that failed.
OSErr AccessRangeFile(PluginInstance* instance, SInt32 count, bool write);
// The folder range files are in (the tests point it elsewhere through XDG_DATA_HOME).
std::string RangeFileFolder();

// The Parameter Properties dialog for a parameter of a plug-in, titled with its lane name and
// its value now; true when it ended with OK (the range is then in the table and its file, and
// the lanes are drawn again). A range whose maximum is not above its minimum is refused.
bool RunParameterPropertiesDialog(PluginInstance* instance, int parameter, const std::string& laneName);
// The dialog while it runs (for the tests).
extern HWND gParameterPropertiesDialog;
