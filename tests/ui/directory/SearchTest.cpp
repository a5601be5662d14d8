// The search window and the search results window as the program opens
// them: from the contact list's menu, signed on to a test server whose
// directory holds the fixture's accounts and a few more.
#include "protoICQ.h"

#include <Alert.h>
#include <Button.h>
#include <CheckBox.h>
#include <MenuItem.h>
#include <OutlineListView.h>
#include <PopUpMenu.h>
#include <TextControl.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "BarberPole.h"
#include "BuddyList.h"
#include "BuddyListView.h"
#include "ContactsTestSupport.h"
#include "DirectoryFixture.h"
#include "Globals.h"
#include "InfoWindow.h"
#include "PeopleData.h"
#include "ResultsWindow.h"
#include "SearchForUser.h"
#include "WindowManager.h"
#include "ZButton.h"
#include "ZManager.h"

using namespace directory_test;
using contacts_test::Click;
using contacts_test::OpenWindowsOf;
using contacts_test::ReadFile;
using contacts_test::Settle;
using contacts_test::WaitUntil;

namespace {

constexpr uint32 kPiotr = 960010;   // nick Petrov, last name Lang
constexpr uint32 kLena = 960011;    // first name Petra, like Pal
constexpr uint32 kJuergen = 960012; // a stranger whose texts are Windows-1252

// Holds a window's lock for a scope. A null window or a failed Lock() leaves ok false, and the
// destructor then unlocks nothing. Give it a name when using it: an unnamed temporary would
// release the lock at the end of its own statement.
struct Locked {
    explicit Locked(BWindow* window) : window(window), ok(window && window->Lock()) {}
    ~Locked() {
        if (ok) {
            window->Unlock();
        }
    }
    BWindow* window;
    bool ok;
};

// Returns the first open window of type T, or nullptr when none appears in time. A window that is
// already open is returned at once, so this says nothing about whether a request made just before
// has been handled.
template <typename T> T* WaitForWindow() {
    T* found = nullptr;
    WaitUntil([&] {
        auto open = OpenWindowsOf<T>();
        found = open.empty() ? nullptr : open[0];
        return found != nullptr;
    });
    return found;
}

// Chooses popup item `index` once the popup is open, as a user does.
void ChooseFromNextPopup(int index) {
    // Call this before the click that opens the popup. The zero timer does nothing until events
    // are next processed, and by then the menu can be up. If no popup is active at that moment, it
    // returns without choosing anything.
    QTimer::singleShot(0, [index] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        const auto actions = menu->actions();
        // A menu without that item is closed, so that it does not stay open and hold up the test.
        if (index < 0 || index >= actions.size()) {
            menu->close();
            return;
        }
        // The index counts separators too, since actions() lists them. Return then triggers the
        // item that was just made active.
        menu->setActiveAction(actions[index]);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(menu, &press);
    });
}

