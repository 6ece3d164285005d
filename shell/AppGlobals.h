#pragma once
// Process-wide values of the program's life: set during start-up, read everywhere afterwards.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/win32/Windows.h"

extern char gAppName[32];
extern char gFrameClassName[32];
extern char gDocumentClassName[32];
extern HINSTANCE gAppInstance;
extern HWND gMainWindow;
extern DWORD gMainThreadId;
extern SInt16 gAppResFile;
// The program file (its resource fork is the program's; its folder holds the skin pictures).
extern FSSpec gProgramFileSpec;
extern UInt16 gProgramVersionWord;
extern UInt32 gProgramReleaseNumber;
extern HANDLE gRenderDoneEvent;
extern UInt32 gOSVersionCode;
extern SInt32 gScrollBarWidth;
extern DWORD gTlsPluginInstance;
extern DWORD gTlsEngineChannel;
extern CRITICAL_SECTION gQuickTimeLock;
extern CRITICAL_SECTION gEngineSlotLock;
extern HACCEL gAccelerators;
extern HMENU gEditMenu;
extern HBITMAP gClearButtonBitmaps[2];
extern HBITMAP gToolImageBitmap;  // the tool images (13 x 18 pixels each), null when missing
extern float gFixedScale;  // 65536.0, the 16.16 fixed-point scale

extern bool gStartupComplete;
extern UInt8 gQuitting;
extern UInt8 gBusyFlag;
extern UInt32 gModalLevel;
extern bool gFatalInProgress;
extern bool gSetupRecordPresent;

// Bit 7 of the shell's option flags: a document is being opened.
extern bool gDocumentOpening;

// The mode under which the program runs: headless runs answer message boxes with the layer's
// test answer and never wait for a user.
extern bool gHeadlessRun;

// Shown at quit and by the fatal paths.
[[noreturn]] void FatalResourceError(OSErr code);
