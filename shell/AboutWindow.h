#pragma once
// The About window, which is also the splash window shown while the program starts: the About
// picture, the program's name and version, the year line and three hot spots that open the
// maker's web site and its two e-mail addresses. As the About window it runs a small message
// loop of its own that ends at the first click, key or activation change.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

#include <string>

// The picture shown when the colour scheme names none.
constexpr SInt16 kDefaultAboutPicture = 5110;
// Dialog items: 2 the version text, 4 the year line, 5 to 7 the hot spots.
enum AboutItem : int { kAboutVersion = 2, kAboutYear = 4, kAboutWebSite = 5, kAboutOrders = 6, kAboutInfo = 7 };

// The version text: the program's name (without "Velto " in the compact layout), " x86 ", the
// major and minor version, then the third component and the release number when either is
// set, and a blank.
std::string BuildVersionText(const char* appName, UInt16 versionWord, UInt32 release, bool compact);
// What a hot spot opens (empty for other items).
std::string AboutItemTarget(int item);
// The item a click at a point of the window's client area hits (0 none); Alt counts as the web
// site.
int AboutItemAt(POINT client, bool alt);

void CreateSplashWindow();
HWND AboutWindow();
// Sizes the window to its picture, centres and shows it in front.
void PrepareAboutWindow();
// Help > About: the window until the first click, key or activation change; a left click on a
// hot spot opens its target.
void RunAboutWindow();
void HideAboutWindow();
bool AboutWindowShowing();
