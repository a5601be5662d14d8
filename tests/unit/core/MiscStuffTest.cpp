/*
 * Pins down small conversion helpers with tables of inputs and expected results: status codes
 * between library and program, encoding constants and letters, file names from a UIN, font sizes
 * and text keys. Unknown inputs stand beside the valid ones, so the fallbacks are fixed as well.
 * The last test builds a folder tree on disc, because the data folder chosen for an executable
 * depends on which folders exist.
 */
#include <MiscStuff.h>
#include <ZManager.h>

#include <gtest/gtest.h>

#include <TestEnvironment.h>

#include <filesystem>
#include <string>

namespace {

TEST(StatusMapping, LibraryToProgram) {
    // The low bits choose the status, so 0x200 | 1 reads as 1. The low bits of 7, 0x1FF and -1
    // name no status, and these come out as offline.
    struct {
        long library;
        ICQStatus program;
    } const cases[] = {
        {0, ICQ_STATUS_AVAILABLE},
        {1, ICQ_STATUS_AWAY},
        {2, ICQ_STATUS_NOT_AVAILABLE},
        {3, ICQ_STATUS_OCCUPIED},
        {4, ICQ_STATUS_DND},
        {5, ICQ_STATUS_FREE_FOR_CHAT},
        {6, ICQ_STATUS_OFFLINE},
        {0x200 | 1, ICQ_STATUS_AWAY}, // high bits ignored
        {0x1000 | 5, ICQ_STATUS_FREE_FOR_CHAT},
        {7, ICQ_STATUS_OFFLINE},
        {0x1FF, ICQ_STATUS_OFFLINE},
        {-1, ICQ_STATUS_OFFLINE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusA(c.library), c.program) << c.library;
    }
}

TEST(StatusMapping, ProgramToLibraryAndIcon) {
    // Program and library number the statuses differently: program 1 is free for chat, while
    // library 1 is away. Values past the known ones show icon 7, as offline does, but 9 has icon
    // 8.
    struct {
        uint32 program;
        ICQ2000::Status library;
        int icon;
    } const cases[] = {
        {0, ICQ2000::STATUS_ONLINE, 0},     {1, ICQ2000::STATUS_FREEFORCHAT, 1},
        {2, ICQ2000::STATUS_AWAY, 2},       {3, ICQ2000::STATUS_NA, 3},
        {4, ICQ2000::STATUS_OCCUPIED, 4},   {5, ICQ2000::STATUS_DND, 5},
        {6, ICQ2000::STATUS_ONLINE, 6},     {7, ICQ2000::STATUS_OFFLINE, 7},
        {8, ICQ2000::STATUS_OFFLINE, 7},    {9, ICQ2000::STATUS_OFFLINE, 8},
        {1234, ICQ2000::STATUS_OFFLINE, 7},
    };
    for (const auto& c : cases) {
        const auto status = static_cast<ICQStatus>(c.program);
        EXPECT_EQ(StatusB(status), c.library) << c.program;
        // Only Invisible hides an online user; the others are seen as they are.
        EXPECT_EQ(StatusInvisible(status), c.program == 6) << c.program;
        EXPECT_EQ(StatusC(status), c.icon) << c.program;
    }
}

TEST(StatusMapping, EveryTalkingStatusSurvivesTheRoundTrip) {
    // Needs the enumerators between these two to be consecutive. Invisible stays out because
    // StatusB gives online for it, which could not be told from available on the way back.
    for (uint32 s = ICQ_STATUS_AVAILABLE; s <= ICQ_STATUS_DND; s++) {
        EXPECT_EQ(StatusA(StatusB(static_cast<ICQStatus>(s))), s);
    }
}

TEST(Encodings, LettersOfConstants) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRS";
    for (unsigned long constant = 0; constant <= 18; constant++) {
        EXPECT_EQ(TranslateFromEncoding(constant), letters[constant]) << constant;
    }
    // The fallback letter O is the letter of 14, so an unknown constant reads as encoding 14.
    for (unsigned long other : {19UL, 42UL, 1000UL}) {
        EXPECT_EQ(TranslateFromEncoding(other), 'O') << other;
    }
}

