/*
 * Tests the line-based text format that holds the test server's accounts and bots. Parsing fills
 * one AccountFileContents with accounts, bots and error messages, so the tests inspect all three
 * lists. They cover a well-formed mixture, single bad lines, a round trip through the formatter,
 * the demo file and a file that is absent.
 */
#include <AccountFile.h>

#include <TestEnvironment.h>

#include <gtest/gtest.h>

namespace {

using icqtest::AccountFileContents;
using icqtest::ParseAccountText;

TEST(AccountFile, ParsesAccountsBotsEscapesAndComments) {
    AccountFileContents contents;
    // The input mixes CRLF and LF endings, an empty line and a last line without an ending. In the
    // fields, a backslash before a bar or a backslash keeps that character, and a backslash with n
    // stands for a newline.
    ParseAccountText("# comment\r\n"
                     "\n"
                     "account|100001|p\\|w|Nick|First|Last|a@b.c|City|ST|555|http://"
                     "x|line\\none\\\\|49|30|2|yes\r\n"
                     "   # indented comment\n"
                     "bot|100001|occupied|echo|busy \\| really\n"
                     "bot|100002|0x00020001|quiet|",
                     contents);
    EXPECT_TRUE(contents.errors.empty());
    ASSERT_EQ(contents.accounts.size(), 1u);
    const icqtest::Account& a = contents.accounts[0];
    EXPECT_EQ(a.uin, 100001u);
    EXPECT_EQ(a.password, "p|w");
    EXPECT_EQ(a.about, "line\none\\");
    EXPECT_EQ(a.country, 49);
    EXPECT_EQ(a.age, 30);
    EXPECT_EQ(a.sex, 2);
    EXPECT_TRUE(a.authRequired);
    ASSERT_EQ(contents.bots.size(), 2u);
    // The status word "occupied" is turned into 0x0011; the second bot gives its status directly
    // as a hexadecimal number.
    EXPECT_EQ(contents.bots[0].status, 0x0011u);
    EXPECT_TRUE(contents.bots[0].echo);
    EXPECT_EQ(contents.bots[0].awayMessage, "busy | really");
    EXPECT_EQ(contents.bots[1].status, 0x00020001u);
    EXPECT_FALSE(contents.bots[1].echo);
}

TEST(AccountFile, BadLinesAreReportedWithTheirNumberAndSkipped) {
    struct Case {
        const char* line;
        const char* why;
    };
    // The numeric rows sit just outside or well beyond the limits: 4294967296 is 2^32, one more
    // than 32 bits hold, 70000 exceeds 65535 and 300 exceeds 255. The row with a missing field has
    // 14 values after the record type instead of 15.
    const Case cases[] = {
        {"account|0|pw|n|f|l|e|c|s|p|h|a|0|0|0|0", "UIN 0"},
        {"account|12x|pw|n|f|l|e|c|s|p|h|a|0|0|0|0", "UIN not a number"},
        {"account|4294967296|pw|n|f|l|e|c|s|p|h|a|0|0|0|0", "UIN too big"},
        {"account|100001|pw|n|f|l|e|c|s|p|h|a|0|0|0", "a field missing"},
        {"account|100001|pw|n|f|l|e|c|s|p|h|a|70000|0|0|0", "country too big"},
        {"account|100001|pw|n|f|l|e|c|s|p|h|a|0|300|0|0", "age too big"},
        {"account|100001|pw|n|f|l|e|c|s|p|h|a|0|0|3|0", "sex out of range"},
        {"account|100001|pw|n|f|l|e|c|s|p|h|a|0|0|0|maybe", "auth not a flag"},
        {"bot|100001|sleepy|echo|", "unknown status"},
        {"bot|100001|away|chatty|", "unknown behaviour"},
        {"user|100001", "unknown record"},
    };
    for (const Case& c : cases) {
        AccountFileContents contents;
        // The comment in front makes the bad line number 2, which shows that comment lines are
        // counted too.
        ParseAccountText(std::string("# first\n") + c.line + "\n", contents);
        EXPECT_TRUE(contents.accounts.empty() && contents.bots.empty()) << c.why;
        ASSERT_EQ(contents.errors.size(), 1u) << c.why;
        // rfind with position 0 can match at the very start alone, so this tests that the message
        // begins with the line number.
        EXPECT_EQ(contents.errors[0].rfind("2: ", 0), 0u) << c.why << ": " << contents.errors[0];
    }
}

TEST(AccountFile, FormattedLinesReadBackUnchanged) {
    // The braces zero the numbers and the flag, so fields not set below have known values.
    icqtest::Account account{};
    account.uin = 2147483646;
    // Contains both the field separator and the escape character; the newline in the about text
    // needs escaping too, or it would split the record.
    account.password = "a|b\\c";
    account.nick = "N";
    account.about = "two\nlines";
    // 65535 for the country and 255 for the age are the largest 16-bit and 8-bit values, next to
    // the refusals tested above.
    account.country = 65535;
    account.age = 255;
    account.sex = 1;
    AccountFileContents contents;
    ParseAccountText(icqtest::FormatAccountLine(account), contents);
    ASSERT_EQ(contents.accounts.size(), 1u);
    const icqtest::Account& back = contents.accounts[0];
    EXPECT_EQ(back.uin, account.uin);
    EXPECT_EQ(back.password, account.password);
    EXPECT_EQ(back.about, account.about);
    EXPECT_EQ(back.country, account.country);
    EXPECT_EQ(back.age, account.age);
    EXPECT_EQ(back.sex, account.sex);
    EXPECT_FALSE(back.authRequired);
}

TEST(AccountFile, DemoFileLoadsCleanlyWithTheDemoUserAndAnEchoBot) {
    AccountFileContents contents;
    ASSERT_TRUE(icqtest::ReadAccountFile(DEMO_ACCOUNTS_FILE, contents))
        << (contents.errors.empty() ? "" : contents.errors[0]);
    // Looks through all accounts, so the demo file may list them in any order; the bot search
    // below works the same way.
    bool demoUser = false;
    for (const icqtest::Account& account : contents.accounts) {
        demoUser = demoUser || (account.uin == 100001 && account.password == "demo");
    }
    EXPECT_TRUE(demoUser);
    bool echo = false;
    for (const icqtest::Bot& bot : contents.bots) {
        echo = echo || bot.echo;
    }
    EXPECT_TRUE(echo);
}

TEST(AccountFile, MissingFileIsAnError) {
    AccountFileContents contents;
    EXPECT_FALSE(icqtest::ReadAccountFile(zabo::test::MakeTempDir() + "/none.txt", contents));
    // A failed read also leaves a message, not just a false result.
    EXPECT_FALSE(contents.errors.empty());
}

} // namespace
