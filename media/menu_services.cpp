// Least forms of the media menu commands (see menu_services.h).

#include "media/menu_services.h"

void RenderMovieCommand() {}

MovieMenuFacts gMovieMenuFacts;
void ShowCaptureSoundSettings() {}
void ShowCaptureVideoSettings() {}
