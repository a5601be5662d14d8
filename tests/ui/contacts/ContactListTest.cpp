// The contact model shown in a real outline list on the offscreen platform:
// the two groups and how rows move between them, the sounds and notices that
// status changes cause, unread marks, and how rows are drawn (checked in the
// pixels of the drawing context and of the grabbed list).

#include <Bitmap.h>
#include <OutlineListView.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "ContactsTestSupport.h"
#include "Globals.h"
#include "PeopleData.h"
#include "WindowManager.h"
#include "ZManager.h"
#include "classSoundMaster.h"

using namespace contacts_test;
namespace fs = std::filesystem;

namespace {

// Checks the contact list by its effects: tests put contacts into it from a written contacts file
// or AddPerson, change them through the people list, then read the groups, the recorded sounds,
// the messages received by the hub, or pixels. The fixture joins a real window and list to the
// manager and puts the same one-colour icon into the first six status slots. Rows are painted
// either alone into a white image or by grabbing the whole list. The pixel helpers sort what they
// see into white, icon and ink by exact colour, so they count text reliably just on a white
// background.
constexpr QRgb kIconColor = qRgb(0, 0, 255);

// An 11 x 10 icon of one colour.
BBitmap* MakeIcon() {
    // BRect edges are inclusive, so 0..10 by 0..9 gives 11 x 10 pixels, the 110 that IconPixels is
    // expected to count.
    auto* icon = new BBitmap(BRect(0, 0, 10, 9), B_RGBA32);
    auto* bits = static_cast<uint8*>(icon->Bits());
    // B_RGBA32 stores blue first. The i + 3 bound keeps the four writes of a step inside the
    // buffer. Alpha 255 lets the icon land unblended, which the exact comparison with kIconColor
    // needs.
    for (int32 i = 0; i + 3 < icon->BitsLength(); i += 4) {
        bits[i] = 255; // blue
        bits[i + 1] = 0;
        bits[i + 2] = 0;
        bits[i + 3] = 255;
    }
    return icon;
}

class ContactListTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = services.manager;
        people = manager->people;
        // Six slots share one bitmap and the rest are empty. The manager's own pointers are kept
        // aside so that TearDown can put them back.
        for (int slot = 0; slot < kStatusBitmapCount; ++slot) {
            savedIcons[slot] = manager->statusBitmaps[slot];
            manager->statusBitmaps[slot] = slot < 6 ? icon : nullptr;
        }
        window = new HubWindow;
        window->Show();
        Settle();
        // The manager and the people list get pointers into the window, so the window has to exist
        // first and TearDown has to clear both before it goes.
        manager->windowManager->SetBuddyListView(window->hub);
        people->SetDisplayList(window->list);
        // LoadUser writes its file here without creating the folder itself.
        fs::create_directories(SettingsFolder());
    }
    // The order matters: detach the list and the hub while they still exist, then quit the window,
    // which must be locked for Quit and is deleted by it. The icon goes last, after the slots that
    // point to it have their old bitmaps back.
    void TearDown() override {
        people->SetDisplayList(nullptr);
        manager->windowManager->SetBuddyListView(nullptr);
        window->Lock();
        window->Quit();
        Settle();
        for (int slot = 0; slot < kStatusBitmapCount; ++slot) {
            manager->statusBitmaps[slot] = savedIcons[slot];
        }
        delete icon;
    }

    // The file must be on disk before SetProgramUser, which reads the contacts from it. The tests
    // here use a different UIN per load, so one test's contacts file does not reach another.
    void LoadUser(uint32 uin, const std::string& contents) {
        WriteFile(SettingsFolder() + "/user-" + std::to_string(uin), contents);
        people->SetProgramUser(uin);
    }

    // Lists the direct children of a group from top to bottom. A row that is not a PeopleItem
    // gives "?", so a stray row fails the comparison instead of being dereferenced as null.
    std::vector<std::string> NamesUnder(GroupItem* group) {
        std::vector<std::string> names;
        BOutlineListView* list = window->list;
        for (int32 i = 0; i < list->CountItemsUnder(group, true); ++i) {
            auto* item = dynamic_cast<PeopleItem*>(list->ItemUnderAt(group, true, i));
            names.push_back(item ? item->GetDisplayName() : "?");
        }
        return names;
    }

    // Gives the events in the order they were requested since the last ForgetRequests, so a test
    // clears the requests before the change it wants to look at.
    std::vector<int32> SoundEvents() {
        std::vector<int32> events;
        for (const SoundRequest& request : manager->sounds->Requests()) {
            events.push_back(request.event);
        }
        return events;
    }

    // Declared first, so it is built before the other members and destroyed after them. The
    // manager and people pointers below are borrowed from it.
    Services services;
    ZManager* manager = nullptr;
    PeopleList* people = nullptr;
    HubWindow* window = nullptr;
    BBitmap* icon = MakeIcon();
    BBitmap* savedIcons[kStatusBitmapCount] = {};
};

