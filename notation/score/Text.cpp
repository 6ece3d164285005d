/*
 * Reads, draws and builds the text items of a bar, whose styled text lies in a tail of varying
 * length behind a fixed part. ReadTail walks that tail and checks its counts against the item's
 * length; DrawShape and TextCharacters go through it and give up when it fails, while AddBarText
 * writes the same sequence: characters, style runs, line entries. The class object holds no state,
 * so what a text knows is in its item's bytes. Drawing takes its bar, line, staff and artist from
 * the current globals, which must be set beforehand, and it changes the current staff.
 */
#include "notation/score/Text.h"

#include "notation/framework/CArtist.h"
#include "notation/framework/ScorePrefs.h"
#include "notation/score/Bar.h"
#include "notation/score/Line.h"
#include "notation/score/Staff.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Clamps instead of wrapping, so a coordinate of 40000 becomes 32767 and stays on the right side
// of zero.
SInt16 ToI16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

// Offsets into these bytes count from the start of the item, header included.
const UInt8* Bytes(const CBarItem& item) { return reinterpret_cast<const UInt8*>(&item); }

// The parts of a text's tail, found within the record: the characters, the style runs and the
// line entries. `ok` is false when the tail does not hold what its counts say.
struct TextTail {
    bool ok = false;
    // The offsets here and below count from the start of the item, not from the start of the tail.
    // characterCount leaves out the terminating zero.
    SInt32 characters = 0, characterCount = 0;
    SInt32 runs = 0, runCount = 0;
    SInt32 lines = 0, lineCount = 0;
};

// Each part's place depends on the size of the part before it, so every count is checked before it
// is used to step on. For a 3-character text with one run and one line: characters at 44 in a
// block of 4, run count at 48, runs at 50, line count at 70, lines at 72, end at 80. An item
// shorter than 80 would then fail the last check.
TextTail ReadTail(const CBarItem& item)
{
    TextTail t;
    const SInt32 length = item.length;
    if (length < kTextFixedLength + 2)
        return t;
    // The size of the character block with its padding, not the number of characters.
    const SInt16 textBlock = ItemWord(item, kTextFixedLength);
    t.characters = kTextFixedLength + 2;
    if (textBlock < 0 || t.characters + textBlock + 2 > length)
        return t;
    const UInt8* bytes = Bytes(item);
    // The text ends at the first zero or at the end of the block, so a block without a zero is
    // still read within its bounds.
    while (t.characterCount < textBlock && bytes[t.characters + t.characterCount] != 0)
        ++t.characterCount;
    const SInt32 runCountAt = t.characters + textBlock;
    t.runCount = ItemWord(item, runCountAt);
    t.runs = runCountAt + 2;
    // The extra 2 bytes are the line count that follows the runs; it has to lie inside the item
    // before it is read below.
    if (t.runCount < 0 || t.runs + t.runCount * kTextRunBytes + 2 > length)
        return t;
    const SInt32 lineCountAt = t.runs + t.runCount * kTextRunBytes;
    t.lineCount = ItemWord(item, lineCountAt);
    t.lines = lineCountAt + 2;
    if (t.lineCount < 0 || t.lines + t.lineCount * kTextLineBytes > length)
        return t;
    t.ok = true;
    return t;
}

// Copied byte by byte because a run need not start on a multiple of 4: the first one can stand at
// offset 50.
SInt32 Long(const CBarItem& item, SInt32 at)
{
    const UInt8* b = Bytes(item) + at;
    SInt32 v = 0;
    std::memcpy(&v, b, 4);
    return v;
}

// Layout units (24 to a staff space) of a length in points at the preference's staff size.
SInt16 PointsToUnits(SInt32 points)
{
    // A staff is 4 spaces, or 96 units, high. At size 16, which also stands in for a size that is
    // not positive, 22 points give (2112 + 8) / 16 = 132 units.
    const SInt32 staffPoints = gStaffSize > 0 ? gStaffSize : 16;
    return ToI16((points * 96 + staffPoints / 2) / staffPoints);
}

