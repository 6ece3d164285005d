// Notes on the page: heads, accidentals, stems, flags, dots, brackets and fret numbers, and the
// boxes that hit tests and selection use.

#include "notation/framework/CArtist.h"
#include "notation/framework/CZelDoc.h"
#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/Bar.h"
#include "notation/score/HeadItems.h"
#include "notation/score/Line.h"
#include "notation/score/Staff.h"

#include <algorithm>
#include <cstdio>

namespace {

// Draws a note from its laid-out heads and works out the boxes that selection and clicks use.
// DrawNote and PartBounds both select the note's font and then call MeasureNote, which fills
// gHeadWidth, gStemPixels and gStemWidth; the geometry helpers read those globals, so they give
// stale results if called before it. Head order, columns, dot offsets and accidental distances
// come from the note's layout, which has to be up to date. Vertical coordinates grow downwards
// while staff positions grow upwards. HitTestNote builds on PartBounds and reports its find
// through gHitPart and gHitKind.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(v); }

constexpr UInt8 kFirstAccidentalGlyph = 33, kFirstParenthesisedAccidentalGlyph = 38;
constexpr UInt8 kDotGlyph = 199, kGraceSlashGlyph = 111;
constexpr UInt8 kOpenBracketGlyph = 252, kCloseBracketGlyph = 253, kTallOpenBracketGlyph = 254,
                kTallCloseBracketGlyph = 255;
constexpr SInt16 kOutlineFace = 8;
// The tablature font among the preference's text styles.
constexpr int kTablatureStyle = 8;

// Head glyphs by shape code with the stem up; with the stem down shapes 14 and 15 differ.
constexpr UInt8 kShapeGlyphs[24] = {0,   0,   80,  81,  78,  79,  94,  95,  112, 120, 113, 121,
                                    114, 122, 115, 123, 116, 124, 117, 125, 118, 126, 65,  64};

// These codes stand for frets 0 to 25, since DrawFretNumber prints the code less 32.
bool IsFretShape(UInt8 shape) { return shape >= 32 && shape <= 57; }

bool LeftOfStem(const NoteHead& head) { return (head.links & kHeadColumnMask) == kHeadColumnLeft; }
bool RightOfStem(const NoteHead& head) { return (head.links & kHeadColumnMask) == kHeadColumnRight; }

// The staff of the note's track on the current line, moved by a head's staff offset.
CStaff* StaffOf(const CNote& note, SInt16 offset = 0)
{
    if (!gCurrentLine)
        return gCurrentStaff;
    CStaff* staff = gCurrentLine->GetStaff(ToI16(note.GetTrack() + offset));
    // A track without a staff on this line falls back to the current staff. The result can still
    // be null when there is no current staff either, which is why the callers test it.
    return staff ? staff : gCurrentStaff;
}

// The space of the staff above a tablature staff that is not its line's first (the fret numbers
// are spaced by the staff they are read against).
SInt16 FretSpace(const CStaff& staff)
{
    if (gCurrentLine && staff.index > 0)
        if (const CStaff* above = gCurrentLine->GetStaff(ToI16(staff.index - 1)))
            return above->staffSpace;
    return staff.staffSpace;
}

// A size of 0 means full size. The division drops the fraction, so 7 at 75 percent gives 5.
SInt16 Scaled(const CNote& note, SInt32 v) { return ToI16(note.sizePercent != 0 ? v * note.sizePercent / 100 : v); }

// The artist's head and stem widths for the note's music font size (the current size for a
// grace note).
void MeasureNote(const CNote& note)
{
    CArtist* artist = gArtist;
    const CStaff* staff = StaffOf(note);
    if (!artist || !staff)
        return;
    // The stem width starts at 1, so there is a usable value even if the metrics call does not set
    // it.
    SInt16 head = 0, stem = 1;
    const SInt32 weight = artist->GetMusicMetrics(&head, &stem, note.IsGrace() ? SInt16{0} : staff->fontSize);
    gHeadWidth = head;
    gStemPixels = stem;
    gStemWidth = ToI16(std::max<SInt32>(kOnePixel, weight));
}

SInt16 NoteX(const CNote& note) { return gCurrentBar ? gCurrentBar->PositionToX(note.position) : SInt16{0}; }

// Grace notes are reduced to two looks: codes above 3 count as 4, with a flag, and all the others
// as 3, without one. A grace note therefore gets neither an open head nor more than one flag.
SInt16 EffectiveCode(const CNote& note)
{
    if (note.IsGrace())
        return note.ValueCode() > 3 ? SInt16{4} : SInt16{3};
    return note.ValueCode();
}

// Beamed notes are left out because their stems are not drawn by DrawNote. Codes 0 and 1, the
// whole note and longer, have no stem at all.
bool HasStemAndFlags(const CNote& note)
{
    return !note.IsBeamed() && !note.IsSlashEntry() && note.ValueCode() >= 2;
}

bool HasOwnFlag(const CNote& note) { return HasStemAndFlags(note) && EffectiveCode(note) >= 4; }

}  // namespace

