// Behaviour of the menu field, the tab view and the text control in real
// windows on Qt's offscreen platform.
#include <CheckBox.h>
#include <Entry.h>
#include <Font.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <Path.h>
#include <PopUpMenu.h>
#include <TabView.h>
#include <TextControl.h>
#include <View.h>
#include <Window.h>

#include <QColor>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InterfaceTestSupport.h"
#include "TestEnvironment.h"

using namespace interface_test;

namespace {

// Each test puts controls into a real window, drives the Qt widgets beneath them with synthetic
// input, and checks the kit object and its widget against each other. RecordingWindow collects the
// messages that controls send, and Closer closes it at the end of the scope, also when an ASSERT
// leaves early. Messages arrive through the event loop, so tests run ProcessUntil or processEvents
// before looking at them. The menu built here gives each item ten times its index as "encoding",
// so an item's own data cannot be mistaken for its position.
BPopUpMenu* EncodingMenu() {
    auto* menu = new BPopUpMenu("Use Encoding");
    const char* labels[] = {"Central European", "Cyrillic", "Western"};
    for (int32 i = 0; i < 3; ++i) {
        auto* message = new BMessage('cEnc');
        message->AddInt32("encoding", i * 10);
        menu->AddItem(new BMenuItem(labels[i], message));
    }
    return menu;
}

// Found by its object name, so renaming that child makes this return null.
QPushButton* FieldButton(BMenuField* field) {
    return field->NativeWidget()->findChild<QPushButton*>("menu");
}

// Takes the line edit inside the control's widget; typing and selection happen there, not on the
// wrapper.
QLineEdit* FieldEdit(BTextControl* control) {
    return control->NativeWidget()->findChild<QLineEdit*>();
}

} // namespace

// ---- Menu fields ----------------------------------------------------------------------

TEST(MenuField, ChoosingAnItemMarksItRelabelsTheButtonAndSendsItsMessageToTheWindow) {
    auto* window = new RecordingWindow(BRect(100, 100, 399, 199));
    Closer<RecordingWindow> closer{window};
    BPopUpMenu* menu = EncodingMenu();
    auto* field = new BMenuField(BRect(10, 10, 250, 35), "encoding", "Default Encoding:", menu);
    field->SetDivider(90);
    window->AddChild(field);
    window->Show();
    // With no item marked, the button shows the menu's own name.
    EXPECT_STREQ("Use Encoding", FieldButton(field)->text().toUtf8().constData());

    // Arranged before the click, because the click is what opens the menu. The argument 2 ends on
    // the second item, index 1, "Cyrillic".
    ChooseInNextPopup(2);
    QTest::mouseClick(FieldButton(field), Qt::LeftButton);
    ASSERT_TRUE(ProcessUntil([&] { return !window->received.empty(); }));

    EXPECT_EQ(menu->ItemAt(1), menu->FindMarked());
    EXPECT_STREQ("Cyrillic", field->ButtonLabel());
    EXPECT_EQ(QString("Cyrillic"), FieldButton(field)->text());
    const BMessage& sent = window->messages.front();
    EXPECT_EQ(uint32('cEnc'), sent.what);
    // The 10 comes from the item's own message (index 1 times 10), while "index" is added when the
    // item is chosen.
    EXPECT_EQ(10, sent.GetInt32("encoding", -1));
    EXPECT_EQ(1, sent.GetInt32("index", -1));
    // The divider is where the label ends and the button begins.
    EXPECT_EQ(90, FieldButton(field)->geometry().left());
}

TEST(MenuField, MarkingFromCodeShowsTheItemAndAMarkedMenuStartsWithIt) {
    auto* window = new RecordingWindow(BRect(100, 100, 399, 199));
    Closer<RecordingWindow> closer{window};
    BPopUpMenu* premarked = EncodingMenu();
    // Marked before the field exists, so the field must read the mark when it is built. The second
    // field below is marked after it is on screen and has to follow the change.
    premarked->ItemAt(2)->SetMarked(true);
    auto* first = new BMenuField(BRect(10, 10, 250, 35), "a", nullptr, premarked);
    auto* second = new BMenuField(BRect(10, 40, 250, 65), "b", nullptr, EncodingMenu());
    window->AddChild(first);
    window->AddChild(second);
    window->Show();
    EXPECT_EQ(QString("Western"), FieldButton(first)->text());
    // Without a label there is nothing to divide, so the button starts at the left edge.
    EXPECT_EQ(0, first->Divider());

    second->Menu()->ItemAt(0)->SetMarked(true);
    EXPECT_EQ(QString("Central European"), FieldButton(second)->text());
}

