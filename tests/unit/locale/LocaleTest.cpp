/*
 * Checks the table of interface texts that Locale builds from its defaults and an optional
 * language file. The fixture points the configuration directory at a temporary folder, and the
 * tests write files there before constructing a Locale, because construction is what loads them.
 * Some tests pass the table through its written forms and compare it with the original. Others fix
 * how single lines are scanned, how the file is chosen, and what remains when the file is missing,
 * out of bounds or random bytes.
 */
#include <Locale.h>
#include <Prefs.h>

#include "TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        configHome = zabo::test::MakeTempDir("config");
        // Must happen before a test creates its ZPreferences and Locale, or they would look
        // outside the temporary folder.
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        // The folder macros are string literals that join with the slashes at compile time.
        localeFolder = configHome + "/" SETTINGS_FOLDER "/" LOCALE_PATH;
        fs::create_directories(localeFolder);
    }

    // Binary mode keeps bytes such as a carriage return unchanged. The temporary stream closes at
    // the end of the statement, so the contents are on disk before a Locale reads them.
    void WriteLanguageFile(const std::string& name, const std::string& contents) {
        std::ofstream(localeFolder + "/" + name, std::ios::binary) << contents;
    }

    std::string configHome;
    std::string localeFolder;
};

TEST_F(LocaleTest, DefaultTableHoldsEveryKey) {
    ZPreferences prefs;
    Locale locale(&prefs);
    // The 395 texts of the first table, two alerts of the preferences window,
    // four texts of the tray icon and notifications, six of the user details
    // windows, seven of the history and conversation search, four of the
    // chat window's not-sent line and four of the away messages
    // and 28 of the connection state, three of the directory search and six
    // of storage faults.
    EXPECT_EQ(Locale::DefaultKeyCount(), 459u);

    struct Sample {
        const char* key;
        const char* text;
    };
    // Picks awkward texts as well as ordinary ones: an empty text, a leading blank, UTF-8 bytes
    // and an embedded line feed.
    const Sample samples[] = {
        {"constant1", "Zabo-ICQ"},
        {"n/alabel", "N/A"},
        {"label110", ""},
        {"menuitem40", " Send Message"},
        {"text190", "Error opening file"},
        {"text143", "Prefix messages you haven't seen yet with '\xE2\x88\x9A' in the title bar"},
        {"text210", "Your attempt to update your user info has failed!\nSilly ICQ. Try again or "
                    "something."},
        {"country0", "Not Entered"},
        {"country175", "Zimbabwe"},
        {"title8", "Send URL to"},
    };
    for (const Sample& sample : samples) {
        EXPECT_STREQ(locale.FindString(sample.key), sample.text) << sample.key;
    }
    // An unknown key and a null key both give an empty string rather than a null pointer, so
    // callers can use the result directly.
    EXPECT_STREQ(locale.FindString("no-such-key"), "");
    EXPECT_STREQ(locale.FindString(nullptr), "");
}

// DumpLocale writes the form a language file takes: reading the dump back
// changes nothing, apart from the texts a language file cannot hold: one
// with a line feed, an empty one (it takes the next line) and one that
// begins with a blank.
TEST_F(LocaleTest, DumpReadsBackAsTheSameTable) {
    ZPreferences prefs;
    Locale original(&prefs);
    testing::internal::CaptureStdout();
    original.DumpLocale();
    const std::string dump = testing::internal::GetCapturedStdout();

    std::vector<std::string> keys;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        // The key is what precedes the first colon, so colons inside a text do no harm. The second
        // line of text210 starts with "Silly" and holds no key, so it must not be counted.
        if (colon != std::string::npos && line.rfind("Silly", 0) != 0) {
            keys.push_back(line.substr(0, colon));
        }
    }
    EXPECT_EQ(keys.size(), 459u);

    WriteLanguageFile("current", dump);
    Locale reread(&prefs);
    for (const std::string& key : keys) {
        // These three come back changed: text210 is cut at its line feed, label110 takes the
        // following line as its text, and menuitem40 loses its leading blank. An entry swallowed
        // on the way keeps its default, which equals the original, so its comparison still holds.
        if (key == "text210" || key == "label110" || key == "menuitem40") {
            continue;
        }
        EXPECT_STREQ(reread.FindString(key.c_str()), original.FindString(key.c_str())) << key;
    }
}

