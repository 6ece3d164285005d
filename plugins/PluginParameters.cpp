/*
 * Reads, sets, names and formats a plug-in's parameters, and keeps the user's own range for each
 * in a file beside the plug-in data. Values travel to and from the plug-in in normalised form;
 * ParamToPlain and PlainToParam convert them through the instance's three range tables, which take
 * precedence over what the plug-in declares. AccessRangeFile fills those tables from disk through
 * ParseRangeFile or saves them through FormatRangeFile. Calls into the plug-in run with the
 * instance set as the thread's current one. The tables must stay equal in length, as the lookups
 * refuse an index otherwise.
 */
#include "plugins/PluginParameters.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacResources.h"
#include "platform/vst/VstApi.h"
#include "plugins/ParameterAutomation.h"
#include "plugins/PluginCache.h"
#include "plugins/PluginDatabase.h"
#include "plugins/PluginInstance.h"
#include "songdb/SongModel.h"

namespace {

constexpr UInt8 kShowOnlyUsed = 0x40;  // in flags2

// Goes by the effect's live parameter count, not the numParams copy held in the instance.
bool HasParameter(const PluginInstance* p, int index)
{
    return p && p->effect && index >= 0 && index < PluginParameterCount(p);
}

// A text the plug-in wrote into a buffer of ours: at most 63 characters, whatever it claims.
std::string Ask(PluginInstance* p, VstInt32 opcode, int index)
{
    // Plug-ins write past the interface's 8 characters; the buffer leaves room for them.
    char text[256] = {};
    PluginDispatch(p, opcode, index, 0, text);
    // The last byte is forced to zero in case the plug-in filled the whole buffer. Spaces at both
    // ends are then cut, so a text of nothing but spaces comes back empty.
    text[sizeof text - 1] = 0;
    std::string s(text, strnlen(text, 63));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t lead = 0;
    while (lead < s.size() && s[lead] == ' ') ++lead;
    return s.substr(lead);
}

}  // namespace

SInt32 PluginParameterCount(const PluginInstance* p)
{
    if (!p || !p->effect) return 0;
    return p->effect->numParams > 0 ? p->effect->numParams : 0;
}

std::string GetPluginParameterName(PluginInstance* p, int index)
{
    static const char* const kChain[4] = {"Send", "Dry", "Wet", "Bypass"};
    // The four chain controls have negative indices in a row, so subtracting the first one gives 0
    // to 3. They are answered before p is looked at and work without an instance.
    if (index >= kParameterSend && index <= kParameterBypass) return kChain[index - kParameterSend];
    if (!HasParameter(p, index)) return {};
    return Ask(p, effGetParamName, index);
}

bool GetPluginParameterInfo(PluginInstance* p, int index, PluginParameterInfo* out)
{
    if (!out) return false;
    *out = PluginParameterInfo{};
    // Bypass is the host's own switch, so it is described without asking the plug-in.
    if (index == kParameterBypass) {
        out->kind = 2;
        return true;
    }
    if (!HasParameter(p, index)) return false;
    // The user's range comes before what the plug-in declares.
    if (HasRangeTables(p) && static_cast<size_t>(index) < p->paramKind.size()) {
        const UInt32 kind = p->paramKind[static_cast<size_t>(index)];
        out->kind = kind == kRangeInteger ? 1 : kind == kRangeBoolean ? 2 : 0;
        out->minimum = p->paramMin[static_cast<size_t>(index)];
        out->maximum = p->paramMax[static_cast<size_t>(index)];
        return true;
    }
    VstParameterProperties props{};
    // On false, *out holds its defaults and not leftovers from an earlier call.
    if (PluginDispatch(p, effGetParameterProperties, index, 0, &props) != 1) return false;
    // An integer range counts only if it has some width; an empty or reversed one falls through to
    // the switch test. A parameter that is neither still returns true, with the default kind.
    if ((props.flags & kVstParameterUsesIntegerMinMax) && props.maxInteger > props.minInteger) {
        out->kind = 1;
        out->minimum = props.minInteger;
        out->maximum = props.maxInteger;
    } else if (props.flags & kVstParameterIsSwitch) {
        out->kind = 2;
    }
    return true;
}

bool ShowsOnlyUsedParameters(const PluginInstance* p) { return p && (p->flags2 & kShowOnlyUsed); }