UInt8 CNote::HeadGlyph(SInt16 head) const
{
    // Shape 0 and codes from 24 up, frets included, fall through to the glyph for the note's
    // value. The table is indexed only by 1 to 23, which keeps within its 24 entries.
    const UInt8 shape = Head(head).Shape();
    if (shape != 0 && shape < 24) {
        if (!IsStemUp() && shape == 14)
            return 119;
        if (!IsStemUp() && shape == 15)
            return 127;
        return kShapeGlyphs[shape];
    }
    switch (EffectiveCode(*this)) {
    case 0: return 64;
    case 1: return 65;
    case 2: return 124;
    default: return 116;
    }
}

// Finds where the stem meets its head, which depends on the head's shape. The free end is worked
// out separately in StemGeometry, so these offsets change where the stem starts and not where it
// ends.
SInt16 CNote::StemRootY() const
{
    const CStaff* staff = StaffOf(*this, Head(0).StaffOffset());
    if (!staff)
        return 0;
    const bool up = IsStemUp();
    // On tablature the stem starts 18 units above the last head, the one furthest from the root,
    // so that it clears the whole stack of numbers.
    if (flags19 & kNoteTablatureHeads) {
        const NoteHead& last = Head(ToI16(HeadCount() - 1));
        const CStaff* own = StaffOf(*this, last.StaffOffset());
        return ToI16(own->PositionToY(last.Position()) + staff->QuarterToView(-18));
    }
    const SInt16 y = staff->PositionToY(IsStemFixed() ? GetReferenceStep() : Head(0).Position());
    SInt16 up_ = 0, down = 0;
    // Listed shapes have their own attachment points for stem up and stem down. For shape 2 both
    // are -12, so the stem starts 12 units above the centre when it points up and 12 below when it
    // points down.
    bool table = true;
    switch (Head(0).Shape()) {
    case 2: up_ = down = -12; break;
    case 3:
    case 4: up_ = down = -10; break;
    case 5:
    case 12:
    case 13: up_ = down = 0; break;
    case 6:
    case 7: up_ = down = -24; break;
    case 8:
    case 9: up_ = 10, down = -12; break;
    case 10:
    case 11: up_ = 0, down = 8; break;
    case 20:
    case 21: up_ = -4, down = 5; break;
    default: table = false; break;
    }
    // Other shapes start one stem width from the head's centre, on the side the stem points to.
    if (!table)
        return ToI16(up ? y - gStemPixels : y + gStemPixels);
    // Negative offsets point up with the stem up; the stem down turns them over.
    return ToI16(up ? y + staff->QuarterToView(up_) : y - staff->QuarterToView(down));
}

CNote::Stem CNote::StemGeometry() const
{
    Stem stem{};
    const CStaff* staff = StaffOf(*this, Head(0).StaffOffset());
    if (!staff || HeadCount() == 0)
        return stem;
    const bool up = IsStemUp();
    // The stem length counts quarters of a staff space, as DrawFlags also takes it, and is scaled
    // for notes of reduced size.
    const SInt16 length = Scaled(*this, staff->QuarterToView(ToI16(GetStemLength() * 6)));
    stem.x = NoteX(*this);
    if (flags19 & kNoteTablatureHeads)
        stem.x = ToI16(stem.x + staff->staffSpace / 2);
    // Stem down runs along the head's left edge. Stem up ends flush with the right edge: at x 100,
    // with a head 12 wide and a stem of 1, it stands at 111.
    if (up)
        stem.x = ToI16(stem.x + gHeadWidth - gStemPixels);
    stem.rootY = StemRootY();
    // The length is measured from the head's centre, not from the root, so shapes with different
    // attachment points still end at the same height.
    const SInt16 y0 = staff->PositionToY(IsStemFixed() ? GetReferenceStep() : Head(0).Position());
    stem.endY = ToI16(up ? y0 - length : y0 + length);
    return stem;
}

