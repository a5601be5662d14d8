// Text conversions for message bodies: UTF-16BE from newer clients, and the
// code pages the program uses for contacts. Internal to the library.
#pragma once

#include <string>
#include <string_view>

namespace ICQ2000 {

// UTF-16BE (ICQ's "UCS-2") to UTF-8; an odd last byte is dropped, unpaired
// surrogates become U+FFFD.
std::string utf16beToUtf8(std::string_view in);

// UTF-8 to an 8-bit code page named for iconv; characters the code page lacks,
// and malformed input, become '?'. An unknown code page name falls back to
// Windows-1252.
std::string utf8ToCodePage(std::string_view in, const std::string& codePage);

// 8-bit text in a code page named for iconv to UTF-16BE; bytes that are not
// valid there become U+FFFD. An unknown code page falls back to Windows-1252.
std::string codePageToUtf16be(std::string_view in, const std::string& codePage);

bool isAscii(std::string_view s);

} // namespace ICQ2000
