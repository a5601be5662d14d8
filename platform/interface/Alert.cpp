/*
 * Shows a modal question in a window and brings back the number of the chosen button. Build
 * measures the text, sets the buttons from right to left and fits the window around them. A
 * button's message and a shortcut key both end in Answer, which records the index once, passes it
 * to the waiting Go or the invoker, and quits the window. Go without an invoker blocks until then;
 * the other returns at once.
 */
#include "Alert.h"

#include <AppDefs.h>
#include <Autolock.h>
#include <Invoker.h>

#include <QEventLoop>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Button.h"
#include "InterfacePrivate.h"
#include "Screen.h"

namespace {

constexpr uint32 kButtonPressed = 'ALTB';
constexpr float kWidth = 310;
constexpr float kMargin = 10;
constexpr float kTextLeft = 55;
constexpr float kButtonHeight = 24;
constexpr float kButtonGap = 9;

// The alert's text in a word-wrapping label.
class AlertTextView : public BView {
public:
    AlertTextView(BRect frame, const char* text)
        : BView(frame, "_tv_", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fText(text ? text : "") {
        SetViewColor(216, 216, 216);
    }

    float HeightFor(float width) const {
        // Measured on a temporary label with the same text and wrapping, because Build needs the
        // height before the view is placed.
        QLabel probe(QString::fromUtf8(fText.c_str()));
        probe.setFont(be_plain_font->ToQFont());
        probe.setWordWrap(true);
        return static_cast<float>(probe.heightForWidth(static_cast<int>(width)));
    }

protected:
    QWidget* CreateNativeWidget(QWidget* parent) override {
        auto* label = new QLabel(QString::fromUtf8(fText.c_str()), parent);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    }

private:
    std::string fText;
};

class AlertIconView : public BView {
public:
    AlertIconView(BRect frame, alert_type type)
        : BView(frame, "_icon_", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), fType(type) {
        SetViewColor(216, 216, 216);
    }
    void Draw(BRect) override {
        if (fType == B_EMPTY_ALERT) {
            return;
        }
        const rgb_color colors[] = {{0, 0, 0, 255},
                                    {40, 90, 200, 255},
                                    {230, 190, 0, 255},
                                    {240, 160, 0, 255},
                                    {200, 30, 30, 255}};
        // The clamp keeps an unexpected type inside the table of five colours.
        SetHighColor(colors[std::clamp<int>(fType, 0, 4)]);
        FillEllipse(BRect(0, 0, 31, 31));
        SetHighColor(255, 255, 255);
        const char* mark = fType == B_INFO_ALERT ? "i" : fType == B_IDEA_ALERT ? "?" : "!";
        BFont font(be_bold_font);
        font.SetSize(20);
        SetFont(&font);
        DrawString(mark, BPoint(16 - StringWidth(mark) / 2, 24));
    }

private:
    alert_type fType;
};

} // namespace

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : BAlert(title, text, button0, button1, button2, width, B_EVEN_SPACING, type) {}

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, button_spacing spacing, alert_type type)
    : BWindow(BRect(0, 0, kWidth, 100), title ? title : "", B_MODAL_WINDOW_LOOK,
              B_MODAL_APP_WINDOW_FEEL, B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE),
      fText(text ? text : ""), fType(type) {
    Build(button0, button1, button2, width, spacing);
}

BAlert::~BAlert() {
    // The alert owns the invoker passed to Go. Destroyed without an answer, it reports -1, which
    // differs from the -2 that Go waits on.
    delete fInvoker;
    if (fResult && !fAnswered) {
        *fResult = -1;
    }
}