Rect CNote::StemHandleRect() const
{
    const Stem stem = StemGeometry();
    const CStaff* staff = StaffOf(*this);
    // The half-width is at least 1, so the handle is never empty and can be hit even where staff
    // lines are very thin.
    const SInt16 r = staff ? std::max<SInt16>(1, staff->lineThickness) : SInt16{1};
    return Rect{ToI16(stem.endY - r), ToI16(stem.x - r), ToI16(stem.endY + r), ToI16(stem.x + r)};
}

void CNote::DrawStem()
{
    CArtist* artist = gArtist;
    const CStaff* staff = StaffOf(*this);
    if (!artist || !staff)
        return;
    const Stem stem = StemGeometry();
    // The root lies below the end with the stem up and above it with the stem down, so the two are
    // sorted into top and bottom first.
    artist->DrawStem(stem.x, std::min(stem.rootY, stem.endY), std::max(stem.rootY, stem.endY), false);
    if (!IsGrace() || IsBeamed())
        return;
    // The grace note's slash across its stem.
    const SInt16 x = ValueCode() < 4 ? ToI16(stem.x - (artist->CharWidth(kGraceSlashGlyph) + 1) / 2)
                                     : ToI16(stem.x - staff->QuarterToView(8));
    const SInt16 space = Scaled(*this, staff->staffSpace);
    // The slash is placed from the stem's free end: two and a half spaces below it with the stem
    // up, one and a half above it with the stem down.
    const SInt16 y = IsStemUp() ? ToI16(stem.endY + space * 5 / 2) : ToI16(stem.endY - space * 3 / 2);
    artist->DrawCharAt(x, y, kGraceSlashGlyph);
}

void CNote::DrawFlags()
{
    CArtist* artist = gArtist;
    CStaff* staff = StaffOf(*this);
    if (!artist || !staff)
        return;
    const bool up = IsStemUp();
    const SInt16 code = EffectiveCode(*this);
    // The flag glyphs run in step with the value code from two bases, so code 4 gives 73 with the
    // stem up and 89 with it down, and code 5 gives 74 and 90.
    const auto glyph = static_cast<UInt8>((up ? 69 : 85) + code);
    const SInt16 y0 = staff->PositionToY(GetReferenceStep());
    // The glyph sits at the reference step for a stem of 14 quarter spaces, and other lengths
    // shift it by the difference. Beyond code 5 each further flag brings it one space back towards
    // the head: with a space of 8, length 18 and code 6, the lift is 8 - 8 = 0.
    SInt32 lift = Scaled(*this, SInt32{GetStemLength() - 14} * staff->staffSpace / 4);
    if (code > 5)
        lift -= SInt32{code - 5} * staff->staffSpace;
    const SInt16 y = ToI16(up ? y0 - lift : y0 + lift);
    SInt16 x = NoteX(*this);
    // When the root head is on another staff, the flag is shifted by the difference between the
    // measured head width and this head's glyph.
    if (up && Head(0).StaffOffset() != 0)
        x = ToI16(x + gHeadWidth - artist->CharWidth(HeadGlyph(0)));
    if (flags19 & kNoteTablatureHeads) {
        // A fret number has no head edge to hang from, so the head width is taken out again and
        // the flag moves to the middle of the number's cell.
        if (up)
            x = ToI16(x + gStemPixels - gHeadWidth);
        x = ToI16(x + FretSpace(*staff) / 2);
    }
    artist->DrawGlyphShifted(x, y, glyph, up);
}