// One object serves every text; each method works on the item it is handed.
class CTextClass final : public CBarItemClass {
public:
    SInt16 GetStartDY(const CBarItem& item) const override { return ItemWord(item, kTextDYAt); }
    SInt16 GetStartDX(const CBarItem& item) const override { return ItemWord(item, kTextDXAt); }
    void SetStartDX(CBarItem& item, SInt16 n) const override { SetItemWord(item, kTextDXAt, n); }
    void SetStartDY(CBarItem& item, SInt16 n) const override { SetItemWord(item, kTextDYAt, n); }
    bool IsStaffFree(const CBarItem& item) const override { return TextKind(item) == kTextStaffFree; }
    // Every text goes by its track's staff: a system text's track is 0, the top staff.
    bool KeepsTrackOnMove(const CBarItem&) const override { return true; }
    // The voice asked for is ignored: the voice bits are cleared, so a text is in voice 0.
    void SetVoice(CBarItem& item, SInt16) const override { item.itemFlags &= static_cast<UInt8>(~kItemVoiceMask); }
    void SetTrack(CBarItem& item, SInt16 n) const override
    {
        // Only a text tied to a staff keeps a track; every other text belongs to the system.
        const UInt8 track = TextKind(item) == kTextStaffFree ? static_cast<UInt8>(n & kItemTrackMask) : UInt8{0};
        item.trackByte = static_cast<UInt8>((item.trackByte & ~kItemTrackMask) | track);
    }

    void DrawShape(CBarItem& item) const override
    {
        CBar* bar = gCurrentBar;
        CArtist* artist = gArtist;
        // A text stands by its track's staff of the line (a system text by the top one).
        CStaff* staff = gCurrentLine && item.GetTrack() < gCurrentLine->StaffTotal() ? gCurrentLine->GetStaff(item.GetTrack())
                                                                                     : gCurrentStaff;
        if (!bar || !staff || !artist)
            return;
        // The staff chosen stays current after the text is drawn.
        gCurrentStaff = staff;
        // A box stored with a negative size is drawn, and kept, with the positive one.
        SetItemWord(item, kTextWidthAt, ToI16(std::abs(ItemWord(item, kTextWidthAt))));
        SetItemWord(item, kTextHeightAt, ToI16(std::abs(ItemWord(item, kTextHeightAt))));
        const TextTail tail = ReadTail(item);
        if (!tail.ok)
            return;
        const Rect box = Bounds(item, *bar, *staff);
        artist->PushTextState();
        // The erasing comes before the characters, which would otherwise be wiped out with the
        // background.
        if (UInt8(Bytes(item)[kTextFlagsOffset]) & kTextOpaque)
            artist->EraseRect(box);
        const SInt16 inset = item.ScaleToView(5);
        const SInt16 left = ToI16(box.left + inset), right = ToI16(box.right - inset);
        const SInt16 centre = ToI16(left + (right - left) / 2 + 1);
        const SInt16 justification = TextJustification(item);
        SInt32 penY = box.top + inset;
        SInt32 x = left + 1, baseline = penY, descent = 0, widest = 0;
        SInt32 nextLine = 0, nextRun = 0, line = 0, run = 0;
        std::string pending;
        // Characters are gathered until the line or the font changes, then drawn in one call. This
        // must happen before x, the baseline or the text state is altered, since the gathered
        // characters belong to the old ones. Drawing moves x on, so the next run continues where
        // this one stopped.
        const auto drawPending = [&] {
            if (pending.empty())
                return;
            artist->DrawStringAt(ToI16(x), ToI16(baseline), pending.c_str());
            x += artist->TextWidth(pending.data(), ToI16(static_cast<SInt32>(pending.size())));
            widest = std::max(widest, x);
            pending.clear();
        };
        // 32767 means that no further entry is waiting.
        nextLine = tail.lineCount > 0 ? ItemWord(item, tail.lines) : 32767;
        nextRun = tail.runCount > 0 ? Long(item, tail.runs) : 32767;
        const UInt8* chars = Bytes(item) + tail.characters;
        // The loop runs one step past the last character, so that a line or run starting at the
        // very end still takes effect. An empty text with a line entry at 0 gets its baseline this
        // way.
        for (SInt32 i = 0; i <= tail.characterCount; ++i) {
            if (i >= nextLine) {
                drawPending();
                const SInt32 at = tail.lines + line * kTextLineBytes;
                const SInt16 width = ItemWord(item, at + 2), height = ItemWord(item, at + 4), ascent = ItemWord(item, at + 6);
                // -2 is treated as left, like 0. Other values leave x where the previous line
                // ended.
                if (justification == 0 || justification == -2)
                    x = left + 1;
                else if (justification == 1)
                    x = centre - item.ScaleToView(width) / 2;
                else if (justification == -1)
                    x = right - item.ScaleToView(width);
                // penY is the top of the line and moves down by the full height; the baseline lies
                // the ascent below that top.
                baseline = penY + item.ScaleToView(ascent);
                // Kept unscaled and overwritten by each line, so after the loop it is the last
                // line's, as the border needs it.
                descent = std::max<SInt32>(0, height - ascent);
                penY += item.ScaleToView(height);
                ++line;
                nextLine = line < tail.lineCount ? ItemWord(item, tail.lines + line * kTextLineBytes) : 32767;
            }
            if (i >= nextRun) {
                drawPending();
                const SInt32 at = tail.runs + run * kTextRunBytes;
                // In a run, the font is at byte 8, the face at 10 and the size at 12; only the
                // size follows the view's scale.
                artist->SetTextState(ItemWord(item, at + 8), item.ScaleToView(ItemWord(item, at + 12)),
                                     Bytes(item)[at + 10]);
                ++run;
                nextRun = run < tail.runCount ? Long(item, tail.runs + run * kTextRunBytes) : 32767;
            }
            if (i == tail.characterCount)
                break;
            const char c = static_cast<char>(chars[i]);
            // Line ends are counted but not drawn.
            if (c != '\r' && c != '\n')
                pending.push_back(c);
        }
        drawPending();
        artist->PopTextState();
        const bool selected = (item.itemFlags & kItemSelected) != 0;
        // On screen, the selection frame takes the place of the border; in print, selection has no
        // effect.
        if (selected && !gPrinting) {
            artist->GrayFrame(box);
        } else if (UInt8(Bytes(item)[kTextFlagsOffset]) & kTextBordered) {
            const SInt16 h = item.ScaleToView(ItemWord(item, kTextBorderAt + 6));
            const SInt16 v = item.ScaleToView(ItemWord(item, kTextBorderAt + 8));
            // The border closes around what was drawn, not around the stored box: its bottom comes
            // from the last baseline and descent, its right side from the farthest x reached.
            const SInt32 bottom = baseline + item.ScaleToView(ToI16(descent));
            artist->FrameRect(Rect{ToI16(box.top + inset - v), ToI16(left - h), ToI16(bottom + v), ToI16(widest + h)});
        }
    }

private:
    // The box: from the item's place in the bar and the text's offsets, as wide and high as the
    // stored box, with the 5-point inset around it.
    static Rect Bounds(const CBarItem& item, const CBar& bar, const CStaff& staff)
    {
        // DrawShape adds this inset back to find its pen, so the stored offsets place the text
        // itself and the box's edge falls outside them.
        const SInt16 inset = item.ScaleToView(5);
        const SInt32 top = staff.LayoutToY(ItemWord(item, kTextDYAt)) - inset;
        const SInt32 left = bar.PositionToX(item.position) + staff.QuarterToView(ItemWord(item, kTextDXAt)) - inset;
        return Rect{ToI16(top), ToI16(left), ToI16(top + staff.QuarterToView(ItemWord(item, kTextHeightAt))),
                    ToI16(left + staff.QuarterToView(ItemWord(item, kTextWidthAt)))};
    }
};