// Sends a press and a release straight to the list's widget, 20 pixels from the left and halfway
// down the row: a frame from 40 to 56 gives y = 48. sendEvent returns once the event has been
// handled, so the release follows the handling of the press.
void RightClickRow(BListView* list, int32 row) {
    const BRect frame = list->ItemFrame(row);
    QWidget* widget = list->NativeWidget();
    const QPointF local(20, frame.top + frame.Height() / 2);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // Qt reports the buttons still held after the event: the right one for the press, none for the
    // release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Runs each test with its own Program, signed on to its own server. The helpers drive the windows
// through clicks and field texts and then poll their state, because the windows handle messages in
// their own time. Each helper takes the window lock for itself and gives it back before it
// returns, so that the next poll or message can get through.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        icqtest::Account piotr;
        piotr.uin = kPiotr;
        piotr.password = "x";
        piotr.nick = "Petrov";
        piotr.first = "Piotr";
        piotr.last = "Lang";
        piotr.email = "piotr@example.net";
        program.server.AddAccount(piotr);
        icqtest::Account lena;
        lena.uin = kLena;
        lena.password = "x";
        lena.nick = "Lena";
        lena.first = "Petra";
        lena.last = "Berg";
        lena.email = "lena@example.org";
        lena.authRequired = true;
        program.server.AddAccount(lena);
        icqtest::Account juergen;
        juergen.uin = kJuergen;
        juergen.password = "x";
        // One byte per letter, as Windows-1252 has it: 0xFC is the letter that the results window
        // must show as the UTF-8 pair C3 BC.
        juergen.nick = "J\xfcrgen"; // Jürgen
        juergen.last = "M\xfcller"; // Müller
        juergen.email = "juergen@example.de";
        program.server.AddAccount(juergen);
        // The fixture's Ivan gets an address here, which the encoding test uses to find him.
        icqtest::Account ivan = IvanAccount();
        ivan.email = "ivan@example.ru";
        program.server.AddAccount(ivan);
        // The accounts are in the directory before the program signs on. If this assertion fails,
        // the test body is skipped but TearDown still runs.
        ASSERT_TRUE(program.SignOn());
    }

    // Two tests also call this directly between their cases, so it has to work more than once per
    // test. An alert left open would be the first one AlertText finds, and the next case would
    // read the old text.
    void TearDown() override {
        for (BAlert* alert : OpenWindowsOf<BAlert>()) {
            if (alert->Lock()) {
                alert->Quit();
            }
        }
        Settle();
    }

    // Chooses "Search for Contacts…" from the contact list's menu.
    SearchUserWindow* OpenSearch() {
        {
            // The inner block ends the lock before the wait below, leaving the contact list free
            // to act on the invoked item.
            Locked lock(program.window);
            BMenuItem* item = program.view->ActionsMenu()->ItemAt(0);
            EXPECT_TRUE(item->IsEnabled());
            item->Invoke();
        }
        return WaitForWindow<SearchUserWindow>();
    }

    // Sets the text directly, without key events. A failed assertion in here leaves this helper
    // but does not end the calling test.
    static void Type(BWindow* window, const char* name, const char* text) {
        Locked lock(window);
        auto* field = dynamic_cast<BTextControl*>(window->FindView(name));
        ASSERT_NE(field, nullptr) << name;
        field->SetText(text);
    }

    // Picks a mode's radio button, fills the fields and clicks Search.
    struct Criteria {
        // Unused fields are empty strings and not null, because Search reads the first character
        // of email and hands the names on as text. A non-empty email selects the email mode, and
        // the three names are then ignored.
        const char* nick = "";
        const char* first = "";
        const char* last = "";
        const char* email = "";
    };
    void Search(SearchUserWindow* window, const Criteria& c) {
        const bool byEmail = *c.email != '\0';
        Click(window->FindView(byEmail ? "EMAIL" : "NAME"));
        // The click may take effect later, so the mode is polled before any field is filled.
        ASSERT_TRUE(WaitUntil([&] {
            Locked lock(window);
            return window->CurrentMode() ==
                   (byEmail ? SearchUserWindow::kByEmail : SearchUserWindow::kByName);
        }));
        if (byEmail) {
            Type(window, "emailfield", c.email);
        } else {
            // All three fields are written, the empty ones too, so that nothing is left of the
            // search before. With "pal" still in NICK, a following search for the first name
            // "petra" would find Pal and miss Lena.
            Type(window, "NICK", c.nick);
            Type(window, "FIRST", c.first);
            Type(window, "LAST", c.last);
        }
        Click(window->FindView("search"));
    }

    // From the second search on, the window is usually open already and comes back at once.
    // Callers must then wait for its text or rows before they read results.
    static SearchResultsWindow* Results() { return WaitForWindow<SearchResultsWindow>(); }

    // Suits the first search in a window. After a further search in the same window, the status
    // may still be the finished one from before, and this would return true too early.
    static bool WaitEnded(SearchResultsWindow* results) {
        return WaitUntil([&] {
            Locked lock(results);
            return !results->Status()->IsSearching();
        });
    }

    // Copies the cell texts while the lock is held, so the result stays valid when the list
    // changes later. The six columns are UIN, nick, first name, last name, email and
    // authorization. A missing text becomes an empty string.
    static std::vector<std::vector<std::string>> Rows(SearchResultsWindow* results) {
        Locked lock(results);
        std::vector<std::vector<std::string>> rows;
        ColumnListView* list = results->Results()->List();
        for (int32 i = 0; i < list->CountItems(); ++i) {
            auto* item = dynamic_cast<CLVEasyItem*>(list->ItemAt(i));
            std::vector<std::string> cells;
            for (int column = 0; column < 6; ++column) {
                const char* text = item ? item->GetColumnContentText(column) : nullptr;
                cells.push_back(text ? text : "");
            }
            rows.push_back(cells);
        }
        return rows;
    }

    // Sorts the numbers, so the order in which rows arrive does not matter, but expected lists
    // must be ascending. std::stoul throws when a cell does not start with a number, so this is
    // meant for rows that name a person.
    static std::vector<uint32> Uins(SearchResultsWindow* results) {
        std::vector<uint32> uins;
        for (const auto& row : Rows(results)) {
            uins.push_back(static_cast<uint32>(std::stoul(row[0])));
        }
        std::sort(uins.begin(), uins.end());
        return uins;
    }

    // Returns a copy made under the lock, which callers can compare after the window has moved on.
    static std::string StatusText(SearchResultsWindow* results) {
        Locked lock(results);
        return results->Status()->Text();
    }

    // Needs both the window's pointer and a view of that name. If either is gone, the spinner
    // counts as gone.
    static bool HasSpinner(SearchResultsWindow* results) {
        Locked lock(results);
        return results->Spinner() != nullptr && results->FindView("spinner") != nullptr;
    }

    // Gives the first alert's text, or an empty string when none appears in time. The expected
    // texts are all non-empty, so a missing alert fails the comparison.
    static std::string AlertText() {
        std::string text;
        WaitUntil([&] {
            auto alerts = OpenWindowsOf<BAlert>();
            text = alerts.empty() ? "" : alerts[0]->Text();
            return !alerts.empty();
        });
        return text;
    }

    // Selects a row as the user does and waits for the buttons to follow.
    static void SelectRow(SearchResultsWindow* results, int32 row) {
        {
            Locked lock(results);
            results->Results()->List()->Select(row, false);
        }
        // The buttons follow the selection with a delay, so a click made right after Select could
        // meet a disabled button. The result of the wait is ignored: for a row that never enables
        // Add, this returns when the wait runs out.
        WaitUntil([&] {
            Locked lock(results);
            return results->Results()->AddButton()->IsEnabled();
        });
    }

    // Compares the UIN as decimal text with the first cell and gives -1 when no row matches. The
    // index holds as long as the list does not change, so the callers wait for the search to end
    // before they use it.
    static int32 RowOf(SearchResultsWindow* results, uint32 uin) {
        const auto rows = Rows(results);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i][0] == std::to_string(uin)) {
                return static_cast<int32>(i);
            }
        }
        return -1;
    }

    // Walks the full list, which also holds the people of collapsed groups. Each header switches
    // inGroup for the people after it: with the rows Online, 960005, Offline, 960004, asking for
    // "Offline" gives just 960004.
    std::vector<uint32> RowsUnder(const char* group) {
        std::vector<uint32> rows;
        BOutlineListView* list = program.view->ListContainer()->List();
        Locked lock(program.window);
        bool inGroup = false;
        for (int32 i = 0; i < list->FullListCountItems(); i++) {
            BListItem* item = list->FullListItemAt(i);
            if (auto* header = dynamic_cast<GroupItem*>(item)) {
                inGroup = std::string(header->Title()) == group;
            } else if (auto* person = dynamic_cast<PeopleItem*>(item); person && inGroup) {
                rows.push_back(person->GetUIN());
            }
        }
        return rows;
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, once per test, so
    // contacts and server settings do not carry over.
    Program program;
};

