/*
 * Looks up home folders in the account database and uses them to expand a leading tilde. Both
 * lookups wrap their reentrant call in a lambda and share one retry loop. expandingTilde picks
 * between them by whether a name follows the tilde, and returns the path as given when the lookup
 * yields nothing.
 */
#include "MorvaneCore/Platform/UserAccounts.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace morvane::UserAccounts {

namespace {

// Calls getpwuid_r or getpwnam_r through `lookup`, growing the buffer while it is too small.
template <typename Lookup> std::optional<std::string> homeFrom(Lookup lookup) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no figure, hence 1024 as a start.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        // From 1024, ten doublings reach the cap of 1 MiB; ERANGE at that size ends as nullopt.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
            return std::nullopt;
        }
        // pw_dir points into buffer, so the text is copied before buffer goes away.
        return std::string(found->pw_dir);
    }
}

} // namespace

std::optional<std::string> currentUserHomeDirectory() {
    const uid_t user = ::geteuid();
    return homeFrom([user](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwuid_r(user, entry, buffer, size, found);
    });
}

std::optional<std::string> homeDirectory(std::string_view userName) {
    const std::string name(userName);
    return homeFrom([&name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
        return ::getpwnam_r(name.c_str(), entry, buffer, size, found);
    });
}

std::string expandingTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') {
        return std::string(path);
    }
    const std::size_t slash = path.find('/');
    // For "~bob/x" slash is 4 and user is "bob"; for "~" and "~/x" user is empty.
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
    const std::optional<std::string> home = user.empty() ? currentUserHomeDirectory() : homeDirectory(user);
    if (!home) {
        return std::string(path);
    }
    std::string expanded = *home;
    if (slash != std::string_view::npos) {
        // "~/x" on a home of "/" gives "/x", not "//x".
        if (!expanded.empty() && expanded.back() == '/') {
            expanded.pop_back();
        }
        expanded.append(path.substr(slash));
    }
    return expanded;
}

} // namespace morvane::UserAccounts
