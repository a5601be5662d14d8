/*
 * Implements the setters, comparisons and font snapshots of the style runs. Setters store a value
 * and adjust the matching bit in `flags`, so a value can stay behind while its flag is down.
 * MakeFontBackup and RestoreFontBackup work as a pair: the first copies values and flags, the
 * second puts them back through the setters.
 */
#include "TextElement.h"

#include <strings.h>

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    // Sizes are compared first, since strncasecmp over a.size() characters would take "abc" and
    // "abcd" as equal.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool SameFace(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return SameTextIgnoringCase(*a, *b);
}

// Two colours without `valid` are the same whatever their components hold.
bool SameColor(const zColor& a, const zColor& b) {
    if (!a.valid || !b.valid) {
        return a.valid == b.valid;
    }
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

void SetFlag(uint32& flags, uint32 bit, bool on) {
    flags = on ? (flags | bit) : (flags & ~bit);
}

} // namespace

void zLink::SetLink(const char* target) {
    if (!target) {
        Clear();
        return;
    }
    url = target;
    valid = true;
}

void zLink::Clear() {
    url.clear();
    valid = false;
}

bool zLink::operator==(const zLink& other) const {
    if (!valid || !other.valid) {
        return !valid && !other.valid;
    }
    return SameTextIgnoringCase(url, other.url);
}

void zTextElement::SetFontFace(const char* name) {
    if (name) {
        face = name;
    } else {
        face.reset();
    }
    flags |= HAS_FACE;
}

void zTextElement::SetFontStyle(uint32 newStyle) {
    style = newStyle;
    flags |= HAS_STYLE;
}

void zTextElement::SetLink(zLink newLink) {
    link = std::move(newLink);
    SetFlag(flags, HAS_LINK, link.valid);
}

void zTextElement::ClearLink() {
    link.Clear();
    flags &= ~HAS_LINK;
}

void zTextElement::MakeFontBackup(const zTextElement& source) {
    size = source.size;
    color = source.color;
    face = source.face;
    link = source.link;
    flags = source.flags;
}

void zTextElement::RestoreFontBackup(const zTextElement& backup) {
    // ResetFont drops the flags but keeps the values, so a value can match the backup while its
    // flag is gone. With size 12 on both sides, the HAS_SIZE test is what makes SetFontSize raise
    // the flag again.
    ResetFont();
    if (size != backup.size || (backup.flags & HAS_SIZE)) {
        SetFontSize(backup.size);
    }
    if (!SameColor(color, backup.color) || (backup.flags & HAS_COLOR)) {
        SetFontColor(backup.color);
    }
    if (!SameFace(face, backup.face) || (backup.flags & HAS_FACE)) {
        SetFontFace(backup.Face());
    }
    if (!(link == backup.link) || (backup.flags & HAS_LINK)) {
        SetLink(backup.link);
    }
}
