#pragma once
// The about box: the program's name and version, and a Close button. Close,
// Enter and Escape all close it.

#include <Window.h>

#include <string>

class ZButton;
class ZManager;

class AboutBox : public BWindow {
public:
    AboutBox(BRect frame, ZManager* manager);

    void DispatchMessage(BMessage* message, BHandler* target) override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    ZButton* CloseButton() const { return fClose; }
    // The version the build sets, the one `--version` prints.
    static const char* Version();
    // "Zabo-ICQ version: <version>", in the language table's words.
    static std::string VersionLine(ZManager* manager);
    // `frame`, widened where the version line needs more room.
    static BRect FrameFor(ZManager* manager, BRect frame);

private:
    ZManager* fManager;
    ZButton* fClose = nullptr;
};
