/*
 * Converts between the editor's numbers and their text: plain and fixed-point numbers, lengths,
 * note names, and the current time and date. The parsers read from the front, stop at the first
 * character they cannot use and report no error, so text without a number gives 0. Sums that may
 * grow large run in unsigned or 64-bit arithmetic and are cut to the result's width at the end.
 * Note names come from the string lists and the metric choice from the preferences, so those
 * results depend on global state.
 */
#include "notation/framework/NotationNumbers.h"

#include "notation/framework/NotationEnvironment.h"
#include "notation/framework/NotationStrings.h"
#include "notation/framework/ScorePrefs.h"
#include "platform/toolbox/quickdraw/QuickDraw.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr SInt16 kNoteNames = 3000;        // 3000:1..7 letters, 3000:8..14 solfege
constexpr unsigned char kEllipsis = 0xC9;  // Mac Roman

// The decimal value at the start of the text (an optional sign, then digits), in 32 bits.
SInt32 LeadingNumber(const char* text)
{
    // The digits gather in an unsigned value, where overflow wraps by definition; the sign is
    // applied last as 0 - value, which also gives the lowest 32-bit number correctly.
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    UInt32 value = 0;
    while (*text >= '0' && *text <= '9')
        value = value * 10 + static_cast<UInt32>(*text++ - '0');
    return static_cast<SInt32>(negative ? 0u - value : value);
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = ToUpperASCII(c);
    return s;
}

}  // namespace

char* NumberToCString(SInt16 n, char* out)
{
    // Seven bytes hold the longest case, "-32768", with its terminator.
    std::snprintf(out, 7, "%d", n);
    return out;
}

void AppendNumber(char* text, size_t capacity, SInt32 n)
{
    size_t length = std::strlen(text);
    if (length + 1 < capacity)
        std::snprintf(text + length, capacity - length, "%d", n);
}

SInt16 ParseFixed(const char* text, SInt16 decimals)
{
    while (*text == '0')
        ++text;
    UInt32 value = 0;
    // `left` counts the decimals still to read. "1.5" with 2 decimals reads 1, then 15 with one
    // left, and the closing loop makes it 150. "007.25" with 1 decimal reads 7, then 72, and stops
    // before the 5. With 0 decimals the point itself ends the reading.
    SInt16 left = decimals;
    bool inDecimals = false;
    for (; *text; ++text) {
        if (*text == '.' && !inDecimals) {
            inDecimals = true;
            if (left <= 0)
                break;
            continue;
        }
        if (*text < '0' || *text > '9')
            break;
        value = value * 10 + static_cast<UInt32>(*text - '0');
        if (inDecimals && --left <= 0)
            break;
    }
    for (; left > 0; --left)
        value *= 10;
    return static_cast<SInt16>(static_cast<UInt16>(value));
}

