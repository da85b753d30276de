#include "MorvaneCore/Text/TextDecoding.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace morvane::TextDecoding {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter for `name` that stops at the first sequence it cannot convert, in both directions.
Converter openStopping(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_SUCCESS(status)) {
        ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    if (U_SUCCESS(status)) {
        ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    if (U_FAILURE(status)) {
        // Only a broken ICU installation lacks these converters.
        throw std::runtime_error(std::string("ICU converter \"") + name +
                                 "\" unavailable: " + u_errorName(status));
    }
    return converter;
}

// The bytes converted from `encoding` to UTF-8, or absent at the first sequence that `encoding`
// does not allow. Streams through a fixed pivot buffer straight into the result, which grows
// when the conversion asks for room.
std::optional<std::string> decodeWith(const char* encoding, std::string_view bytes) {
    const Converter source = openStopping(encoding);
    const Converter target = openStopping("UTF-8");
    std::array<UChar, 4096> pivot;
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    const char* input = bytes.data();
    const char* const inputEnd = bytes.data() + bytes.size();

    std::string text;
    // Mostly-ASCII text needs little more than its own size; growth doubles.
    text.resize(bytes.size() + bytes.size() / 8 + 16);
    std::size_t used = 0;
    bool reset = true;
    for (;;) {
        char* out = text.data() + used;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(target.get(), source.get(), &out, text.data() + text.size(), &input, inputEnd,
                       pivot.data(), &pivotSource, &pivotTarget, pivot.data() + pivot.size(),
                       static_cast<UBool>(reset), true, &status);
        reset = false;
        used = static_cast<std::size_t>(out - text.data());
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(text.size() * 2);
            continue;
        }
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        break;
    }
    text.resize(used);
    return text;
}

bool hasUTF16ByteOrderMark(std::string_view bytes) noexcept {
    return bytes.size() >= 2 &&
           ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE'));
}

} // namespace

std::optional<std::string> utf8(std::string_view bytes) {
    return decodeWith("UTF-8", bytes);
}

std::optional<std::string> utf16WithByteOrderMark(std::string_view bytes) {
    if (bytes.size() % 2 != 0 || !hasUTF16ByteOrderMark(bytes)) {
        return std::nullopt;
    }
    // ICU's "UTF-16" takes its byte order from the mark and drops the mark.
    return decodeWith("UTF-16", bytes);
}

std::optional<std::string> macOSRoman(std::string_view bytes) {
    return decodeWith("macintosh", bytes);
}

std::optional<std::string> isoLatin1(std::string_view bytes) {
    return decodeWith("ISO-8859-1", bytes);
}

} // namespace morvane::TextDecoding