TEST(MenuField, ADisabledFieldOpensNoMenu) {
    auto* window = new RecordingWindow(BRect(100, 100, 399, 199));
    Closer<RecordingWindow> closer{window};
    auto* field = new BMenuField(BRect(10, 10, 250, 35), "users", nullptr, EncodingMenu());
    window->AddChild(field);
    window->Show();
    field->SetEnabled(false);
    EXPECT_FALSE(FieldButton(field)->isEnabled());
    // The click goes to a disabled button and must have no effect: no popup open and no item
    // marked.
    QTest::mouseClick(FieldButton(field), Qt::LeftButton);
    EXPECT_EQ(nullptr, QApplication::activePopupWidget());
    EXPECT_EQ(nullptr, field->Menu()->FindMarked());
}

// ---- Control colours ------------------------------------------------------------------

TEST(Controls, CheckBoxesAndRadioButtonsDrawOnTheirParentsViewColour) {
    // The controls' own grey and another colour.
    const rgb_color panels[] = {{216, 216, 216, 255}, {180, 200, 220, 255}};
    // The grey alone would prove nothing, since a control that ignored its parent would draw it
    // too. The second colour shows that the parent's is taken.
    for (const rgb_color& panel : panels) {
        // A name such as "#b4c8dc" for {180, 200, 220}, which makes a failure readable.
        const std::string expected =
            QColor(panel.red, panel.green, panel.blue).name().toStdString();
        auto* window = new RecordingWindow(BRect(100, 100, 399, 199));
        Closer<RecordingWindow> closer{window};
        auto* back = new BView(BRect(0, 0, 299, 99), "back", B_FOLLOW_ALL, B_WILL_DRAW);
        back->SetViewColor(panel);
        window->AddChild(back);
        BControl* controls[] = {
            new BCheckBox(BRect(10, 10, 290, 28), "check", "Check", nullptr),
            new BRadioButton(BRect(10, 40, 290, 58), "radio", "Radio", nullptr),
        };
        for (BControl* control : controls) {
            back->AddChild(control);
        }
        window->Show();
        // The window must be on screen before its picture is taken.
        ASSERT_TRUE(ProcessUntil([&] { return window->NativeWidget()->isVisible(); }));
        const QImage picture = window->NativeWidget()->grab().toImage();
        for (BControl* control : controls) {
            EXPECT_EQ(panel, control->ViewColor()) << control->Name() << " on " << expected;
            // Right of the short label, inside the control's frame.
            const BRect frame = control->Frame();
            // The parent view starts at the window's corner, so the control's frame can be used as
            // window coordinates. For the check box this is the pixel (285, 19), well clear of the
            // box and its text.
            const QPoint blank(static_cast<int>(frame.right) - 5, static_cast<int>(frame.top) + 9);
            EXPECT_EQ(expected, picture.pixelColor(blank).name().toStdString())
                << control->Name() << " on " << expected;
        }
    }
}

// ---- Tab views ------------------------------------------------------------------------------

namespace {

// Plain pointers for the tests to reach the parts; the window's view tree owns them once MakePages
// has added the tab view.
struct Pages {
    BTabView* tabs;
    BView* page[3];
    BTextControl* nick;
};

// A tab view with three pages as the details windows build them.
Pages MakePages(BWindow* window) {
    Pages pages{};
    pages.tabs = new BTabView(BRect(5, 5, 294, 194), "tab_view");
    const char* names[] = {"infoView", "extView", "notesView"};
    // Pages take the container's size, so they fill the area below the tabs.
    BRect frame = pages.tabs->ContainerView()->Bounds();
    for (int i = 0; i < 3; ++i) {
        pages.page[i] = new BView(frame, names[i], B_FOLLOW_ALL, B_WILL_DRAW);
        // No label is given, so the tab takes the view's name.
        pages.tabs->AddTab(pages.page[i]);
    }
    pages.nick = new BTextControl(BRect(5, 5, 200, 25), "nick", "Nick Name:", "", nullptr);
    pages.page[0]->AddChild(pages.nick);
    window->AddChild(pages.tabs);
    return pages;
}

// Checks the kit's hidden state and the Qt widget's visibility, which could drift apart. The
// window must already be shown, because a widget in an unshown window is never visible.
void ExpectOnlyShown(const Pages& pages, int shown) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i != shown, pages.page[i]->IsHidden()) << "page " << i;
        EXPECT_EQ(i == shown, pages.page[i]->NativeWidget()->isVisible()) << "page " << i;
    }
}

// Halves are rounded, so edges 10 and 19 give 15.
QPoint CenterOf(BRect rect) {
    return QPoint(qRound((rect.left + rect.right) / 2), qRound((rect.top + rect.bottom) / 2));
}

} // namespace

