// A window with one of every control of the interface kit, for looking at.
// gallery            shows the window until it is closed
// gallery --grab F   also saves a picture of the window to F and quits
// gallery --open M    opens the menu bar's menu M

#include <Box.h>
#include <Button.h>
#include <CheckBox.h>
#include <ColumnListView.h>
#include <ListView.h>
#include <MenuBar.h>
#include <MenuField.h>
#include <MenuItem.h>
#include <OutlineListView.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <StringView.h>
#include <TabView.h>
#include <TextControl.h>
#include <TextView.h>
#include <Window.h>

#include <QApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const rgb_color kPanel = {216, 216, 216, 255};

// The constructor builds the whole interface: the menu bar first, then a back view over the rest
// of the window, which the Add methods fill. Views and menus belong to their parents once added.
// List items do not, so they pass through Keep and the window deletes them itself.
class GalleryWindow : public BWindow {
public:
    GalleryWindow()
        : BWindow(BRect(40, 40, 679, 519), "Interface kit gallery", B_TITLED_WINDOW,
                  B_QUIT_ON_WINDOW_CLOSE) {
        BMenuBar* bar = new BMenuBar(BRect(0, 0, 639, 19), "menu_bar");
        bar->AddItem(FileMenu());
        bar->AddItem(ViewMenu());
        BMenu* edit = new BMenu("Edit");
        edit->AddItem(new BMenuItem("Copy", new BMessage(B_COPY), 'C'));
        bar->AddItem(edit);
        AddChild(bar);

        // The bar takes rows 0 to 19 and this view the rest of the 640 x 480 window. It joins the
        // window before it is filled, which SetDefaultButton in AddControls relies on.
        BView* back = new BView(BRect(0, 20, 639, 479), "back", B_FOLLOW_ALL, B_WILL_DRAW);
        back->SetViewColor(kPanel);
        AddChild(back);
        AddControls(back);
        AddTextAndLists(back);
        AddFieldAndTabs(back);
    }

