#pragma once
// BDragger: the small handle by which a view can be dragged out of its window
// as an archive (a B_ARCHIVED_OBJECT message with the target's archive).

#include "View.h"

class BDragger : public BView {
public:
    BDragger(BRect frame, BView* target, uint32 resizingMode = B_FOLLOW_NONE,
             uint32 flags = B_WILL_DRAW);
    virtual ~BDragger();

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    BView* Target() const { return fTarget; }
    // The message a drag carries: the target's deep archive.
    status_t BuildDragMessage(BMessage* message) const;

private:
    BView* fTarget;
};
