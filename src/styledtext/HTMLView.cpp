/*
 * Keeps a base font and color beside the current ones so the pane can return to them, and copies
 * the typed text out byte for byte, markup included.
 */
#include "HTMLView.h"

#include <cstring>

HTMLView::HTMLView(bool flag, BRect frame, const char* name, BRect textRect, uint32 resizingMode,
                   uint32 flags)
    : BTextView(frame, name, textRect, resizingMode, flags), flag(flag) {
    SetViewColor(rgb_color{255, 255, 255, 255});
    baseFont = *be_plain_font;
    currentFont = baseFont;
}

void HTMLView::SetBaseFontAndColor(const BFont& font, rgb_color color, bool apply) {
    baseFont = font;
    baseColor = color;
    // Without apply the new base is only stored; ResetFontToBase puts it into effect later.
    if (apply) {
        currentFont = font;
        currentColor = color;
        SetFontAndColor(&baseFont, B_FONT_ALL, &baseColor);
    }
}

void HTMLView::ResetFontToBase() {
    currentFont = baseFont;
    currentColor = baseColor;
    // Drops any selection and moves the caret to the start, so the user's place in the text is
    // lost.
    Select(0, 0);
    SetFontAndColor(&baseFont, B_FONT_ALL, &baseColor);
}

char* HTMLView::GetFormattedMessage() {
    const int32 length = TextLength();
    // The length is in bytes; an empty text still gives a one-byte array holding the NUL.
    char* copy = new char[static_cast<size_t>(length) + 1];
    std::memcpy(copy, Text(), static_cast<size_t>(length));
    copy[length] = '\0';
    lastCopy = copy;
    return copy;
}

// Each call allocates too, so using both getters leaves two arrays to free.
char* HTMLView::GetRawTextMessage() {
    return GetFormattedMessage();
}

void HTMLView::InsertText(const char* text, int32 length, int32 offset,
                          const text_run_array* runs) {
    BTextView::InsertText(text, length, offset, runs);
}
