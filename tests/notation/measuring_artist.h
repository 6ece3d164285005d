#pragma once
// A drawing device for tests that measure layout: the screen artist drawing into a small
// offscreen world of its own, with every font measured by the fixed table of the text layer
// (each character half the size wide, lines as high as the size), for the life of the object.

#include "notation/framework/CArtist.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/WinBackend.h"

class MeasuringArtist {
public:
    explicit MeasuringArtist(short width = 64, short height = 64)
    {
        velto::win32::UseFixedFontMetrics(true);
        GetPort(&saved_);
        const Rect bounds{0, 0, height, width};
        if (NewGWorld(&world_, 32, &bounds, nullptr, nullptr, 0) == 0)
            SetGWorld(world_, nullptr);
        MakeScreenArtist();
    }
    ~MeasuringArtist()
    {
        DisposeScreenArtist();
        SetPort(saved_);
        if (world_)
            DisposeGWorld(world_);
        velto::win32::UseFixedFontMetrics(false);
    }
    MeasuringArtist(const MeasuringArtist&) = delete;
    MeasuringArtist& operator=(const MeasuringArtist&) = delete;
    GWorldPtr World() const { return world_; }

private:
    GrafPtr saved_ = nullptr;
    GWorldPtr world_ = nullptr;
};
