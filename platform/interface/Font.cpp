/*
 * Keeps a font as a set of properties and turns them into a Qt font when text has to be measured.
 * StringWidth() and GetHeight() go through Metrics(), which finds an entry in a per-thread cache
 * or builds one with ToQFont(). SameMetrics() decides whether a cached entry fits, so it has to
 * agree with ToQFont() on the fields that matter. Shear, rotation, encoding and flags are stored
 * and compared but do not change the measurements.
 */
#include "Font.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kDefaultFamily = "DejaVu Sans";
constexpr const char* kFixedFamily = "DejaVu Sans Mono";

BFont MakeFont(const char* family, uint16 face, float size) {
    BFont font;
    font.SetFamilyAndStyle(family, face & B_BOLD_FACE ? "Bold" : "Book");
    font.SetFace(face);
    font.SetSize(size);
    return font;
}

const BFont kPlainFont = MakeFont(kDefaultFamily, B_REGULAR_FACE, 12.0f);
const BFont kBoldFont = MakeFont(kDefaultFamily, B_BOLD_FACE, 12.0f);
const BFont kFixedFont = MakeFont(kFixedFamily, B_REGULAR_FACE, 12.0f);

// Length in bytes of the whole UTF-8 characters within the first `length` bytes.
int32 WholeCharacterBytes(const char* string, int32 length) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte of the last character; length
    // must be at least 1. For the bytes 61 C3 A9 and length 2, start is 1 and the character needs
    // 2 bytes; 1 + 2 is more than 2, so 1 is returned. With length 3 it fits and 3 is returned.
    int32 start = length - 1;
    while (start > 0 && (static_cast<uint8>(string[start]) & 0xc0) == 0x80) {
        --start;
    }
    const uint8 lead = static_cast<uint8>(string[start]);
    const int32 size = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
    return start + size <= length ? length : start;
}

} // namespace

const BFont* be_plain_font = &kPlainFont;
const BFont* be_bold_font = &kBoldFont;
const BFont* be_fixed_font = &kFixedFont;

BFont::BFont() : fFamily(kDefaultFamily), fStyle("Book") {}

BFont::BFont(const BFont& font) = default;

BFont::BFont(const BFont* font) : BFont() {
    // A null pointer leaves the default font that the delegated constructor has set.
    if (font) {
        *this = *font;
    }
}

BFont& BFont::operator=(const BFont& font) = default;

bool BFont::operator==(const BFont& font) const {
    return fFamily == font.fFamily && fStyle == font.fStyle && fSize == font.fSize &&
           fShear == font.fShear && fRotation == font.fRotation && fSpacing == font.fSpacing &&
           fEncoding == font.fEncoding && fFace == font.fFace && fFlags == font.fFlags;
}

status_t BFont::SetFamilyAndStyle(const font_family family, const font_style style) {
    // A null or empty name keeps the present value, so a caller can change the family or the style
    // alone.
    if (family && family[0]) {
        fFamily = family;
    }
    if (style && style[0]) {
        fStyle = style;
    }
    return B_OK;
}

void BFont::GetFamilyAndStyle(font_family* family, font_style* style) const {
    if (family) {
        // strncpy() writes no terminator when the name has 63 or more characters, hence the
        // explicit zero in the last element.
        std::strncpy(*family, fFamily.c_str(), B_FONT_FAMILY_LENGTH);
        (*family)[B_FONT_FAMILY_LENGTH] = '\0';
    }
    if (style) {
        std::strncpy(*style, fStyle.c_str(), B_FONT_FAMILY_LENGTH);
        (*style)[B_FONT_FAMILY_LENGTH] = '\0';
    }
}

void BFont::SetSize(float size) {
    // Sizes outside what a font engine can draw are clamped rather than refused.
    if (!(size >= 1.0f)) {
        size = 1.0f;
    }
    fSize = size > 10000.0f ? 10000.0f : size;
}

void BFont::SetFace(uint16 face) {
    if (face == 0) {
        face = B_REGULAR_FACE;
    }
    // For example, regular with bold (0x60) becomes bold alone (0x20).
    if ((face & B_REGULAR_FACE) && face != B_REGULAR_FACE) {
        face &= ~B_REGULAR_FACE;
    }
    fFace = face;
}

