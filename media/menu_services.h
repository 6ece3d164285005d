#pragma once
// The least of the audio files and media that the menu commands call; the media subsystem
// proper replaces this file.

#include "media/DocumentMovie.h"
#include "media/VideoEffects.h"
#include "platform/toolbox/MacTypes.h"

void RenderMovieCommand();

// What the movie side tells the menus: the movie option byte, the movie toolbox version, a movie
// track selected, and the capture component open with its capture option.
constexpr UInt8 kMovieImportAvailable = 0x20;  // bit of the option byte: movies can be imported
struct MovieMenuFacts {
    UInt8 optionByte = 0;
    UInt32 toolboxVersion = 0;
    bool movieTrackSelected = false;
    bool captureOpen = false;
    bool captureOptionOn = false;
};
extern MovieMenuFacts gMovieMenuFacts;
void ShowCaptureSoundSettings();
void ShowCaptureVideoSettings();