TEST(TabView, TheFirstTabIsSelectedAndLabelsAreTheViewNames) {
    auto* window = new RecordingWindow(BRect(100, 100, 399, 299));
    Closer<RecordingWindow> closer{window};
    Pages pages = MakePages(window);
    window->Show();
    EXPECT_EQ(3, pages.tabs->CountTabs());
    EXPECT_EQ(0, pages.tabs->Selection());
    ExpectOnlyShown(pages, 0);
    EXPECT_STREQ("extView", pages.tabs->TabAt(1)->Label());
    pages.tabs->TabAt(1)->SetLabel("Extended");
    // The label is the view's name in both directions: setting one changes the other.
    EXPECT_STREQ("Extended", pages.page[1]->Name());
    EXPECT_EQ(pages.page[2], pages.tabs->ViewForTab(2));
    // A page that is not selected stays in the container and is merely hidden.
    EXPECT_EQ(pages.tabs->ContainerView(), pages.page[2]->Parent());
}

TEST(TabView, ClicksAndArrowKeysSelectTabsAndTypedTextSurvivesTheSwitch) {
    auto* window = new RecordingWindow(BRect(100, 100, 399, 299));
    Closer<RecordingWindow> closer{window};
    Pages pages = MakePages(window);
    pages.tabs->TabAt(1)->SetLabel("Extended");
    pages.tabs->TabAt(2)->SetLabel("Profile");
    window->Show();

    // Typed on the first page, which is then hidden twice over before the text is read again at
    // the end.
    QTest::keyClicks(FieldEdit(pages.nick), "anna");
    QWidget* tabWidget = pages.tabs->NativeWidget();
    // TabFrame is in the tab view's own coordinates, which is what the click on its widget
    // expects.
    QTest::mouseClick(tabWidget, Qt::LeftButton, Qt::NoModifier, CenterOf(pages.tabs->TabFrame(2)));
    EXPECT_EQ(2, pages.tabs->Selection());
    ExpectOnlyShown(pages, 2);

    // Arrow keys work on the tab view only when it has the focus; Left then goes from tab 2 to tab
    // 1.
    pages.tabs->MakeFocus(true);
    QTest::keyClick(tabWidget, Qt::Key_Left);
    EXPECT_EQ(1, pages.tabs->Selection());
    ExpectOnlyShown(pages, 1);

    pages.tabs->Select(0);
    ExpectOnlyShown(pages, 0);
    EXPECT_STREQ("anna", pages.nick->Text());
}

TEST(TabView, RemovingTabsKeepsTheSelectionOnALiveTab) {
    auto* window = new RecordingWindow(BRect(100, 100, 399, 299));
    Closer<RecordingWindow> closer{window};
    Pages pages = MakePages(window);
    window->Show();
    pages.tabs->Select(2);
    pages.tabs->TabAt(0)->SetEnabled(false);
    pages.tabs->Select(0); // a disabled tab cannot be selected
    EXPECT_EQ(2, pages.tabs->Selection());

    // Removes the selected tab, which is also the last, so the selection must fall back to its
    // neighbour, index 1. The tab is handed to the caller, who now has to delete it.
    BTab* removed = pages.tabs->RemoveTab(2);
    ASSERT_NE(nullptr, removed);
    EXPECT_EQ(1, pages.tabs->Selection());
    EXPECT_EQ(nullptr, pages.page[2]->Parent());
    EXPECT_FALSE(pages.page[1]->IsHidden());
    // An index out of range gives null and changes nothing.
    EXPECT_EQ(nullptr, pages.tabs->RemoveTab(7));
    delete removed; // takes its view along

    delete pages.tabs->TabAt(0); // a tab deleted directly leaves its tab view
    EXPECT_EQ(1, pages.tabs->CountTabs());
    EXPECT_EQ(0, pages.tabs->Selection());
    // With the first tab gone, the second moves from index 1 to 0. The selection number moves with
    // it, so the same page stays selected.
    EXPECT_EQ(pages.page[1], pages.tabs->ViewForTab(0));
}

// ---- Text controls ------------------------------------------------------------------------------

