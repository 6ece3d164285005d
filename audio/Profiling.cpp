/*
 * Times each channel's processing and turns the measurements into error 52, debug output or report
 * text. A start action stores a clock value in the caller's pass, and the stop action on the same
 * pass adds the difference to totals kept in the channel. The debug and report actions later
 * format those totals. Report text gathers in one global handle, which the dialog shows and then
 * frees.
 */
#include "audio/Profiling.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "audio/EngineChannel.h"
#include "audio/RecordInput.h"
#include "audio/RunControl.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/win32/Windows.h"
#include "shell/DialogHelpers.h"

std::atomic<UInt8> gProfilePlugins{0};
Handle gProfileReport = nullptr;

namespace {

// The monotonic clock does not jump when the system time is set, so a stop minus its start stays a
// true duration.
UInt64 MonotonicNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<UInt64>(t.tv_sec) * 1000000000ull + static_cast<UInt64>(t.tv_nsec);
}

const char* DefaultPluginName(EngineChannel*, SInt32) { return "Plug-In"; }

// One stream with its active flag set is enough. OpenRecordStreams sets that flag for each stream
// it makes, so an armed track already holds error 52 back.
bool RecordingBeingWritten()
{
    for (RecordStream* s = gRecordStreams; s; s = s->next)
        if (s->active.load(std::memory_order_relaxed)) return true;
    return false;
}

// The line that names the plug-in and where it plays.
void PlaceText(EngineChannel* c, SInt32 plugin, char* line, size_t size)
{
    const char* name = gProfilePluginName(c, plugin);
    // A non-zero aux bus wins over the track number. Track numbers count from 0, so 0 prints as
    // "Track 1".
    if (c->auxBus) std::snprintf(line, size, "%s on Aux %d", name, c->auxBus);
    else std::snprintf(line, size, "%s on Track %d", name, c->trackNumber + 1);
}

// The answer is 0 or 1, so the loops below run at most once per channel, with index 0.
SInt32 PluginCount(const EngineChannel* c) { return c->pluginStage && c->pluginStage->chain ? 1 : 0; }

}  // namespace

UInt64 (*gProfileClock)() = MonotonicNanoseconds;
const char* (*gProfilePluginName)(EngineChannel* channel, SInt32 index) = DefaultPluginName;

UInt64 ProfileLimitNanoseconds(UInt32 frames, float rate)
{
    // Without a usable rate the limit is the largest 64-bit value, which no real pass reaches.
    // Otherwise 256 frames at 44100 Hz give about 11.6 ms.
    if (rate <= 0.0f) return ~0ull;
    return static_cast<UInt64>(2.0 * frames * 1e9 / rate);
}

void AppendReportText(Handle* report, const char* text, bool pascal, bool lineEnd)
{
    if (!*report) *report = NewHandle(0);
    if (!*report) return;
    // The length byte is read as unsigned, so lengths above 127 don't turn negative.
    const size_t n = pascal ? static_cast<UInt8>(text[0]) : std::strlen(text);
    const char* from = pascal ? text + 1 : text;
    const Size old = GetHandleSize(*report);
    SetHandleSize(*report, old + static_cast<Size>(n) + (lineEnd ? 2 : 0));
    if (MemError() != noErr) return;
    // The handle is dereferenced only after resizing, because that may move the block. With 10
    // bytes held, "abc" plus a line end makes 15: text at 10 to 12, CR LF at 13 and 14. No
    // terminating zero is stored.
    std::memcpy(**report + old, from, n);
    if (lineEnd) std::memcpy(**report + old + n, "\r\n", 2);
}

