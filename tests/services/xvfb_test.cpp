/*
 * Fills an SDL window on a virtual X server, then reads a pixel back over a separate Xlib
 * connection, so the check covers what the server shows rather than SDL's own surface.
 */
#include "tests/support/services.h"

#include <gtest/gtest.h>

// Xlib defines None and Bool as macros, so it comes after the test framework.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

TEST(XvfbDisplay, WindowDrawnWithSdlReadsBackFromTheXServer)
{
    velto::test::XvfbDisplay display(640, 480);
    ASSERT_TRUE(display.running()) << "Xvfb did not start";

    // SDL picks its video driver during SDL_Init, so this must be set first.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("probe", 40, 30, 200, 100, SDL_WINDOW_SHOWN);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    SDL_Surface* s = SDL_GetWindowSurface(w);
    ASSERT_NE(s, nullptr);

    // Fill, then ask the X server itself for a pixel inside the window.
    Display* x = XOpenDisplay(display.display().c_str());
    ASSERT_NE(x, nullptr);
    unsigned long pixel = 0;
    // The window is mapped asynchronously and an early fill can be lost, so each pass redraws,
    // sleeping two seconds in total at most.
    for (int i = 0; i < 100; ++i) {
        SDL_PumpEvents();
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0x20, 0x80, 0xE0));
        SDL_UpdateWindowSurface(w);
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(w, &wx, &wy);
        // Root coordinates: a window at (40, 30) is sampled at (90, 80).
        XImage* img = XGetImage(x, DefaultRootWindow(x), wx + 50, wy + 50, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(img, nullptr);
        pixel = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        if (pixel == 0x2080E0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(pixel, 0x2080E0u);

    XCloseDisplay(x);
    SDL_DestroyWindow(w);
    SDL_Quit();
}