void CNote::DrawDots(SInt16 head)
{
    CArtist* artist = gArtist;
    const NoteHead& h = Head(head);
    CStaff* staff = StaffOf(*this, h.StaffOffset());
    if (!artist || !staff || Dots() == 0)
        return;
    const SInt16 w = artist->CharWidth(HeadGlyph(head));
    const SInt16 hw = gHeadWidth;
    const SInt16 x0 = NoteX(*this);
    SInt16 x;
    // With x0 at 100 and a head width of 12, a quarter's first dot stands at 118 for either stem
    // direction, while a whole note 16 wide gets 119.
    if (ValueCode() <= 1)
        x = ToI16(x0 + w + hw / 4);
    else if (IsStemUp())
        x = ToI16(x0 + hw + hw / 2);
    else
        x = ToI16(x0 + w + hw / 2);
    // Clear of a head beside the stem, and of a flag on a stem up that is not shortened.
    if ((flags16 & kHeadRightOfStem) || (HasOwnFlag(*this) && IsStemUp() && StemAdjust() <= 2))
        x = ToI16(x + w - hw / 4);
    // The offset from the layout, -1, 0 or 1, moves the dot off a staff line into a space.
    const SInt16 y = staff->PositionToY(ToI16(h.Position() + h.DotOffset()));
    for (SInt16 d = 0; d < Dots(); ++d) {
        artist->DrawCharAt(x, y, kDotGlyph);
        x = ToI16(x + hw / 2 + artist->CharWidth(kDotGlyph));
    }
}

void CNote::DrawFretNumber(SInt16 head)
{
    CArtist* artist = gArtist;
    const NoteHead& h = Head(head);
    CStaff* staff = StaffOf(*this, h.StaffOffset());
    if (!artist || !staff)
        return;
    // Saved because the number uses the tablature font; it is restored before the dots, which need
    // the music font again.
    artist->PushTextState();
    // Room for three characters and the terminator; the longest fret number, 25, needs two.
    char text[4] = {0, 0, 0, 0};
    const UInt8 shape = h.Shape();
    if (IsFretShape(shape)) {
        const ScoreTextStyle style = gScorePrefs ? gScorePrefs->textStyles[kTablatureStyle] : ScoreTextStyle{0, 7, 0};
        SInt32 size = staff->ScaleToView(style.size);
        if (h.accidentalSize != 0)
            size = size * h.accidentalSize / 100;
        // Selection shows as outlined text on screen but must not reach the printer.
        const bool outline = h.IsSelected() && !gPrinting;
        artist->SetTextState(style.font, ToI16(std::max<SInt32>(1, size)), outline ? kOutlineFace : style.face);
        std::snprintf(text, sizeof text, "%d", shape - 32);
    } else {
        // A head without a fret code in a tablature note is drawn as its ordinary glyph through
        // the same text path.
        text[0] = static_cast<char>(HeadGlyph(head));
    }
    // Numbers sit in cells one staff space wide. A head displaced from the stem moves over by a
    // whole cell, and the number is centred in its cell.
    const SInt16 d = FretSpace(*staff);
    SInt16 x0 = NoteX(*this);
    if (RightOfStem(h))
        x0 = ToI16(x0 + d);
    else if (LeftOfStem(h))
        x0 = ToI16(x0 - d);
    FontInfo info{};
    artist->GetFontInfo(&info);
    const SInt16 y = ToI16(staff->PositionToY(h.Position()) + (info.ascent + info.descent) / 2);
    artist->DrawStringCentered(ToI16(x0 + d / 2), y, text);
    // Measured before the text state is restored, while the number's own font is still selected.
    const SInt16 g = artist->StringWidth(text);
    artist->PopTextState();
    if (IsSlashEntry() || Dots() == 0)
        return;
    // The first dot stands half the number's width plus about half a cell to the right of the
    // number's centre.
    SInt16 x = ToI16(x0 + g / 2 + 2 * (d / 2));
    const SInt16 dotY = IsStemUp() ? y : ToI16(y - staff->staffSpace);
    for (SInt16 k = 0; k < Dots(); ++k) {
        artist->DrawCharAt(x, dotY, kDotGlyph);
        x = ToI16(x + d / 2 + artist->CharWidth(kDotGlyph));
    }
}

