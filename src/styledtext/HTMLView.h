#pragma once
// HTMLView: the editable pane in which a message is typed. It hands out
// exactly what was typed; markup typed by hand goes out as it is and is
// interpreted where the line is shown.

#include <Font.h>
#include <GraphicsDefs.h>
#include <TextView.h>

class HTMLView : public BTextView {
public:
    // `flag` is kept for callers that pass it; it changes nothing.
    HTMLView(bool flag, BRect frame, const char* name, BRect textRect, uint32 resizingMode,
             uint32 flags);

    void SetBaseFontAndColor(const BFont& font, rgb_color color, bool apply);
    void ResetFontToBase();

    // A new NUL-terminated copy of the whole text (UTF-8); the caller frees it
    // with delete[].
    char* GetFormattedMessage();
    char* GetRawTextMessage();

protected:
    void InsertText(const char* text, int32 length, int32 offset,
                    const text_run_array* runs) override;

private:
    bool flag;
    BFont baseFont;
    rgb_color baseColor = {0, 0, 0, 255};
    BFont currentFont;
    rgb_color currentColor = {0, 0, 0, 255};
    char* lastCopy = nullptr; // the last copy handed out; the caller owns it
};
