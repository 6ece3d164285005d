#pragma once
// Help: the Help menu (the help centre and the manual, locally or on the web), the help option
// word kept in the preferences, and help tags: a small tip window that names the item under the
// pointer once the pointer has rested over it, filled by the window kind under the pointer.

#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

#include <string>

// The help option word (kept at offset 332 of the preferences record): in its second byte, bit 7
// help tags on and bit 6 local help on.
extern UInt16 gHelpOptions;
constexpr UInt16 kHelpTagsOnBit = 0x8000, kLocalHelpOnBit = 0x4000;
inline bool HelpTagsOn() { return (gHelpOptions & kHelpTagsOnBit) != 0; }

// The preferences hand the stored word over at start-up; the Help menu's marks follow.
void ApplyHelpOptions(UInt16 word);
// Marks Help > Help Tags and Local Help from the word (the menu bar's Help menu when null).
void MarkHelpMenu(HMENU menu, UInt16 word);

// ---- Opening help ---------------------------------------------------------------------------------------
// The Help menu: 3 Help Center, 4 Online Manual, 6 Help Tags, 7 Local Help.
SInt16 DoHelpMenuCommand(SInt16 item);
// The topic of a Help menu item: its 'MhmI' resource's, 0 (the general help page) without one.
UInt32 HelpMenuItemTopic(HMENU menu, SInt16 item);
// The target a topic opens: with local help on (or Alt held) and a topic other than 0 the file
// in the "Manual" folder beside the program (topic 2 the manual's start page), else the web help
// page with the topic's number. `programFolder` ends without a slash.
std::string HelpTopicTarget(UInt32 topic, bool local, const std::string& programFolder);
// Opens a topic (0 the general help page) with the desktop's opener; a missing local file is
// reported. True when something was opened.
bool OpenHelpTopic(UInt32 topic);
// The topic of the front window's kind (0 when it has none), and opening it.
UInt32 ContextHelpTopic(SInt16 kind);
void OpenContextHelp();

// ---- Help tags ------------------------------------------------------------------------------------------
// What a window kind gives for a point: the text (empty: no tag), the item's rectangle in screen
// coordinates and where the tag goes: 8 below the item, 23 centred on it, else above it.
struct HelpTag {
    std::string text;
    RECT item{};
    SInt16 placement = 0;
};
constexpr SInt16 kTagBelow = 8, kTagCentred = 23;

// The tag of a window kind for a screen point (empty text when the kind names nothing there).
HelpTag GetHelpTagForWindow(HWND window, SInt16 kind, POINT screen);
// Items 2n + 1 and 2n + 2 of a string list as a tag's text: the title, and the longer text on a
// second line when there is one.
std::string HelpTagPairText(SInt16 listId, SInt16 pair);
// The tag's top-left corner for its size, the item and the screen's width.
POINT PlaceHelpTag(const RECT& item, SInt16 placement, SIZE tag, int screenRight);
// The djb2 hash of a text (the tag's text is set again only when it changes).
UInt32 HashPString(const std::string& text);

void CreateHelpTagWindow();
void DestroyHelpTagWindow();
HWND HelpTagWindow();
// The text shown now (empty while hidden).
std::string ShownHelpTagText();
// Hides the tag; a later rest of the pointer shows it again.
void HideHelpTag(bool update);
// The frame's timer turn: `now` in ticks (sixtieths of a second).
void UpdateHelpTag(UInt32 now);
// Clicks and focus changes hide the tag.
void HideHelpTagOnMessage(UINT message);
// Ticks the pointer must rest before a tag shows.
constexpr UInt32 kHelpTagRestTicks = 100;