void CNote::DrawHead(SInt16 head)
{
    CArtist* artist = gArtist;
    const NoteHead& h = Head(head);
    CStaff* staff = StaffOf(*this, h.StaffOffset());
    if (!artist || !staff)
        return;
    if (flags19 & kNoteTablatureHeads) {
        DrawFretNumber(head);
        return;
    }
    // With a fixed stem the reference step is used instead of the head's own position, for the
    // glyph and for every test below.
    const SInt16 position = IsStemFixed() ? GetReferenceStep() : h.Position();
    const SInt16 y = staff->PositionToY(position);
    // Positions -5 to 5 lie on the staff or touch it, so ledger lines begin at 6 and -6. Hidden
    // heads shown on screen get none.
    const bool ledger = (position < -5 || position > 5) && (staff->displayFlags & kStaffLedgerLines) && !IsStemFixed() &&
                        h.IsHitTestable();
    const bool outline = h.IsSelected() && !gPrinting;
    if (outline)
        artist->TextFace(kOutlineFace);
    const UInt8 glyph = HeadGlyph(head);
    const SInt16 w = artist->CharWidth(glyph), hw = gHeadWidth;
    const SInt16 x = NoteX(*this);
    // The side value tells the glyph call how the head stands to the stem: 0 left of it, 1 its
    // usual place, 2 its usual place with the stem up, 3 displaced to the right.
    SInt16 headX = x, accidentalX = x, side = 1;
    if (EffectiveCode(*this) <= 1) {
        if (RightOfStem(h)) {
            side = 3;
        } else {
            // Whole notes and longer are wider than the measured head and have no stem to line up
            // with, so they are centred on its width: at x 100, 16 against 12 starts at 98. The
            // accidental shifts by half as much, to 99.
            headX = ToI16(x - (w - hw) / 2);
            side = LeftOfStem(h) ? SInt16{0} : SInt16{1};
        }
        accidentalX = ToI16(x - (w - hw) / 4);
    } else if (IsStemUp()) {
        side = (h.links & kHeadColumnMask) != 0 ? SInt16{3} : SInt16{2};
    } else {
        side = LeftOfStem(h) ? SInt16{0} : SInt16{1};
    }
    if (h.AccidentalShown() && h.Accidental() != 0 && !IsStemFixed()) {
        SInt16 ax = accidentalX;
        // A reduced head with the stem up is drawn narrower than the measured width, so the
        // accidental's origin follows its left edge.
        if (IsStemUp() && sizePercent != 0)
            ax = ToI16(ax + hw - w);
        if (ledger)
            --ax;
        SInt32 distance = staff->QuarterToView(h.accidentalDistance);
        // A head's own size takes precedence over the note's. The distance shrinks with it, so the
        // accidental stays in proportion to its head.
        const SInt16 percent = h.accidentalSize != 0 ? h.accidentalSize : sizePercent;
        if (percent != 0)
            distance = distance * percent / 100;
        const UInt8 base =
            (h.accidentalByte & kAccidentalParenthesised) ? kFirstParenthesisedAccidentalGlyph : kFirstAccidentalGlyph;
        const SInt16 gap = std::max<SInt16>(1, staff->QuarterToView(1));
        // Accidental codes start at 1, so code 1 gives glyph 33, or 38 in parentheses. The glyph
        // stands left of the head by its laid-out distance plus a small gap.
        artist->DrawCharAt(ToI16(ax - distance - gap), y, static_cast<UInt8>(base + h.Accidental() - 1));
    }
    artist->DrawHeadGlyph(headX, y, glyph, side);
    if (ledger)
        staff->DrawLedgerLines(headX, position);
    // Put back to the plain face before the dots, which are not outlined.
    if (outline)
        artist->TextFace(0);
    if (Dots() > 0 && !IsSlashEntry())
        DrawDots(head);
}

