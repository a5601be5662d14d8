// Text conversions for message bodies: UTF-16BE from newer clients, and the
// code pages the program uses for contacts. Internal to the library.
#pragma once

#include <string>
#include <string_view>

namespace ICQ2000 {

// UTF-16BE (ICQ's "UCS-2") to UTF-8; a leading byte-order mark and an odd last
// byte are dropped, unpaired surrogates become U+FFFD.
std::string utf16beToUtf8(std::string_view in);

// UTF-8 to UTF-16BE, characters outside the BMP as surrogate pairs; malformed
// bytes become U+FFFD.
std::string utf8ToUtf16be(std::string_view in);

// 8-bit text in a code page named for iconv to UTF-8; bytes that are not valid
// there become U+FFFD. "UTF-8" keeps valid UTF-8 and mends the rest the same
// way. An unknown code page falls back to Windows-1252.
std::string codePageToUtf8(std::string_view in, const std::string& codePage);

// UTF-8 to a code page without substitutes: false (and `out` unspecified) when
// the code page lacks a character of `in` or `in` is not valid UTF-8. "UTF-8"
// holds every character.
bool utf8ToCodePageExact(std::string_view in, const std::string& codePage, std::string& out);

// Text that a server kept as raw UTF-16BE where 8-bit text belongs (an offline
// record of a Unicode message): a BOM, or zero bytes inside the text.
bool looksLikeUtf16be(std::string_view in);

bool isAscii(std::string_view s);

} // namespace ICQ2000