const CTextClass kTextClass;

// Put16 and Put32 append in the machine's own byte order, which is also how Long reads a value
// back.
void Put16(std::vector<UInt8>& out, SInt16 v)
{
    const auto* b = reinterpret_cast<const UInt8*>(&v);
    out.insert(out.end(), b, b + 2);
}

void Put32(std::vector<UInt8>& out, SInt32 v)
{
    const auto* b = reinterpret_cast<const UInt8*>(&v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

const CBarItemClass& TextClassObject() { return kTextClass; }

UInt8 TextKind(const CBarItem& text) { return Bytes(text)[kTextFlagsOffset] & kTextPlacementMask; }

SInt16 TextJustification(const CBarItem& text)
{
    // A signed 3-bit field.
    const SInt16 raw = static_cast<SInt16>((Bytes(text)[kTextFlagsOffset] & kTextJustifyMask) >> kTextJustifyShift);
    // Raw 7 becomes -1 and raw 6 becomes -2, while 0 to 3 stay as they are.
    return raw >= 4 ? static_cast<SInt16>(raw - 8) : raw;
}

std::string_view TextCharacters(const CBarItem& text)
{
    const TextTail tail = ReadTail(text);
    if (!tail.ok)
        return {};
    // The view points into the item's own bytes, so it must not be kept once the item is moved,
    // resized or rewritten.
    return {reinterpret_cast<const char*>(Bytes(text) + tail.characters), static_cast<size_t>(tail.characterCount)};
}

CBarItem* AddBarText(CBar& bar, SInt16 time, SInt16 track, std::string_view characters, UInt8 kind, SInt16 justification,
                     SInt16 font, SInt16 size, SInt16 face)
{
    // The cut keeps the character count and the block size well within 16 bits.
    characters = characters.substr(0, 255);
    // The line's metrics in points at 100 percent: measured in the font when an artist is at
    // hand, else estimated from the size.
    SInt16 width = static_cast<SInt16>(characters.size() * static_cast<size_t>(size) * 6 / 10);
    SInt16 ascent = static_cast<SInt16>(size * 8 / 10), descent = static_cast<SInt16>(size / 4), leading = 0;
    if (CArtist* artist = gArtist) {
        artist->PushTextState();
        artist->SetTextState(font, size, face);
        const std::string text(characters);
        width = artist->TextWidth(text.data(), static_cast<SInt16>(text.size()));
        FontInfo info{};
        artist->GetFontInfo(&info);
        // A font that reports no ascent leaves the estimated heights in place; the measured width
        // is used either way.
        if (info.ascent > 0)
            ascent = info.ascent, descent = info.descent, leading = info.leading;
        artist->PopTextState();
    }
    const auto lineHeight = static_cast<SInt16>(ascent + descent + leading);

    // The tail is put together first, so that its size is known when the item is enlarged. The
    // order of the writes is the order ReadTail walks.
    std::vector<UInt8> tail;
    // Rounds up to an even size with room for at least one zero: 3 characters take 4 bytes, 4 take
    // 6, and none take 2.
    const auto textBlock = static_cast<SInt16>((characters.size() + 2) & ~size_t{1});
    Put16(tail, textBlock);
    tail.insert(tail.end(), characters.begin(), characters.end());
    tail.resize(tail.size() + static_cast<size_t>(textBlock) - characters.size(), 0);
    // One style run from character 0: start, height, ascent, font, face, a filler byte, size and 6
    // zero bytes, 20 bytes together.
    Put16(tail, 1);
    Put32(tail, 0);
    Put16(tail, lineHeight);
    Put16(tail, ascent);
    Put16(tail, font);
    tail.push_back(static_cast<UInt8>(face));
    tail.push_back(0);
    Put16(tail, size);
    tail.resize(tail.size() + 6, 0);
    // One line entry: first character, width, height and ascent.
    Put16(tail, 1);
    Put16(tail, 0);
    Put16(tail, width);
    Put16(tail, lineHeight);
    Put16(tail, ascent);

    CBarItem* item = bar.NewItem(kTextType, time);
    if (!item)
        return nullptr;
    // From here on only the returned pointer is used, not the one from NewItem.
    item = bar.ResizeItem(item, static_cast<SInt16>(tail.size()));
    if (!item)
        return nullptr;
    std::memcpy(reinterpret_cast<UInt8*>(item) + kTextFixedLength, tail.data(), tail.size());
    const UInt8 justify = static_cast<UInt8>((justification & 0x07) << kTextJustifyShift);
    // The flags are stored before SetTrack is called, because a text's SetTrack reads the kind to
    // decide whether the track is kept. The opaque and bordered bits start out off.
    reinterpret_cast<UInt8*>(item)[kTextFlagsOffset] = static_cast<UInt8>((kind & kTextPlacementMask) | justify);
    // The box holds the line and the 5-point inset on each side.
    const SInt16 boxWidth = PointsToUnits(width + 10), boxHeight = PointsToUnits(lineHeight + 10);
    SetItemWord(*item, kTextWidthAt, boxWidth);
    SetItemWord(*item, kTextHeightAt, boxHeight);
    // The two 9s at indexes 3 and 4 are the horizontal and vertical gaps that DrawShape reads for
    // the border; the 18 added to each size is twice that gap.
    const SInt16 border[6] = {0, static_cast<SInt16>(boxWidth + 18), static_cast<SInt16>(boxHeight + 18), 9, 9, 144};
    for (int i = 0; i < 6; ++i)
        SetItemWord(*item, kTextBorderAt + 2 * i, border[i]);
    // A chord symbol stands over the staff, a space above its top line (48 units above the
    // middle line), where the notes of the bar leave it room.
    SetItemWord(*item, kTextDXAt, 0);
    // Negative offsets go up. A box 132 units high gets -132 - 24 - 48 = -204, which puts its
    // lower edge about a space above the top line.
    SetItemWord(*item, kTextDYAt, kind == kTextChordKind ? static_cast<SInt16>(-boxHeight - 24 - 48) : SInt16{0});
    item->position = bar.TimeToPosition(time);
    item->SetTrack(track);
    return item;
}
