#pragma once
// The Win32 layer in one header: kernel, windows and messages, drawing.

#include "platform/win32/WinTypes.h"
#include "platform/win32/WinKernel.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WinMenus.h"
#include "platform/win32/WinGdi.h"
#include "platform/win32/WinDialogs.h"
#include "platform/win32/CommDlg.h"
#include "platform/win32/FontDlg.h"
#include "platform/win32/OlePictures.h"
#include "platform/win32/OleDragDrop.h"