TEST(TextControl, TheByteLimitCountsUtf8BytesAndTheTextOutlivesTheWidget) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    auto* control = new BTextControl(BRect(5, 5, 190, 25), "nick", "Nick:", "", nullptr);
    // The limit is in bytes: "a" takes one and each "é" two, so "aéé" fills the five exactly and a
    // further character is refused whole, never cut.
    control->SetMaxBytes(5);
    window->AddChild(control);
    window->Show();
    control->MakeFocus(true);
    TypeText(FieldEdit(control), QString::fromUtf8("a\xc3\xa9\xc3\xa9\xc3\xa9"));
    EXPECT_STREQ("a\xc3\xa9\xc3\xa9", control->Text()); // the third é would be bytes 6 and 7

    // Out of the window the line edit can no longer be asked, so the control must have kept the
    // text. RemoveChild also gives the control back to the test, which deletes it.
    window->RemoveChild(control);
    EXPECT_STREQ("a\xc3\xa9\xc3\xa9", control->Text());
    delete control;
}

// The control's font is its label's: the typed text stays in the plain font.
TEST(TextControl, ItsFontDressesTheLabelNotTheText) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    auto* control = new BTextControl(BRect(5, 5, 190, 25), "nick", "Nick:", "Zabo", nullptr);
    BFont bold(be_bold_font);
    bold.SetSize(11);
    // Set before the control has its widget, so the font must be remembered and applied when the
    // widget is made.
    control->SetFont(&bold);
    window->AddChild(control);
    window->Show();
    QLabel* label = control->NativeWidget()->findChild<QLabel*>("label");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->font().bold());
    EXPECT_FALSE(FieldEdit(control)->font().bold());
}

// Selections count UTF-8 bytes; one asked for before the field has its
// widget waits for it, and a caret survives the focus that selects all.
TEST(TextControl, SelectCountsBytesAndWaitsForTheWidget) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    // The bytes are "a" at 0, "é" at 1 and 2, the euro sign at 3 to 5 and "b" at 6. The literal is
    // split because "b" would otherwise be read as part of the hex escape before it.
    auto* control = new BTextControl(BRect(5, 5, 190, 25), "url", "URL:",
                                     "a\xc3\xa9\xe2\x82\xac"
                                     "b",
                                     nullptr);
    control->Select(1, 6); // "é€"
    window->AddChild(control);
    window->Show();
    QLineEdit* edit = FieldEdit(control);
    EXPECT_EQ(edit->selectedText(), QString::fromUtf8("\xc3\xa9\xe2\x82\xac"));
    control->MakeFocus(true);
    control->Select(4, 4); // inside the euro sign: before it
    EXPECT_FALSE(edit->hasSelectedText());
    // Qt counts characters where the control counts bytes: "a" and "é" lie before the caret, so
    // byte 3 is position 2.
    EXPECT_EQ(edit->cursorPosition(), 2);
}

TEST(TextControl, DeletingAFocusedControlInItsWindowSendsNothingFromTheDyingField) {
    auto* window = new RecordingWindow;
    Closer<RecordingWindow> closer{window};
    auto* control =
        new BTextControl(BRect(5, 5, 190, 25), "nick", "Nick:", "", new BMessage('nick'));
    window->AddChild(control);
    window->Show();
    // A widget has the keyboard focus only in the active window, and the test needs a field that
    // really has it, as the ASSERT below confirms.
    QApplication::setActiveWindow(window->NativeWidget());
    control->MakeFocus(true);
    QTest::keyClicks(FieldEdit(control), "changed");
    ASSERT_TRUE(FieldEdit(control)->hasFocus());
    delete control; // its edit loses the focus as it goes
    // Gives a message that was posted during the deletion the chance to arrive, so that an empty
    // list means none was sent.
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, window->FindView("nick"));
    EXPECT_TRUE(window->received.empty());
}

// ---- Drops from other programs
// ----------------------------------------------------------------------

