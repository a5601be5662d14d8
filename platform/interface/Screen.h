#pragma once
// BScreen: the main screen (or the screen of a window).

#include <Rect.h>

#include "GraphicsDefs.h"

class BWindow;

class BScreen {
public:
    BScreen();
    explicit BScreen(BWindow* window);
    bool IsValid() const { return fValid; }
    // The screen's rectangle; the offscreen fallback is 1024 x 768.
    BRect Frame() const;
    color_space ColorSpace() const { return B_RGB32; }

private:
    bool fValid;
};
