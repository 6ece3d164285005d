// Least form (see dialog_services.h).

#include "midi/dialog_services.h"

#include <cstdio>
#include <cstdlib>

// Formats sign and magnitude separately, because -5 / 10 is 0 and would lose the minus.
void InsertDecimalPoint(long tenths, char* out, int size)
{
    long whole = std::labs(tenths) / 10, rest = std::labs(tenths) % 10;
    std::snprintf(out, static_cast<size_t>(size), "%s%ld.%ld", tenths < 0 ? "-" : "", whole, rest);
}
