#pragma once
// Learning what a plug-in file holds without loading it into the program: the file is loaded by
// the probe program (velto-plugin-probe, beside the program) in a process of its own, which
// prints the plug-in's facts. A plug-in that crashes, or that does not answer within the time
// limit, fails its probe and leaves the program as it was.

#include <string>
#include <utility>
#include <vector>

#include "platform/toolbox/MacTypes.h"

struct PluginProbeResult {
    bool ok = false;
    std::string error;  // "load", "entry", "effect", "crashed", "timeout", "no probe" ...
    UInt32 uniqueId = 0;
    SInt32 inputs = 0, outputs = 0, effectFlags = 0, params = 0, programs = 0;
    bool replacing = false;
    SInt32 category = 0;  // the plug-in's VST category
    std::string vendor, name;
    SInt32 vendorVersion = 0, vstVersion = 0, midi = 0;
    std::vector<std::pair<UInt32, std::string>> members;  // a shell's plug-ins
};

// Reads the probe's output; false when it does not end with "end" or reports an error. Texts
// are cut to what the database keeps and members are limited to 256.
bool ParseProbeOutput(const char* text, size_t size, PluginProbeResult* out);
// Runs the probe for one file and waits for it at most gPluginProbeTimeoutMs.
bool RunPluginProbe(const std::string& path, PluginProbeResult* out);
extern int gPluginProbeTimeoutMs;
extern UInt32 gPluginProbeRuns;  // probe processes started
// The probe program's path: beside the running executable (VELTO_PLUGIN_PROBE overrides).
std::string PluginProbeProgram();
