#pragma once
// Conversions between UTF-8 and the text encodings of contacts.
//
// Both functions convert as much of `src` as fits into `dst`: on return
// *srcLen holds the bytes consumed and *dstLen the bytes produced, so a caller
// can loop over a long text with a small buffer. Nothing is written past
// dst + *dstLen (the output is not NUL-terminated). A character that the
// target cannot hold, or a byte that is not valid in the source, becomes the
// substitute character; a sequence cut off at the end of `src` is left
// unconsumed for the next call. *state carries the shift state of
// B_JIS_CONVERSION between calls (start with 0); other encodings leave it 0.
// Unknown encodings give B_ERROR; null or negative arguments B_BAD_VALUE.

#include "SupportDefs.h"

enum {
    B_ISO1_CONVERSION,            // ISO 8859-1
    B_ISO2_CONVERSION,            // ISO 8859-2
    B_ISO3_CONVERSION,            // ISO 8859-3
    B_ISO4_CONVERSION,            // ISO 8859-4
    B_ISO5_CONVERSION,            // ISO 8859-5
    B_ISO6_CONVERSION,            // ISO 8859-6
    B_ISO7_CONVERSION,            // ISO 8859-7
    B_ISO8_CONVERSION,            // ISO 8859-8
    B_ISO9_CONVERSION,            // ISO 8859-9
    B_ISO10_CONVERSION,           // ISO 8859-10
    B_MAC_ROMAN_CONVERSION,       // Mac OS Roman
    B_SJIS_CONVERSION,            // Shift-JIS
    B_EUC_CONVERSION,             // EUC-JP
    B_JIS_CONVERSION,             // ISO-2022-JP
    B_MS_WINDOWS_CONVERSION,      // Windows-1252
    B_UNICODE_CONVERSION,         // UCS-2, big-endian
    B_KOI8R_CONVERSION,           // KOI8-R
    B_MS_WINDOWS_1251_CONVERSION, // Windows-1251
    B_MS_DOS_866_CONVERSION,      // IBM866
};

// The substitute character used when the caller names none (ASCII SUB, the
// key code Be calls B_SUBSTITUTE).
inline constexpr char kDefaultSubstitute = 0x1a;

status_t convert_to_utf8(uint32 srcEncoding, const char* src, int32* srcLen, char* dst,
                         int32* dstLen, int32* state, char substitute = kDefaultSubstitute);

status_t convert_from_utf8(uint32 dstEncoding, const char* src, int32* srcLen, char* dst,
                           int32* dstLen, int32* state, char substitute = kDefaultSubstitute);

namespace zplatform {

// The iconv name of a conversion constant, or null for an unknown one.
const char* EncodingCharset(uint32 encoding);

} // namespace zplatform