namespace {

// Keeps what was dropped on it and the last URL seen while a drag passed over it.
class DropView : public BView {
public:
    DropView() : BView(BRect(10, 10, 109, 59), "drop", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void MessageReceived(BMessage* message) override {
        if (message->what == B_SIMPLE_DATA) {
            // Copied, because the looper deletes the message after it has been handled.
            drops.emplace_back(*message);
            return;
        }
        BView::MessageReceived(message);
    }
    void MouseMoved(BPoint, uint32, const BMessage* dragMessage) override {
        // There is no message when the pointer moves without a drag, and the last URL is then left
        // as it was.
        if (dragMessage) {
            dragged = dragMessage->GetString("be:url", "");
        }
    }
    std::vector<BMessage> drops;
    std::string dragged;
};

// Builds the browser format: the address, a newline and the title in UTF-16. The size is two bytes
// per unit, without a closing zero. The caller owns the result.
QMimeData* MozUrl(const QString& url, const QString& title) {
    auto* data = new QMimeData;
    const QString text = url + "\n" + title;
    data->setData("text/x-moz-url",
                  QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    return data;
}

// Drags data over the view's widget and drops it at (30, 20) of the view.
bool DragAndDrop(QWidget* widget, QMimeData* data) {
    const QPoint at(30, 20);
    // Qt sends enter, move and drop in this order in a real drag, and the view has to see the
    // earlier steps as well. The events only borrow the data, so the caller must keep it alive
    // through all three.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
    // Tells whether the view took the data, which is how the other program learns the outcome.
    return drop.isAccepted();
}

} // namespace

TEST(Drops, BrowserLinksBecomeBookmarkMessagesWithTheDropPoint) {
    struct Case {
        const char* name;
        // A function rather than an object, since mime data cannot be copied and each case makes
        // its own.
        std::function<QMimeData*()> data;
        std::string url;
        std::string title;
    } cases[] = {
        {"moz-url", [] { return MozUrl("http://example.org/page", "Example page"); },
         "http://example.org/page", "Example page"},
        {"uri-list",
         [] {
             auto* data = new QMimeData;
             // A plain list of addresses carries no title, so the address is expected to stand in
             // for it.
             data->setUrls({QUrl("https://example.net/a?b=c")});
             return data;
         },
         "https://example.net/a?b=c", "https://example.net/a?b=c"},
    };
    for (const Case& c : cases) {
        auto* window = new RecordingWindow(BRect(100, 100, 299, 199));
        Closer<RecordingWindow> closer{window};
        auto* view = new DropView;
        window->AddChild(view);
        window->Show();
        std::unique_ptr<QMimeData> data(c.data());
        EXPECT_TRUE(DragAndDrop(view->NativeWidget(), data.get())) << c.name;
        ASSERT_EQ(1u, view->drops.size()) << c.name;
        const BMessage& drop = view->drops.front();
        EXPECT_STREQ("application/x-vnd.Be-bookmark", drop.GetString("be:filetypes", ""));
        EXPECT_EQ(c.url, drop.GetString("be:url", "")) << c.name;
        EXPECT_EQ(c.title, drop.GetString("be:title", "")) << c.name;
        BPoint point;
        ASSERT_EQ(B_OK, drop.FindPoint("_drop_point_", &point)) << c.name;
        // The drop point is in screen coordinates, not in the view's own, so the expected value is
        // mapped from (30, 20).
        const QPoint global = view->NativeWidget()->mapToGlobal(QPoint(30, 20));
        EXPECT_EQ(BPoint(global.x(), global.y()), point) << c.name;
        EXPECT_EQ(c.url, view->dragged) << c.name; // MouseMoved saw the drag on its way
    }
}

TEST(Drops, LinkFilesArriveAsRefsAndUnknownDataIsRefused) {
    const std::string folder = zabo::test::MakeTempDir("drops");
    const std::string link = folder + "/Example.desktop";
    {
        std::FILE* file = std::fopen(link.c_str(), "w");
        ASSERT_NE(nullptr, file);
        std::fputs("[Desktop Entry]\nType=Link\nName=Example\nURL=http://example.org/\n", file);
        // Closed before the drag, so the whole content is on disk when the file is looked at.
        std::fclose(file);
    }
    auto* window = new RecordingWindow(BRect(100, 100, 299, 199));
    Closer<RecordingWindow> closer{window};
    auto* view = new DropView;
    window->AddChild(view);
    window->Show();

    auto* linkData = new QMimeData;
    linkData->setUrls({QUrl::fromLocalFile(QString::fromStdString(link))});
    std::unique_ptr<QMimeData> owned(linkData);
    EXPECT_TRUE(DragAndDrop(view->NativeWidget(), linkData));
    ASSERT_EQ(1u, view->drops.size());
    entry_ref ref;
    ASSERT_EQ(B_OK, view->drops.front().FindRef("refs", &ref));
    BPath path(&ref);
    // The ref names the dropped file itself, not the address written inside it.
    EXPECT_EQ(link, path.Path());

    std::unique_ptr<QMimeData> image(new QMimeData);
    image->setData("image/png", QByteArray("\x89PNG", 4));
    // A type the view cannot turn into a message has to be refused, so that the source knows
    // nothing was taken.
    EXPECT_FALSE(DragAndDrop(view->NativeWidget(), image.get()));
    std::unique_ptr<QMimeData> odd(new QMimeData);
    odd->setData("text/x-moz-url", QByteArray("h", 1)); // half a UTF-16 unit
    // The result is not checked here; what counts is that no message comes of it.
    DragAndDrop(view->NativeWidget(), odd.get());
    // Still the one drop from the link file, so neither the image nor the odd data reached the
    // view.
    EXPECT_EQ(1u, view->drops.size());
}
