#pragma once
// The vertical axis of note lanes: 132 keys from key 131 at the top down to key 0, placed by an
// octave height that follows the vertical zoom step, and the band heights of the sequence window
// that follow the editor font.

#include "platform/toolbox/MacTypes.h"

struct KeyLayout {
    int octaveHeight = 38;
    int keyHeight = 3;
    int keyWidth = 28;   // the piano strip's width
    int offsets[12]{};   // from an octave's top, key B first
    int y[132]{};        // from the top of key 131
};
extern KeyLayout gKeyLayout;
// The scheme's octave height (0: the program's own layout) and piano strip width.
extern int gSchemeOctaveHeight;
extern int gSchemeKeyWidth;

// Fills the layout for a vertical zoom step (-5..10; other steps use the ratio 1).
void ComputeKeyLayout(SInt16 step, KeyLayout* out);
void ComputeKeyLayout(SInt16 step);
// The step the layout in use was computed for.
extern SInt16 gKeyLayoutStep;
// After a colour scheme was applied: its octave height and strip width (none below 12 pixels
// an octave, nor above 40 pixels a key), and the layout computed again for them.
void ApplySchemeKeyLayout();
// Whether the scheme lays out the keys (the strip then draws every key as a framed row).
inline bool SchemeKeyLayout() { return gSchemeOctaveHeight > 0; }
// Pixel y of a key below the lane's key origin (the y of the topmost key shown).
int KeyOffsetY(int key);

constexpr UInt16 kWhiteKeyMask = 0xAB5;
inline bool IsBlackKey(int key) { return !((kWhiteKeyMask >> (((key % 12) + 12) % 12)) & 1); }

// The editor line height (the list font's ascent + descent + leading + 1, within 5..23) and the
// window's bands: the control strip's bottom, the ruler band and the lanes' top.
extern int gEditorLineHeight;
constexpr int kStripHeight = 40;
int StripBottom();
int RulerBottom();
int LanesTop();
// The face the sequence window draws its texts in.
short EditorFace();
// The editor line height of the list font's size in the editor's face: the size is adjusted a
// point at a time until the height lies within 5..23. Gives the size used.
int SetupEditorFonts(short face, short points);
