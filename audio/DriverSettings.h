#pragma once
// The audio drivers' settings records: one fixed-size block per driver, kept byte for byte as
// resource 'BMID' 3000 + driver id (3017 ASIO, 3024 PortAudio) in the preferences resource file.

#include "platform/toolbox/MacTypes.h"

constexpr ResID kDriverSettingsBaseId = 3000;

// Writes `size` bytes of `record` as 'BMID' 3000 + id; nothing when no handle can be had. The
// write errors of the preferences file are not reported here.
void SaveDriverSettings(const void* record, Size size, UInt8 driverId);
// Copies a stored record over the start of `record` when one exists and is at most
// `maximumSize` bytes; otherwise leaves `record` as it is. True when a record was copied.
bool LoadDriverSettings(void* record, Size maximumSize, UInt8 driverId);