// ---- The search window ---------------------------------------------------------------------

TEST_F(SearchTest, EachModeEnablesItsOwnFields) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* radio;
        std::vector<const char*> enabled;
    };
    const std::vector<const char*> all = {"uinfield", "NICK", "FIRST", "LAST", "emailfield"};
    const Case cases[] = {
        {"NAME", {"NICK", "FIRST", "LAST"}}, {"EMAIL", {"emailfield"}}, {"UIN", {"uinfield"}}};
    {
        // Before any click, the UIN field is the one that is enabled.
        Locked lock(window);
        for (const char* name : all) {
            EXPECT_EQ(static_cast<BControl*>(window->FindView(name))->IsEnabled(),
                      std::string(name) == "uinfield")
                << name;
        }
    }
    // UIN comes last, so its field is checked after another mode has disabled it, and not just in
    // its starting state.
    for (const Case& c : cases) {
        Click(window->FindView(c.radio));
        Settle();
        Locked lock(window);
        for (const char* name : all) {
            const bool expected =
                std::find_if(c.enabled.begin(), c.enabled.end(), [&](const char* e) {
                    // Compared as strings, because two equal literals need not share an address.
                    return std::string(e) == name;
                }) != c.enabled.end();
            EXPECT_EQ(static_cast<BControl*>(window->FindView(name))->IsEnabled(), expected)
                << c.radio << " " << name;
        }
    }
}

