// The tray facility: a view archived here is rebuilt and hosted there,
// counted and removed by name, told things by scripting messages, drawn into
// an image and clicked; and without a system tray there is no facility, so
// callers fail at once.

#include <AppDefs.h>
#include <TrayFacility.h>
#include <View.h>
#include <Window.h>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zplatform::TrayFacility;

namespace {

constexpr char kName[] = "Zabo-ICQDeskbar";
constexpr uint32 kFlashOn = 'flON';

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "tray_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// What the hosted copy of the icon saw; the copy lives in the facility.
struct Seen {
    std::vector<BMessage> messages;
    std::vector<int32> clicks;
    int32 buttonsOfLastClick = 0;
};
Seen gSeen;

// A small icon view like the program's tray icon: draws a red square, keeps
// the messages and clicks it gets.
class ProbeIcon : public BView {
public:
    ProbeIcon() : BView(BRect(0, 0, 15, 15), kName, B_FOLLOW_NONE, B_WILL_DRAW) {}
    explicit ProbeIcon(BMessage* archive) : BView(archive) { archive->FindInt32("shade", &shade); }
    static BArchivable* Instantiate(BMessage* archive) {
        return validate_instantiation(archive, "ProbeIcon") ? new ProbeIcon(archive) : nullptr;
    }
    status_t Archive(BMessage* archive, bool deep) const override {
        BView::Archive(archive, deep);
        archive->AddInt32("shade", shade);
        archive->AddString("add_on", "application/x-vnd.Zabo-ICQ");
        return B_OK;
    }
    void AttachedToWindow() override {
        if (Parent()) {
            SetViewColor(Parent()->ViewColor()); // as the program's icon does
        }
        BView::AttachedToWindow();
    }
    void Draw(BRect) override {
        SetHighColor(static_cast<uint8>(shade), 0, 0);
        FillRect(BRect(2, 2, 13, 13));
    }
    void MessageReceived(BMessage* message) override { gSeen.messages.push_back(*message); }
    void MouseDown(BPoint) override {
        int32 buttons = 0;
        Window()->CurrentMessage()->FindInt32("buttons", &buttons);
        gSeen.clicks.push_back(buttons);
    }
    int32 shade = 255;
};
ZPLATFORM_REGISTER_ARCHIVABLE(ProbeIcon);

// Not a view: archivable, but nothing a tray can show.
class NotAView : public BArchivable {
public:
    NotAView() = default;
    explicit NotAView(BMessage* archive) : BArchivable(archive) {}
    static BArchivable* Instantiate(BMessage* archive) { return new NotAView(archive); }
};
ZPLATFORM_REGISTER_ARCHIVABLE(NotAView);

BMessage ArchiveOf(const BArchivable& object) {
    BMessage archive(B_ARCHIVED_OBJECT);
    object.Archive(&archive, true);
    return archive;
}

class TrayFacilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        gSeen = Seen();
        facility = std::make_unique<TrayFacility>(TrayFacility::kNoTrayIcon);
    }
    void TearDown() override {
        facility.reset();
        Settle();
    }
    std::unique_ptr<TrayFacility> facility;
};

} // namespace

