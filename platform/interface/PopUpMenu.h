#pragma once
// BPopUpMenu: a menu shown at a point. Go() runs it synchronously (a nested
// event loop on the GUI thread) and returns the chosen item, or shows it and
// returns at once when asynchronous; either way it marks the chosen item in
// radio mode and invokes it when asked to deliver messages.

#include "Menu.h"

class BPopUpMenu : public BMenu {
public:
    explicit BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
                        menu_layout layout = B_ITEMS_IN_COLUMN);
    virtual ~BPopUpMenu();

    BMenuItem* Go(BPoint where, bool deliversMessage = false, bool openAnyway = false,
                  bool async = false);
    BMenuItem* Go(BPoint where, bool deliversMessage, bool openAnyway, BRect clickToOpen,
                  bool async = false);
    void SetAsyncAutoDestruct(bool on) { fAutoDestruct = on; }
    bool AsyncAutoDestruct() const { return fAutoDestruct; }

private:
    bool fAutoDestruct = false;
};