// ParseUin is static, so this needs neither a window nor a sign-on and uses no fixture.
TEST(SearchUinText, OnlyDigitsUpToTheLargestUin) {
    struct Case {
        const char* text;
        std::optional<uint32> uin;
    };
    // 4294967295 is the largest 32-bit value. One more would wrap to 0, and 99999999999 would wrap
    // to 1215752191, which looks like a valid UIN, so the overflow must be caught before
    // narrowing. Spaces around the number are accepted, a space inside it or a sign is not.
    const Case cases[] = {{"12345", 12345u},
                          {" 960004 ", 960004u},
                          {"4294967295", 4294967295u},
                          {"4294967296", std::nullopt},
                          {"0", std::nullopt},
                          {"", std::nullopt},
                          {"12a", std::nullopt},
                          {"-5", std::nullopt},
                          {"+5", std::nullopt},
                          {"1 2", std::nullopt},
                          {"99999999999", std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(SearchUserWindow::ParseUin(c.text), c.uin) << "'" << c.text << "'";
    }
}

// Bad UIN text gets an alert and asks nothing; a good one opens the info window.
TEST_F(SearchTest, AUinLookupOpensTheInfoWindowAndBadTextGetsAnAlert) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    const struct {
        const char* text;
        const char* alert;
    } bad[] = {{"", "Please enter a UIN."},
               {"abc", "Please enter a UIN: digits only, from 1 to 4294967295."},
               {"0", "Please enter a UIN: digits only, from 1 to 4294967295."},
               {"4294967296", "Please enter a UIN: digits only, from 1 to 4294967295."}};
    for (const auto& c : bad) {
        Type(window, "uinfield", c.text);
        Click(window->FindView("search"));
        EXPECT_EQ(AlertText(), c.alert) << c.text;
        TearDown(); // closes the alert
        // Checked after the alert has been seen and closed, so the click has been handled by now
        // and a lookup sent by mistake had time to open a window.
        EXPECT_TRUE(OpenWindowsOf<InfoWindow>().empty()) << c.text;
        EXPECT_TRUE(OpenWindowsOf<SearchResultsWindow>().empty()) << c.text;
    }

    Type(window, "uinfield", "960004");
    Click(window->FindView("search"));
    InfoWindow* info = WaitForWindow<InfoWindow>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Uin(), kStranger);
    EXPECT_TRUE(OpenWindowsOf<SearchResultsWindow>().empty());
    EXPECT_FALSE(OpenWindowsOf<SearchUserWindow>().empty()); // stays open
}

