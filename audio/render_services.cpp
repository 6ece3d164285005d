#include "audio/render_services.h"

UInt32 gStreamRefreshes = 0;
SInt32 gPlayingStreamEnd = 0;
SInt16 gEngineChannelMode = 0;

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