void CNote::DrawBrackets()
{
    CArtist* artist = gArtist;
    CStaff* staff = StaffOf(*this);
    if (!artist || !staff)
        return;
    const SInt16 s = Scaled(*this, staff->staffSpace / 3);
    const SInt16 x = NoteX(*this), hw = gHeadWidth;
    const auto headY = [&](const NoteHead& h) { return StaffOf(*this, h.StaffOffset())->PositionToY(h.Position()); };
    const SInt16 n = HeadCount();
    // A single head is not tested for its parenthesis flag, because DrawNote calls this only when
    // some head has it.
    if (n == 1) {
        const NoteHead& h = Head(0);
        SInt16 left = x;
        // The extra 24 covers the accidental itself, since its distance reaches just to its left
        // edge plus the gap, and the bracket has to stand outside it.
        if (h.AccidentalShown() && h.Accidental() != 0)
            left = ToI16(left - Scaled(*this, staff->QuarterToView(ToI16(h.accidentalDistance + 24))));
        artist->DrawCharAt(ToI16(left - s - artist->CharWidth(kTallOpenBracketGlyph)), headY(h), kOpenBracketGlyph);
        artist->DrawCharAt(ToI16(x + hw + s), headY(h), kCloseBracketGlyph);
        return;
    }
    // Walks the heads in their stored order and treats each run of neighbouring flagged heads as
    // one group. Flagged heads with an unflagged one between them get separate brackets.
    for (SInt16 first = 0; first < n;) {
        if (!(Head(first).links & kHeadInParentheses)) {
            ++first;
            continue;
        }
        SInt16 last = first;
        while (last + 1 < n && (Head(ToI16(last + 1)).links & kHeadInParentheses))
            ++last;
        // The run's extent starts inverted, so that its first head sets both top and bottom.
        SInt16 a = 0, d = 0, top = 32767, bottom = -32768;
        bool right = false;
        for (SInt16 k = first; k <= last; ++k) {
            const NoteHead& h = Head(k);
            if (LeftOfStem(h))
                a = 24;
            if (RightOfStem(h))
                right = true;
            if (h.AccidentalShown() && h.Accidental() != 0)
                d = std::max<SInt16>(d, ToI16(h.accidentalDistance + 24));
            top = std::min(top, headY(h));
            bottom = std::max(bottom, headY(h));
        }
        // The left bracket clears a displaced head and the furthest accidental of the run, added
        // together.
        const SInt16 left = ToI16(x - Scaled(*this, staff->QuarterToView(ToI16(a + d))));
        const SInt16 rightEdge = ToI16(x + hw + (right ? Scaled(*this, staff->QuarterToView(24)) : 0));
        if (first == last) {
            artist->DrawCharAt(ToI16(left - s - artist->CharWidth(kTallOpenBracketGlyph)), top, kOpenBracketGlyph);
            artist->DrawCharAt(ToI16(rightEdge + s), top, kCloseBracketGlyph);
        } else {
            // One tall pair around the run, sized and centred on it.
            const SInt16 height = ToI16(bottom - top + 2 * s);
            artist->PushTextState();
            artist->TextSize(ToI16(std::max(1, height * 3 / 2)));
            const SInt16 middle = ToI16((top + bottom) / 2 + height / 2);
            artist->DrawCharAt(ToI16(left - artist->CharWidth(kTallOpenBracketGlyph) - s), middle, kTallOpenBracketGlyph);
            artist->DrawCharAt(ToI16(rightEdge + s), middle, kTallCloseBracketGlyph);
            artist->PopTextState();
        }
        first = ToI16(last + 1);
    }
}

void CNote::DrawNote()
{
    CArtist* artist = gArtist;
    CStaff* own = StaffOf(*this);
    if (!artist || !own || !gCurrentBar || HeadCount() == 0)
        return;
    // The current staff is switched while drawing and handed back at the end. StaffOf also falls
    // back on it, so leaving another staff there would affect items drawn later.
    CStaff* kept = gCurrentStaff;
    artist->PushTextState();
    if (!IsGrace())
        PrepareDraw();
    // The staff and font have to be set before measuring, because a grace note is measured at
    // whatever size is current.
    gCurrentStaff = own;
    MeasureNote(*this);
    const bool stemAndFlags = HasStemAndFlags(*this);
    const NoteHead& first = Head(0);
    // The common case, one plain visible head on the note's own staff, is drawn directly, without
    // saving the text state around the head.
    if (HeadCount() == 1 && first.Shape() == 0 && first.IsHitTestable() && first.StaffOffset() == 0) {
        DrawHead(0);
        if (stemAndFlags) {
            DrawStem();
            if (EffectiveCode(*this) >= 4)
                DrawFlags();
        }
    } else {
        const bool showHidden = gCurrentDocument && (gCurrentDocument->cursor.flags & kCursorShowsHidden) && !gPrinting;
        // With a fixed stem all heads would land on the same reference step, so one is enough.
        const SInt16 n = IsStemFixed() ? SInt16{1} : HeadCount();
        for (SInt16 h = 0; h < n; ++h) {
            const NoteHead& head = Head(h);
            CStaff* staff = StaffOf(*this, head.StaffOffset());
            gCurrentStaff = staff;
            // Each head gets its own text state, because its size or its staff's font size may
            // differ from the note's.
            artist->PushTextState();
            if (head.accidentalSize != 0)
                artist->TextSizePercent(head.accidentalSize, staff->fontSize);
            else if (staff != own)
                artist->TextSize(staff->fontSize);
            if (head.IsHitTestable()) {
                DrawHead(h);
            } else if (showHidden) {
                // A hidden head shows in the grey face while hidden items are shown.
                ArtistTextState state{};
                artist->GetTextState(&state);
                artist->TextFont(gGrayMusicFont);
                DrawHead(h);
                artist->TextFont(state.font);
            }
            artist->PopTextState();
            gCurrentStaff = own;
            // Stem and flags follow the first head once the note's own font and staff are back, so
            // a size set for that head does not carry over to them. They are drawn even when that
            // head is hidden.
            if (h == 0 && stemAndFlags) {
                DrawStem();
                if (EffectiveCode(*this) >= 4)
                    DrawFlags();
            }
        }
    }
    bool parenthesised = false;
    for (SInt16 h = 0; h < HeadCount(); ++h)
        parenthesised = parenthesised || (Head(h).links & kHeadInParentheses);
    if (parenthesised)
        DrawBrackets();
    artist->PopTextState();
    gCurrentStaff = kept;
}

