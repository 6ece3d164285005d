// The Keyboard window's lasting settings (see KeyboardSettings.h).

#include "midi/keyboard/KeyboardSettings.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/Preferences.h"

namespace {

// Version 1: version, channel, velocity, randomness, velocity type, flags (bit 0 the computer
// keyboard), then the sections mask as a big-endian word.
constexpr UInt8 kVersion = 1;
constexpr size_t kSize = 8;
constexpr UInt8 kComputerKeyboardFlag = 0x01;
constexpr int kMaxRandomness = 64;
constexpr UInt16 kAllSections = 0x0FFF;

}  // namespace

// Bits 12 to 15 go first, then the loop counts set bits from bit 0 up and clears each one after
// the eighth. A mask of 0x0FFF comes back as 0x00FF, while 0x0F0F has just eight bits and is
// unchanged.
UInt16 LimitAccompanimentSections(UInt16 sections)
{
    sections &= kAllSections;
    int kept = 0;
    for (int k = 0; k < 12; ++k)
        if ((sections & (1u << k)) && ++kept > 8) sections = static_cast<UInt16>(sections & ~(1u << k));
    return sections;
}

// Fields go out without a range check, since the limits are applied on decoding. The order must
// match the indexes DecodeKeyboardSettings reads.
std::vector<UInt8> EncodeKeyboardSettings(const KeyboardSettings& s)
{
    return {kVersion,
            s.channel,
            s.velocity,
            s.randomness,
            s.velocityType,
            static_cast<UInt8>(s.computerKeyboard ? kComputerKeyboardFlag : 0),
            static_cast<UInt8>(s.sections >> 8),
            static_cast<UInt8>(s.sections & 0xFF)};
}

bool DecodeKeyboardSettings(const UInt8* b, size_t size, KeyboardSettings* out)
{
    // The size is tested before the version byte is read. A longer record passes, and its extra
    // bytes are ignored.
    if (!b || size < kSize || b[0] != kVersion) return false;
    KeyboardSettings s;
    s.channel = std::min<UInt8>(b[1], 15);
    // The floor is 1 because a MIDI note-on with velocity 0 means note off.
    s.velocity = std::clamp<UInt8>(b[2], 1, 127);
    s.randomness = std::min<UInt8>(b[3], kMaxRandomness);
    s.velocityType = std::min<UInt8>(b[4], 1);
    s.computerKeyboard = (b[5] & kComputerKeyboardFlag) != 0;
    s.sections = LimitAccompanimentSections(static_cast<UInt16>(b[6] << 8 | b[7]));
    *out = s;
    return true;
}

bool ReadKeyboardSettings(KeyboardSettings* out)
{
    if (!UsePrefsResFile()) return false;
    bool taken = false;
    if (Handle h = Get1Resource(FourCharCode("BMID"), kKeyboardSettingsResource)) {
        // An empty handle leaves the result false but is still released below.
        if (*h)
            taken = DecodeKeyboardSettings(reinterpret_cast<const UInt8*>(*h), static_cast<size_t>(GetHandleSize(h)), out);
        // Decoding reads straight from the handle's memory, so the release must come after it.
        ReleaseResource(h);
    }
    UseAppResFile();
    return taken;
}

OSErr WriteKeyboardSettings(const KeyboardSettings& settings)
{
    const std::vector<UInt8> bytes = EncodeKeyboardSettings(settings);
    Handle h = NewHandle(static_cast<Size>(bytes.size()));
    if (!h) return memFullErr;
    std::memcpy(*h, bytes.data(), bytes.size());
    // The leading byte 8 is the Pascal string's length.
    const OSErr err = WriteBmidResource(h, kKeyboardSettingsResource, reinterpret_cast<ConstStr255Param>("\x08" "Keyboard"), true);
    // The handle is freed whether or not the write succeeded.
    DisposeHandle(h);
    return err;
}
