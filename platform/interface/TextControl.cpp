/*
 * Puts a label and a one-line editor side by side in one native box and keeps the text, limits and
 * selection in the control itself, so they exist before the widget does and outlive it. Setters
 * store the value first and then pass it to the editor if there is one; creating the widget
 * replays the stored values. Typing flows back through the editor's signals, under the interface
 * lock. The message goes out when an edit ends with text that differs from the text at its start.
 */
#include "TextControl.h"

#include <AppDefs.h>
#include <Autolock.h>
#include <Font.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <cmath>

#include "InterfacePrivate.h"

namespace {

// Refuses an edit that would make the text longer than its limit in UTF-8
// bytes (QLineEdit's own limit counts UTF-16 units) and, for a number field,
// one that leaves anything but decimal digits or a value above the maximum.
class ByteLimitValidator : public QValidator {
public:
    ByteLimitValidator(int32 maxBytes, QObject* parent) : QValidator(parent), fMax(maxBytes) {}
    void SetLimit(int32 maxBytes) { fMax = maxBytes; }
    void SetDigitsOnly(bool digitsOnly, uint32 maximum) {
        fDigitsOnly = digitsOnly;
        fMaximum = maximum;
    }
    // Returns no Intermediate state: an edit is either taken whole or refused as it is made.
    State validate(QString& input, int&) const override {
        if (input.toUtf8().size() > fMax) {
            return Invalid;
        }
        return !fDigitsOnly || IsNumberUpToMaximum(input) ? Acceptable : Invalid;
    }

private:
    bool IsNumberUpToMaximum(const QString& input) const {
        // Empty input passes, so the field can be cleared. With a maximum of 255, "256" runs
        // through 2, 25 and 256 and fails at the last digit. Stopping there keeps the value far
        // inside 64 bits, however many digits are pasted.
        uint64 value = 0;
        for (QChar c : input) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return false;
            }
            value = value * 10 + uint64(c.unicode() - '0');
            if (value > fMaximum) {
                return false;
            }
        }
        return true;
    }

    int32 fMax;
    bool fDigitsOnly = false;
    uint32 fMaximum = 0;
};

} // namespace

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text,
                           BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags | B_FRAME_EVENTS),
      fText(text ? text : "") {
    // A label 40.2 pixels wide gives a divider of 47; without a label the editor starts at the
    // left edge.
    fDivider = (label && label[0]) ? std::ceil(StringWidth(label) + 6) : 0;
}

BTextControl::~BTextControl() = default;

QLineEdit* BTextControl::Edit() const {
    return NativeWidget() ? NativeWidget()->findChild<QLineEdit*>() : nullptr;
}

const char* BTextControl::Text() const {
    // Other threads read the copy the edit keeps up to date.
    QLineEdit* edit = zplatform::IsGuiThread() ? Edit() : nullptr;
    if (edit) {
        // The returned pointer is into fText, so a later change of the text can make it stale.
        fText = edit->text().toStdString();
    }
    return fText.c_str();
}

void BTextControl::SetText(const char* text) {
    fText = text ? text : "";
    // Text set by the program is the new starting point, so leaving the field afterwards sends no
    // message.
    fEditStart = fText;
    if (QLineEdit* edit = Edit()) {
        edit->setText(QString::fromUtf8(fText.c_str()));
    }
}

void BTextControl::SetDivider(float divider) {
    fDivider = std::max(0.0f, divider);
    Layout();
}

void BTextControl::SetHideTyping(bool hide) {
    fHidden = hide;
    if (QLineEdit* edit = Edit()) {
        edit->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
    }
}

void BTextControl::SetMaxBytes(int32 maxBytes) {
    fMaxBytes = std::max<int32>(0, maxBytes);
    if (QLineEdit* edit = Edit()) {
        // The unit limit is never stricter than the byte limit, since a unit takes at least one
        // byte. With 4 bytes, "ééé" passes here as 3 units, and the validator refuses it as 6
        // bytes.
        edit->setMaxLength(fMaxBytes);
        if (auto* limit = edit->findChild<ByteLimitValidator*>()) {
            limit->SetLimit(fMaxBytes);
        }
    }
}

void BTextControl::SetDigitsOnly(uint32 maximum) {
    fDigitsOnly = true;
    fDigitsMaximum = maximum;
    if (QLineEdit* edit = Edit()) {
        if (auto* limit = edit->findChild<ByteLimitValidator*>()) {
            limit->SetDigitsOnly(true, maximum);
        }
    }
}

void BTextControl::MakeFocus(bool focus) {
    BControl::MakeFocus(focus);
    if (focus && Edit()) {
        Edit()->setFocus(Qt::OtherFocusReason);
        Edit()->selectAll();
    }
}

void BTextControl::Select(int32 startOffset, int32 endOffset) {
    // A negative start means that no selection is waiting, so a requested one is raised to 0.
    fSelectStart = std::max(0, std::min(startOffset, endOffset));
    fSelectEnd = std::max(startOffset, endOffset);
    ApplySelection();
}