void ProfileChannelTime(EngineChannel* c, ProfilePass* pass, SInt32 action)
{
    switch (action) {
    case kProfileStart: pass->start = gProfileClock(); return;
    case kProfileStop: {
        const UInt64 elapsed = gProfileClock() - pass->start;
        c->lastNanoseconds = elapsed;
        if (elapsed > c->largestNanoseconds) c->largestNanoseconds = elapsed;
        ++c->timedCalls;
        c->totalNanoseconds += static_cast<double>(elapsed);
        // The totals above are updated whether or not the error is posted.
        if (!RecordingBeingWritten() && gEngineMode.load(std::memory_order_relaxed) == 2 &&
            elapsed >= ProfileLimitNanoseconds(c->frames, c->sampleRate))
            PostEngineError(52);
        return;
    }
    case kProfileDebug:
    case kProfileReport: {
        // This also keeps the average below from dividing by zero. Preview channels are left out
        // of the report but still reach the debug output.
        if (!c->timedCalls || (action == kProfileReport && c->preview)) return;
        if (action == kProfileDebug && !c->pluginStage) return;
        char line[256];
        const double total = c->totalNanoseconds / 1e9;
        const double average = total / c->timedCalls;
        const double largest = static_cast<double>(c->largestNanoseconds) / 1e9;
        // One buffer's duration in seconds, half the limit that triggers the error.
        const double slice = c->sampleRate > 0 ? c->frames / static_cast<double>(c->sampleRate) : 0.0;
        for (SInt32 p = 0; p < PluginCount(c); ++p) {
            if (action == kProfileDebug) {
                // The first channel with a plug-in prints the heading and clears bit 7, so later
                // channels skip it; the option bits stay.
                if (gProfilePlugins.load() & kProfileReportDue) {
                    OutputDebugStringA("====== PlugIn Profile ==========");
                    gProfilePlugins.fetch_and(static_cast<UInt8>(~kProfileReportDue));
                }
                if (c->preview) std::snprintf(line, sizeof line, "%s", gProfilePluginName(c, p));
                else PlaceText(c, p, line, sizeof line);
                OutputDebugStringA(line);
                std::snprintf(line, sizeof line,
                              "core=%d Total Calls=%u, Total Time=%Lf, Avg. Time=%Lf, Max Time=%Lf, Slice Time=%f",
                              c->coreIndex, c->timedCalls, static_cast<long double>(total), static_cast<long double>(average),
                              static_cast<long double>(largest), slice);
                OutputDebugStringA(line);
            } else {
                PlaceText(c, p, line, sizeof line);
                AppendReportText(&gProfileReport, line, false, true);
                std::snprintf(line, sizeof line, " Total Time=%Lf, Avg. Time=%Lf, Max Time=%Lf, Slice Time=%f",
                              static_cast<long double>(total), static_cast<long double>(average),
                              static_cast<long double>(largest), slice);
                AppendReportText(&gProfileReport, line, false, true);
            }
        }
        return;
    }
    default: return;
    }
}

void DisposeProfileReport()
{
    if (gProfileReport) DisposeHandle(gProfileReport);
    gProfileReport = nullptr;
}

namespace {

constexpr SInt16 kProfileReportDialogId = 803;
constexpr int kReportTextItem = 3;
constexpr int kEnforcementItem = 4;

INT_PTR CALLBACK ProfileReportProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    BeginDialogProc(dialog, message, wparam, lparam);
    switch (message) {
    case WM_INITDIALOG: {
        std::string text;
        // The handle's size sets the length, since the text has no terminator.
        if (gProfileReport) text.assign(*gProfileReport, static_cast<size_t>(GetHandleSize(gProfileReport)));
        SetDlgItemTextA(dialog, kReportTextItem, text.c_str());
        SetDlgItemCheck(dialog, kEnforcementItem, ProfilingOn());
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            if (LOWORD(wparam) == IDOK) {
                // OK replaces the low seven bits and keeps a pending report: 0x80 with the box
                // checked becomes 0x81. Cancel changes nothing.
                const UInt8 due = gProfilePlugins.load() & kProfileReportDue;
                gProfilePlugins.store(static_cast<UInt8>(due | (IsDlgItemChecked(dialog, kEnforcementItem) ? 1 : 0)));
            }
            EndDialog(dialog, LOWORD(wparam));
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

void RunProfileReportDialog()
{
    // The dialog is modal, so the text outlives its use there; the next run then starts an empty
    // report.
    RunModalDialog(kProfileReportDialogId, ProfileReportProc, nullptr);
    DisposeProfileReport();
}