// Returns the box of one head for an index from 0, of the stem handle for -2, or of the whole note
// for kWholeItem. A part that matches no head gives an empty rectangle at the origin, which no
// point can hit.
Rect CNote::PartBounds(SInt16 part)
{
    CArtist* artist = gArtist;
    CStaff* own = StaffOf(*this);
    if (!artist || !own || !gCurrentBar || HeadCount() == 0)
        return Rect{0, 0, 0, 0};
    // Saved here and restored on both ways out, since preparing the font would otherwise change
    // the caller's text state.
    artist->PushTextState();
    PrepareDraw();
    MeasureNote(*this);
    if (part == -2) {
        const Rect handle = StemHandleRect();
        artist->PopTextState();
        return handle;
    }
    Rect result{0, 0, 0, 0};
    bool any = false;
    const SInt16 x0 = NoteX(*this), hw = gHeadWidth;
    const SInt16 n = IsStemFixed() ? SInt16{1} : HeadCount();
    for (SInt16 h = 0; h < n; ++h) {
        if (part != kWholeItem && part != h)
            continue;
        const NoteHead& head = Head(h);
        const CStaff* staff = StaffOf(*this, head.StaffOffset());
        const SInt16 y = staff->PositionToY(IsStemFixed() ? GetReferenceStep() : head.Position());
        SInt32 half = staff->staffSpace / 2;
        if (head.accidentalSize != 0)
            half = half * head.accidentalSize / 100;
        SInt16 w;
        SInt16 x = x0;
        if (flags19 & kNoteTablatureHeads) {
            const ScoreTextStyle style = gScorePrefs ? gScorePrefs->textStyles[kTablatureStyle] : ScoreTextStyle{0, 7, 0};
            artist->PushTextState();
            SInt32 size = staff->ScaleToView(style.size);
            if (head.accidentalSize != 0)
                size = size * head.accidentalSize / 100;
            artist->SetTextState(style.font, ToI16(std::max<SInt32>(1, size)), style.face);
            // One digit's width is used for every number, so a two-digit fret has the same box as
            // a one-digit one.
            w = artist->CharWidth('0');
            artist->PopTextState();
            x = ToI16(x0 + FretSpace(*staff) / 2 - w / 2);
            if (RightOfStem(head))
                x = ToI16(x + w);
            else if (LeftOfStem(head))
                x = ToI16(x - w);
        } else {
            w = artist->CharWidth(HeadGlyph(h));
            if (head.accidentalSize != 0 && sizePercent == 0)
                w = ToI16(w * head.accidentalSize / 100);
            bool beside = false;
            // With x0 100, head and glyph 12 wide and a stem of 1, an undisplaced head spans 101
            // to 113 with the stem up and 100 to 112 with it down. Displaced heads span 112 to 124
            // on the right and 89 to 101 on the left.
            if (IsStemUp()) {
                x = ToI16(x + hw);
                beside = (head.links & kHeadColumnMask) == 0;
            } else {
                beside = LeftOfStem(head);
            }
            // Wider heads of whole notes and longer stand centred, as they are drawn.
            if (ValueCode() <= 1)
                x = ToI16(x - (w - hw) / 2);
            if (beside)
                x = ToI16(x + gStemPixels - w);
        }
        Rect box{ToI16(y - half + 1), x, ToI16(y + half), ToI16(x + w)};
        // Left out of a single head's box, because HitTestNote has to tell a click on the
        // accidental from one on the head.
        if (part == kWholeItem && head.AccidentalShown() && head.Accidental() != 0)
            box.left = ToI16(box.left - staff->QuarterToView(ToI16(head.accidentalDistance + 24)));
        // Very small staves can give a half height of 0, leaving bottom one above top. Moving each
        // edge by one turns y + 1 and y into y and y + 1, a box that can be hit.
        if (box.bottom <= box.top) {
            --box.top;
            ++box.bottom;
        }
        if (box.right <= box.left) {
            --box.left;
            ++box.right;
        }
        // The first box replaces the starting rectangle; merging with it would stretch the result
        // to the origin.
        if (!any) {
            result = box;
            any = true;
        } else {
            result.top = std::min(result.top, box.top);
            result.left = std::min(result.left, box.left);
            result.bottom = std::max(result.bottom, box.bottom);
            result.right = std::max(result.right, box.right);
        }
    }
    if (part == kWholeItem) {
        // Dots and flag are allowed for roughly, one staff space for each dot and one more for a
        // flag with the stem up.
        result.right = ToI16(result.right + Dots() * own->staffSpace);
        if (HasOwnFlag(*this) && IsStemUp())
            result.right = ToI16(result.right + own->staffSpace);
        if (!IsBeamed() && !IsSlashEntry() && ValueCode() >= 2) {
            const Rect handle = StemHandleRect();
            result.top = std::min(result.top, handle.top);
            result.left = std::min(result.left, handle.left);
            result.bottom = std::max(result.bottom, handle.bottom);
            result.right = std::max(result.right, handle.right);
        }
        // A selected note gets a margin, applied last so that it surrounds everything gathered
        // above.
        if (itemFlags & kItemSelected) {
            const SInt16 grow = own->ScaleToView(2);
            result = Rect{ToI16(result.top - grow), ToI16(result.left - grow), ToI16(result.bottom + grow),
                          ToI16(result.right + grow)};
        }
    }
    artist->PopTextState();
    return result;
}