// The language file the program ships reads back as exactly the built-in
// table, the texts a file cannot hold included (they keep their defaults).
TEST_F(LocaleTest, ShippedLanguageFileReadsBackAsTheWholeTable) {
    ZPreferences prefs;
    Locale original(&prefs);
    const std::string file = original.LanguageFileText();
    // Every key but the three that cannot be written gives one entry line.
    const auto keys = static_cast<std::ptrdiff_t>(Locale::DefaultKeyCount());
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), keys);

    WriteLanguageFile("current", file);
    Locale reread(&prefs);
    std::istringstream lines(file);
    int compared = 0;
    for (std::string line; std::getline(lines, line);) {
        // A line starting with "# " carries its key two characters in. For "# text210: ..." the
        // colon is at 9, so the key is the 7 characters from position 2. Such a key is skipped
        // when the file is read and so must still have its default.
        const std::string key =
            line.substr(line[0] == '#' ? 2 : 0, line.find(':') - (line[0] == '#' ? 2 : 0));
        EXPECT_STREQ(reread.FindString(key.c_str()), original.FindString(key.c_str())) << key;
        ++compared;
    }
    EXPECT_EQ(compared, keys);
}

// One file and the text expected for one key after loading it. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct ScanCase {
    const char* name;
    std::string contents;
    const char* key;
    const char* text;
};

// GoogleTest finds this by argument lookup and prints the short name in place of the raw members.
void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class LanguageFileScanning : public LocaleTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(LanguageFileScanning, GivesTheText) {
    const ScanCase& c = GetParam();
    WriteLanguageFile("current", c.contents);
    ZPreferences prefs;
    Locale locale(&prefs);
    EXPECT_STREQ(locale.FindString(c.key), c.text);
}