TEST(Encodings, ConstantsOfLetters) {
    ZManager* noManager = nullptr;
    // The two directions are not exact inverses: Z gives 42, but 42 gives O in the test above.
    struct {
        char letter;
        unsigned long constant;
    } const cases[] = {{'A', 0},  {'B', 1},  {'N', 13}, {'O', 14}, {'P', 15}, {'S', 18},
                       {'Z', 42}, {'?', 14}, {'T', 14}, {'a', 14}, {'\0', 14}};
    for (const auto& c : cases) {
        EXPECT_EQ(TranslateToEncoding(c.letter, noManager), c.constant) << c.letter;
    }
}

TEST(Encodings, LowerCaseOFollowsTheDefault) {
    // The cast picks the overload that takes the default itself; a bare 0 could equally be a null
    // ZManager pointer.
    EXPECT_EQ(TranslateToEncoding('o', uint32(17)), 17u);
    EXPECT_EQ(TranslateToEncoding('o', uint32(0)), 0u);
    // A marker has no letter of its own, so it falls back to 14.
    EXPECT_EQ(TranslateToEncoding('o', kFollowDefaultEncoding), 14u);
    EXPECT_EQ(TranslateToEncoding('o', static_cast<ZManager*>(nullptr)), 14u);
}

TEST(Encodings, MenuListsTwelveDistinctEncodingsInKeyOrder) {
    std::string previousKey;
    for (const EncodingMenuEntry& entry : kEncodingMenu) {
        // A strict comparison of the key texts also rules out a repeated key. The empty string at
        // the start sorts before the first one.
        EXPECT_LT(previousKey, entry.textKey);
        EXPECT_NE(TranslateFromEncoding(entry.encoding), 0);
        previousKey = entry.textKey;
    }
    EXPECT_STREQ(kEncodingMenu[11].textKey, "menuitem121");
    EXPECT_EQ(kEncodingMenu[11].encoding, 14u);
}

TEST(Helpers, FileNamesFromUin) {
    char buffer[256];
    MakeFilenameFromUIN(buffer, 12345, "user");
    EXPECT_STREQ(buffer, "user-12345");
    // The largest 32-bit UIN must be printed unsigned; as a signed number it would become -1.
    MakeFilenameFromUIN(buffer, 4294967295u, "windowpos");
    EXPECT_STREQ(buffer, "windowpos-4294967295");
    MakeFilenameFromUIN(buffer, 0, "history");
    EXPECT_STREQ(buffer, "history-0");
}

TEST(Helpers, MarkupFontSizes) {
    // The position is the markup size. Sizes 0 and 8 lie outside 1 to 7 and give 12, as does the
    // negative size below.
    const int points[] = {12, 8, 10, 12, 14, 18, 24, 38, 12};
    for (int size = 0; size <= 8; size++) {
        EXPECT_EQ(ConvertFontSize(size), points[size]) << size;
    }
    EXPECT_EQ(ConvertFontSize(-3), 12);
}

TEST(Helpers, StatusTextKeys) {
    EXPECT_STREQ(StatusTextKey(ICQ_STATUS_AVAILABLE), "menuitem20");
    EXPECT_STREQ(StatusTextKey(ICQ_STATUS_INVISIBLE), "menuitem26");
    EXPECT_STREQ(StatusTextKey(ICQ_STATUS_OFFLINE), "text21");
    EXPECT_STREQ(StatusTextKey(ICQ_STATUS_RECONNECTING), "text22");
    EXPECT_STREQ(StatusTextKey(ICQ_STATUS_RED), "");
}

} // namespace

TEST(ProgramDataFolder, InstalledUnderItsPrefixOrBesideItsBuild) {
    namespace fs = std::filesystem;
    // Under usr both bin and the data folder exist, under opt only bin, and build/src is never
    // created: the executable's path is judged without the file having to be there.
    const fs::path root = zabo::test::MakeTempDir("prefix");
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share/zabo-icq");
    fs::create_directories(root / "opt/bin");
    struct {
        fs::path executable;
        fs::path folder;
    } const cases[] = {
        {root / "usr/bin/zabo-icq", root / "usr/share/zabo-icq"},
        // A bin folder with no data beside it is a build or a copy: the program's own folder.
        {root / "opt/bin/zabo-icq", root / "opt/bin"},
        {root / "build/src/zabo-icq", root / "build/src"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramDataFolderOf(c.executable.string()), c.folder.string()) << c.executable;
    }
    EXPECT_FALSE(ProgramDataFolder().empty());
}
