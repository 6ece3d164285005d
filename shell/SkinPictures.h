#pragma once
// Skin pictures: image files (JPEG, or PNG under the same name) numbered by picture id, kept in
// the program's resource folder beside the program file ("jpegs/ID.jpg") or, for the schemes a
// user imported, in the per-user add-on folder ("jpegs/addons/ID.jpg"). A skin picture is stood
// for by a 28-byte 'JPEG' resource of the same id (`SkinPictureRecord`) holding a tag, the
// picture's size and, while the program runs, the loaded picture. Plain 'PICT' pictures and skin
// pictures go through the same calls. Also: the program's resource folder, deleting a file with
// its resource sidecar, long paths as file specs, the names of file kinds, and helpers on the
// current port and the frame window.

#include "platform/toolbox/MacFiles.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"
#include "platform/win32/Windows.h"

#include <cstddef>

struct IPicture;

// The in-memory form of a 'JPEG' resource (native order). The stored resource is the tag and 24
// zero bytes; the run-time fields are meaningful only while the resource stays loaded. On this
// 64-bit system the picture and icon live in a side table keyed by the record, so the record keeps
// its 28-byte layout.
struct SkinPictureRecord {
    UInt32 tag;         // 'VLTx'
    UInt8 zero[6];
    UInt16 loadedId;    // the id DrawJpegPicture loaded into the record (0 when none)
    SInt32 width;       // pixels; 0 until measured
    SInt32 height;
    UInt32 pictureSlot;  // non-zero while a picture object is loaded
    UInt32 iconSlot;     // non-zero while an icon made from the image is held
};
static_assert(sizeof(SkinPictureRecord) == 28);
constexpr Size kSkinPictureRecordSize = 28;

// The loaded picture object and icon of a record.
IPicture* SkinPictureObject(const SkinPictureRecord* record);
HICON SkinPictureIcon(const SkinPictureRecord* record);

// ---- Skin pictures ------------------------------------------------------------------------------------
PicHandle LoadPictureOrJpeg(short id);
void DrawPictureInRect(PicHandle picture, const Rect* rect);
// Commands: 1 load, 3 draw, 4 dispose; others do nothing.
enum : int { kJpegLoad = 1, kJpegDraw = 3, kJpegDispose = 4 };
void JpegPictureCommand(HWND window, HDC dc, SkinPictureRecord* record, short id, int command, Rect* source,
                        const Rect* destination);
int DrawJpegPicture(HWND window, SkinPictureRecord* record, short id, const Rect* destination, HDC dc, Rect* source,
                    bool reload);
void DrawJpegFile(HWND window, HDC dc, short id, int x, int y);
// Loads an image file as a picture object; an image that is not a picture (PNG) gives an icon
// in *icon instead when asked.
IPicture* LoadOlePictureFile(const char* path, HICON* icon);
void MeasureIconOpaqueExtent(HICON icon, Rect* out);
// The program's resource folder (the program file's path without its extension, then
// "Resources/"), and the skin picture file of an id (the add-on form for ids from 10005 up when
// asked). `out` holds 260 bytes.
void ResourcesFolderPath(char* out);
void BuildJpegPath(char* out, short id, bool addOnForm);

// ---- Files --------------------------------------------------------------------------------------------
OSErr DeleteFileWithSidecar(const FSSpec* spec);
OSErr PathToSpec(const char* path, FSSpec* spec);
// The name of a file type into out (64 bytes); null (out untouched) for a type without one.
char* FileKindDisplayName(OSType type, char* out);

// ---- Ports and windows --------------------------------------------------------------------------------
// The window overview's state (0 when it is not running); while it runs the windows count as
// visible and points are not converted.
extern SInt16 gWindowOverviewState;
void ConvertPortPoint(Point* point, bool toScreen);
void LocalToGlobalPoint(Point* point);
void GlobalToLocalPoint(Point* point);
bool IsPortWindowVisible(GrafPtr port);
void GetPortBoundsRect(GrafPtr port, Rect* rect);
void GetClipBounds(Rect* rect);
// 0, -4 when the port has no device context, -50 when the glyph cannot be measured.
OSErr GetCharGlyphBounds(short character, Rect* rect);
void DrawCharOutlined(short character);
void RedrawAllWindows();
// Makes scheme colour 27 the frame window's background brush.
void SetFrameBackgroundBrush();
void RequestImmediateAudioStop();
// Read and cleared by the audio driver's next stream stop.
bool TakeImmediateAudioStop();
HDC GetNativeDC(HWND window);
void ReleaseNativeDC(HWND window, HDC dc);
