#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace morvane::fuzz {

// What a fuzz target does when a property fails: says which, with the bytes concerned, and aborts,
// so that libFuzzer keeps the input as a reproducer.
[[noreturn]] inline void fail(std::string_view target, std::string_view what, std::string_view detail = {}) {
    // fwrite, not printf: the bytes may hold NULs.
    for (const std::string_view piece :
         {target, std::string_view(": "), what, std::string_view("\n"), detail, std::string_view("\n")}) {
        std::fwrite(piece.data(), 1, piece.size(), stderr);
    }
    std::abort();
}

// A fresh directory under the temporary directory for the whole run, removed at exit. The path is
// never destroyed, so that the clean-up at exit can still read it.
inline const std::filesystem::path& scratchDirectory(std::string_view target) {
    static const std::filesystem::path* directory = [target] {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail(target, "no scratch directory");
        }
        auto* made = new std::filesystem::path(pattern);
        std::atexit([] { std::filesystem::remove_all(*directory); });
        return made;
    }();
    return *directory;
}

} // namespace morvane::fuzz