void FormatHundredths(SInt32 value, char* out)
{
    SInt64 n = static_cast<SInt64>(value) * 100 / 288;
    if (n == 0) {
        std::strcpy(out, "0");
        return;
    }
    char digits[24];
    // At least three digits are written so that the split before the last two always leaves a
    // whole part. 14 gives 4, then "004", split into "0" and "04"; the leading zero goes and ".04"
    // remains. 432 gives "150", then "1" and "50", and so "1.5".
    std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(n < 0 ? -n : n));
    std::string whole(digits, std::strlen(digits) - 2), fraction(digits + std::strlen(digits) - 2);
    while (!whole.empty() && whole.front() == '0')
        whole.erase(0, 1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string text = (n < 0 ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
    std::strcpy(out, text.c_str());
}

SInt32 PointsToDisplayUnits(SInt32 value)
{
    // 720 units give (72000 + 350) / 720 = 100 hundredths of an inch, and (25400 + 49) / 100 = 254
    // hundredths of a centimetre. The product is formed in 64 bits because value * 100 may not fit
    // in 32.
    SInt64 inches = (static_cast<SInt64>(value) * 100 + 350) / 720;
    if (gScorePrefs && gScorePrefs->metricUnits)
        return static_cast<SInt32>((inches * 254 + 49) / 100);
    return static_cast<SInt32>(inches);
}

SInt32 DisplayUnitsToPoints(SInt32 value)
{
    if (gScorePrefs && gScorePrefs->metricUnits)
        return static_cast<SInt32>(static_cast<SInt64>(value) * 720 / 254);
    return static_cast<SInt32>((static_cast<SInt64>(value) * 720 + 49) / 100);
}

char ToUpperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

SInt16 ParseNoteName(const char* text, SInt16 mode)
{
    // On a Japanese system neither the text nor the names are changed to capitals, so they must
    // match as typed. Elsewhere both are raised, which is why a flat is looked for as a capital B
    // below.
    std::string s = gJapaneseSystem ? std::string(text) : Upper(text);
    static constexpr SInt16 kPitchClasses[7] = {0, 2, 4, 5, 7, 9, 11};
    int name = -1;
    size_t at = 0;
    for (int i = 0; i < 7 && name < 0; ++i) {
        std::string candidate = GetScoreCString(static_cast<SInt16>(kNoteNames + (mode == 2 ? 7 : 0) + i));
        if (!gJapaneseSystem)
            candidate = Upper(candidate);
        if (!candidate.empty() && s.compare(0, candidate.size(), candidate) == 0) {
            name = i;
            at = candidate.size();
        } else if (mode == 1 && i == 6 && !s.empty() && s[0] == 'H') {
            name = i;
            at = 1;
        }
    }
    if (name < 0)
        return static_cast<SInt16>(static_cast<UInt16>(LeadingNumber(s.c_str())));
    // Wrapping arithmetic: an absurd octave gives an absurd pitch, as the 16 bits hold it.
    UInt32 pitch = static_cast<UInt32>(kPitchClasses[name]);
    // German names: a B followed by further text other than a flat or a sharp is B flat.
    if (mode == 1 && name == 6 && s[0] == 'B' && at < s.size() && s[at] != 'B' && s[at] != '#')
        --pitch;
    if (at < s.size() && s[at] == '#') {
        ++pitch;
        ++at;
    } else if (at < s.size() && s[at] == 'B') {
        --pitch;
        ++at;
    }
    // The octave is added only when text is left, so a bare name gives its pitch class, 0 to 11.
    // "C3" is 0 + (3 + 2) * 12 = 60, and "Bb2" is 11 - 1 + 48 = 58. In German mode "B3" is 10 + 60
    // = 70 and "H3" is 71.
    if (at < s.size())
        pitch += (static_cast<UInt32>(LeadingNumber(s.c_str() + at)) + 2) * 12;
    return static_cast<SInt16>(static_cast<UInt16>(pitch));
}

void TruncateToWidth(char* text, SInt16 width)
{
    size_t length = std::strlen(text);
    if (TextWidth(text, 0, static_cast<short>(length)) <= width)
        return;
    short ellipsis = CharWidth(kEllipsis);
    // The whole text was too wide, so at least one character goes here. That leaves room for the
    // one-byte ellipsis and the terminator within the text's old length.
    while (length > 0 && TextWidth(text, 0, static_cast<short>(length)) + ellipsis > width)
        --length;
    if (ellipsis > width) {
        text[0] = 0;
        return;
    }
    text[length] = static_cast<char>(kEllipsis);
    text[length + 1] = 0;
}

SInt16 CompareFourBytes(const void* a, const void* b)
{
    const auto* x = static_cast<const UInt8*>(a);
    const auto* y = static_cast<const UInt8*>(b);
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

SInt32 ScriptCall(SInt32) { return 0; }

namespace {
// Empties the text and gives the local time; false when either cannot be had.
bool StartTimeText(char* out, size_t capacity, std::tm* local)
{
    if (capacity == 0)
        return false;
    out[0] = 0;
    std::time_t now = std::time(nullptr);
    return localtime_r(&now, local) != nullptr;
}
}  // namespace

void FormatTimeNow(char* out, size_t capacity)
{
    std::tm local{};
    if (!StartTimeText(out, capacity, &local))
        return;
    // Hours 0 and 12 both read as 12, and 13 reads as 1.
    int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    std::snprintf(out, capacity < 81 ? capacity : 81, "%02d:%02d %s", hour, local.tm_min,
                  local.tm_hour < 12 ? "AM" : "PM");
}

void FormatDateNow(char* out, size_t capacity, SInt16 style)
{
    std::tm local{};
    if (!StartTimeText(out, capacity, &local))
        return;
    // A style outside 0 to 3 falls back to the short numeric date. When strftime returns 0 the
    // buffer's contents are undefined, so the text is emptied.
    static const char* const kFormats[4] = {"%m/%d/%y", "%A, %B %e, %Y", "%a, %b %e, %Y", "%B %e, %Y"};
    if (std::strftime(out, capacity, kFormats[style >= 0 && style < 4 ? style : 0], &local) == 0)
        out[0] = 0;
    // strftime pads single-digit days with a blank; the date reads without it.
    std::string text = out;
    for (size_t at; (at = text.find("  ")) != std::string::npos;)
        text.erase(at, 1);
    std::snprintf(out, capacity, "%s", text.c_str());
}
