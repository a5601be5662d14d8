#pragma once
// BScrollView: takes the place of its target view in the parent and holds it
// together with the scroll bars that scroll it, inside an optional border.

#include "View.h"

class BScrollBar;

class BScrollView : public BView {
public:
    BScrollView(const char* name, BView* target, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                uint32 flags = 0, bool horizontal = false, bool vertical = false,
                border_style border = B_FANCY_BORDER);
    virtual ~BScrollView();

    BScrollBar* ScrollBar(orientation direction) const;
    BView* Target() const { return fTarget; }
    border_style Border() const { return fBorder; }
    void Draw(BRect updateRect) override;

private:
    BView* fTarget;
    BScrollBar* fHorizontal = nullptr;
    BScrollBar* fVertical = nullptr;
    border_style fBorder;
};