float BFont::StringWidth(const char* string) const {
    return string ? StringWidth(string, static_cast<int32>(std::strlen(string))) : 0.0f;
}

float BFont::StringWidth(const char* string, int32 length) const {
    if (!string || length <= 0) {
        return 0.0f;
    }
    // Looks no further than length bytes, so the text need not be terminated. When a terminator
    // comes earlier, the string is measured up to it and no character has been cut.
    const int32 available = static_cast<int32>(strnlen(string, static_cast<size_t>(length)));
    const int32 bytes = available < length ? available : WholeCharacterBytes(string, length);
    return static_cast<float>(Metrics().horizontalAdvance(QString::fromUtf8(string, bytes)));
}

void BFont::GetHeight(font_height* height) const {
    if (!height) {
        return;
    }
    const QFontMetricsF& metrics = Metrics();
    height->ascent = static_cast<float>(metrics.ascent());
    height->descent = static_cast<float>(metrics.descent());
    height->leading = static_cast<float>(metrics.leading());
}

void BFont::CopyProperties(const BFont& font, uint32 mask) {
    if (mask & B_FONT_FAMILY_AND_STYLE) {
        fFamily = font.fFamily;
        fStyle = font.fStyle;
    }
    if (mask & B_FONT_SIZE) {
        fSize = font.fSize;
    }
    if (mask & B_FONT_SHEAR) {
        fShear = font.fShear;
    }
    if (mask & B_FONT_ROTATION) {
        fRotation = font.fRotation;
    }
    if (mask & B_FONT_SPACING) {
        fSpacing = font.fSpacing;
    }
    if (mask & B_FONT_ENCODING) {
        fEncoding = font.fEncoding;
    }
    if (mask & B_FONT_FACE) {
        fFace = font.fFace;
    }
    if (mask & B_FONT_FLAGS) {
        fFlags = font.fFlags;
    }
}

const QFontMetricsF& BFont::Metrics() const {
    // Views measure text all the time with a handful of fonts; building a
    // QFont and its metrics each time costs more than the measuring. Each
    // thread keeps the metrics of the fonts it used last.
    struct Entry {
        BFont font;
        std::optional<QFontMetricsF> metrics;
    };
    thread_local std::array<Entry, 8> cache;
    thread_local size_t next = 0;
    for (Entry& entry : cache) {
        // An entry without metrics has not been filled yet and is passed over.
        if (entry.metrics && entry.font.SameMetrics(*this)) {
            return *entry.metrics;
        }
    }
    // Slots are refilled in turn, so a miss replaces the entry that was filled longest ago. The
    // returned reference holds until this thread refills the same slot, so it is meant for use at
    // once.
    Entry& slot = cache[next];
    next = (next + 1) % cache.size();
    slot.font = *this;
    slot.metrics.emplace(ToQFont());
    return *slot.metrics;
}

bool BFont::SameMetrics(const BFont& other) const {
    // A field that ToQFont() starts to read has to be added here too, or the cache would hand out
    // metrics of a different font.
    return fSize == other.fSize && fFace == other.fFace && fSpacing == other.fSpacing &&
           fFamily == other.fFamily && fStyle == other.fStyle;
}

QFont BFont::ToQFont() const {
    QFont font(QString::fromStdString(fFamily));
    // Qt takes whole pixels here: 12.4 becomes 12 and 12.5 becomes 13.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fSize))));
    const bool boldStyle = fStyle.find("Bold") != std::string::npos;
    // The style name counts when the face is plain regular; once other face bits are set,
    // B_BOLD_FACE alone decides.
    font.setBold((fFace & B_BOLD_FACE) != 0 || (fFace == B_REGULAR_FACE && boldStyle));
    font.setItalic((fFace & B_ITALIC_FACE) != 0);
    font.setUnderline((fFace & B_UNDERSCORE_FACE) != 0);
    font.setStrikeOut((fFace & B_STRIKEOUT_FACE) != 0);
    if (fSpacing == B_FIXED_SPACING) {
        font.setFixedPitch(true);
    }
    return font;
}