TEST_F(SearchTest, EmptyCriteriaGetAnAlertAndSendNothing) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    const struct {
        const char* radio;
        const char* alert;
    } cases[] = {{"NAME", "Please enter a name of some sort."},
                 {"EMAIL", "Please enter an email address."}};
    for (const auto& c : cases) {
        Click(window->FindView(c.radio));
        // The mode must have changed before Search is clicked. Otherwise the first round would
        // still be in UIN mode and show the alert for a missing UIN.
        Settle();
        Click(window->FindView("search"));
        EXPECT_EQ(AlertText(), c.alert);
        TearDown();
    }
    EXPECT_TRUE(OpenWindowsOf<SearchResultsWindow>().empty());
}

// ---- Finding people ----------------------------------------------------------------------------

TEST_F(SearchTest, SearchesFindExactlyTheMatchingAccounts) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    struct Case {
        Criteria criteria;
        std::vector<uint32> found;
        const char* status;
    };
    // Criteria are combined and letter case is ignored: "Lang" alone finds Pal and Piotr, and
    // adding the nick "pet" leaves Piotr, whose nick is Petrov. Part of a nick is enough.
    const Case cases[] = {
        {{"pal", "", "", ""}, {kPal}, "Search completed - 1 result found."},
        {{"", "petra", "", ""}, {kPal, kLena}, "Search completed - 2 results found."},
        {{"", "", "Lang", ""}, {kPal, kPiotr}, "Search completed - 2 results found."},
        {{"pet", "", "lang", ""}, {kPiotr}, "Search completed - 1 result found."},
        {{"", "", "", "piotr@example.net"}, {kPiotr}, "Search completed - 1 result found."},
        {{"nobody", "", "", ""}, {}, "Search completed - results"},
    };
    // Kept across the cases, since each later search reports into the window that the first one
    // opened.
    SearchResultsWindow* results = nullptr;
    for (const Case& c : cases) {
        Search(window, c.criteria);
        if (!results) {
            results = Results();
            ASSERT_NE(results, nullptr);
        }
        ASSERT_TRUE(WaitUntil([&] {
            Locked lock(results);
            return !results->Status()->IsSearching() &&
                   std::string(results->Status()->Text()) == c.status;
        })) << StatusText(results);
        EXPECT_EQ(Uins(results), c.found) << c.status;
        EXPECT_FALSE(HasSpinner(results));
    }
    // One results window served every search.
    EXPECT_EQ(OpenWindowsOf<SearchResultsWindow>().size(), 1u);
}

TEST_F(SearchTest, RowsShowEveryColumnInTheContactsOrTheDefaultEncoding) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    using Row = std::vector<std::string>;
    // The padding belongs to the expected cell: "  Yes" and "   No" are both five characters wide.
    const struct {
        Criteria criteria;
        Row row;
    } cases[] = {
        {{"", "", "", "lena@example.org"},
         {"960011", "Lena", "Petra", "Berg", "lena@example.org", "  Yes"}},
        // Not on the contact list: the default encoding (Windows-1252).
        {{"", "", "", "juergen@example.de"},
         {"960012", "J\xc3\xbcrgen", "", "M\xc3\xbcller", "juergen@example.de", "   No"}},
        // On the contact list in KOI8-R.
        {{"", "", "", "ivan@example.ru"},
         {"960003", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", "",
          "\xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2", "ivan@example.ru", "   No"}},
    };
    for (const auto& c : cases) {
        Search(window, c.criteria);
        SearchResultsWindow* results = Results();
        ASSERT_NE(results, nullptr);
        ASSERT_TRUE(WaitUntil([&] {
            Locked lock(results);
            return !results->Status()->IsSearching() && results->Results()->List()->CountItems();
        }));
        // Compares the whole table with one row, so a row left over from the previous case fails
        // here as well.
        EXPECT_EQ(Rows(results), std::vector<Row>{c.row});
    }
}

