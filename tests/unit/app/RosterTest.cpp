/*
 * Checks which links be_roster->Launch passes on to a launch hook and which status it returns for
 * each. The hook receives the type and the link, so a test can record a launch or make it fail
 * with a status of its choice. Both tests install their hook before launching and remove it at the
 * end, since it is set outside the test object and would otherwise carry over.
 */
#include <PlatformHooks.h>
#include <Roster.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Roster, LaunchesOnlyWebAndMailLinksThroughTheHook) {
    std::vector<std::pair<std::string, std::string>> launched;
    zplatform::SetLaunchHook([&](const std::string& mime, const std::string& arg) {
        launched.emplace_back(mime, arg);
        return B_OK;
    });
    struct Case {
        const char* mime;
        const char* arg;
        status_t expected;
    };
    const Case cases[] = {
        {"text/html", "http://example.org/a?b=c", B_OK},
        {"text/html", "HTTP://EXAMPLE.ORG", B_OK},
        {"text/html", "https://example.org", B_OK},
        {"text/x-email", "mailto:someone@example.org", B_OK},
        {"text/html", "file:///etc/passwd", B_BAD_VALUE},
        {"text/html", "/usr/bin/xterm", B_BAD_VALUE},
        {"text/html", "--help", B_BAD_VALUE},
        {"text/html", "http://evil\n--version", B_BAD_VALUE},
        {"text/x-email", "http://example.org", B_BAD_VALUE},
        {"application/x-vnd.other", "http://example.org", B_LAUNCH_FAILED_NO_PREFERRED_APP},
    };
    for (const Case& c : cases) {
        char* args[] = {const_cast<char*>(c.arg)};
        EXPECT_EQ(be_roster->Launch(c.mime, 1, args), c.expected) << c.mime << " " << c.arg;
    }
    // Refused links must not reach the hook, so the four B_OK rows are the whole record, in table
    // order.
    ASSERT_EQ(launched.size(), 4u);
    EXPECT_EQ(launched[0],
              (std::pair<std::string, std::string>("text/html", "http://example.org/a?b=c")));
    EXPECT_EQ(launched[3].first, "text/x-email");

    char* none[] = {nullptr};
    // A zero count and a null argument are both refused before the hook runs, as the unchanged
    // size of 4 shows.
    EXPECT_EQ(be_roster->Launch("text/html", 0, none), B_BAD_VALUE);
    EXPECT_EQ(be_roster->Launch("text/html", 1, none), B_BAD_VALUE);
    EXPECT_EQ(launched.size(), 4u);
    // The lambda refers to the local vector, so it must not stay installed once the test returns.
    zplatform::SetLaunchHook(nullptr);
}

TEST(Roster, HookFailureIsReported) {
    zplatform::SetLaunchHook([](const std::string&, const std::string&) {
        return static_cast<status_t>(B_LAUNCH_FAILED);
    });
    char* args[] = {const_cast<char*>("http://example.org")};
    EXPECT_EQ(be_roster->Launch("text/html", 1, args), B_LAUNCH_FAILED);
    zplatform::SetLaunchHook(nullptr);
}

} // namespace
