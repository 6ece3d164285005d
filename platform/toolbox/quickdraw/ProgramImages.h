#pragma once
// The program's Win32 images, kept in its resource fork: 'W32I' icons and 'W32B' bitmaps.

// Installs every 'W32I' and 'W32B' resource of the current resource chain into the Win32
// layer, so that LoadIconA, LoadImageA and LoadBitmapA find them by id. Gives the number
// installed; a damaged one is left out.
int InstallWin32ImageResources();
