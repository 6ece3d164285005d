// Numbers and times as text.

#include "shell/NumberText.h"

#include "platform/toolbox/MacTextUtils.h"
#include "shell/PStrings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

float gLastParsedValue = 0.0f;

StringPtr FloatToPString(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 2147483648.0) {
        NumToString(static_cast<long>(value), gScratchString);
    } else {
        char text[400];
        std::snprintf(text, sizeof text, "%.2f", value);
        CToPString(text, gScratchString);
    }
    return gScratchString;
}

void FormatTwoDigits(StringPtr out, long n)
{
    Str255 digits;
    NumToString(n, digits);
    if (digits[0] == 1) {
        out[0] = 2;
        out[1] = '0';
        out[2] = digits[1];
    } else {
        out[0] = 2;
        out[1] = digits[1];
        out[2] = digits[2];
    }
}

void FormatBarBeatClock(StringPtr out, long bar, long beat, long clock)
{
    NumToString(bar + 1, out);
    AppendPStringChar(out, ':');
    Str255 part;
    FormatTwoDigits(part, beat + 1);
    AppendPString(out, part);
    AppendPStringChar(out, ':');
    char text[32];
    std::snprintf(text, sizeof text, "%03ld", clock);
    text[3] = 0;
    CToPString(text, part);
    AppendPString(out, part);
}

long ParseTenths(StringPtr string)
{
    char text[257];
    PToCString(string, text);
    double value = std::atof(text);
    gLastParsedValue = static_cast<float>(value);
    double tenths = std::trunc(value * 10.0);
    if (!(tenths > -2147483648.0 && tenths < 2147483648.0))
        return tenths > 0 ? 2147483647L : tenths < 0 ? -2147483647L - 1 : 0;
    return static_cast<long>(tenths);
}

double ParseFactor(StringPtr string)
{
    char text[257];
    PToCString(string, text);
    if (text[0] == 'o' || (text[0] == '-' && text[1] == 'o'))
        return 1.0;
    return std::atof(text);
}
