// Arpeggiator presets from a bank dump (see ArpBankDump.h).

#include "midi/ArpBankDump.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "midi/ArpPresets.h"
#include "platform/toolbox/MacFiles.h"
#include "shell/FileLayer.h"
#include "shell/Preferences.h"
#include "shell/ProgressWindow.h"
#include "songdb/KnownFiles.h"

namespace {

// Offsets within a record: name at 0, kind at 16, step count at 17, fixed tones at 20, steps at
// 32. The 48 steps of 6 bytes take 288, which fills the 320 exactly. The first record starts 7
// bytes into the unpacked data, not the message.
constexpr size_t kRecordBytes = 320, kFirstRecord = 7, kStepBytes = 6, kFirstStep = 32;
constexpr int kMaxDumpSteps = 48;
// The "16th" sync value, and the kind under which preset files are remembered.
constexpr UInt8 kSixteenthSync = 12;
constexpr SInt16 kPresetKind = 14;

// Overlays one slice of a record's steps on an initialized pattern, so whatever the record does
// not set keeps its default.
void FillPattern(ArpPattern* p, const UInt8* record, int firstStep, int steps, SInt32 ppq)
{
    InitializeArpPattern(p, ppq);
    p->steps = static_cast<UInt8>(std::min(steps, 32));
    if (steps > 16) {
        p->sync = kSixteenthSync;
        // The step length is derived from the sync and the song's resolution, so it has to be
        // worked out again whenever the sync changes.
        p->stepLength = ArpStepLength(p->sync, ppq);
    }
    const UInt8 kind = record[16];
    p->fill = kind;
    static constexpr UInt8 kMethods[4] = {kArpUp, kArpDown, kArpUpDown, kArpUpDownEdges};
    // Bit 0x10 overrides the low two bits: 0x02 gives kArpUpDown, but 0x12 gives the fixed-note
    // method.
    p->method = (kind & 0x10) ? UInt8(kArpFixedNote) : kMethods[kind & 3];
    std::memcpy(p->fixedTones, record + 20, sizeof p->fixedTones);
    for (int s = 0; s < p->steps; ++s) {
        // The step index counts from the start of the record: the first step of a second 16-step
        // pattern lies at 32 + 16 * 6 = 128.
        const UInt8* b = record + kFirstStep + size_t(firstStep + s) * kStepBytes;
        ArpStep& step = p->step[s];
        step.pitch = static_cast<SInt8>(b[0]);
        step.revStartPitch = b[0];
        const UInt8 gate = b[1];
        // 0x80 leaves the initialized velocity in place; other values are capped at 127.
        if (b[2] != 0x80) step.velocity = std::min<UInt8>(b[2], 127);
        const int strum = static_cast<SInt8>(b[3]);
        const UInt16 mask = static_cast<UInt16>(b[4] << 8 | b[5]);
        // A step without tones is a rest whatever its gate says; its pitch and velocity are kept.
        if (mask == 0) {
            step.duration = kArpRest;
            continue;
        }
        step.toneChoice = kArpToneMask;
        step.toneMask = mask;
        // The gate is a percentage scaled so that 100 gives 14 and 50 gives 7. Small gates are
        // raised to 1, because a duration of 0 would mean the whole step, and large ones stop at
        // 20.
        step.duration = gate == 0     ? kArpRest
                        : gate == 101 ? kArpLegato
                                      : static_cast<UInt8>(std::clamp<long>(std::lround(gate * 14 / 100.0), 1, 20));
        if (strum != 0) {
            // The strum is shared among the tones of the low 12 bits: 10 over three tones gives 3
            // each. At least one tone is assumed, to avoid dividing by zero, and a share that
            // rounds to 0 becomes 1 or -1 to keep the direction.
            const int tones = std::max(1, std::popcount(static_cast<unsigned>(mask & 0xFFF)));
            int flam = strum / tones;
            if (flam == 0) flam = strum > 0 ? 1 : -1;
            step.flamOverride = static_cast<SInt16>(flam);
            step.flags |= kArpStepFlamOverride;
        }
    }
}

void ToPString(Str255 out, const std::string& text)
{
    // The length byte of a Pascal string holds at most 255, so longer text is cut.
    out[0] = static_cast<UInt8>(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

}  // namespace

bool IsArpBankDump(const std::vector<UInt8>& m)
{
    // The size is tested first, which makes the indexing valid; the low half of the third byte may
    // have any value.
    return m.size() > 373 && m[0] == 0xF0 && m[1] == 0x42 && (m[2] & 0xF0) == 0x30 && m[3] == 0x50 && m[4] == 0x69;
}

std::vector<UInt8> UnpackMidiBytes(const UInt8* bytes, size_t count)
{
    std::vector<UInt8> out;
    out.reserve(count / 8 * 7 + 7);
    for (size_t at = 0; at < count; at += 8) {
        const UInt8 high = bytes[at];
        // A short last group gives only the bytes it has: 10 packed bytes unpack to 7 + 1. With a
        // first byte of 0x01, a following 0x05 becomes 0x85.
        for (size_t j = 0; j < 7 && at + 1 + j < count; ++j)
            out.push_back(static_cast<UInt8>((bytes[at + 1 + j] & 0x7F) | (((high >> j) & 1) << 7)));
    }
    return out;
}

std::vector<ArpDumpPreset> ConvertArpBankDump(const std::vector<UInt8>& message, SInt32 ppq)
{
    std::vector<ArpDumpPreset> out;
    // Two bytes are the least from which both F0 and F7 can be subtracted without the unsigned
    // count wrapping.
    if (message.size() < 2) return out;
    // The bytes after F0 (the closing F7 is no data).
    const size_t packed = message.size() - 1 - (message.back() == 0xF7 ? 1 : 0);
    const std::vector<UInt8> data = UnpackMidiBytes(message.data() + 1, packed);
    // Counted from the packed size, this is only an upper bound; the test against the unpacked
    // data decides where the loop stops.
    const size_t records = packed / kRecordBytes;
    for (size_t r = 0; r < records; ++r) {
        const size_t at = kFirstRecord + r * kRecordBytes;
        // A record the unpacked data does not hold whole ends the dump.
        if (at + kRecordBytes > data.size()) break;
        const UInt8* record = data.data() + at;
        const int steps = record[17];
        if (steps == 0) continue;
        if (steps > kMaxDumpSteps) break;
        auto preset = std::make_unique<ArpDumpPreset>();
        ArpRecord& rec = preset->record;
        InitializeArpRecord(&rec, ppq);
        // Records of 33 to 48 steps all give three patterns, as (33 + 15) / 16 and (48 + 15) / 16
        // are both 3.
        const int patterns = steps <= 32 ? 1 : (steps + 15) / 16;
        rec.patternCount = static_cast<UInt32>(patterns);
        // The next links count from 1: with three patterns, k = 0, 1 and 2 get 2, 3 and 1.
        for (int k = 0; k < patterns; ++k) {
            FillPattern(&rec.pattern[k], record, patterns == 1 ? 0 : 16 * k, patterns == 1 ? steps : 16, ppq);
            // Split patterns play in order, the last going back to the first.
            if (patterns > 1) rec.pattern[k].next = static_cast<UInt8>((k + 1) % patterns + 1);
        }
        std::string name(reinterpret_cast<const char*>(record), 16);
        // The 16 name bytes need not hold a terminator, so the string is built at full length
        // first and then cut at the first zero, if there is one.
        name.resize(std::strlen(name.c_str()));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        preset->name = name + ".MRT";
        std::memcpy(rec.name, name.data(), std::min(name.size(), sizeof rec.name - 1));
        out.push_back(std::move(*preset));
    }
    return out;
}

OSErr SaveArpBankDump(const std::vector<ArpDumpPreset>& presets)
{
    if (presets.empty()) return noErr;
    const OSType types[] = {kArpPresetFileType};
    std::vector<UInt8> bytes = BuildArpPreset({&presets[0].record}, 0);
    SaveChoiceContext context;
    // The context points at this vector rather than holding a copy, so refilling it in the loop is
    // enough to write the next preset.
    context.data = &bytes;
    Str255 name;
    ToPString(name, presets[0].name);
    FSSpec first{};
    OSErr err = ChooseFileToSaveThen(types, 1, 0, name, &first, nullptr, kPresetKind, WriteArpPresetBytes, &context);
    if (err != noErr || presets.size() == 1) return err;
    // The first preset is already written, so the total is one less and positions run from 1 to
    // that total.
    BeginProgress(0, 0, static_cast<SInt64>(presets.size() - 1), 0);
    for (size_t i = 1; i < presets.size() && err == noErr; ++i) {
        bytes = BuildArpPreset({&presets[i].record}, 0);
        ToPString(name, presets[i].name);
        FSSpec spec{};
        // The remaining files take the folder chosen for the first and their own names, with no
        // further dialog.
        FSMakeFSSpec(first.vRefNum, first.parID, name, &spec);
        err = WriteArpPresetBytes(&spec, &context);
        if (err == noErr) err = SetProgressPosition(static_cast<SInt64>(i));
    }
    // Reached after success, a failed write or a stop alike, so the progress window does not stay
    // open.
    CloseProgressWindow();
    return err;
}