    // List views do not delete their items. This body runs before the base class takes the views
    // down, so the lists still hold these pointers for a while and must not be drawn or searched
    // in between.
    ~GalleryWindow() override {
        for (BListItem* item : fItems) {
            delete item;
        }
    }

private:
    // A shortcut, a disabled item and a separator.
    static BMenu* FileMenu() {
        BMenu* file = new BMenu("File");
        // The window has no handler for message codes such as this one; the item is there to be
        // looked at.
        file->AddItem(new BMenuItem("Open…", new BMessage('open'), 'O'));
        BMenuItem* save = new BMenuItem("Save", new BMessage('save'), 'S');
        save->SetEnabled(false);
        file->AddItem(save);
        file->AddSeparatorItem();
        file->AddItem(new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED), 'Q'));
        return file;
    }

    // A marked item.
    static BMenu* ViewMenu() {
        BMenu* view = new BMenu("View");
        BMenuItem* offline = new BMenuItem("Show Offline Users", new BMessage('offl'));
        // Set by hand; nothing here changes the mark when the item is chosen.
        offline->SetMarked(true);
        view->AddItem(offline);
        view->AddItem(new BMenuItem("Sort by Status", new BMessage('sort')));
        return view;
    }

    void AddFieldAndTabs(BView* back) {
        BPopUpMenu* encodings = new BPopUpMenu("Encoding");
        for (const char* label : {"Central European", "Cyrillic", "Western"}) {
            encodings->AddItem(new BMenuItem(label, new BMessage('cEnc')));
        }
        encodings->SetRadioMode(true);
        // Items count from 0, so this marks "Western", and radio mode keeps it the only marked
        // one.
        encodings->ItemAt(2)->SetMarked(true);
        BMenuField* field =
            new BMenuField(BRect(10, 272, 200, 294), "encoding", "Text:", encodings);
        // The same left edge and divider as the "Name:" field in AddControls, so the two controls
        // line up under each other.
        field->SetDivider(50);
        back->AddChild(field);

        BTabView* tabs = new BTabView(BRect(10, 306, 355, 450), "tabs", B_WIDTH_AS_USUAL,
                                      B_FOLLOW_LEFT | B_FOLLOW_TOP);
        // Pages fill the container, as the details windows build them.
        const BRect page = tabs->ContainerView()->Bounds();
        BView* general = new BView(page, "General", B_FOLLOW_ALL, B_WILL_DRAW);
        general->SetViewColor(kPanel);
        general->AddChild(new BCheckBox(BRect(10, 10, 200, 28), "sounds", "Play sounds", nullptr));
        general->AddChild(new BStringView(BRect(10, 36, 300, 52), "hint", "The first tab of two"));
        // No tab object is given, so the tab takes its label from the view's name; renaming the
        // page renames the tab.
        tabs->AddTab(general);
        BView* connection = new BView(page, "Connection", B_FOLLOW_ALL, B_WILL_DRAW);
        connection->SetViewColor(kPanel);
        connection->AddChild(new BTextControl(BRect(10, 10, 250, 30), "server",
                                              "Server:", "login.icq.com", nullptr));
        tabs->AddTab(connection);
        back->AddChild(tabs);
    }

    void AddControls(BView* back) {
        BButton* button = new BButton(BRect(10, 10, 110, 34), "button", "Button", nullptr);
        back->AddChild(button);
        // The button has to be in the window by now, which it is through the back view.
        SetDefaultButton(button);
        BCheckBox* check = new BCheckBox(BRect(10, 44, 200, 62), "check", "Check box", nullptr);
        check->SetValue(1);
        back->AddChild(check);
        BRadioButton* one = new BRadioButton(BRect(10, 66, 200, 84), "one", "Radio one", nullptr);
        // Radio buttons under the same parent exclude one another, so "Radio two" stays off.
        one->SetValue(1);
        back->AddChild(one);
        back->AddChild(new BRadioButton(BRect(10, 88, 200, 106), "two", "Radio two", nullptr));
        BTextControl* name =
            new BTextControl(BRect(10, 116, 200, 136), "name", "Name:", "Zabo", nullptr);
        name->SetDivider(50);
        back->AddChild(name);
        back->AddChild(new BStringView(BRect(10, 146, 200, 162), "label", "A string view"));

        BBox* box = new BBox(BRect(10, 176, 200, 260), "box");
        box->SetLabel("Box");
        // Positions inside the box count from the box's own corner; starting at 20 leaves room for
        // its label.
        box->AddChild(new BCheckBox(BRect(10, 20, 180, 38), "inbox", "Inside a box", nullptr));
        box->AddChild(new BStringView(BRect(10, 44, 180, 60), "note", "with a label"));
        back->AddChild(box);
    }

    void AddTextAndLists(BView* back) {
        // Styled text with a bold coloured nickname and a link, as a chat pane shows it.
        BTextView* text = new BTextView(BRect(215, 12, 440, 150), "text", BRect(2, 2, 223, 136),
                                        B_FOLLOW_ALL, B_WILL_DRAW);
        // Has to come before SetText, as a view that is not stylable does not keep separate runs.
        text->SetStylable(true);
        text->SetViewColor(242, 242, 242); // the conversation pane's grey
        // A copy, so that the bold face does not change the font shared by the whole program.
        BFont bold(be_plain_font);
        bold.SetFace(B_BOLD_FACE);
        // The two escapes are the UTF-8 bytes of one letter. A hex digit typed right after the
        // second would be read as part of that escape.
        const char* line = "ann: h\xC3\xA9llo, see http://example.com\nbob: fine, thanks";
        // Run offsets count bytes, not letters, and must rise. The accented letter takes bytes 6
        // and 7, so the link starts at 17; it is 18 bytes long, the line break is at 35, and "bob"
        // starts at 36. Any change to the line means counting these again, and the number of runs
        // must match the 5 here.
        text_run_array* runs = BTextView::AllocRunArray(5);
        runs->runs[0] = {0, bold, {0, 0, 255, 255}};
        runs->runs[1] = {3, *be_plain_font, {0, 0, 0, 255}};
        runs->runs[2] = {17, *be_plain_font, {25, 0, 225, 255}};
        runs->runs[3] = {36, bold, {255, 0, 0, 255}};
        runs->runs[4] = {39, *be_plain_font, {0, 0, 0, 255}};
        text->SetText(line, runs);
        // The array comes from AllocRunArray and goes back through its partner; the view no longer
        // needs it once SetText has returned.
        BTextView::FreeRunArray(runs);
        back->AddChild(
            new BScrollView("text_scroll", text, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true));

        BListView* list = new BListView(BRect(215, 170, 340, 300), "list");
        for (const char* entry : {"General", "Chat Windows", "Connection", "Language"}) {
            list->AddItem(Keep(new BStringItem(entry)));
        }
        list->Select(1);
        back->AddChild(
            new BScrollView("list_scroll", list, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0, false, true));

        BOutlineListView* outline = new BOutlineListView(BRect(470, 12, 610, 150), "outline");
        BListItem* online = Keep(new BStringItem("Online"));
        BListItem* offline = Keep(new BStringItem("Offline"));
        outline->AddItem(online);
        outline->AddItem(offline);
        // An item can only go under one that is in the list already, so both headings are added
        // first.
        outline->AddUnder(Keep(new BStringItem("ann")), online);
        outline->AddUnder(Keep(new BStringItem("bob")), online);
        outline->AddUnder(Keep(new BStringItem("cid")), offline);
        back->AddChild(new BScrollView("outline_scroll", outline, B_FOLLOW_LEFT | B_FOLLOW_TOP, 0,
                                       false, true));

        // Filled in by the ColumnListView constructor. The container holds the list and its
        // surroundings, so it is the container, not the list, that is added to the back view
        // below.
        CLVContainerView* container = nullptr;
        ColumnListView* results =
            new ColumnListView(BRect(370, 190, 610, 400), &container, "results", B_FOLLOW_ALL,
                               B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE, B_SINGLE_SELECTION_LIST,
                               false, true, true, true, B_NO_BORDER, be_plain_font);
        const struct {
            const char* label;
            float width;
        } columns[] = {{"UIN", 65}, {"Nickname", 80}, {"e-mail", 101}};
        for (const auto& column : columns) {
            results->AddColumn(new CLVColumn(column.label, column.width, 0xC02, 20));
        }
        // The texts stand in the order of the columns above; a further column needs a further text
        // in each row and a higher bound in the loop below.
        const char* rows[][3] = {{"12345", "ann", "ann@example.com"},
                                 {"67890", "bob", "a.very.long.address@example.com"}};
        for (const auto& row : rows) {
            auto* item = new CLVEasyItem(0, false, false, 0);
            for (int i = 0; i < 3; ++i) {
                item->SetColumnContent(i, row[i]);
            }
            results->AddItem(Keep(item));
        }
        back->AddChild(container);
    }

    // Returns the item so that it can be wrapped around the item where it is added. Each item may
    // pass through only once, since the destructor deletes every entry.
    BListItem* Keep(BListItem* item) {
        fItems.push_back(item);
        return item;
    }

    std::vector<BListItem*> fItems;
};

