/*
 * Looks up the code point's general category through ICU as a one-bit mask and tests it against a
 * group mask.
 */
#include "MorvaneCore/Text/detail/UnicodeCategories.h"

#include <unicode/uchar.h>

namespace morvane::Unicode {

bool isPunctuation(char32_t codePoint) noexcept {
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & U_GC_P_MASK) != 0;
}

bool isSymbol(char32_t codePoint) noexcept {
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & U_GC_S_MASK) != 0;
}

} // namespace morvane::Unicode
