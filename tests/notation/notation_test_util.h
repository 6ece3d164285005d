#pragma once
// Helpers of the notation tests: the program's resources, and a record of the alerts shown.

#include "platform/toolbox/MacResources.h"
#include "platform/win32/Windows.h"
#include "shell/ResourceAccess.h"
#include "tests/shell/shell_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Opens (read-only) a copy of the program's resource fork with the byte-order filters
// registered, for the length of a test.
class ProgramResources {
public:
    ProgramResources()
    {
        RegisterResourceFlippers();
        ref_ = OpenProgramForkCopy();
    }
    ~ProgramResources()
    {
        if (ref_ != kResFileNotOpened)
            CloseResFile(ref_);
    }
    ProgramResources(const ProgramResources&) = delete;
    ProgramResources& operator=(const ProgramResources&) = delete;
    bool Open() const { return ref_ != kResFileNotOpened; }

private:
    ResFileRefNum ref_ = kResFileNotOpened;
};

// Makes a resource file in the test's home holding one 'STR#' list and leaves it open on top of
// the chain (the caller closes it); kResFileNotOpened when that fails.
ResFileRefNum OpenStringListFile(const std::string& fileName, SInt16 id, const std::vector<std::string>& items);

// The alerts shown while it lives: each template id with the texts of its items 4 and 5 (the
// parameter texts filled in), each answered with OK.
class AlertRecorder {
public:
    struct Shown {
        UINT templateId;
        std::string text4;
        std::string text5;
        RECT place;  // the window's rectangle as it showed
    };
    AlertRecorder();
    ~AlertRecorder();
    const std::vector<Shown>& Alerts() const { return alerts_; }

private:
    static void Answer(HWND dialog, UINT templateId, void* data);
    std::vector<Shown> alerts_;
};