// Pixels of one row drawn by its own DrawItem into a white image.
QImage DrawRow(BListItem* item, bool selected = false, bool complete = false,
               rgb_color viewColor = {255, 255, 255, 255}) {
    // The view and the image are both 200 x 18. The row frame starts at x = 10 to leave room for
    // the part of the icon drawn left of it.
    BView owner(BRect(0, 0, 199, 17), "owner", B_FOLLOW_NONE, B_WILL_DRAW);
    owner.SetViewColor(viewColor);
    QImage image(200, 18, QImage::Format_RGB32);
    image.fill(Qt::white);
    // The selection is set both ways because the same item is drawn several times and would
    // otherwise keep the state of the previous call.
    if (selected) {
        item->Select();
    } else {
        item->Deselect();
    }
    {
        QPainter painter(&image);
        // The scope ends before the painter, and both end before the image is returned, so no
        // painter is still active on it when its pixels are read.
        BView::PaintScope scope(&owner, &painter);
        item->DrawItem(&owner, BRect(10, 0, 199, 17), complete);
    }
    return image;
}

// Blended edge pixels of the letters count as ink too. On a filled background, such as that of a
// selected row, the fill would count as well.
bool IsInk(QRgb pixel) {
    return pixel != qRgb(255, 255, 255) && pixel != kIconColor;
}

// The first column from `from` on with ink of the text; -1 when there is none.
int FirstInkColumn(const QImage& image, int from = 0) {
    for (int x = from; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (IsInk(image.pixel(x, y))) {
                return x;
            }
        }
    }
    return -1;
}

// A measure of boldness: the same name drawn with heavier strokes covers more pixels.
int InkCount(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += IsInk(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// Text edges blend into white, so the darkest pixel comes closest to the real text colour. An
// image without ink gives 255, which fails the checks for black text and for the upper limit of
// grey.
int DarkestInk(const QImage& image) {
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (IsInk(pixel)) {
                darkest = std::min(darkest, qGray(pixel));
            }
        }
    }
    return darkest;
}

int IconPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) == kIconColor ? 1 : 0;
        }
    }
    return count;
}

} // namespace