// Opens the bar's menu of that title, for looking at the menus.
void OpenMenu(BWindow* window, const QString& title) {
    // The wait lets the event loop start and the window appear first. The title is copied into the
    // callback but the window is only pointed to, so it must still exist when the timer fires.
    QTimer::singleShot(300, [window, title] {
        window->Lock();
        auto* bar = window->NativeWidget()->findChild<QMenuBar*>();
        // Without a menu bar the list is empty and nothing happens, and a title that matches no
        // menu opens nothing either.
        for (QAction* action : bar ? bar->actions() : QList<QAction*>()) {
            if (action->text() == title) {
                bar->setActiveAction(action);
            }
        }
        window->Unlock();
    });
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs its application object before the first widget, so this stays ahead of the window.
    QApplication app(argc, argv);
    auto* window = new GalleryWindow();
    window->Show();
    // Each option needs its value, and only one can be given; with any other arguments the window
    // is simply shown.
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
        OpenMenu(window, QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--grab") == 0) {
        const QString path = QString::fromLocal8Bit(argv[2]);
        // Leaves the window time to be laid out and drawn once the event loop runs.
        QTimer::singleShot(800, [window, path] {
            window->Lock();
            // The picture format follows from the suffix of the path. This has to come before
            // Quit, after which the window may not be touched; Quit also stands in for the Unlock.
            window->NativeWidget()->grab().save(path);
            window->Quit();
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