void BAlert::Build(const char* button0, const char* button1, const char* button2,
                   button_width width, button_spacing spacing) {
    auto* background = new BView(Bounds(), "_bg_", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    background->SetViewColor(216, 216, 216);
    AddChild(background);

    std::vector<const char*> labels;
    // The first null ends the row, so a label after it is not used.
    for (const char* label : {button0, button1, button2}) {
        if (!label) {
            break;
        }
        labels.push_back(label);
    }
    if (labels.empty()) {
        labels.push_back("OK");
    }
    // Button widths: at least 75 as usual, all as wide as the widest, or each its own.
    std::vector<float> widths;
    float widest = 0;
    for (const char* label : labels) {
        const float w = std::ceil(be_plain_font->StringWidth(label) + 20);
        widths.push_back(w);
        widest = std::max(widest, w);
    }
    // Labels of 40 and 75 pixels start as 60 and 95: B_WIDTH_FROM_WIDEST makes both 95,
    // B_WIDTH_AS_USUAL gives 75 and 95, and a value not named here keeps 60 and 95.
    for (float& w : widths) {
        if (width == B_WIDTH_FROM_WIDEST) {
            w = std::max(widest, 75.0f);
        } else if (width == B_WIDTH_AS_USUAL || width == B_WIDTH_FIXED) {
            w = std::max(w, 75.0f);
        }
    }

    // Starts with a makeshift frame, since the height follows from the text at the fixed width of
    // 310 - 55 - 10 = 245. A height of at least 32 leaves room for the icon beside it.
    auto* textView = new AlertTextView(BRect(0, 0, 10, 10), fText.c_str());
    const float textWidth = kWidth - kTextLeft - kMargin;
    const float textHeight = std::max(32.0f, textView->HeightFor(textWidth));
    textView->ResizeTo(textWidth, textHeight);
    textView->MoveTo(kTextLeft, kMargin);
    background->AddChild(textView);
    background->AddChild(
        new AlertIconView(BRect(kMargin + 6, kMargin, kMargin + 37, kMargin + 31), fType));

    const float buttonTop = kMargin + textHeight + kMargin;
    float right = kWidth - kMargin;
    fButtons.assign(labels.size(), nullptr);
    fShortcuts.assign(labels.size(), 0);
    // Runs leftwards from the right edge at 300: with two evenly spaced buttons 75 wide, the last
    // takes 225 to 300 and the first 141 to 216, after a gap of 9.
    for (int32 i = static_cast<int32>(labels.size()) - 1; i >= 0; --i) {
        const size_t index = static_cast<size_t>(i);
        BRect frame(right - widths[index], buttonTop, right, buttonTop + kButtonHeight);
        if (spacing == B_OFFSET_SPACING && i == 0 && labels.size() > 1) {
            // The first button stands apart at the left of the text column.
            frame.OffsetTo(kTextLeft, buttonTop);
        }
        auto* message = new BMessage(kButtonPressed);
        // The index travels in the message; MessageReceived reads it back as the answer.
        message->AddInt32("which", i);
        auto* button = new BButton(frame, "_b_", labels[index], message);
        button->SetTarget(this);
        background->AddChild(button);
        fButtons[index] = button;
        right = frame.left - kButtonGap;
    }
    SetDefaultButton(fButtons.back());
    ResizeTo(kWidth, buttonTop + kButtonHeight + kMargin);
    const BRect screen = BScreen().Frame();
    MoveTo(screen.left + (screen.Width() - kWidth) / 2, screen.top + screen.Height() / 4);
}

void BAlert::SetShortcut(int32 index, char key) {
    if (index >= 0 && index < CountButtons()) {
        fShortcuts[static_cast<size_t>(index)] = key;
    }
}

char BAlert::Shortcut(int32 index) const {
    return (index >= 0 && index < CountButtons()) ? fShortcuts[static_cast<size_t>(index)] : 0;
}

BButton* BAlert::ButtonAt(int32 index) const {
    return (index >= 0 && index < CountButtons()) ? fButtons[static_cast<size_t>(index)] : nullptr;
}

void BAlert::DispatchMessage(BMessage* message, BHandler* target) {
    const char* bytes = nullptr;
    // Shortcuts are caught before the base class handles the key. Just single-byte keys are
    // compared, so a multibyte character cannot match by its first byte.
    if (message && message->what == B_KEY_DOWN && message->FindString("bytes", &bytes) == B_OK &&
        bytes && bytes[0] && !bytes[1]) {
        for (int32 i = 0; i < CountButtons(); ++i) {
            const char key = fShortcuts[static_cast<size_t>(i)];
            // 0 marks a button without a shortcut. Case is ignored, and if two buttons share a key
            // the lower index wins.
            if (key && (key == bytes[0] || std::tolower(key) == std::tolower(bytes[0]))) {
                Answer(i);
                return;
            }
        }
    }
    BWindow::DispatchMessage(message, target);
}

void BAlert::MessageReceived(BMessage* message) {
    if (message->what == kButtonPressed) {
        int32 which = -1;
        message->FindInt32("which", &which);
        Answer(which);
        return;
    }
    BWindow::MessageReceived(message);
}

void BAlert::Answer(int32 index) {
    // A second press before the window is gone must not overwrite the result or invoke twice.
    if (fAnswered) {
        return;
    }
    fAnswered = true;
    if (fResult) {
        *fResult = index;
    }
    if (fInvoker && fInvoker->Message()) {
        // A copy, so that adding the index leaves the invoker's own message unchanged.
        BMessage copy(*fInvoker->Message());
        copy.AddInt32("which", index);
        fInvoker->Invoke(&copy);
    }
    // Comes last, as the alert may be destroyed by it.
    Quit();
}

int32 BAlert::Go() {
    zplatform::EnsureGuiApplication();
    // -2 means no answer yet, as -1 already stands for closed without one. The value lives outside
    // the alert, so it can be read after the window is gone.
    auto result = std::make_shared<int32>(-2);
    if (zplatform::IsGuiThread()) {
        fResult = result.get();
        // Taken before Show, because afterwards the alert may disappear while events run; the loop
        // therefore looks at the token and the local value, not at members.
        std::weak_ptr<void> life = LifeToken();
        Show();
        QEventLoop loop;
        // The loop ends once the alert is answered and gone.
        QObject::connect(NativeWidget(), &QObject::destroyed, &loop, &QEventLoop::quit);
        while (!life.expired() && *result == -2) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
        return *result;
    }
    // Another thread waits for the GUI thread to have the answer.
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
        int32 value = -1;
    };
    auto wait = std::make_shared<Wait>();
    BInvoker* invoker = nullptr;
    (void)invoker;
    fResult = result.get();
    std::weak_ptr<void> life = LifeToken();
    Show();
    while (true) {
        std::unique_lock<std::mutex> guard(wait->mutex);
        // The timeout makes the thread look at the life token again about every 20 milliseconds.
        wait->done.wait_for(guard, std::chrono::milliseconds(20));
        if (life.expired()) {
            break;
        }
    }
    return *result == -2 ? -1 : *result;
}

status_t BAlert::Go(BInvoker* invoker) {
    // Set before Show, so that even a quick answer finds it. The alert deletes the invoker, so it
    // must come from new and not be deleted by the caller.
    fInvoker = invoker;
    Show();
    return B_OK;
}