TEST_F(SearchTest, MoreResultsThanTheServerSendsAreToldSo) {
    // Two accounts have the first name Petra, so a limit of 1 holds one of them back. The text
    // still speaks of 40, which shows that it is fixed and not worked out from the rows received.
    program.server.SetSearchResultLimit(1);
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    Search(window, {"", "petra", "", ""});
    SearchResultsWindow* results = Results();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitEnded(results));
    EXPECT_EQ(StatusText(results),
              "Maximum of 40 results exceeded. Try making your search more specific.");
    EXPECT_EQ(Rows(results).size(), 1u);
}

// ---- Failure and expiry ----------------------------------------------------------------------

TEST_F(SearchTest, ARefusedSearchShowsTheFailureRowNotCompletion) {
    program.server.SetSearchAnswer(icqtest::SearchAnswer::Failed);
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    Search(window, {"pal", "", "", ""});
    SearchResultsWindow* results = Results();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitEnded(results));
    EXPECT_EQ(StatusText(results), "Search failed: the directory could not answer it.");
    EXPECT_FALSE(HasSpinner(results));
    {
        Locked lock(results);
        ColumnListView* list = results->Results()->List();
        ASSERT_EQ(list->CountItems(), 1);
        EXPECT_NE(dynamic_cast<SearchItem*>(list->ItemAt(0)), nullptr);
        // The failure is shown as a disabled row in the same list, so the list is not empty
        // although nobody was found.
        EXPECT_FALSE(list->ItemAt(0)->IsEnabled());
        // Selecting from code checks that the buttons stay off even when something tries to select
        // this row.
        list->Select(0, false);
    }
    // The failure row names no one: Add and User Info stay off and do nothing.
    Settle();
    {
        Locked lock(results);
        EXPECT_FALSE(results->Results()->AddButton()->IsEnabled());
    }
    // Posting the messages directly goes round the disabled buttons, so the window's handlers
    // themselves must ignore a row without a person.
    results->PostMessage(WINDOW_ADD_CONTACT);
    results->PostMessage(WINDOW_USER_INFO);
    Settle();
    EXPECT_TRUE(OpenWindowsOf<InfoWindow>().empty());
    // Three is the number of contacts before the search, so nothing was added.
    EXPECT_EQ(program.manager->people->CountPeople(), 3);

    // The next search works again.
    program.server.SetSearchAnswer(icqtest::SearchAnswer::Results);
    Search(window, {"pal", "", "", ""});
    // Waits for the text because the failed search has already ended: WaitEnded could return
    // before the new search has begun.
    ASSERT_TRUE(
        WaitUntil([&] { return StatusText(results) == "Search completed - 1 result found."; }));
    EXPECT_EQ(Uins(results), std::vector<uint32>{kPal});
}

TEST_F(SearchTest, AnExpiredSearchIsShownAsExpired) {
    program.server.SetSearchAnswer(icqtest::SearchAnswer::Unanswered);
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    Search(window, {"pal", "", "", ""});
    SearchResultsWindow* results = Results();
    ASSERT_NE(results, nullptr);
    // Gives an answer time to arrive, so the spinner seen next belongs to a search that is really
    // still waiting.
    Settle();
    EXPECT_TRUE(HasSpinner(results));
    // The unanswered search expires when the connection is lost (and the
    // silent server keeps the session from signing on again).
    program.server.SetSilent(true);
    // The drop has to follow SetSilent. In the other order the session could sign on again in
    // between.
    ASSERT_TRUE(program.server.DropConnection(kUser));
    ASSERT_TRUE(WaitEnded(results));
    EXPECT_EQ(StatusText(results), "Search timed out: no answer from the directory.");
    EXPECT_FALSE(HasSpinner(results));

    // Searching while signed off expires at once rather than spinning for ever.
    Search(window, {"pal", "", "", ""});
    ASSERT_TRUE(WaitUntil(
        [&] { return StatusText(results) == "Search timed out: no answer from the directory."; }));
    EXPECT_FALSE(HasSpinner(results));
}