// Tries each visible head, then that head's accidental, then the stem handle, and the first match
// wins. Only a hit changes gHitPart and gHitKind: kind 4 is a head or the stem, kind 6 an
// accidental.
bool CNote::HitTestNote(Point point)
{
    // Right and bottom edges are outside, so a point on the edge shared by a head and its
    // accidental belongs to just one of them.
    const auto inside = [&](const Rect& r) {
        return point.v >= r.top && point.v < r.bottom && point.h >= r.left && point.h < r.right;
    };
    for (SInt16 h = 0; h < HeadCount(); ++h) {
        const NoteHead& head = Head(h);
        if (!head.IsHitTestable())
            continue;
        const Rect box = PartBounds(h);
        if (inside(box)) {
            gHitPart = h;
            gHitKind = 4;
            return true;
        }
        if (!head.AccidentalShown() || head.Accidental() == 0)
            continue;
        // The accidental left of the head; whole notes and longer keep it further off.
        const CStaff* staff = StaffOf(*this, head.StaffOffset());
        // The distance is reduced by the same rule as in DrawHead, so the area follows the
        // accidental as drawn; the extra 6 is scaled along with it.
        SInt32 distance = head.accidentalDistance + (ValueCode() <= 1 ? 6 : 0);
        const SInt16 percent = head.accidentalSize != 0 ? head.accidentalSize : sizePercent;
        if (percent != 0)
            distance = distance * percent / 100;
        const Rect accidental{box.top, ToI16(box.left - staff->QuarterToView(ToI16(distance))), box.bottom, box.left};
        if (inside(accidental)) {
            gHitPart = h;
            gHitKind = 6;
            return true;
        }
    }
    // The stem's handle, unless a beam holds a note shorter than a quarter.
    if (IsBeamed() && ValueCode() > 3)
        return false;
    // The same conditions as in PartBounds decide whether there is a stem. The part number -2
    // means the handle there as well as in gHitPart.
    if (!IsSlashEntry() && ValueCode() >= 2 && inside(PartBounds(-2))) {
        gHitPart = -2;
        gHitKind = 4;
        return true;
    }
    return false;
}
