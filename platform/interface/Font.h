#pragma once
// BFont: a family, a style, a size in pixels (Be's points at 72 dpi) and face
// bits, measured with Qt's font metrics. Safe to use on any thread.

#include <SupportDefs.h>

#include <string>

#include "InterfaceDefs.h"

class QFont;
class QFontMetricsF;

enum { B_FONT_FAMILY_LENGTH = 63 };
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_FAMILY_LENGTH + 1];

enum { B_CHAR_SPACING = 0, B_STRING_SPACING = 1, B_BITMAP_SPACING = 2, B_FIXED_SPACING = 3 };

struct font_height {
    float ascent;
    float descent;
    float leading;
};

class BFont {
public:
    BFont();
    BFont(const BFont& font);
    BFont(const BFont* font);
    BFont& operator=(const BFont& font);
    bool operator==(const BFont& font) const;
    bool operator!=(const BFont& font) const { return !(*this == font); }

    status_t SetFamilyAndStyle(const font_family family, const font_style style);
    void GetFamilyAndStyle(font_family* family, font_style* style) const;
    void SetSize(float size);
    float Size() const { return fSize; }
    void SetShear(float shear) { fShear = shear; }
    float Shear() const { return fShear; }
    void SetRotation(float rotation) { fRotation = rotation; }
    float Rotation() const { return fRotation; }
    void SetSpacing(uint8 spacing) { fSpacing = spacing; }
    uint8 Spacing() const { return fSpacing; }
    void SetEncoding(uint8 encoding) { fEncoding = encoding; }
    uint8 Encoding() const { return fEncoding; }
    // Face bits (B_BOLD_FACE, ...). B_REGULAR_FACE stands alone: combining it
    // with other bits keeps the other bits only.
    void SetFace(uint16 face);
    uint16 Face() const { return fFace; }
    void SetFlags(uint32 flags) { fFlags = flags; }
    uint32 Flags() const { return fFlags; }

    // Width in pixels of the first `length` bytes of UTF-8 text (a cut inside
    // a character measures the whole characters before it).
    float StringWidth(const char* string) const;
    float StringWidth(const char* string, int32 length) const;
    void GetHeight(font_height* height) const;

    // Copies the properties named by mask (B_FONT_SIZE, B_FONT_FACE, ...) from font.
    void CopyProperties(const BFont& font, uint32 mask);

    // The Qt font this stands for.
    QFont ToQFont() const;

private:
    // Metrics of the Qt font, cached per thread.
    const QFontMetricsF& Metrics() const;
    // Whether both fonts give the same Qt font (the fields ToQFont reads).
    bool SameMetrics(const BFont& other) const;

    std::string fFamily;
    std::string fStyle;
    float fSize = 12.0f;
    float fShear = 90.0f;
    float fRotation = 0.0f;
    uint8 fSpacing = B_BITMAP_SPACING;
    uint8 fEncoding = 0;
    uint16 fFace = B_REGULAR_FACE;
    uint32 fFlags = 0;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;