// The cases follow from one scan: a key runs to the next colon, even across a line end, then white
// space including line feeds is skipped, and the text runs to the end of the line. So "a stray
// line\nokbutton: Yes" yields the unknown key "a stray line\nokbutton" and leaves okbutton at
// "OK", while nobutton on the next line is read normally. Likewise "okbutton:\ncancelbutton: Stop"
// gives okbutton the whole second line and cancelbutton keeps "Cancel".
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageFileScanning,
    ::testing::Values(
        ScanCase{"replaces", "okbutton: Fine\n", "okbutton", "Fine"},
        ScanCase{"others_stay_english", "okbutton: Fine\n", "cancelbutton", "Cancel"},
        ScanCase{"blank_before_colon", "okbutton : Fine\n", "okbutton", "OK"},
        ScanCase{"empty_takes_next_comment", "okbutton:\n# remark\n", "okbutton", "# remark"},
        ScanCase{"empty_takes_next_entry", "okbutton:\ncancelbutton: Stop\n", "okbutton",
                 "cancelbutton: Stop"},
        ScanCase{"next_entry_is_lost", "okbutton:\ncancelbutton: Stop\n", "cancelbutton", "Cancel"},
        ScanCase{"hash_after_colon", "okbutton: #1 choice\n", "okbutton", "#1 choice"},
        ScanCase{"indented_comment", "  \t# okbutton: No\nokbutton: Yes\n", "okbutton", "Yes"},
        ScanCase{"last_line_without_newline", "cancelbutton: A\nokbutton: Last", "okbutton",
                 "Last"},
        ScanCase{"comment_at_end", "okbutton: Yes\n# end", "okbutton", "Yes"},
        ScanCase{"crlf_keeps_cr", "okbutton: Yes\r\n", "okbutton", "Yes\r"},
        ScanCase{"trailing_blanks_kept", "okbutton: Yes  \n", "okbutton", "Yes  "},
        ScanCase{"tabs_before_text", "okbutton:\t\tYes\n", "okbutton", "Yes"},
        ScanCase{"carriage_return_is_not_white", "\rokbutton: Yes\n", "okbutton", "OK"},
        ScanCase{"unknown_key_ignored", "brandnew: x\n", "brandnew", ""},
        ScanCase{"line_without_colon_swallows_next", "a stray line\nokbutton: Yes\nnobutton: Nej\n",
                 "okbutton", "OK"},
        ScanCase{"entry_after_swallowed_one", "a stray line\nokbutton: Yes\nnobutton: Nej\n",
                 "nobutton", "Nej"},
        ScanCase{"colon_in_text", "label82: Port: number\n", "label82", "Port: number"},
        ScanCase{"one_line_for_text210", "text210: Update failed.\n", "text210", "Update failed."},
        ScanCase{"utf8_text", "okbutton: J\xC3\xA1\n", "okbutton", "J\xC3\xA1"},
        ScanCase{"blank_lines_between", "\n\n   \nokbutton: Yes\n\n", "okbutton", "Yes"},
        ScanCase{"text_may_be_emptied_by_eof", "okbutton:", "okbutton", ""},
        ScanCase{"no_colon_at_all", "just words", "okbutton", "OK"}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST_F(LocaleTest, SettingChoosesTheFile) {
    // Both files exist and define the same key, so the text found shows which one was loaded.
    WriteLanguageFile("current", "okbutton: From current\n");
    WriteLanguageFile("svenska", "okbutton: Javisst\n");
    ZPreferences prefs;
    prefs.WriteString("locale_file", "svenska", true);
    Locale locale(&prefs);
    EXPECT_STREQ(locale.FindString("okbutton"), "Javisst");
}

TEST_F(LocaleTest, MissingFileKeepsEnglish) {
    ZPreferences prefs;
    prefs.WriteString("locale_file", "absent", true);
    Locale locale(&prefs);
    EXPECT_STREQ(locale.FindString("okbutton"), "OK");
    // A failed load is reported by SetLocale, while the constructor leaves the defaults in place.
    // The same object can still load another file afterwards.
    EXPECT_EQ(locale.SetLocale("absent"), B_ERROR);
    WriteLanguageFile("later", "okbutton: Later\n");
    EXPECT_EQ(locale.SetLocale("later"), B_OK);
    EXPECT_STREQ(locale.FindString("okbutton"), "Later");
}

// The setting names a file inside "Locale"; a path that leads out is refused.
TEST_F(LocaleTest, FileNameCannotLeaveTheLocaleFolder) {
    // The target really exists and would change okbutton, so getting "OK" shows that the name was
    // refused and not merely that no file was found.
    std::ofstream(configHome + "/" SETTINGS_FOLDER "/outside") << "okbutton: Escaped\n";
    ZPreferences prefs;
    prefs.WriteString("locale_file", "../outside", true);
    Locale locale(&prefs);
    EXPECT_STREQ(locale.FindString("okbutton"), "OK");
}

TEST_F(LocaleTest, RandomBytesNeverBreakTheTable) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(4242);
    ZPreferences prefs;
    for (int round = 0; round < 20; round++) {
        std::string contents(size_t(random() % 20000), '\0');
        for (char& c : contents) {
            // Colons, line feeds and hashes each get an extra one-in-eight chance, so the scanner
            // meets many keys, line ends and comments instead of mostly plain bytes.
            const unsigned pick = random() % 8;
            c = pick == 0 ? ':' : pick == 1 ? '\n' : pick == 2 ? '#' : char(random() % 256);
        }
        // Five of the twenty rounds (0, 4, 8, 12 and 16) end with a well-formed entry for a known
        // key.
        if (round % 4 == 0) {
            contents += "\nokbutton: Survivor\n";
        }
        WriteLanguageFile("current", contents);
        Locale locale(&prefs);
        // Only a non-null result is required: random bytes may set okbutton themselves, or an
        // unfinished line before the appended entry may swallow it.
        EXPECT_NE(locale.FindString("okbutton"), nullptr);
        EXPECT_STREQ(locale.FindString("not-a-key"), "");
        // Dumping walks the table after the load, so damage to an entry that was not looked up can
        // show here too.
        testing::internal::CaptureStdout();
        locale.DumpLocale();
        EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    }
}

} // namespace
