// Least forms of the plug-in windows that are not built yet (see host_services.h).

#include "plugins/host_services.h"

#include <atomic>
#include <cstring>

#include "editors/window_services.h"
#include "midi/MidiMessages.h"
#include "shell/ColorSchemes.h"
#include "songdb/SongModel.h"

void DrawMixerWindow(GrafPtr port)
{
    // Scheme colours 14 (the strips' faces), 15 (their frames), 27 (behind them), 100 (text).
    Rect c;
    GetPortBounds(port, &c);
    RGBColor back{0x2E00, 0x3100, 0x3700}, face{0x3A00, 0x3E00, 0x4600}, frame{0x1900, 0x1B00, 0x1E00};
    SchemeColor(27, &back);
    SchemeColor(14, &face);
    SchemeColor(15, &frame);
    RGBForeColor(&back);
    PaintRect(&c);
    // Channel strips: a fader slot per strip.
    for (short x = static_cast<short>(c.left + 6); x + 60 < c.right; x = static_cast<short>(x + 66)) {
        Rect strip{static_cast<SInt16>(c.top + 6), x, static_cast<SInt16>(c.bottom - 6), static_cast<SInt16>(x + 60)};
        RGBForeColor(&face);
        PaintRoundRect(&strip, 6, 6);
        RGBForeColor(&frame);
        FrameRoundRect(&strip, 6, 6);
        Rect slot{static_cast<SInt16>(c.top + 30), static_cast<SInt16>(x + 27), static_cast<SInt16>(c.bottom - 30),
                  static_cast<SInt16>(x + 33)};
        PaintRect(&slot);
    }
}

void DrawPluginsWindow(GrafPtr port)
{
    static const char* const cols[] = {"Plug-in", "Kind", "Maker"};
    static const int widths[] = {200, 80, 120};
    DrawListWindow(port, cols, widths, 3);
}

SInt16 MixerClick(EventRecord*) { return 1; }
SInt16 PluginsWindowClick(EventRecord*) { return 1; }
bool PluginEditorActivation(HWND, bool) { return false; }
void MixerIdle() {}
void WritePluginDatabase() {}
void StopReWireHost(SInt16) {}

namespace {
constexpr UInt32 kReWireRing = 256;
ReWireEvent gReWireRing[kReWireRing];
std::atomic<UInt32> gReWireWrite{0};
std::atomic<UInt32> gReWireRead{0};
}  // namespace

void SendToReWirePort(MidiMessage* message, UInt8 port)
{
    if (!message) return;
    const UInt32 w = gReWireWrite.load(std::memory_order_relaxed);
    if (w - gReWireRead.load(std::memory_order_acquire) >= kReWireRing) return;
    ReWireEvent& e = gReWireRing[w % kReWireRing];
    e.data[0] = message->data[0];
    e.data[1] = message->length >= 8 ? message->data[1] : 0;
    e.data[2] = message->length >= 9 ? message->data[2] : 0;
    e.port = port;
    gReWireWrite.store(w + 1, std::memory_order_release);
}

bool TakeReWireEvent(ReWireEvent* out)
{
    const UInt32 r = gReWireRead.load(std::memory_order_relaxed);
    if (r == gReWireWrite.load(std::memory_order_acquire)) return false;
    *out = gReWireRing[r % kReWireRing];
    gReWireRead.store(r + 1, std::memory_order_release);
    return true;
}

UInt32 gEffectsWindowSizings = 0;
void SizeEffectsWindowToRows()
{
    ++gEffectsWindowSizings;
    gSongHeader.documentFlags |= kDocumentEffectsSized;
}

SInt16 gEffectsWindowBounds[4] = {60, 60, 400, 640};
void PlaceEffectsWindow(const SInt16 bounds[4]) { std::memcpy(gEffectsWindowBounds, bounds, sizeof gEffectsWindowBounds); }

Handle TakePluginOutputRouting() { return nullptr; }
void ApplyPluginOutputRouting(Handle) {}

UInt32 gMixerPluginRefreshes = 0;
UInt32 gMixerInvalidations = 0;
UInt32 gChannelReregistrations = 0;
UInt32 gMixerHeightFits = 0;
void ReregisterChannelOutputs(UInt32) { ++gChannelReregistrations; }
void FitMixerWindowHeight() { ++gMixerHeightFits; }
void RefreshMixerPluginInstances() { ++gMixerPluginRefreshes; }
void InvalidateMixerWindow() { ++gMixerInvalidations; }
