#pragma once
// Least form of the floating-window service of the media subsystem that the modal dialog
// runner calls after the outermost dialog ends.

// Shows (1) or hides (0) the floating windows; counts the calls until the service is built.
void ShowFloatingWindows(int show);
int ShowFloatingWindowsCalls();
