// The pictures bound into the program: every one the program loads is there
// with its size and colour space and is not blank; a missing or damaged
// picture gives null where the program can do without it, and ends the
// program with status 1 after its alert where it cannot.
#include <Bitmap.h>
#include <Message.h>
#include <Resources.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "ResourceBitmaps.h"

namespace {

int OpaquePixels(const BBitmap& bitmap) {
    QImage image = bitmap.ToQImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 128;
        }
    }
    return count;
}

} // namespace

TEST(ResourceBitmapsTest, EveryLoadedPictureHasItsSizeAndColourSpace) {
    struct Case {
        int32 id;
        int width, height;
        color_space space;
    };
    const Case cases[] = {
        {42, 190, 66, B_RGB32},   {962, 16, 16, B_RGBA32},  {963, 16, 16, B_RGBA32},
        {3701, 11, 10, B_RGBA32}, {3702, 11, 10, B_RGBA32}, {3703, 11, 10, B_RGBA32},
        {3704, 11, 10, B_RGBA32}, {3705, 11, 10, B_RGBA32}, {3706, 11, 10, B_RGBA32},
    };
    std::set<std::string> distinct;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        BBitmap* loaded = nullptr;
        GetBitmapFromResources(loaded, c.id, nullptr);
        std::unique_ptr<BBitmap> bitmap(loaded);
        ASSERT_NE(nullptr, bitmap);
        EXPECT_TRUE(bitmap->IsValid());
        EXPECT_EQ(c.width - 1, bitmap->Bounds().IntegerWidth());
        EXPECT_EQ(c.height - 1, bitmap->Bounds().IntegerHeight());
        EXPECT_EQ(c.space, bitmap->ColorSpace());
        // Drawn, not blank: a good part of each picture is opaque.
        EXPECT_GT(OpaquePixels(*bitmap), c.width * c.height / 3);
        distinct.insert(std::string(static_cast<const char*>(bitmap->Bits()),
                                    static_cast<size_t>(bitmap->BitsLength())));
    }
    EXPECT_EQ(std::size(cases), distinct.size()) << "two pictures are the same";
}

TEST(ResourceBitmapsTest, OptionalPicturesGiveNullWhenMissingOrDamaged) {
    std::unique_ptr<BBitmap> status(FindBitmapInResources(kFirstStatusBitmapId + 3));
    ASSERT_NE(nullptr, status);
    EXPECT_TRUE(status->IsValid());

    EXPECT_EQ(nullptr, FindBitmapInResources(965));

    static const char kGarbage[] = "not an archived bitmap at all";
    zplatform::RegisterResource(kBitmapResourceType, 77001, "", kGarbage, sizeof kGarbage);
    EXPECT_EQ(nullptr, FindBitmapInResources(77001));

    // A well-formed message that is no bitmap.
    static std::string notABitmap = [] {
        BMessage message('none');
        message.AddString("class", "BBitmap");
        message.AddRect("_frame", BRect(0, 0, 1000, 1000));
        std::string flat;
        message.Flatten(&flat);
        return flat;
    }();
    zplatform::RegisterResource(kBitmapResourceType, 77002, "", notABitmap.data(),
                                notABitmap.size());
    EXPECT_EQ(nullptr, FindBitmapInResources(77002));
}

namespace {

// Answers the alert that is about to open by pressing its default button.
void AnswerAlertSoon() {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible()) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
                QCoreApplication::sendEvent(widget->focusWidget() ? widget->focusWidget() : widget,
                                            &press);
            }
        }
    });
    timer->start(50);
}

void EnsureApplication() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

void LoadMissingNeededPicture() {
    EnsureApplication();
    AnswerAlertSoon();
    BBitmap* bitmap = nullptr;
    GetBitmapFromResources(bitmap, 965, nullptr);
}

} // namespace

TEST(ResourceBitmapsDeathTest, AMissingNeededPictureEndsTheProgramAfterItsAlert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadMissingNeededPicture(), testing::ExitedWithCode(1), "");
}