TEST_F(TrayFacilityTest, InstallCountTalkRemoveRoundTrip) {
    {
        ProbeIcon local; // the program archives its icon and drops its own copy
        local.shade = 200;
        BMessage archive = ArchiveOf(local);
        ASSERT_EQ(facility->AddReplicant(&archive), B_OK);
    }
    EXPECT_EQ(facility->CountReplicants(kName), 1);
    EXPECT_EQ(facility->CountReplicants("zabo-icqdeskbar"), 1) << "names ignore case";
    EXPECT_EQ(facility->CountReplicants("other"), 0);
    EXPECT_EQ(facility->CountReplicants(), 1);
    auto* hosted = dynamic_cast<ProbeIcon*>(facility->ReplicantView(kName));
    ASSERT_NE(hosted, nullptr);
    EXPECT_EQ(hosted->shade, 200) << "rebuilt from its archive";

    // A wrapped scripting message reaches the view with its fields intact.
    BMessage talk(B_SET_PROPERTY);
    talk.AddInt32("what2", static_cast<int32>(kFlashOn));
    talk.AddInt32("UIN", 12345);
    talk.AddString("nick", "ann");
    talk.AddSpecifier("View");
    talk.AddSpecifier("Replicant", kName);
    ASSERT_EQ(facility->DeliverToReplicant(kName, &talk), B_OK);
    Settle();
    ASSERT_EQ(gSeen.messages.size(), 1u);
    const BMessage& got = gSeen.messages[0];
    EXPECT_EQ(got.what, static_cast<uint32>(B_SET_PROPERTY));
    int32 what2 = 0;
    int32 uin = 0;
    const char* nick = nullptr;
    EXPECT_EQ(got.FindInt32("what2", &what2), B_OK);
    EXPECT_EQ(static_cast<uint32>(what2), kFlashOn);
    EXPECT_EQ(got.FindInt32("UIN", &uin), B_OK);
    EXPECT_EQ(uin, 12345);
    EXPECT_EQ(got.FindString("nick", &nick), B_OK);
    EXPECT_STREQ(nick, "ann");

    // Installing a second one is the caller's choice; both are counted.
    ProbeIcon another;
    BMessage second = ArchiveOf(another);
    ASSERT_EQ(facility->AddReplicant(&second), B_OK);
    EXPECT_EQ(facility->CountReplicants(kName), 2);

    EXPECT_EQ(facility->RemoveReplicant(kName), B_OK);
    EXPECT_EQ(facility->RemoveReplicant(kName), B_OK);
    EXPECT_EQ(facility->CountReplicants(kName), 0);
    EXPECT_EQ(facility->RemoveReplicant(kName), B_NAME_NOT_FOUND);
    EXPECT_EQ(facility->DeliverToReplicant(kName, &talk), B_NAME_NOT_FOUND);
}

TEST_F(TrayFacilityTest, DrawsTheViewIntoAnImageAndPassesClicks) {
    ProbeIcon local;
    BMessage archive = ArchiveOf(local);
    ASSERT_EQ(facility->AddReplicant(&archive), B_OK);
    Settle();
    const QImage image = facility->RenderReplicant(kName);
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.pixelColor(8, 8), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the shelf lends no background";

    for (uint32 buttons : {B_PRIMARY_MOUSE_BUTTON, B_SECONDARY_MOUSE_BUTTON}) {
        ASSERT_EQ(facility->ClickReplicant(kName, buttons), B_OK);
    }
    Settle();
    EXPECT_EQ(gSeen.clicks, (std::vector<int32>{1, 2}));
    EXPECT_EQ(facility->ClickReplicant("nobody", 1), B_NAME_NOT_FOUND);
    EXPECT_TRUE(facility->RenderReplicant("nobody").isNull());
}

TEST_F(TrayFacilityTest, RefusesArchivesThatMakeNoView) {
    BMessage empty(B_ARCHIVED_OBJECT);
    BMessage unknown(B_ARCHIVED_OBJECT);
    unknown.AddString("class", "NoSuchClass");
    NotAView notAView;
    BMessage plain = ArchiveOf(notAView);
    for (BMessage* archive : {&empty, &unknown, &plain}) {
        EXPECT_EQ(facility->AddReplicant(archive), B_BAD_VALUE);
    }
    EXPECT_EQ(facility->AddReplicant(nullptr), B_BAD_VALUE);
    EXPECT_EQ(facility->CountReplicants(), 0);
}

// The offscreen platform has no system tray: there is no facility to ask,
// and asking takes no time worth waiting for.
TEST(TrayWithoutSystemTray, ThereIsNoFacility) {
    EnsureApplication();
    ASSERT_FALSE(TrayFacility::SystemTrayAvailable());
    EXPECT_EQ(TrayFacility::Instance(), nullptr);
}