void SetShowsOnlyUsedParameters(PluginInstance* p, bool on)
{
    if (!p) return;
    p->flags2 = static_cast<UInt8>(on ? (p->flags2 | kShowOnlyUsed) : (p->flags2 & ~kShowOnlyUsed));
}

// ---- Values, ranges and texts ----

bool gParameterLaneChanged = false;

namespace {

// Comparing all three lengths here lets callers index any of the tables after this one test.
bool InTable(const PluginInstance* p, int index)
{
    return p && index >= 0 && static_cast<size_t>(index) < p->paramKind.size() &&
           p->paramMin.size() == p->paramKind.size() && p->paramMax.size() == p->paramKind.size();
}

bool Truncates(const PluginInstance* p) { return (p->flags2 & kTruncateIntegers) != 0; }

// A call into the plug-in with the instance as this thread's plug-in.
template <typename Call>
auto AsCurrent(PluginInstance* p, Call call)
{
    // The previous instance is put back afterwards, because this call can be nested inside another
    // plug-in's call on the same thread. Without that, the outer plug-in would continue under the
    // wrong instance.
    PluginInstance* const caller = CurrentThreadPlugin();
    SetCurrentThreadPlugin(p);
    auto result = call();
    SetCurrentThreadPlugin(caller);
    return result;
}

std::string Format(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string SwitchText(bool on)
{
    Str255 s{};
    // String list entries count from 1: entry 1 is the off text and entry 2 the on text. An empty
    // result falls back to the English words.
    GetIndString(s, 167, on ? 2 : 1);
    if (s[0] == 0) return on ? "On" : "Off";
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Writes the low byte first whatever the machine's own byte order, matching GetLE32, so range
// files can move between machines.
void PutLE32(std::vector<UInt8>& v, UInt32 x)
{
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<UInt8>(x >> (8 * i)));
}

UInt32 GetLE32(const UInt8* p) { return UInt32(p[0]) | UInt32(p[1]) << 8 | UInt32(p[2]) << 16 | UInt32(p[3]) << 24; }

// Copying the bytes keeps the exact bit pattern, so a range end survives saving and loading
// unchanged.
UInt32 FloatBits(float f)
{
    UInt32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

float BitsFloat(UInt32 u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

}  // namespace

// Maps 0..1 onto the user's range. With an integer range of 0 to 10, 0.25 gives 2.5, which becomes
// 2 when truncating and 3 when rounding. Switches and parameters outside the tables keep their
// value.
float ParamToPlain(const PluginInstance* p, int index, float v)
{
    if (!InTable(p, index)) return v;
    const size_t i = static_cast<size_t>(index);
    const UInt32 kind = p->paramKind[i];
    if (kind != kRangeFloat && kind != kRangeInteger) return v;
    const float lo = p->paramMin[i], hi = p->paramMax[i];
    const float plain = v * (hi - lo) + lo;
    if (kind == kRangeFloat) return plain;
    return Truncates(p) ? std::floor(plain) : std::floor(plain + 0.5f);
}

// The inverse of ParamToPlain. Truncating over 0 to 10, plain 2 becomes 2.5 and then 0.25, which
// converts back to 2. Plain 10 becomes 10.5, or 1.05 normalised, and the clamp brings it to 1,
// which again reads as 10.
float PlainToParam(const PluginInstance* p, int index, float plain)
{
    if (!InTable(p, index)) return plain;
    const size_t i = static_cast<size_t>(index);
    const UInt32 kind = p->paramKind[i];
    const float lo = p->paramMin[i], hi = p->paramMax[i];
    // A range without values between its ends has no normalised form.
    if ((kind != kRangeFloat && kind != kRangeInteger) || !(hi != lo)) return plain;
    // A cut integer stands for its whole step: its middle comes back to it. A rounded one is
    // exact already (an offset there would raise it by one on the way back).
    if (kind == kRangeInteger && Truncates(p)) plain += 0.5f;
    const float v = (plain - lo) / (hi - lo);
    // The finite test comes first because clamp would let a NaN through to the plug-in.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// Sets the value, then does the bookkeeping chosen by how: 1 and 3 record an automation point
// while mix recording is on, 2 marks the parameter lane as changed, and other values only set. An
// index the effect lacks skips the plug-in call but not the bookkeeping.
void SetPluginParameter(PluginInstance* p, int index, float v, SInt32 how)
{
    AEffect* e = p ? p->effect : nullptr;
    if (!e) return;
    if (e->setParameter && index >= 0 && index < e->numParams)
        AsCurrent(p, [&] {
            e->setParameter(e, index, v);
            // AsCurrent stores the result of its call, so a call returning void needs a dummy
            // value.
            return 0;
        });
    if ((how == 1 || how == 3) && IsMixAutomationRecording()) RecordPluginAutomation(p, index, v, false);
    if (how == 2) gParameterLaneChanged = true;
}

void SetParameterFromUi(PluginInstance* p, int index, float v, SInt32 how)
{
    // Tests the instance's own parameter count; SetPluginParameter tests the effect's as well, so
    // the value must pass both before it reaches the plug-in.
    if (!p || index < 0 || index >= p->numParams) return;
    SetPluginParameter(p, index, v, how);
}

float GetPluginParameter(PluginInstance* p, int index)
{
    AEffect* e = p ? p->effect : nullptr;
    // A 0 result can also mean there was no such parameter, so callers that must tell the two
    // apart have to check the index themselves.
    if (!e || !e->getParameter || index < 0 || index >= e->numParams) return 0.0f;
    return AsCurrent(p, [&] { return e->getParameter(e, index); });
}

float GetPluginParameterChecked(PluginInstance* p, int index)
{
    if (!p || index < 0 || index >= p->numParams) return 0.0f;
    return GetPluginParameter(p, index);
}

void GetParameterInfo(PluginInstance* p, int index, ParameterInfo* info)
{
    if (!info) return;
    *info = ParameterInfo{};
    if (!p) return;
    // Text entry is a property of the whole plug-in, so it is filled in even when the index has no
    // range.
    info->takesText = (p->flags2 & kParametersTakeText) ? 1 : 0;
    if (InTable(p, index) && p->effect && index < p->effect->numParams) {
        const size_t i = static_cast<size_t>(index);
        info->minimum = p->paramMin[i];
        info->maximum = p->paramMax[i];
        info->kind = p->paramKind[i];
    }
}

// Unlike GetPluginParameterName, a bad index yields an error and a text fit for display, which
// also tells a plug-in without parameters from a wrong index.
OSErr GetParameterName(PluginInstance* p, int index, std::string* text)
{
    if (!text) return paramErr;
    const SInt32 count = PluginParameterCount(p);
    if (index < 0 || index >= count) {
        *text = count == 0 ? "[no parameters]" : "[parameter error]";
        return paramErr;
    }
    *text = Ask(p, effGetParamName, index);
    return noErr;
}

std::string GetParameterLabel(PluginInstance* p, int index)
{
    if (!HasParameter(p, index)) return {};
    return Ask(p, effGetParamLabel, index);
}

// With no value given, the plug-in formats its current setting. With one, the text is worked out
// here from the range tables or the declared properties, so any value can be shown without
// changing the parameter.
OSErr GetParameterDisplay(PluginInstance* p, int index, const float* value, std::string* text)
{
    if (!text) return paramErr;
    text->clear();
    if (!HasParameter(p, index)) return paramErr;
    if (!value) {
        *text = Ask(p, effGetParamDisplay, index);
        return noErr;
    }
    const float v = *value;
    if (HasRangeTables(p)) {
        // Tables that do not cover the index give an empty text and no error; the plug-in's own
        // properties are not consulted.
        if (!InTable(p, index)) return noErr;
        switch (p->paramKind[static_cast<size_t>(index)]) {
        case kRangeFloat: *text = Format("%f", ParamToPlain(p, index, v)); break;
        case kRangeInteger: *text = Format("%7.0f", ParamToPlain(p, index, v)); break;
        case kRangeBoolean: *text = SwitchText(v >= 0.5f); break;
        default: break;
        }
        return noErr;
    }
    VstParameterProperties props{};
    // fnfErr tells the caller that the plug-in does not describe this parameter.
    if (PluginDispatch(p, effGetParameterProperties, index, 0, &props) != 1) return fnfErr;
    if (props.flags & kVstParameterUsesIntegerMinMax) {
        // The cast drops the fraction: for 0 to 127, a value of 0.5 gives 63.5 and shows 63.
        const int plain = static_cast<int>((props.maxInteger - props.minInteger) * v + props.minInteger);
        char t[32];
        std::snprintf(t, sizeof t, "%d", plain);
        *text = t;
        return noErr;
    }
    if ((props.flags & kVstParameterUsesFloatStep) || !(props.flags & kVstParameterIsSwitch)) return paramErr;
    *text = SwitchText(v > 0.5f);
    return noErr;
}

// ---- The range table and its file ----

bool HasRangeTables(const PluginInstance* p) { return p && !p->paramKind.empty(); }

// Makes sure there is one entry for each parameter. Tables of the right length keep their
// contents; otherwise all three are replaced by float ranges of 0 to 1, which leave values
// unchanged in ParamToPlain.
bool EnsureRangeTables(PluginInstance* p)
{
    if (!p || p->numParams <= 0) return false;
    const size_t n = static_cast<size_t>(p->numParams);
    if (p->paramKind.size() == n && p->paramMin.size() == n && p->paramMax.size() == n) return true;
    try {
        // All allocation happens before the first swap, and swapping cannot fail, so the instance
        // never holds a mix of old and new tables.
        std::vector<float> lo(n, 0.0f), hi(n, 1.0f);
        std::vector<UInt32> kind(n, kRangeFloat);
        p->paramMin.swap(lo);
        p->paramMax.swap(hi);
        p->paramKind.swap(kind);
    } catch (const std::bad_alloc&) {
        FreeRangeTables(p);
        return false;
    }
    return true;
}

void FreeRangeTables(PluginInstance* p)
{
    if (!p) return;
    // Swapping with an empty vector gives the memory back, whereas clear() would keep it
    // allocated.
    std::vector<float>().swap(p->paramMin);
    std::vector<float>().swap(p->paramMax);
    std::vector<UInt32>().swap(p->paramKind);
}

std::string RangeFilePath(const std::string& pluginFile, const std::string& folder)
{
    std::string name = pluginFile.substr(pluginFile.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    // Only a suffix of at most four characters after the last dot is replaced: "Synth.vst3"
    // becomes "Synth.PPP", while "Synth.component" becomes "Synth.component.PPP".
    if (dot != std::string::npos && dot + 5 >= name.size()) name.resize(dot);
    name.append(".PPP");
    std::string path = folder;
    path.append("/").append(name);
    return path;
}

// Checks everything before *out is written, so a refused file leaves it alone. Damage is reported
// ahead of a differing count, which marks a well-formed file made for another number of
// parameters.
OSErr ParseRangeFile(const UInt8* data, size_t size, UInt32 expected, RangeFileContents* out)
{
    if (!data || !out || size < kRangeFileHeader) return kRangeFileDamaged;
    if (GetLE32(data) != kRangeFileMagic || GetLE32(data + 4) != 0) return kRangeFileDamaged;
    // The count comes from the file, so the test below divides the size instead of multiplying the
    // count, which could overflow and let a huge one pass.
    const UInt32 n = GetLE32(data + 8);
    // Three tables of 4 bytes a parameter, and nothing claimed past the file's end.
    if (n == 0 || (size - kRangeFileHeader) / 12 < n) return kRangeFileDamaged;
    if (n != expected) return kRangeFileOtherCount;
    const UInt8* t = data + kRangeFileHeader;
    RangeFileContents c;
    c.truncate = (data[12] | data[13] << 8) == 1;
    c.minimum.resize(n);
    c.maximum.resize(n);
    c.kind.resize(n);
    // The tables follow one another whole. For two parameters the minimums are at bytes 0 and 4,
    // the maximums at 8 and 12 and the kinds at 16 and 20, counted from the end of the header.
    for (UInt32 i = 0; i < n; ++i) {
        c.minimum[i] = BitsFloat(GetLE32(t + 4 * i));
        c.maximum[i] = BitsFloat(GetLE32(t + 4 * (n + i)));
        c.kind[i] = GetLE32(t + 4 * (2 * n + i));
    }
    *out = std::move(c);
    return noErr;
}

std::vector<UInt8> FormatRangeFile(const PluginInstance* p)
{
    std::vector<UInt8> bytes;
    const UInt32 n = HasRangeTables(p) ? static_cast<UInt32>(p->paramKind.size()) : 0;
    // The header is four 32-bit words, 16 bytes, and must stay in step with the offsets
    // ParseRangeFile reads.
    bytes.reserve(kRangeFileHeader + 12 * n);
    PutLE32(bytes, kRangeFileMagic);
    PutLE32(bytes, 0);
    PutLE32(bytes, n);
    PutLE32(bytes, p && Truncates(p) ? 1 : 0);  // u16 flag, u16 0
    for (UInt32 i = 0; i < n; ++i) PutLE32(bytes, FloatBits(p->paramMin[i]));
    for (UInt32 i = 0; i < n; ++i) PutLE32(bytes, FloatBits(p->paramMax[i]));
    for (UInt32 i = 0; i < n; ++i) PutLE32(bytes, p->paramKind[i]);
    return bytes;
}

std::string RangeFileFolder() { return PluginDataFolder(false); }

namespace {

OSErr WriteRangeFile(const std::string& path, const std::vector<UInt8>& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(RangeFileFolder(), ec);
    FSSpec spec{};
    Str255 name{};
    // The path goes into a Pascal string, whose length byte can hold no more than 255.
    if (path.size() > 255) return bdNamErr;
    name[0] = static_cast<UInt8>(path.size());
    std::memcpy(name + 1, path.data(), path.size());
    // fnfErr is the normal answer for a first save and still leaves a spec usable for creating the
    // file; an existing file is deleted first.
    OSErr err = FSMakeFSSpec(kVeltoVolumeRefNum, 0, name, &spec);
    if (err == noErr) FSpDelete(&spec);
    else if (err != fnfErr) return err;
    if ((err = FSpCreate(&spec, FourCharCode("VLTx"), 0x00505050, smSystemScript)) != noErr) return err;
    // This mode opens only a file that exists, so FSpCreate has to come first.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at closing, so a failed close counts as a failed
    // write. fclose stands first in the test so that it runs in either case.
    if (f) ok = std::fclose(f) == 0 && ok;
    if (ok) return noErr;
    err = f ? ioErr : OSErrFromErrno(errno);
    // Half a file would be read back as a damaged one: none is better.
    FSpDelete(&spec);
    return err == noErr ? ioErr : err;
}

}  // namespace

// Loads or saves the ranges of p. The count is what a file being read must hold, and it is not
// used for writing. A missing file gives fnfErr, which simply means that no ranges were saved.
OSErr AccessRangeFile(PluginInstance* p, SInt32 count, bool write)
{
    if (!p) return paramErr;
    const std::string file = GetPluginFileSpec(GetPluginInfo(p));
    if (file.empty()) return fnfErr;
    const std::string path = RangeFilePath(file, RangeFileFolder());
    if (write) return WriteRangeFile(path, FormatRangeFile(p));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return errno == ENOENT ? fnfErr : OSErrFromErrno(errno);
    std::vector<UInt8> bytes;
    UInt8 buffer[4096];
    size_t got;
    // A sound file for as many parameters as a plug-in may have is far below this.
    constexpr size_t kLargest = kRangeFileHeader + 12u * 0x100000u;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= kLargest)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return ioErr;
    RangeFileContents c;
    const OSErr err = ParseRangeFile(bytes.data(), bytes.size(), static_cast<UInt32>(std::max<SInt32>(0, count)), &c);
    if (err == kRangeFileDamaged) {
        // Told once a file: the plug-in goes on without the user's ranges, the file is kept.
        static std::vector<std::string> told;
        if (std::find(told.begin(), told.end(), path) == told.end()) {
            told.push_back(path);
            static std::string message;
            message = "The parameter range file \"";
            message.append(path.substr(path.rfind('/') + 1)).append("\" is damaged and was not read.");
            SongAlert(message.c_str());
        }
        return err;
    }
    // The instance has not been changed up to here, so a damaged file or one with another count
    // leaves its present ranges in force.
    if (err != noErr) return err;
    // The count must match the instance as well as the caller's argument; otherwise the moves
    // below would leave tables that do not fit its parameters.
    if (static_cast<SInt32>(c.kind.size()) != p->numParams || !EnsureRangeTables(p)) return memFullErr;
    p->paramMin = std::move(c.minimum);
    p->paramMax = std::move(c.maximum);
    p->paramKind = std::move(c.kind);
    // The truncation choice belongs to the file's ranges, so it is set or cleared along with them;
    // the other bits stay.
    p->flags2 = static_cast<UInt8>(c.truncate ? p->flags2 | kTruncateIntegers : p->flags2 & ~kTruncateIntegers);
    return noErr;
}
