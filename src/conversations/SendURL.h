#pragma once
// SendURLWindow: the small dialog that sends one contact a URL with a short
// description. A bookmark or a link dragged from a browser fills in the URL.

#include <Window.h>

class BTextControl;
class BTextView;
class BView;
class Locale;
class ZButton;
class ZManager;

class SendURLWindow : public BWindow {
public:
    SendURLWindow(BRect frame, uint32 uin, const char* nick, uint32 encoding, ZManager* manager);

    static constexpr int32 kMaxUrlBytes = 250;
    static constexpr int32 kMaxDescriptionBytes = 100;
    static constexpr int32 kBufferSize = 1024;
    static constexpr int32 kMaxAttributeBytes = 299;

    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* target) override;
    bool QuitRequested() override;

    BTextControl* UrlField() const { return urlField; }
    BTextView* Description() const { return description; }

private:
    void Send();
    void Dropped(BMessage* message);
    void Close();
    const char* Text(const char* key);

    uint32 uin;
    uint32 encoding;
    ZManager* manager;
    Locale* locale;
    BView* background = nullptr;
    BTextControl* urlField = nullptr;
    BTextView* description = nullptr;
    ZButton* sendButton = nullptr;
    ZButton* cancelButton = nullptr;
};