// A new search clears the old rows, count and text and spins again; reports
// of an earlier search that arrive late are dropped.
TEST_F(SearchTest, ANewSearchStartsAfreshAndIgnoresTheOldOne) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    Search(window, {"", "petra", "", ""});
    SearchResultsWindow* results = Results();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitEnded(results));
    ASSERT_EQ(Rows(results).size(), 2u);

    program.server.SetSearchAnswer(icqtest::SearchAnswer::Unanswered);
    Search(window, {"pal", "", "", ""});
    // Both conditions are needed: a running search shows that the new one has begun, and a count
    // of 0 that the two earlier results were forgotten.
    ASSERT_TRUE(WaitUntil([&] {
        Locked lock(results);
        return results->Status()->IsSearching() && results->Status()->Count() == 0;
    }));
    EXPECT_TRUE(Rows(results).empty());
    EXPECT_EQ(StatusText(results), "Searching…");
    EXPECT_TRUE(HasSpinner(results));

    // A report of the earlier search, arriving now, adds nothing.
    BMessage late(SEARCH_RESULT);
    // Lena was a row of the first search. If the window ignored SEARCH_ID, she would turn up among
    // the rows of the second.
    late.AddInt32("UIN", static_cast<int32>(kLena));
    late.AddString("NICKNAME", "Lena");
    late.AddInt32("SEARCH_ID", 1);
    // An accepted late end would stop the running search, which the last check of this test would
    // notice.
    BMessage lateDone(SEARCH_DONE);
    lateDone.AddBool("MORE", false);
    lateDone.AddInt32("SEARCH_ID", 1);
    program.manager->windowManager->SendBuddyListMessage(&late);
    program.manager->windowManager->SendBuddyListMessage(&lateDone);
    Settle();
    Settle();
    EXPECT_TRUE(Rows(results).empty());
    Locked lock(results);
    EXPECT_TRUE(results->Status()->IsSearching());
}

// ---- Acting on results -----------------------------------------------------------------------

TEST_F(SearchTest, AddPutsTheSelectedPeopleOnTheContactList) {
    Watcher watcher(program.server.Port());
    // The watcher must be online before it is added, because the second case expects it under
    // Online and not Offline.
    ASSERT_TRUE(WaitUntil([&] { return program.server.IsOnline(kWatcher); }));
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    // The expected line is the UIN, a tab, the nick and a newline, as stored in the contacts file.
    const struct {
        Criteria criteria;
        uint32 uin;
        const char* line;
        const char* group;
    } cases[] = {{{"stranger", "", "", ""}, kStranger, "960004\tStranger\n", "Offline"},
                 {{"watcher", "", "", ""}, kWatcher, "960005\tWatcher\n", "Online"}};
    for (const auto& c : cases) {
        Search(window, c.criteria);
        SearchResultsWindow* results = Results();
        ASSERT_NE(results, nullptr);
        // The row is awaited before the end of the search. In the second case the window still
        // holds the finished first search, so WaitEnded alone could pass too early, while a row
        // with the new UIN proves that the new results are in.
        ASSERT_TRUE(WaitUntil([&] { return RowOf(results, c.uin) >= 0; }));
        ASSERT_TRUE(WaitEnded(results));
        SelectRow(results, RowOf(results, c.uin));
        Click(results->FindView("add"));
        EXPECT_TRUE(WaitUntil([&] {
            return ReadFile(program.ContactsFile()).find(c.line) != std::string::npos;
        })) << c.line;
        // The file and the visible list are polled separately, since one may be up to date before
        // the other.
        EXPECT_TRUE(WaitUntil([&] {
            const auto rows = RowsUnder(c.group);
            return std::find(rows.begin(), rows.end(), c.uin) != rows.end();
        })) << c.group;
    }
}

