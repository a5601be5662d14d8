#pragma once
// Style-run records of parsed message markup: a colour, a hyperlink and one
// run (zTextElement) that says how the plain text looks from its offset on.

#include <SupportDefs.h>

#include <optional>
#include <string>
#include <string_view>

enum : uint32 {
    HAS_STYLE = 1,
    HAS_SIZE = 2,
    HAS_COLOR = 4,
    HAS_FACE = 16,
    HAS_LINK = 32,
};

enum : uint32 {
    STYLE_BOLD = 1,
    STYLE_ITALIC = 2,
    STYLE_UNDERLINE = 4,
};

// A run's text colour; `valid` false means no colour is given.
struct zColor {
    uint8 red = 0;
    uint8 green = 0;
    uint8 blue = 0;
    bool valid = false;

    bool operator==(const zColor&) const = default;
};

// A hyperlink target, or none.
class zLink {
public:
    zLink() = default;
    // An absent text gives an empty link.
    explicit zLink(const char* target) { SetLink(target); }
    explicit zLink(std::string_view target) : url(target), valid(true) {}
    // Copies and moves skip the string work when there is no target, as for
    // most runs.
    zLink(const zLink& other) : valid(other.valid) {
        if (!other.url.empty()) {
            url = other.url;
        }
    }
    zLink(zLink&& other) noexcept : valid(other.valid) {
        if (!other.url.empty()) {
            url = std::move(other.url);
        }
    }
    zLink& operator=(const zLink& other) {
        if (!other.url.empty() || !url.empty()) {
            url = other.url;
        }
        valid = other.valid;
        return *this;
    }
    zLink& operator=(zLink&& other) noexcept {
        if (!other.url.empty() || !url.empty()) {
            url = std::move(other.url);
        }
        valid = other.valid;
        return *this;
    }

    void SetLink(const char* target);
    void Clear();

    // Both empty, or both holding targets that are equal ignoring case.
    bool operator==(const zLink& other) const;

    // The target, or null when there is none.
    const char* Url() const { return valid ? url.c_str() : nullptr; }

    std::string url;
    bool valid = false;
};

// One style run: what applies from `offset` up to the next run's offset.
class zTextElement {
public:
    // Written out, so that value-initialising an element does not first clear
    // all of it.
    zTextElement() {}

    void SetFontSize(float newSize);
    void SetFontColor(zColor newColor);
    void SetFontFace(const char* name);
    void SetFontStyle(uint32 newStyle);
    void CombineFontStyle(uint32 bits, bool on);
    void SetLink(zLink newLink);
    void ClearLink();

    // Drops the font part flags; the stored size, colour and face stay.
    void ResetFont();
    bool HasUniqueFont() const;

    // Makes this element a snapshot of the font, link and flags of `source`.
    void MakeFontBackup(const zTextElement& source);
    // Returns to a snapshot taken by MakeFontBackup.
    void RestoreFontBackup(const zTextElement& backup);

    // Back to a fresh element's flags, offset, size, face and style; colour and
    // link are left as they are.
    void Clear();

    // The face name, or null when there is none.
    const char* Face() const { return face ? face->c_str() : nullptr; }

    uint32 flags = 0;
    uint32 offset = 0;
    float size = -1;
    zColor color;
    std::optional<std::string> face;
    uint32 style = 0;
    zLink link;
};

// The small setters are called for every tag the parser reads.
inline void zTextElement::SetFontSize(float newSize) {
    size = newSize;
    flags = newSize != -1 ? (flags | HAS_SIZE) : (flags & ~HAS_SIZE);
}

inline void zTextElement::SetFontColor(zColor newColor) {
    color = newColor;
    flags = newColor.valid ? (flags | HAS_COLOR) : (flags & ~HAS_COLOR);
}

inline void zTextElement::CombineFontStyle(uint32 bits, bool on) {
    style = on ? (style | bits) : (style & ~bits);
    flags = style != 0 ? (flags | HAS_STYLE) : (flags & ~HAS_STYLE);
}

inline void zTextElement::ResetFont() {
    flags &= ~(HAS_SIZE | HAS_COLOR | HAS_FACE);
}

inline bool zTextElement::HasUniqueFont() const {
    return (flags & (HAS_SIZE | HAS_COLOR | HAS_FACE)) != 0;
}

inline void zTextElement::Clear() {
    flags = 0;
    offset = 0;
    size = -1;
    face.reset();
    style = 0;
}
