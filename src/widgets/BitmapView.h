#pragma once
// BitmapView: one bitmap drawn centred at its own size on the window grey
// (the login window's banner).

#include <Rect.h>
#include <View.h>

class BBitmap;

class BitmapView : public BView {
public:
    // Takes ownership of bitmap (which may be null: the view is then plain grey).
    BitmapView(BRect frame, BBitmap* bitmap);
    ~BitmapView() override;
    BitmapView(const BitmapView&) = delete;
    BitmapView& operator=(const BitmapView&) = delete;

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;

private:
    BBitmap* fBitmap;
    BRect fBitmapBounds;
};
