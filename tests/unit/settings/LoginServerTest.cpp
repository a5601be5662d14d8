// The login server settings: what a typed port may be, and what a stored
// host and port are read as, in a real settings folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LoginServer.h"
#include "Prefs.h"
#include "TestEnvironment.h"
#include "icq2000/constants.h"

namespace {

// The return value tells whether the text was accepted and the port comes back through the second
// argument. Blanks may surround the digits but not split them. 4294972486 is 2^32 + 5190, so a
// parser that let the number wrap to 32 bits would take it for 5190.
TEST(LoginServerTest, TypedPortsAreWholeNumbersFromOneTo65535) {
    struct Case {
        const char* typed;
        bool accepted;
        int32 port;
    };
    const Case cases[] = {
        {"5190", true, 5190}, {"1", true, 1},      {"65535", true, 65535},   {" 8080 ", true, 8080},
        {"0", false, 0},      {"65536", false, 0}, {"99999", false, 0},      {"-1", false, 0},
        {"", false, 0},       {"   ", false, 0},   {"51 90", false, 0},      {"5190x", false, 0},
        {"+80", false, 0},    {"0x50", false, 0},  {"4294972486", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // No accepted text gives -7, so finding it unchanged proves that a refusal wrote nothing.
        int32 port = -7;
        EXPECT_EQ(ParseLoginPort(c.typed, port), c.accepted);
        EXPECT_EQ(port, c.accepted ? c.port : -7) << "a refused text must leave the port alone";
    }
    int32 port = 0;
    EXPECT_FALSE(ParseLoginPort(nullptr, port));
}

class StoredServerTest : public testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test stored, before the test body builds its ZPreferences. A
        // folder that does not exist is no error here.
        std::filesystem::remove_all(zabo::test::TestHome() + "/.config/Zabo-ICQ");
    }
};

// A port no socket can use (99999 would be cut to 34463) reads as the
// default, and says so on standard error.
TEST_F(StoredServerTest, StoredPortOutsideTheRangeReadsAsTheDefault) {
    ZPreferences prefs;
    EXPECT_EQ(ReadLoginPort(&prefs), kDefaultLoginPort) << "nothing stored";
    struct Case {
        int32 stored;
        int32 read;
    };
    // Both edges are tried from both sides: 1 and 65535 are read as stored, while 0 and 65536 turn
    // into 5190.
    for (const Case& c : {Case{1, 1}, Case{65535, 65535}, Case{8080, 8080}, Case{99999, 5190},
                          Case{0, 5190}, Case{-5, 5190}, Case{65536, 5190}}) {
        SCOPED_TRACE(c.stored);
        prefs.WriteInt32("icq_port", c.stored, true);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ReadLoginPort(&prefs), c.read);
        const std::string said = testing::internal::GetCapturedStderr();
        // A message is due exactly when the value was replaced: 8080 must stay silent, 99999 must
        // not.
        EXPECT_EQ(said.empty(), c.stored == c.read) << said;
        EXPECT_EQ(prefs.ReadInt32("icq_port", 0, true), c.stored) << "reading changed the file";
    }
    EXPECT_EQ(ReadLoginPort(nullptr), kDefaultLoginPort);
}

TEST_F(StoredServerTest, EmptyStoredHostReadsAsTheDefaultServer) {
    ZPreferences prefs;
    EXPECT_EQ(ReadLoginHost(&prefs), ICQ2000::kDefaultLoginHost);
    // Blanks alone count as an empty host, although the stored string has a length of two.
    prefs.WriteString("icq_host", "  ", true);
    EXPECT_EQ(ReadLoginHost(&prefs), ICQ2000::kDefaultLoginHost);
    prefs.WriteString("icq_host", "127.0.0.1", true);
    EXPECT_EQ(ReadLoginHost(&prefs), "127.0.0.1");
}

} // namespace
