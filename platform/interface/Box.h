#pragma once
// BBox: a frame (a line, or a rectangle with a label) around other views.

#include <string>

#include "View.h"

class BBox : public BView {
public:
    BBox(BRect frame, const char* name = nullptr,
         uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
         uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
         border_style border = B_FANCY_BORDER);
    virtual ~BBox();

    void SetBorder(border_style border);
    border_style Border() const { return fBorder; }
    void SetLabel(const char* label);
    const char* Label() const { return fLabel.empty() ? nullptr : fLabel.c_str(); }
    void Draw(BRect updateRect) override;
    void AttachedToWindow() override;

private:
    std::string fLabel;
    border_style fBorder;
};
