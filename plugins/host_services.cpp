// Least forms of the mixer, plug-in list and effects windows and of the host's periodic work.

#include "plugins/host_services.h"

#include "editors/window_services.h"

bool gPluginDatabaseLoaded = false;

void DrawMixerWindow(HDC dc, const RECT* c)
{
    HBRUSH bg = CreateSolidBrush(RGB(46, 49, 55));
    FillRect(dc, c, bg);
    DeleteObject(bg);
    // Channel strips: a fader slot per strip.
    for (int x = c->left + 6; x + 60 < c->right; x += 66) {
        RECT strip{x, c->top + 6, x + 60, c->bottom - 6};
        HBRUSH s = CreateSolidBrush(RGB(58, 62, 70));
        FillRect(dc, &strip, s);
        DeleteObject(s);
        RECT slot{x + 27, c->top + 30, x + 33, c->bottom - 30};
        HBRUSH k = CreateSolidBrush(RGB(25, 27, 30));
        FillRect(dc, &slot, k);
        DeleteObject(k);
    }
}

void DrawPluginsWindow(HDC dc, const RECT* c)
{
    static const char* const cols[] = {"Plug-in", "Kind", "Maker"};
    static const int widths[] = {200, 80, 120};
    DrawListWindow(dc, c, cols, widths, 3);
}

void DrawEffectsWindow(HDC dc, const RECT* c)
{
    static const char* const cols[] = {"Slot", "Effect or instrument"};
    static const int widths[] = {60, 220};
    DrawListWindow(dc, c, cols, widths, 2);
}

SInt16 MixerClick(EventRecord*) { return 1; }
SInt16 PluginsWindowClick(EventRecord*) { return 1; }
bool PluginEditorActivation(HWND, bool) { return false; }
void PluginHostIdle() {}
void MixerIdle() {}
void LoadPluginDatabase() { gPluginDatabaseLoaded = true; }
void WritePluginDatabase() {}
void WritePluginInfoCache() {}
void StopReWireHost(SInt16) {}

#include <atomic>

#include "midi/MidiMessages.h"

namespace {
constexpr UInt32 kReWireRing = 256;
ReWireEvent gReWireRing[kReWireRing];
std::atomic<UInt32> gReWireWrite{0};
std::atomic<UInt32> gReWireRead{0};
}  // namespace

void SendToPluginPort(MidiMessage*, UInt8)
{
    // No plug-in instance is live until the plug-in host is built.
}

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
