// The program's entry point. For now it opens the main window and waits until it is closed.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            headless = true;

    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!headless && !(display && *display) && !(wayland && *wayland)) {
        std::fprintf(stderr,
                     "velto: no display. Run it on a desktop, or give it a virtual one:\n"
                     "  xvfb-run -s '-screen 0 1280x800x24' scripts/run\n");
        return 2;
    }
    if (headless)
        return 0;

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "velto: cannot open the display: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Velto", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          1024, 700, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::fprintf(stderr, "velto: cannot open a window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    bool running = true;
    while (running) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT)
                running = false;
        SDL_Surface* s = SDL_GetWindowSurface(window);
        if (s) {
            SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0xF3, 0xF3, 0xF3));
            SDL_UpdateWindowSurface(window);
        }
        SDL_Delay(33);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
