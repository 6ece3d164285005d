#pragma once
// A plug-in's parameters as the editors show them: their names, what they declare about their
// values, and the text a plug-in gives for a value. Besides its own parameters every insert has
// four of the chain's: Send, Dry, Wet and Bypass, numbered -4 to -1.

#include <string>

#include "platform/toolbox/MacTypes.h"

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
