#include "MorvaneCore/Platform/detail/DynamicLibrary.h"

#include <dlfcn.h>

namespace morvane::DynamicLibrary {

void* loadForever(const char* name) noexcept {
    return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* symbol(void* library, const char* name) noexcept {
    return ::dlsym(library, name);
}

} // namespace morvane::DynamicLibrary
