#pragma once
// The application half of start-up: the program windows, the empty document, the layout of the
// first windows, and the end of start-up.

void AppInitialize();
void ApplySetupRecord();
void LayoutInitialWindows();
