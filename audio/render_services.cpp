#include "audio/render_services.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

std::atomic<SInt32> gPendingRenderSlices{-1};
bool gMulticoreRendering = false;
UInt32 gStreamRefreshes = 0;
SInt32 gPlayingStreamEnd = 0;
SInt16 gEngineChannelMode = 0;

namespace {
std::mutex gRenderMutex;
std::condition_variable gRenderDone;
}  // namespace

bool WaitForRenderDone(UInt32 milliseconds)
{
    std::unique_lock<std::mutex> lock(gRenderMutex);
    return gRenderDone.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [] { return gPendingRenderSlices.load() < 0; });
}

void SignalRenderDone()
{
    {
        std::lock_guard<std::mutex> lock(gRenderMutex);
        gPendingRenderSlices.store(-1);
    }
    gRenderDone.notify_all();
}

void RefreshTrackStream(UInt8 reason, UInt8 mode)
{
    (void)reason;
    (void)mode;
    ++gStreamRefreshes;
}

bool IsTrackAudioRendered()
{
    return false;
}

void SetPlayingStreamEnd(SInt32 ticks)
{
    gPlayingStreamEnd = ticks;
}
