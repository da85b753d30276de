#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvane::UserAccounts {

// The home folder of the account this process runs as, from the account database (getpwuid_r),
// not from $HOME; absent when the account has none.
std::optional<std::string> currentUserHomeDirectory();
// The home folder of the named account (getpwnam_r); absent for an unknown name.
std::optional<std::string> homeDirectory(std::string_view userName);

// The path with a leading tilde expanded: "~" and "~/..." to the current account's home folder,
// "~name" and "~name/..." to that account's; unchanged when it does not begin with a tilde or the
// account is unknown.
std::string expandingTilde(std::string_view path);

} // namespace morvane::UserAccounts
