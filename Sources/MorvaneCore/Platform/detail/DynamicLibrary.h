#pragma once

// Shared libraries loaded at run time, for the rest of the process: a library is never unloaded,
// so the functions taken from it stay valid, also in a forked child. Any thread may load.
namespace morvane::DynamicLibrary {

// The library's handle, resolving every symbol now and keeping them local; null when it cannot
// be loaded.
void* loadForever(const char* name) noexcept;
// The symbol of a loaded library, or null.
void* symbol(void* library, const char* name) noexcept;

} // namespace morvane::DynamicLibrary
