// The SDL2 display backend.

#include "platform/win32/Raster.h"

namespace velto::win32 {
Backend* MakeSdlBackend() { return nullptr; }
}  // namespace velto::win32
