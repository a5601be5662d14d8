/*
 * Checks that a handler can be written into a message, flattened to bytes and rebuilt from the
 * class name stored with it. Archive writes the fields, the archive constructor reads them back,
 * and Instantiate is the function that the class registry hands to instantiate_object.
 */
#include <Archivable.h>
#include <Handler.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A handler that keeps a frame and a flag, as archived views do.
class ArchivedIcon : public BHandler {
public:
    ArchivedIcon(const char* name, BRect bounds, bool loggedIn)
        : BHandler(name), fBounds(bounds), fLoggedIn(loggedIn) {}
    explicit ArchivedIcon(BMessage* archive) : BHandler(archive) {
        archive->FindRect("buddy_bounds", &fBounds);
        archive->FindBool("logged_in", &fLoggedIn);
    }
    static BArchivable* Instantiate(BMessage* archive) {
        return validate_instantiation(archive, "ArchivedIcon") ? new ArchivedIcon(archive)
                                                               : nullptr;
    }
    // The base class goes first, and if it fails no field is added. The keys for the frame and the
    // flag must match those the archive constructor reads.
    status_t Archive(BMessage* into, bool deep) const override {
        status_t status = BHandler::Archive(into, deep);
        if (status == B_OK) {
            into->AddString("add_on", "application/x-vnd.Zabo-ICQ");
            into->AddRect("buddy_bounds", fBounds);
            into->AddBool("logged_in", fLoggedIn);
        }
        return status;
    }

    BRect fBounds;
    bool fLoggedIn = false;
};

// Without this entry instantiate_object could not get from the name "ArchivedIcon" to Instantiate.
ZPLATFORM_REGISTER_ARCHIVABLE(ArchivedIcon);

TEST(Archiving, RoundTripThroughTheClassRegistryAndAFlattenedArchive) {
    ArchivedIcon icon("TrayIcon", BRect(0, 0, 15, 15), true);
    BMessage archive(B_ARCHIVED_OBJECT);
    ASSERT_EQ(icon.Archive(&archive, true), B_OK);
    EXPECT_STREQ(archive.GetString("class"), "ArchivedIcon");
    EXPECT_STREQ(archive.GetString("_name"), "TrayIcon");

    // As it would travel to another looper or process.
    std::string flat;
    ASSERT_EQ(archive.Flatten(&flat), B_OK);
    BMessage received;
    ASSERT_EQ(received.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())), B_OK);

    BArchivable* object = instantiate_object(&received);
    auto* rebuilt = dynamic_cast<ArchivedIcon*>(object);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_STREQ(rebuilt->Name(), "TrayIcon");
    EXPECT_EQ(rebuilt->fBounds, BRect(0, 0, 15, 15));
    EXPECT_TRUE(rebuilt->fLoggedIn);
    delete object;
}

TEST(Archiving, ValidationAndUnknownClasses) {
    BMessage archive;
    archive.AddString("class", "SomethingElse");
    // Cleared so that the error checked below must come from validate_instantiation.
    errno = 0;
    EXPECT_FALSE(validate_instantiation(&archive, "ArchivedIcon"));
    EXPECT_EQ(errno, B_MISMATCHED_VALUES);
    EXPECT_EQ(instantiate_object(&archive), nullptr);
    EXPECT_EQ(ArchivedIcon::Instantiate(&archive), nullptr);
    EXPECT_EQ(instantiate_object(nullptr), nullptr);

    // Any of several class names may match.
    archive.AddString("class", "ArchivedIcon");
    EXPECT_TRUE(validate_instantiation(&archive, "ArchivedIcon"));
    // "SomethingElse" is still the first name and has no registered class, so the search must go
    // on to the second.
    EXPECT_EQ(find_instantiation_func(&archive), &ArchivedIcon::Instantiate);
}

} // namespace
