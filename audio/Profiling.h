#pragma once
// Plug-in CPU profiling: with "Strict Plug-In Time Enforcement" on, every channel's processing
// is timed, and a channel whose processing of one buffer takes two buffers' worth of time or
// more stops a transport run with engine error 52; the run's end then shows the "Plug-in CPU
// Time Usage Report" with each channel's figures.

#include <atomic>

#include "platform/toolbox/MacTypes.h"

struct EngineChannel;

// Bits 0..6 non-zero: the option is on; bit 7: a report is due.
extern std::atomic<UInt8> gProfilePlugins;
constexpr UInt8 kProfileReportDue = 0x80;
inline bool ProfilingOn() { return (gProfilePlugins.load(std::memory_order_relaxed) & 0x7F) != 0; }

struct ProfilePass {
    UInt64 start = 0;  // nanoseconds of the monotonic clock
};

enum : SInt32 { kProfileStart = 0, kProfileStop = 1, kProfileDebug = 2, kProfileReport = 3 };

// Action 0 takes the start time, 1 accounts the time since it to the channel (and posts error
// 52 when it reaches two buffers in a transport run that is not recording), 2 writes the
// channel's profile to the debug output, 3 appends it to the report text.
void ProfileChannelTime(EngineChannel* channel, ProfilePass* pass, SInt32 action);
// The limit of one pass in nanoseconds: two buffers of `frames` at `rate`.
UInt64 ProfileLimitNanoseconds(UInt32 frames, float rate);
// The nanoseconds the last stop measured are taken from this clock (tests replace it).
extern UInt64 (*gProfileClock)();

// Appends a text (length-prefixed when `pascal`) and optionally a line end to the report.
void AppendReportText(Handle* report, const char* text, bool pascal, bool lineEnd);
extern Handle gProfileReport;
// The name the report gives a channel's plug-in; the plug-in database names it once it exists.
extern const char* (*gProfilePluginName)(EngineChannel* channel, SInt32 index);
// The report dialog (803): the report text, the option's check box and OK.
void RunProfileReportDialog();
void DisposeProfileReport();
