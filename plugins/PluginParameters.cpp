#include "plugins/PluginParameters.h"

#include <cstring>

#include "platform/vst/VstApi.h"
#include "plugins/PluginInstance.h"

namespace {

constexpr UInt8 kShowOnlyUsed = 0x40;  // in flags2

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
    if (index >= kParameterSend && index <= kParameterBypass) return kChain[index - kParameterSend];
    if (!HasParameter(p, index)) return {};
    return Ask(p, effGetParamName, index);
}

bool GetPluginParameterInfo(PluginInstance* p, int index, PluginParameterInfo* out)
{
    if (!out) return false;
    *out = PluginParameterInfo{};
    if (index == kParameterBypass) {
        out->kind = 2;
        return true;
    }
    if (!HasParameter(p, index)) return false;
    VstParameterProperties props{};
    if (PluginDispatch(p, effGetParameterProperties, index, 0, &props) != 1) return false;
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