TEST_F(SearchTest, SelectionDrivesTheButtonsAndInfoOpensTheInfoWindow) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    Search(window, {"", "petra", "", ""});
    SearchResultsWindow* results = Results();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitEnded(results));
    {
        Locked lock(results);
        EXPECT_FALSE(results->Results()->AddButton()->IsEnabled());
        EXPECT_FALSE(results->Results()->InfoButton()->IsEnabled());
    }
    SelectRow(results, RowOf(results, kLena));
    {
        Locked lock(results);
        EXPECT_TRUE(results->Results()->InfoButton()->IsEnabled());
        results->Results()->List()->DeselectAll();
    }
    // Clearing the selection must switch off both buttons, and this happens with a delay, so it is
    // polled.
    EXPECT_TRUE(WaitUntil([&] {
        Locked lock(results);
        return !results->Results()->AddButton()->IsEnabled() &&
               !results->Results()->InfoButton()->IsEnabled();
    }));

    // Selected again because the selection was just cleared and the info button needs one.
    SelectRow(results, RowOf(results, kLena));
    Click(results->FindView("info"));
    InfoWindow* info = WaitForWindow<InfoWindow>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Uin(), kLena);
}

TEST_F(SearchTest, TheRowPopupOffersAddAndInfo) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    Search(window, {"", "", "lang", ""});
    SearchResultsWindow* results = Results();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitEnded(results));
    const int32 row = RowOf(results, kPiotr);
    ASSERT_GE(row, 0);
    // Set up before the right click, since the popup does not exist until then.
    ChooseFromNextPopup(1); // User Info…
    RightClickRow(results->Results()->List(), row);
    InfoWindow* info = WaitForWindow<InfoWindow>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Uin(), kPiotr);

    ChooseFromNextPopup(0); // Add to Contact List…
    // The same row number still fits: opening the info window ran no new search, so the list is
    // unchanged.
    RightClickRow(results->Results()->List(), row);
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(program.ContactsFile()).find("960010\tPetrov\n") != std::string::npos;
    }));
}

// Escape closes either window; the manager forgets the results window, so
// the next search opens a new one.
TEST_F(SearchTest, EscapeClosesBothWindowsAndTheNextSearchOpensAFreshOne) {
    SearchUserWindow* window = OpenSearch();
    ASSERT_NE(window, nullptr);
    Search(window, {"pal", "", "", ""});
    SearchResultsWindow* results = Results();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitEnded(results));
    contacts_test::PressEscape(results->FindView("close"));
    // The window must be gone before the next search. Otherwise Results() could return the one
    // that is closing, and results must not be used after this point.
    ASSERT_TRUE(WaitUntil([] { return OpenWindowsOf<SearchResultsWindow>().empty(); }));

    Search(window, {"", "petra", "", ""});
    SearchResultsWindow* fresh = Results();
    ASSERT_NE(fresh, nullptr);
    // The closed window had shown one result, so two results can come just from the new search.
    ASSERT_TRUE(
        WaitUntil([&] { return StatusText(fresh) == "Search completed - 2 results found."; }));

    contacts_test::PressEscape(window->FindView("NICK"));
    EXPECT_TRUE(WaitUntil([] { return OpenWindowsOf<SearchUserWindow>().empty(); }));
    // Closing the search window leaves its results window open.
    EXPECT_FALSE(OpenWindowsOf<SearchResultsWindow>().empty());
}

} // namespace