TEST_F(ContactListTest, ContactsStartOfflineAndMoveBetweenTheGroupsWithTheirStatus) {
    LoadUser(930001, "A1\tAnn\nA2\tBen\nA3\tCid\n");
    EXPECT_STREQ(people->OnlineGroup()->Title(), "Online");
    EXPECT_STREQ(people->OfflineGroup()->Title(), "Offline");
    EXPECT_EQ(NamesUnder(people->OnlineGroup()), std::vector<std::string>{});
    // The reverse of the file order: Ann is attached first and pushed down by Ben, then by Cid.
    EXPECT_EQ(NamesUnder(people->OfflineGroup()), (std::vector<std::string>{"Cid", "Ben", "Ann"}))
        << "the last one attached stands first";

    struct Step {
        uint32 uin;
        ICQStatus status;
        std::vector<std::string> online;
        std::vector<std::string> offline;
        std::vector<int32> sounds;
    };
    // The steps build on each other. A contact that changes group goes to the top of the new one;
    // a change within the online group keeps its place, as with Cid from away to available. Away
    // and DND make no sound, while available and free for chat do, even from one to the other.
    // Going offline sounds again when repeated. UIN 99 is in no group, so nothing moves or sounds.
    const std::vector<Step> steps = {
        {2, ICQ_STATUS_AVAILABLE, {"Ben"}, {"Cid", "Ann"}, {SOUND_CONTACT_ONLINE}},
        {3, ICQ_STATUS_AWAY, {"Cid", "Ben"}, {"Ann"}, {}},
        {3, ICQ_STATUS_AVAILABLE, {"Cid", "Ben"}, {"Ann"}, {SOUND_CONTACT_ONLINE}},
        {3, ICQ_STATUS_FREE_FOR_CHAT, {"Cid", "Ben"}, {"Ann"}, {SOUND_CONTACT_ONLINE}},
        {1, ICQ_STATUS_DND, {"Ann", "Cid", "Ben"}, {}, {}},
        {2, ICQ_STATUS_OFFLINE, {"Ann", "Cid"}, {"Ben"}, {SOUND_CONTACT_OFFLINE}},
        {2, ICQ_STATUS_OFFLINE, {"Ann", "Cid"}, {"Ben"}, {SOUND_CONTACT_OFFLINE}},
        {99, ICQ_STATUS_AVAILABLE, {"Ann", "Cid"}, {"Ben"}, {}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        manager->sounds->ForgetRequests();
        people->SetPersonStatus(step.uin, step.status);
        EXPECT_EQ(NamesUnder(people->OnlineGroup()), step.online);
        EXPECT_EQ(NamesUnder(people->OfflineGroup()), step.offline);
        EXPECT_EQ(SoundEvents(), step.sounds);
    }
    // The full count includes the group rows: 2 + 3 = 5, so the status for UIN 99 added no row.
    EXPECT_EQ(window->list->FullListCountItems(), 5) << "two groups and three contacts";
}

TEST_F(ContactListTest, WatchedContactComingOnlineSendsTheNoticeInsteadOfTheSound) {
    // The small letter marks contact 5 as watched, the capital leaves 6 unwatched. Contact 6 has
    // no nick in its line.
    LoadUser(930002, "a5\tNora\nA6\n");
    // Away brings both online without the sound or notice under test, so what follows comes from
    // the change to available.
    people->SetPersonStatus(5, ICQ_STATUS_AWAY);
    people->SetPersonStatus(6, ICQ_STATUS_AWAY);
    manager->sounds->ForgetRequests();
    people->SetPersonStatus(5, ICQ_STATUS_AVAILABLE);
    people->SetPersonStatus(6, ICQ_STATUS_AVAILABLE);
    ASSERT_TRUE(WaitUntil([&] { return !window->hub->Received(BUDDY_NOTIFY_ONLINE).empty(); }));
    // The wait ends at the first notice. Settling afterwards gives a wrong second one, for contact
    // 6, time to arrive before they are counted.
    Settle();
    const std::vector<BMessage> notices = window->hub->Received(BUDDY_NOTIFY_ONLINE);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].GetInt32("UIN", 0), 5);
    EXPECT_STREQ(notices[0].GetString("NICK", ""), "Nora");
    EXPECT_EQ(SoundEvents(), std::vector<int32>{SOUND_CONTACT_ONLINE}) << "only for the unwatched";
}

TEST_F(ContactListTest, ChangesWithoutAListOrForUnknownContactsDoNothing) {
    // The list is taken away before loading, so the contact exists in the model but has no row
    // when the four changes below are tried.
    people->SetDisplayList(nullptr);
    LoadUser(930003, "A7\tSeven\n");
    people->SetPersonStatus(7, ICQ_STATUS_AVAILABLE);
    people->SetPersonMessage(7, true);
    people->SetPersonNotify(7, true);
    people->SetPersonEncoding(7, 16);
    PeopleItem* item = people->FindPerson(7)->item;
    EXPECT_EQ(item->GetStatus(), ICQ_STATUS_OFFLINE);
    EXPECT_FALSE(item->GetGotNewMessage());
    EXPECT_FALSE(item->GetOnlineNotify());
    EXPECT_EQ(item->GetStoredEncoding(), 0u);

    people->SetDisplayList(window->list);
    EXPECT_EQ(NamesUnder(people->OfflineGroup()), std::vector<std::string>{"Seven"})
        << "attached when the list arrives";
    for (uint32 unknown : {0u, 8u}) {
        people->SetPersonStatus(unknown, ICQ_STATUS_AVAILABLE);
        people->SetPersonMessage(unknown, true);
        people->SetPersonNick(unknown, "x");
        EXPECT_EQ(people->FindNameForUIN(unknown), nullptr);
        uint32 encoding = 99;
        EXPECT_FALSE(people->FindEncodingForUIN(unknown, encoding));
    }
    // With the list attached the change is let through, yet the lookup gives the manager's
    // default, 17, and not 42. It still returns true, because the contact is known.
    people->SetPersonEncoding(7, 42);
    manager->defaultEncoding = 17;
    uint32 encoding = 0;
    EXPECT_TRUE(people->FindEncodingForUIN(7, encoding));
    EXPECT_EQ(encoding, 17u);
    manager->defaultEncoding = 14;
}

