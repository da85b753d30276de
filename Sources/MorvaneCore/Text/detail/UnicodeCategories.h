#pragma once

// General categories of code points that the text services of Unicode.h do not name. Pure
// functions: any thread may call them.
namespace morvane::Unicode {

// General category P (Pc, Pd, Ps, Pe, Pi, Pf, Po).
bool isPunctuation(char32_t codePoint) noexcept;
// General categories Sm, Sc, Sk and So.
bool isSymbol(char32_t codePoint) noexcept;

} // namespace morvane::Unicode