void BTextControl::ApplySelection() {
    QLineEdit* edit = Edit();
    if (!edit || fSelectStart < 0) {
        return;
    }
    // Byte offsets into the UTF-8 text become character positions; an offset
    // inside a character stands for that character's start.
    const QByteArray bytes = edit->text().toUtf8();
    // In "aéb" the offset 2 falls on the second byte of "é"; it steps back to 1 and gives position
    // 1.
    auto position = [&bytes](int32 offset) {
        qsizetype at = std::min<qsizetype>(offset, bytes.size());
        while (at > 0 && at < bytes.size() && (static_cast<uchar>(bytes[at]) & 0xC0) == 0x80) {
            --at;
        }
        return static_cast<int>(QString::fromUtf8(bytes.constData(), at).size());
    };
    const int start = position(fSelectStart);
    const int end = position(fSelectEnd);
    edit->setSelection(start, end - start);
    if (start == end) {
        edit->setCursorPosition(start);
    }
    // Applied once: a widget created later does not repeat an old selection.
    fSelectStart = fSelectEnd = -1;
}

void BTextControl::GetPreferredSize(float* width, float* height) {
    font_height fh;
    GetFontHeight(&fh);
    if (width) {
        *width = Frame().Width();
    }
    if (height) {
        *height = std::ceil(fh.ascent + fh.descent + 10);
    }
}

void BTextControl::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_CUT:
    case B_COPY:
    case B_PASTE:
    case B_SELECT_ALL:
    case B_UNDO:
        if (QLineEdit* edit = Edit()) {
            if (message->what == B_CUT) {
                edit->cut();
            } else if (message->what == B_COPY) {
                edit->copy();
            } else if (message->what == B_PASTE) {
                edit->paste();
            } else if (message->what == B_SELECT_ALL) {
                edit->selectAll();
            } else {
                edit->undo();
            }
        }
        // The editing commands end here even while there is no widget.
        return;
    default:
        BControl::MessageReceived(message);
    }
}

QWidget* BTextControl::CreateNativeWidget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* label = new QLabel(QString::fromUtf8(Label()), box);
    label->setObjectName("label");
    auto* edit = new QLineEdit(QString::fromUtf8(fText.c_str()), box);
    edit->setEchoMode(fHidden ? QLineEdit::Password : QLineEdit::Normal);
    // As on Be, the control's font is its label's; the text keeps the plain font.
    edit->setFont(be_plain_font->ToQFont());
    edit->setMaxLength(fMaxBytes);
    // As a child of the editor it is deleted with it, and SetMaxBytes and SetDigitsOnly find it
    // there.
    auto* validator = new ByteLimitValidator(fMaxBytes, edit);
    validator->SetDigitsOnly(fDigitsOnly, fDigitsMaximum);
    edit->setValidator(validator);
    edit->setEnabled(IsEnabled());
    // The view keeps the text as typed, so it survives the widget (a page
    // taken out of its window, a window closing).
    std::weak_ptr<bool> alive = fAlive;
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this, alive](const QString& text) {
        // Tested before anything of the control is touched, because the editor can outlive it.
        if (alive.expired()) {
            return;
        }
        BAutolock lock(zplatform::InterfaceLock());
        fText = text.toStdString();
    });
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [this, edit, alive] {
        if (alive.expired()) {
            return;
        }
        BAutolock lock(zplatform::InterfaceLock());
        const std::string now = edit->text().toStdString();
        // Enter followed by leaving the field ends the edit twice; the second time the text equals
        // fEditStart and no second message goes out.
        if (now != fEditStart) {
            fEditStart = now;
            fText = now;
            Invoke();
        }
    });
    fEditStart = fText;
    return box;
}

void BTextControl::NativeWidgetCreated(QWidget*) {
    Layout();
    ApplySelection();
}

void BTextControl::FrameResized(float, float) {
    Layout();
}

void BTextControl::LabelChanged() {
    if (NativeWidget()) {
        if (auto* label = NativeWidget()->findChild<QLabel*>("label")) {
            label->setText(QString::fromUtf8(Label()));
        }
    }
}

void BTextControl::Layout() {
    QWidget* box = NativeWidget();
    if (!box) {
        return;
    }
    // A Be rectangle's width is the distance between its edge pixels: 0 to 99 is 99 wide but
    // covers 100 pixels.
    const int width = qRound(Frame().Width()) + 1;
    const int height = qRound(Frame().Height()) + 1;
    const int divider = qRound(fDivider);
    if (auto* label = box->findChild<QLabel*>("label")) {
        label->setGeometry(0, 0, divider, height);
        label->setVisible(divider > 0);
    }
    if (QLineEdit* edit = Edit()) {
        // A divider wider than the control still leaves the editor one pixel.
        edit->setGeometry(divider, 0, std::max(1, width - divider), height);
    }
}
