#pragma once
// The scale and chord lists as the program has them at start-up: the program's fork below a new
// preferences file in the test's home, the built-in entries copied into it and both menus built.
// Tests in every folder that need named scales or chords hold one of these; it closes only the
// files it opened.

#include "compose/ScaleLists.h"
#include "shell/AppGlobals.h"
#include "shell/Preferences.h"
#include "tests/shell/shell_test_util.h"

struct ScaleListsForTest {
    bool openedApp = false;
    bool openedPrefs = false;
    bool ok = false;
    ScaleListsForTest()
    {
        if (gAppResFile == kResFileNotOpened) {
            gAppResFile = OpenProgramForkCopy();
            openedApp = gAppResFile != kResFileNotOpened;
        }
        openedPrefs = gPrefsResFile == kResFileNotOpened;
        if (gAppResFile == kResFileNotOpened || !UsePrefsResFile()) return;
        InitScaleLists();
        UseAppResFile();
        ok = ScaleListCount() > 0 && ChordListCount() > 0;
    }
    ~ScaleListsForTest()
    {
        if (openedPrefs) ClosePrefsFiles();
        if (openedApp) {
            CloseResFile(gAppResFile);
            gAppResFile = kResFileNotOpened;
        }
    }
    ScaleListsForTest(const ScaleListsForTest&) = delete;
    ScaleListsForTest& operator=(const ScaleListsForTest&) = delete;
};
