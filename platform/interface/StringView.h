/*
 * Keeps its own copy of a text and an alignment, and overrides the BView hooks for drawing,
 * attaching and preferred size.
 */
#pragma once
// BStringView: one line of text drawn in the view's font and high colour.

#include <string>

#include "View.h"

class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text,
                uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
    virtual ~BStringView();

    void SetText(const char* text);
    // Never null, but points into fText: changing the text or deleting the view can leave it
    // dangling.
    const char* Text() const { return fText.c_str(); }
    void SetAlignment(alignment flag);
    alignment Alignment() const { return fAlign; }
    void Draw(BRect updateRect) override;
    void AttachedToWindow() override;
    void GetPreferredSize(float* width, float* height) override;

private:
    std::string fText;
    // The constructor takes no alignment, so any other needs SetAlignment().
    alignment fAlign = B_ALIGN_LEFT;
};
