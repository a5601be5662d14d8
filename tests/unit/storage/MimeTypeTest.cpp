/*
 * Checks how a file's type and bookmark address are found: from a stored attribute when there is
 * one, otherwise from the name and body. Two helpers open each path afresh and turn failure into a
 * marker text, so tables can compare plain strings. The last test leaves files aside and checks
 * the rules for type names themselves.
 */
#include <MimeType.h>
#include <Node.h>
#include <NodeInfo.h>
#include <TypeConstants.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "StorageTestSupport.h"

using storage_test::WriteRaw;

namespace {

// Creates a new node each time, so a type set through another node is seen just if it was really
// stored. Failure becomes "<error>", which matches none of the expected types.
std::string TypeOf(const std::string& path) {
    BNode node(path.c_str());
    BNodeInfo info(&node);
    char type[B_MIME_TYPE_LENGTH] = {};
    if (info.GetType(type) != B_OK) {
        return "<error>";
    }
    return type;
}

std::string MetaUrl(const std::string& path) {
    BNode node(path.c_str());
    char url[300] = {};
    ssize_t length = node.ReadAttr("META:url", B_STRING_TYPE, 0, url, 299);
    return length > 0 ? std::string(url) : std::string("<none>");
}

// The name matters as much as the contents, since its extension takes part in the guess.
struct LinkFileCase {
    const char* name;
    const char* contents;
    const char* type;
    const char* url;
};

TEST(MimeTypeTest, RecognisesBookmarkFilesAndTheirUrls) {
    // Nothing is stored as an attribute, so the address has to come from the body. A desktop file
    // counts as a bookmark when its own group says Type=Link, which is why the application and the
    // foreign group keep the general type and give no address. Spaces around the equals sign and
    // carriage returns are dropped, and the escape \s becomes a space. A .url file is a bookmark
    // by extension, in capitals or even when empty.
    const LinkFileCase cases[] = {
        {"site.desktop",
         "[Desktop Entry]\nVersion=1.0\nType=Link\nName=Site\nURL=https://example.org/a\n",
         B_BOOKMARK_MIME_TYPE, "https://example.org/a"},
        {"spaces.desktop",
         "# comment\n[Desktop Entry]\r\nType = Link\r\nURL = http://x.org/\\s?\r\n",
         B_BOOKMARK_MIME_TYPE, "http://x.org/ ?"},
        {"app.desktop", "[Desktop Entry]\nType=Application\nExec=true\nURL=http://no/\n",
         "application/x-desktop", "<none>"},
        {"other-group.desktop", "[Other]\nType=Link\nURL=http://no/\n", "application/x-desktop",
         "<none>"},
        {"Shortcut.URL", "[InternetShortcut]\nURL=http://www.icq.com/\n", B_BOOKMARK_MIME_TYPE,
         "http://www.icq.com/"},
        {"empty.url", "", B_BOOKMARK_MIME_TYPE, "<none>"},
        {"notes.txt", "plain text\n", "text/plain", "<none>"},
    };
    std::string folder = zabo::test::MakeTempDir("links");
    for (const LinkFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = folder + "/" + c.name;
        WriteRaw(path, c.contents);
        EXPECT_EQ(TypeOf(path), c.type);
        EXPECT_EQ(MetaUrl(path), c.url);
    }
}

// The body describes a bookmark throughout, so each other answer must come from an attribute.
TEST(MimeTypeTest, StoredTypeAndUrlWinOverGuesses) {
    std::string path = zabo::test::MakeTempDir("stored") + "/site.desktop";
    WriteRaw(path, "[Desktop Entry]\nType=Link\nURL=http://from-body/\n");
    BNode node(path.c_str());
    BNodeInfo info(&node);
    EXPECT_EQ(info.SetType("text/x-email"), B_OK);
    EXPECT_EQ(TypeOf(path), "text/x-email");
    EXPECT_EQ(info.SetType("not a type"), B_BAD_VALUE);
    // Setting null takes the stored type away, and the guess from the body shows again. The
    // malformed name before it was refused.
    EXPECT_EQ(info.SetType(nullptr), B_OK);
    EXPECT_EQ(TypeOf(path), B_BOOKMARK_MIME_TYPE);

    const char stored[] = "http://from-attribute/";
    // Stores the terminator too, as string attributes do elsewhere. The result must now differ
    // from the address in the body.
    node.WriteAttr("META:url", B_STRING_TYPE, 0, stored, sizeof stored);
    EXPECT_EQ(MetaUrl(path), stored);
}

TEST(MimeTypeTest, OddFilesGetATypeWithoutBlocking) {
    std::string folder = zabo::test::MakeTempDir("odd");
    // The extension invites reading the body, but reading a pipe without a writer could wait for
    // ever, so it must get the general binary type instead.
    ASSERT_EQ(mkfifo((folder + "/pipe.desktop").c_str(), 0600), 0);
    EXPECT_EQ(TypeOf(folder + "/pipe.desktop"), "application/octet-stream");
    EXPECT_EQ(MetaUrl(folder + "/pipe.desktop"), "<none>");
    EXPECT_EQ(TypeOf(folder), "application/x-vnd.Be-directory");

    BNodeInfo unset;
    char type[B_MIME_TYPE_LENGTH];
    EXPECT_EQ(unset.GetType(type), B_NO_INIT);
}

TEST(MimeTypeTest, ValidityComparisonAndSupertypes) {
    struct Case {
        const char* type;
        bool valid;
    };
    // A lone supertype is valid, but a slash needs text on both sides and may occur once. Spaces
    // and bytes outside ASCII are refused, as are the empty string and null.
    const Case cases[] = {
        {"text/html", true}, {"application/x-vnd.Be-bookmark", true},
        {"text", true},      {"text/", false},
        {"/html", false},    {"text/ht ml", false},
        {"a/b/c", false},    {"", false},
        {nullptr, false},    {"text/h\xc3\xa9", false},
    };
    for (const Case& c : cases) {
        // Null cannot be printed as text, so the trace uses a label for it.
        SCOPED_TRACE(c.type ? c.type : "(null)");
        EXPECT_EQ(BMimeType::IsValid(c.type), c.valid);
        EXPECT_EQ(BMimeType(c.type).InitCheck() == B_OK, c.valid);
    }
    // All the characters are allowed, so length alone makes this name fail.
    EXPECT_EQ(BMimeType(std::string(300, 'a').c_str()).InitCheck(), B_BAD_VALUE);

    // Comparison ignores case, so this spelling equals the constant.
    BMimeType bookmark("Application/X-Vnd.Be-Bookmark");
    EXPECT_TRUE(bookmark == B_BOOKMARK_MIME_TYPE);
    BMimeType super;
    EXPECT_EQ(bookmark.GetSupertype(&super), B_OK);
    EXPECT_TRUE(super == "application");
    EXPECT_TRUE(super.IsSupertypeOnly());
    // Containment runs one way: "application" contains its subtypes, but a full type does not
    // contain its supertype.
    EXPECT_TRUE(super.Contains(&bookmark));
    EXPECT_FALSE(bookmark.Contains(&super));
}

} // namespace