TEST_F(ContactListTest, ResetLeavesTwoEmptyGroups) {
    LoadUser(930004, "A1\tAnn\nA2\tBen\n");
    people->SetPersonStatus(1, ICQ_STATUS_AVAILABLE);
    people->Reset();
    EXPECT_EQ(people->CountPeople(), 0);
    EXPECT_EQ(people->ProgramUser(), 0u);
    EXPECT_EQ(people->FilePath(), "");
    // The full count covers collapsed rows too, so 2 means that both contacts are gone from the
    // list and not just hidden. The group order, online above offline, is kept.
    ASSERT_EQ(window->list->FullListCountItems(), 2);
    EXPECT_EQ(window->list->FullListItemAt(0), people->OnlineGroup());
    EXPECT_EQ(window->list->FullListItemAt(1), people->OfflineGroup());
    // Adding a contact after the reset shows that the groups are still attached and take new rows.
    people->AddPerson(3, "Cid", ICQ_STATUS_OFFLINE, 14, false, false, true);
    EXPECT_EQ(NamesUnder(people->OfflineGroup()), std::vector<std::string>{"Cid"});
}

TEST_F(ContactListTest, RowsShowNameColourIconAndBoldness) {
    PeopleItem available(11, "Ann", ICQ_STATUS_AVAILABLE, 14, false, manager);
    PeopleItem offline(11, "Ann", ICQ_STATUS_OFFLINE, 14, false, manager);
    PeopleItem red(11, "Ann", ICQ_STATUS_RED, 14, false, manager);
    PeopleItem noNick(1234, nullptr, ICQ_STATUS_AVAILABLE, 14, false, manager);
    EXPECT_STREQ(noNick.GetDisplayName(), "1234");

    const QImage onImage = DrawRow(&available);
    const QImage offImage = DrawRow(&offline);
    EXPECT_EQ(IconPixels(onImage), 11 * 10) << "the whole icon";
    // The icon covers columns 3 to 13 and rows 4 to 13; the two checks look at its first and last
    // corner.
    EXPECT_EQ(onImage.pixel(3, 4), kIconColor) << "10 pixels left of the frame, 3 in";
    EXPECT_EQ(onImage.pixel(13, 13), kIconColor);
    EXPECT_EQ(IconPixels(offImage), 0) << "offline rows have no icon";
    // The search starts at column 14, just past the icon. Both rows hold the same name, so the
    // first letter has the same shape and the difference is purely the shift of the text.
    const int onStart = FirstInkColumn(onImage, 14);
    const int offStart = FirstInkColumn(offImage);
    // Without this, a row with no text would give -1 and make the difference below meaningless.
    ASSERT_GE(offStart, 0);
    EXPECT_EQ(onStart - offStart, 15) << "the name moves left without the icon";

    EXPECT_LT(DarkestInk(onImage), 60) << "black text";
    EXPECT_GE(DarkestInk(offImage), 85) << "grey text";
    EXPECT_LE(DarkestInk(offImage), 100);
    const QImage redImage = DrawRow(&red);
    EXPECT_EQ(IconPixels(redImage), 0);
    bool reddish = false;
    for (int x = 0; x < redImage.width() && !reddish; ++x) {
        for (int y = 0; y < redImage.height(); ++y) {
            const QRgb p = redImage.pixel(x, y);
            // Strong red with little green picks the core of the strokes. A pure red pixel half
            // blended into white, about (255, 128, 128), does not count.
            reddish = reddish || (IsInk(p) && qRed(p) > 200 && qGreen(p) < 120);
        }
    }
    EXPECT_TRUE(reddish);

    const int plainInk = InkCount(onImage);
    available.SetGotNewMessage(true);
    // The margin of a tenth asks for clearly heavier text: with 200 plain pixels, more than 220
    // are needed.
    EXPECT_GT(InkCount(DrawRow(&available)), plainInk + plainInk / 10) << "unread rows are bold";
    available.SetGotNewMessage(false);
    EXPECT_EQ(InkCount(DrawRow(&available)), plainInk) << "plain again once read";
}

