#pragma once
// The layout of a colour scheme's style record ('MSTL'), shared by the program and the resource
// compiler (which compiles `style` bodies by these names). The record is 768 bytes (short form)
// or 1808 bytes (extended form), big-endian in the resource and native in memory once its
// byte-order filter has run: words from 0 to 57 and from 60 to 639, the bit-field bytes 58, 59 and
// 640 with their bit order mirrored (bit n here is bit n as the program reads it), the words at
// 642 and 644, bytes 646 to 743 as they are, and in the extended form words from 744 on.
// A rectangle is four s16 fields: top, left, bottom, right. A picture id of 0 means none.
//
// This header has no dependencies, so that the build tools can include it.

namespace style {

constexpr int kShortSize = 768;
constexpr int kExtendedSize = 1808;

// ---- Scheme ----------------------------------------------------------------------------------------
constexpr int kVersion = 0;         // u16: 3 for schemes with full colour tables; 2 or below is low-colour
constexpr int kColorTable = 2;      // u16: the id of the scheme's 'MCOL' colour table
// ---- Transport window (the scheme lays it out) ---------------------------------------------------
constexpr int kTransportPicture = 4;     // u16: the window's base picture
constexpr int kTransportLitPicture = 6;  // u16: the picture of the lit buttons
constexpr int kTransportIcon = 32;       // u16: a colour icon ('cicn'): the tempo slider's knob
constexpr int kTransportLayoutA = 34;    // u16: layout id of the display
constexpr int kTransportLayoutB = 40;    // u16: second layout id of the display
constexpr int kSchemeFlags = 58;         // bits: see below
constexpr int kTransportLayoutFlags = 59;  // bits: see below
// ---- Sequence window -------------------------------------------------------------------------------
constexpr int kPianoOctaveHeight = 300;  // s16: pixels per octave of the note lanes (0: the program's own layout)
constexpr int kPianoKeyWidth = 302;      // s16: the piano strip's width with that layout
constexpr int kSongPositionBar = 312;    // rect (drawn only when its bottom is not 0)
constexpr int kCueLights = 328;          // 4 rects, 8 bytes apart
constexpr int kSyncField = 360;          // rect
constexpr int kCountOffField = 368;      // rect
constexpr int kThruField = 376;          // rect
constexpr int kTempoSlider = 384;        // rect: the tempo slider's track
constexpr int kTransportButtons = 400;   // 6 rects, 8 bytes apart: Play, Stop, Record, Return, Cue, Fast Forward
constexpr int kTransportButtonCount = 6;
constexpr int kSignatureDisplay = 448;   // rect
constexpr int kScaledTempoText = 456;    // rect
constexpr int kTransportStateArea = 464; // rect
constexpr int kBarBeatClockCounter = 472;  // rect
constexpr int kSmpteCounter = 480;       // rect
constexpr int kPunchField = 488;         // rect
constexpr int kMetronomeField = 496;     // rect
constexpr int kSetCueButton = 504;       // rect
constexpr int kRecordLoopSwitch = 512;   // rect
constexpr int kCueLoopSwitch = 520;      // rect
constexpr int kTempoDoor = 528;          // rect
constexpr int kSignatureDoor = 536;      // rect
constexpr int kPunchDoor = 544;          // rect
constexpr int kMetronomeDoor = 552;      // rect
constexpr int kTempoArrowDown = 560;     // rect
constexpr int kTempoArrowUp = 568;       // rect
constexpr int kTempoField = 576;         // rect
constexpr int kLitRecordLoopPicture = 586;  // u16
constexpr int kLitCueLoopPicture = 588;     // u16
constexpr int kLitSetCuePicture = 590;      // u16
constexpr int kLitPunchPicture = 592;       // u16
constexpr int kLitMetronomePicture = 594;   // u16
constexpr int kCueLightPicture = 596;       // u16: cue light n uses this id + n - 1
constexpr int kControlIcons = 598;          // u16: the first of the program-drawn controls' 'cicn's
constexpr int kSignatureClickReach = 618;   // s16
constexpr int kTransportWidth = 620;        // s16 (485 when below 1)
constexpr int kTransportHeight = 622;       // s16 (71 when below 1)
constexpr int kDrawingFlags = 640;          // bits: see below
constexpr int kCounterFontSize = 646;       // u8: points of the counter font (0 = search a face)
constexpr int kLabelFontSize = 647;         // u8: points of the label font (0 = the UI font)
constexpr int kCounterFontName = 678;       // length-prefixed, at most 31 characters
constexpr int kFontName = 710;              // length-prefixed, at most 31 characters
constexpr int kCounterInset = 742;          // s8
constexpr int kDrawingFlags2 = 743;         // bits: see below
// ---- Extended form only ----------------------------------------------------------------------------
constexpr int kOptions = 744;               // 50 bytes of options
constexpr int kOptionsSize = 50;
constexpr int kOptions2 = 1032;             // 32 bytes of options
constexpr int kOptions2Size = 32;
constexpr int kDisplayValue = 1064;         // u16
constexpr int kFontSize = 1096;             // s16 (9 when below 1)

// Bits of kSchemeFlags.
constexpr unsigned kSchemeBackgrounds = 0x01;  // the scheme's background colours are used
constexpr unsigned kNoTransportOverlays = 0x02;  // the Transport picture needs no 'BYBM' overlays
constexpr unsigned kSkinnedControls = 0x04;  // scroll bars and buttons are drawn by the program
// Bits of kTransportLayoutFlags.
constexpr unsigned kAllTransportRects = 0x01;    // every transport rectangle comes from the scheme
constexpr unsigned kTransportButtonRects = 0x10;  // the six button rectangles come from the scheme
constexpr unsigned kInvertedTempoArrows = 0x80;  // pressed tempo arrows are shown inverted
// Bits of kDrawingFlags.
constexpr unsigned kLitByClipping = 0x04;    // lit items are the lit picture clipped to their rectangle
constexpr unsigned kBottomAlignCounters = 0x10;
constexpr unsigned kNewerLook = 0x40;        // the flat, newer look (taken over into the options)
// Bits of kDrawingFlags2.
constexpr unsigned kCursorShortOfScrollBars = 0x04;
constexpr unsigned kExtendedOption = 0x10;   // taken over into the options with the extended form

// The fields of the record by name, for the resource compiler's `style` body.
enum class FieldKind { U16, S16, Rect, Bits, Byte, SByte, PString31 };
struct Field {
    const char* name;
    int offset;
    FieldKind kind;
    int count;  // rectangles in a row (cue lights, buttons); 1 otherwise
};
constexpr Field kFields[] = {
    {"version", kVersion, FieldKind::U16, 1},
    {"colortable", kColorTable, FieldKind::U16, 1},
    {"transport_picture", kTransportPicture, FieldKind::U16, 1},
    {"transport_litpicture", kTransportLitPicture, FieldKind::U16, 1},
    {"transport_icon", kTransportIcon, FieldKind::U16, 1},
    {"transport_layout1", kTransportLayoutA, FieldKind::U16, 1},
    {"transport_layout2", kTransportLayoutB, FieldKind::U16, 1},
    {"schemeflags", kSchemeFlags, FieldKind::Bits, 1},
    {"transport_layoutflags", kTransportLayoutFlags, FieldKind::Bits, 1},
    {"piano_octaveheight", kPianoOctaveHeight, FieldKind::S16, 1},
    {"piano_keywidth", kPianoKeyWidth, FieldKind::S16, 1},
    {"transport_songposition", kSongPositionBar, FieldKind::Rect, 1},
    {"transport_cuelights", kCueLights, FieldKind::Rect, 4},
    {"transport_sync", kSyncField, FieldKind::Rect, 1},
    {"transport_countoff", kCountOffField, FieldKind::Rect, 1},
    {"transport_thru", kThruField, FieldKind::Rect, 1},
    {"transport_slider", kTempoSlider, FieldKind::Rect, 1},
    {"transport_buttons", kTransportButtons, FieldKind::Rect, kTransportButtonCount},
    {"transport_signature", kSignatureDisplay, FieldKind::Rect, 1},
    {"transport_scaledtempo", kScaledTempoText, FieldKind::Rect, 1},
    {"transport_statearea", kTransportStateArea, FieldKind::Rect, 1},
    {"transport_counter", kBarBeatClockCounter, FieldKind::Rect, 1},
    {"transport_smpte", kSmpteCounter, FieldKind::Rect, 1},
    {"transport_punch", kPunchField, FieldKind::Rect, 1},
    {"transport_metronome", kMetronomeField, FieldKind::Rect, 1},
    {"transport_setcue", kSetCueButton, FieldKind::Rect, 1},
    {"transport_recordloop", kRecordLoopSwitch, FieldKind::Rect, 1},
    {"transport_cueloop", kCueLoopSwitch, FieldKind::Rect, 1},
    {"transport_tempodoor", kTempoDoor, FieldKind::Rect, 1},
    {"transport_signaturedoor", kSignatureDoor, FieldKind::Rect, 1},
    {"transport_punchdoor", kPunchDoor, FieldKind::Rect, 1},
    {"transport_metronomedoor", kMetronomeDoor, FieldKind::Rect, 1},
    {"transport_arrowdown", kTempoArrowDown, FieldKind::Rect, 1},
    {"transport_arrowup", kTempoArrowUp, FieldKind::Rect, 1},
    {"transport_tempofield", kTempoField, FieldKind::Rect, 1},
    {"transport_litrecordloop", kLitRecordLoopPicture, FieldKind::U16, 1},
    {"transport_litcueloop", kLitCueLoopPicture, FieldKind::U16, 1},
    {"transport_litsetcue", kLitSetCuePicture, FieldKind::U16, 1},
    {"transport_litpunch", kLitPunchPicture, FieldKind::U16, 1},
    {"transport_litmetronome", kLitMetronomePicture, FieldKind::U16, 1},
    {"transport_cuelightpicture", kCueLightPicture, FieldKind::U16, 1},
    {"control_icons", kControlIcons, FieldKind::U16, 1},
    {"transport_signaturereach", kSignatureClickReach, FieldKind::S16, 1},
    {"transport_width", kTransportWidth, FieldKind::S16, 1},
    {"transport_height", kTransportHeight, FieldKind::S16, 1},
    {"drawingflags", kDrawingFlags, FieldKind::Bits, 1},
    {"counterfontsize", kCounterFontSize, FieldKind::Byte, 1},
    {"labelfontsize", kLabelFontSize, FieldKind::Byte, 1},
    {"counterfont", kCounterFontName, FieldKind::PString31, 1},
    {"font", kFontName, FieldKind::PString31, 1},
    {"counterinset", kCounterInset, FieldKind::SByte, 1},
    {"drawingflags2", kDrawingFlags2, FieldKind::Bits, 1},
    {"displayvalue", kDisplayValue, FieldKind::U16, 1},
    {"fontsize", kFontSize, FieldKind::S16, 1},
};

// How a stored byte of the record is converted between the resource and memory.
enum class ByteOrderKind { WordByte, BitsByte, PlainByte };
constexpr ByteOrderKind ByteOrderAt(int offset, int size)
{
    if (offset == kSchemeFlags || offset == kTransportLayoutFlags || offset == kDrawingFlags)
        return ByteOrderKind::BitsByte;
    if (offset < 58 || (offset >= 60 && offset < 640) || (offset >= 642 && offset < 646) ||
        (size == kExtendedSize && offset >= 744))
        return ByteOrderKind::WordByte;
    return ByteOrderKind::PlainByte;
}

}  // namespace style
