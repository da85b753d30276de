#pragma once

#include <cstddef>
#include <string_view>

// Reads and writes on file descriptors the caller owns (standard input, output and error), with
// the retries every caller needs: EINTR is retried, and a descriptor in non-blocking mode is
// waited on until it is ready. Any thread may call them, one per descriptor at a time.
namespace morvane::DescriptorIO {

// Reads what is available, at least one byte, into `into`; 0 at the end of the input, and also
// after a read error (which ends the input as its end does).
std::size_t readSome(int descriptor, char* into, std::size_t count) noexcept;

// Writes all of `bytes`, looping over short writes; false when the descriptor fails (nothing more
// is then written).
bool writeAll(int descriptor, std::string_view bytes) noexcept;

} // namespace morvane::DescriptorIO
