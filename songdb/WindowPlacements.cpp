// The window placements of the preferences fork.

#include "songdb/WindowPlacements.h"

#include <algorithm>
#include <cstring>

#include "editors/undo_services.h"
#include "platform/toolbox/MacMemory.h"
#include "platform/toolbox/MacResources.h"
#include "shell/ColorSchemes.h"
#include "shell/PStrings.h"
#include "shell/PlatformUtilities.h"
#include "shell/Preferences.h"
#include "shell/ScrollBars.h"
#include "shell/UserInterfaceHooks.h"
#include "shell/WindowKinds.h"
#include "shell/WindowLayout.h"
#include "shell/FloatingWindows.h"
#include "songdb/DocumentBlocks.h"
#include "songdb/SongModel.h"

UInt16 gEditorRowHeight = 0;
UInt8 gStoredFramePlacement[8] = {};
UInt8 gStoredFrameShow = 0;

namespace {

// Offsets in the record.
constexpr Size kKindCount = 4, kMixerScroll = 6, kVisible = 8, kDepths = 16, kFrameShow = 79, kSlots = 80,
               kScheme = 576, kRowHeight = 578, kSkin = 582, kFrame = 584, kColumns = 592;

// Fields are copied byte by byte in both directions, so a value may sit at any offset whatever its
// alignment, and it keeps the machine's byte order.
template <typename T>
void Put(UInt8* r, Size at, T v)
{
    std::memcpy(r + at, &v, sizeof v);
}

template <typename T>
T Get(const UInt8* r, Size at)
{
    T v;
    std::memcpy(&v, r + at, sizeof v);
    return v;
}

}  // namespace

// The block starts cleared, so a field that is not filled in below is stored as zero. Returns
// memFullErr before anything is written when the block cannot be had, otherwise the result of the
// write.
OSErr SaveWindowPlacements()
{
    Handle h = NewHandleClear(kWindowPlacementsSize);
    if (!h) return memFullErr;
    UInt8* r = reinterpret_cast<UInt8*>(*h);
    // Cleared before the windows are recorded and read again only after the loop, so bits left
    // from the last record read do not reach the new one.
    gVisibleWindowMask = 0;
    Put<UInt32>(r, 0, 4);
    Put<UInt16>(r, kMixerScroll, static_cast<UInt16>(GetMixerScrollPos()));
    // Kinds count from 1 and slots from 0, so kind 1 uses slot 0. Each slot is copied out, handed
    // over to be filled and put back.
    for (int k = 1; k <= kLayoutKinds; ++k) {
        LayoutRect slot = LayoutEntry(r + kSlots, k - 1);
        RecordWindowPlacement(WindowForKind(static_cast<SInt16>(k)), &slot, k - 1);
        SetLayoutEntry(r + kSlots, k - 1, slot);
    }
    // The cap of 24 bytes is the room left in the record: 592 + 24 = 616, its full size.
    std::memcpy(r + kColumns, gTracksColumns, std::min(sizeof gTracksColumns, size_t(24)));
    // Without a layout record the frame and its show byte stay zero.
    if (EnsureWindowLayoutRecord()) {
        CaptureWindowLayout();
        std::memcpy(r + kFrame, *gWindowLayout + kLayoutFrameRect, 8);
        r[kFrameShow] = static_cast<UInt8>((*gWindowLayout)[kLayoutFrameShow]);
    }
    std::memcpy(r + kDepths, gWindowZOrder, sizeof gWindowZOrder);
    Put<UInt16>(r, kKindCount, kLayoutKinds);
    // The transport's bit goes into a local copy, so gVisibleWindowMask itself is not changed by
    // it.
    UInt32 visible = gVisibleWindowMask;
    if (gTransportFloating) visible |= 1u << 2;
    Put<UInt32>(r, kVisible, visible);
    Put<SInt16>(r, kScheme, gCurrentSchemeId);
    Put<UInt16>(r, kRowHeight, gEditorRowHeight);
    Put<UInt16>(r, kSkin, 0);
    Str255 name;
    CToPString("Windows", name);
    // The result is held while the block is freed and the application's resource file is made
    // current again, so a failed write takes the same way out.
    const OSErr err = WriteBmidResource(h, kWindowPlacementsId, name, true);
    DisposeHandle(h);
    UseAppResFile();
    return err;
}

// On the early returns neither output is written, so the caller must set both beforehand.
SInt16 ReadWindowPlacements(UInt8 framePlacement[8], UInt8* layoutByte)
{
    if (!UsePrefsResFile()) return 0;
    Handle h = Get1Resource(FourCharCode("BMID"), kWindowPlacementsId);
    // This one size test covers the reads at fixed offsets below; a shorter record counts as none.
    if (!h || !*h || GetHandleSize(h) < kWindowPlacementsSize) {
        UseAppResFile();
        return 0;
    }
    // Once detached, the block no longer belongs to the resource file, and the DisposeHandle below
    // may free it.
    DetachResource(h);
    const UInt8* r = reinterpret_cast<const UInt8*>(*h);
    const UInt16 rowHeight = Get<UInt16>(r, kRowHeight);
    if (rowHeight > 64) {
        SoundBeep(10);
    } else if (rowHeight != 0) {
        // The height is also copied into the layout record when that exists at full size. A stored
        // 0 leaves the present height alone.
        gEditorRowHeight = rowHeight;
        if (gWindowLayout && GetHandleSize(gWindowLayout) >= kLayoutRecordSize)
            std::memcpy(*gWindowLayout + kLayoutTracksRow, &rowHeight, 2);
    }
    std::memcpy(framePlacement, r + kFrame, 8);
    *layoutByte = r[kFrameShow];
    std::memcpy(gStoredFramePlacement, r + kFrame, 8);
    gStoredFrameShow = r[kFrameShow];
    gVisibleWindowMask = Get<UInt32>(r, kVisible);
    LayoutRect frame;
    std::memcpy(&frame, r + kFrame, sizeof frame);
    // A record that lists more kinds than kLayoutKinds is cut to that number; one that lists fewer
    // leaves the remaining windows unplaced.
    const int kinds = std::min<int>(Get<UInt16>(r, kKindCount), kLayoutKinds);
    for (int k = 1; k <= kinds; ++k)
        PlaceWindowIfShown(WindowForKind(static_cast<SInt16>(k)), LayoutEntry(r + kSlots, k - 1), k - 1, &frame,
                           *layoutByte);
    SetMixerScrollPos(Get<UInt16>(r, kMixerScroll));
    if (gWindowLayout && GetHandleSize(gWindowLayout) >= kLayoutRecordSize) {
        std::memcpy(*gWindowLayout + 594, r + kMixerScroll, 2);
        std::memcpy(*gWindowLayout + kLayoutDepths, r + kDepths, 64);
    }
    std::memcpy(gTracksColumns, r + kColumns, sizeof gTracksColumns);
    if (gCurrentSection) std::memcpy(gCurrentSection->columns, r + kColumns, sizeof gCurrentSection->columns);
    // Read out before the block is freed, because r points into it.
    const SInt16 scheme = Get<SInt16>(r, kScheme);
    DisposeHandle(h);
    UseAppResFile();
    return scheme;
}