TEST_F(ContactListTest, RowBackgroundsAndAMissingIcon) {
    PeopleItem item(12, "Ben", ICQ_STATUS_AVAILABLE, 14, false, manager);
    // Column 190 lies inside the row frame but far right of the short name, so the pixel shows the
    // background and not a letter.
    EXPECT_EQ(DrawRow(&item, true, false).pixel(190, 8), qRgb(222, 219, 222))
        << "selected rows are filled even when not complete";
    EXPECT_EQ(DrawRow(&item, false, false).pixel(190, 8), qRgb(255, 255, 255))
        << "left to the list's own background";
    EXPECT_EQ(DrawRow(&item, false, true, {216, 216, 216, 255}).pixel(190, 8), qRgb(216, 216, 216))
        << "complete rows get the view colour";

    // The slot is emptied for this test; TearDown restores it with the others, and the icon itself
    // stays owned by the fixture.
    manager->statusBitmaps[StatusC(ICQ_STATUS_NOT_AVAILABLE)] = nullptr;
    PeopleItem away(12, "Ben", ICQ_STATUS_NOT_AVAILABLE, 14, false, manager);
    PeopleItem offline(12, "Ben", ICQ_STATUS_OFFLINE, 14, false, manager);
    const QImage awayImage = DrawRow(&away);
    EXPECT_EQ(IconPixels(awayImage), 0);
    // Without a bitmap the name starts where that of an offline row does, so no gap is left for
    // the icon.
    EXPECT_EQ(FirstInkColumn(awayImage), FirstInkColumn(DrawRow(&offline)));
    EXPECT_LT(DarkestInk(awayImage), 60) << "still black";

    GroupItem group("Online");
    const QImage groupImage = DrawRow(&group);
    bool teal = false;
    for (int x = 0; x < groupImage.width() && !teal; ++x) {
        for (int y = 0; y < groupImage.height(); ++y) {
            const QRgb p = groupImage.pixel(x, y);
            // Green must exceed red by more than 20, which grey or black text cannot do. Half
            // blended into white the title colour is about (128, 166, 166), still a difference of
            // 38.
            teal = teal || (IsInk(p) && qGreen(p) < 200 && qGreen(p) > qRed(p) + 20);
        }
    }
    EXPECT_TRUE(teal) << "group titles in (0, 77, 77)";
}

TEST_F(ContactListTest, TheRealListDrawsOnlineAndOfflineRowsAndTheUnreadMark) {
    LoadUser(930005, "A1\tAnn\nA2\tBen\n");
    people->SetPersonStatus(2, ICQ_STATUS_AVAILABLE);
    BOutlineListView* list = window->list;
    // Grabs the list anew and looks up the row's index in each call, so the picture follows the
    // current state and position. The frame height is inclusive, hence the + 1.
    auto rowImage = [&](uint32 uin) {
        const QImage image = list->NativeWidget()->grab().toImage();
        const BRect frame = list->ItemFrame(list->IndexOf(people->FindPerson(uin)->item));
        return image.copy(0, static_cast<int>(frame.top), image.width(),
                          static_cast<int>(frame.Height()) + 1);
    };
    EXPECT_GT(IconPixels(rowImage(2)), 0);
    EXPECT_EQ(IconPixels(rowImage(1)), 0);
    EXPECT_GE(DarkestInk(rowImage(1)), 85);

    const int plainInk = InkCount(rowImage(2));
    people->SetPersonMessage(2, true);
    EXPECT_GT(InkCount(rowImage(2)), plainInk);
    people->SetPersonMessage(2, false);
    // An equal count, not just a smaller one, shows that the row is back to exactly the plain
    // weight.
    EXPECT_EQ(InkCount(rowImage(2)), plainInk);
}

// A chat window marking a message while the contact list window is busy waits
// 0.1 s at most; the mark is kept and shows at the next redraw.
TEST_F(ContactListTest, UnreadMarkIsKeptWhileTheListWindowIsBusy) {
    LoadUser(930006, "A1\tAnn\n");
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // Holds the window lock from another thread until told to let go, so the main thread cannot
    // get it.
    std::thread busy([&] {
        window->Lock();
        held = true;
        while (!release) {
            std::this_thread::yield();
        }
        window->Unlock();
    });
    // Without this wait the main thread could mark the message before the lock is taken, and the
    // busy case would not be tested.
    while (!held) {
        std::this_thread::yield();
    }
    // The lock is released only after this call returns, so a call that waited for it without a
    // limit would hang the test here.
    people->SetPersonMessage(1, true);
    EXPECT_TRUE(people->FindPerson(1)->item->GetGotNewMessage());
    release = true;
    busy.join();
    const BRect frame = window->list->ItemFrame(window->list->IndexOf(people->FindPerson(1)->item));
    // The grab paints the list afresh, so the kept mark shows although the window was locked when
    // it was set. Both pictures are cut to the same 200 columns to make their ink comparable.
    const QImage bold = window->list->NativeWidget()->grab().toImage().copy(
        0, static_cast<int>(frame.top), 200, static_cast<int>(frame.Height()) + 1);
    people->SetPersonMessage(1, false);
    const QImage plain = window->list->NativeWidget()->grab().toImage().copy(
        0, static_cast<int>(frame.top), 200, static_cast<int>(frame.Height()) + 1);
    EXPECT_GT(InkCount(bold), InkCount(plain));
}
