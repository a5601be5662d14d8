#pragma once
// BAlert: a modal message window with up to three buttons. Go() waits for
// the answer (a nested event loop on the GUI thread; from another thread it
// blocks that thread) and returns the chosen button's index; Go(invoker)
// returns at once and later sends the invoker's message with "which". The
// last button is the default (Enter); SetShortcut(index, B_ESCAPE) makes
// Escape choose a button. The alert deletes itself once answered.

#include <string>
#include <vector>

#include "Window.h"

class BButton;
class BInvoker;

enum alert_type {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT,
    B_IDEA_ALERT,
    B_WARNING_ALERT,
    B_STOP_ALERT,
};

enum button_spacing { B_EVEN_SPACING = 0, B_OFFSET_SPACING };

class BAlert : public BWindow {
public:
    BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
           const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
           alert_type type = B_INFO_ALERT);
    BAlert(const char* title, const char* text, const char* button0, const char* button1,
           const char* button2, button_width width, button_spacing spacing,
           alert_type type = B_INFO_ALERT);
    virtual ~BAlert();

    int32 Go();
    status_t Go(BInvoker* invoker);
    void SetShortcut(int32 index, char key);
    char Shortcut(int32 index) const;
    BButton* ButtonAt(int32 index) const;
    int32 CountButtons() const { return static_cast<int32>(fButtons.size()); }
    alert_type Type() const { return fType; }
    const char* Text() const { return fText.c_str(); }

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;

private:
    void Build(const char* button0, const char* button1, const char* button2, button_width width,
               button_spacing spacing);
    void Answer(int32 index);

    std::string fText;
    alert_type fType;
    std::vector<BButton*> fButtons;
    std::vector<char> fShortcuts;
    BInvoker* fInvoker = nullptr;
    int32* fResult = nullptr;
    bool fAnswered = false;
};
