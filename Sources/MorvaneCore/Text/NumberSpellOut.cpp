/*
 * Spells an integer out in US English words through one ICU formatter shared by the whole process:
 * the first call builds it, and later calls reuse it under its mutex.
 */
#include "MorvaneCore/Text/detail/NumberSpellOut.h"

#include <memory>
#include <mutex>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/unistr.h>

namespace morvane::NumberSpellOut {

namespace {

struct SharedFormatter {
    std::mutex lock;
    std::unique_ptr<icu::RuleBasedNumberFormat> formatter; // null when ICU could not create one
};

SharedFormatter& sharedFormatter() {
    static SharedFormatter* const shared = [] {
        auto* created = new SharedFormatter; // never destroyed: usable until the process ends
        UErrorCode status = U_ZERO_ERROR;
        auto formatter =
            std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("en_US"), status);
        if (U_SUCCESS(status)) {
            created->formatter = std::move(formatter);
        }
        return created;
    }();
    return *shared;
}

} // namespace

std::string cardinal(std::int64_t n) {
    SharedFormatter& shared = sharedFormatter();
    // The pointer is read without the lock because it is set only while the static above is
    // initialised, which C++ does once even when threads arrive together. No formatter gives an
    // empty string.
    if (shared.formatter == nullptr) {
        return {};
    }
    icu::UnicodeString text;
    {
        const std::lock_guard<std::mutex> guard(shared.lock);
        shared.formatter->format(static_cast<int64_t>(n), text);
    }
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace morvane::NumberSpellOut
