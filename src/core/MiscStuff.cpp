/*
 * Stateless conversions between the forms in which the program holds statuses, text encodings and
 * font sizes, plus small helpers for file names, the data folder and the Escape key. StatusA and
 * StatusB translate between library and program statuses, while TranslateFromEncoding and
 * TranslateToEncoding turn encoding numbers into single letters and back. Input outside the known
 * values falls back to a fixed result instead of reporting an error.
 */
#include "MiscStuff.h"

#include <InterfaceDefs.h>
#include <Message.h>

#include "ZManager.h"

#include <Debug.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr size_t kFileNameLength = 256;
constexpr unsigned kLibraryStatusBits = 0x1FF;

} // namespace

const EncodingMenuEntry kEncodingMenu[kEncodingMenuCount] = {
    {1, "menuitem110"},  {4, "menuitem111"}, {16, "menuitem112"}, {18, "menuitem113"},
    {17, "menuitem114"}, {6, "menuitem115"}, {11, "menuitem116"}, {12, "menuitem117"},
    {15, "menuitem118"}, {0, "menuitem119"}, {10, "menuitem120"}, {14, "menuitem121"},
};

ICQStatus StatusA(long libraryStatus) {
    // Compared before masking, because the switch sees just the low nine bits and drops higher
    // flags.
    if (libraryStatus == ICQ2000::STATUS_OFFLINE) {
        return ICQ_STATUS_OFFLINE;
    }
    switch (static_cast<unsigned long>(libraryStatus) & kLibraryStatusBits) {
    case ICQ2000::STATUS_ONLINE:
        return ICQ_STATUS_AVAILABLE;
    case ICQ2000::STATUS_AWAY:
        return ICQ_STATUS_AWAY;
    case ICQ2000::STATUS_NA:
        return ICQ_STATUS_NOT_AVAILABLE;
    case ICQ2000::STATUS_OCCUPIED:
        return ICQ_STATUS_OCCUPIED;
    case ICQ2000::STATUS_DND:
        return ICQ_STATUS_DND;
    case ICQ2000::STATUS_FREEFORCHAT:
        return ICQ_STATUS_FREE_FOR_CHAT;
    case ICQ2000::STATUS_OFFLINE:
        return ICQ_STATUS_OFFLINE;
    default:
        PRINT(("DID NOT FIND A STATUS\n"));
        return ICQ_STATUS_OFFLINE;
    }
}

// Not a full inverse of StatusA: invisible becomes online, so a caller must also pass on
// StatusInvisible or the user shows as plainly online.
ICQ2000::Status StatusB(ICQStatus status) {
    switch (status) {
    case ICQ_STATUS_AVAILABLE:
        return ICQ2000::STATUS_ONLINE;
    case ICQ_STATUS_FREE_FOR_CHAT:
        return ICQ2000::STATUS_FREEFORCHAT;
    case ICQ_STATUS_AWAY:
        return ICQ2000::STATUS_AWAY;
    case ICQ_STATUS_NOT_AVAILABLE:
        return ICQ2000::STATUS_NA;
    case ICQ_STATUS_OCCUPIED:
        return ICQ2000::STATUS_OCCUPIED;
    case ICQ_STATUS_DND:
        return ICQ2000::STATUS_DND;
    case ICQ_STATUS_INVISIBLE:
        return ICQ2000::STATUS_ONLINE; // with StatusInvisible
    default:
        return ICQ2000::STATUS_OFFLINE;
    }
}

bool StatusInvisible(ICQStatus status) {
    return status == ICQ_STATUS_INVISIBLE;
}

int StatusC(ICQStatus status) {
    if (status <= ICQ_STATUS_INVISIBLE) {
        return static_cast<int>(status);
    }
    return status == ICQ_STATUS_RED ? 8 : 7;
}

const char* StatusTextKey(ICQStatus status) {
    static const char* const kKeys[] = {"menuitem20", "menuitem21", "menuitem22",
                                        "menuitem23", "menuitem24", "menuitem25",
                                        "menuitem26", "text21",     "text22"};
    // The bound keeps a status past the ninth key from reading beyond the table; it yields an
    // empty key.
    return status < sizeof(kKeys) / sizeof(kKeys[0]) ? kKeys[status] : "";
}

char TranslateFromEncoding(unsigned long constant) {
    // Encoding 17 becomes 'R', which TranslateToEncoding turns back into 17. 'O' stands for the
    // default and also covers numbers above 18.
    if (constant <= 18 && constant != kDefaultEncoding) {
        return static_cast<char>('A' + constant);
    }
    return 'O';
}

unsigned long TranslateToEncoding(char letter, ZManager* manager) {
    return TranslateToEncoding(letter, manager ? manager->defaultEncoding : kDefaultEncoding);
}

unsigned long TranslateToEncoding(char letter, uint32 defaultEncoding) {
    // Lower-case 'o' means the caller's default, resolved to a letter first so that the range
    // check below handles it. 'O' is left out of those ranges and ends at kDefaultEncoding.
    if (letter == 'o') {
        letter = TranslateFromEncoding(defaultEncoding);
    }
    if ((letter >= 'A' && letter <= 'N') || (letter >= 'P' && letter <= 'S')) {
        return static_cast<unsigned long>(letter - 'A');
    }
    if (letter == 'Z') {
        return kFollowDefaultEncoding;
    }
    return kDefaultEncoding;
}

// buffer must hold at least kFileNameLength bytes; longer names are cut. Prefix "chat" with 12345
// gives "chat-12345", a null prefix "-12345".
void MakeFilenameFromUIN(char* buffer, unsigned int uin, const char* prefix) {
    std::snprintf(buffer, kFileNameLength, "%s-%u", prefix ? prefix : "", uin);
}

int ConvertFontSize(int markupSize) {
    switch (markupSize) {
    case 1:
        return 8;
    case 2:
        return 10;
    case 4:
        return 14;
    case 5:
        return 18;
    case 6:
        return 24;
    case 7:
        return 38;
    default:
        // Size 3 lands here too, as does anything outside 1 to 7.
        return 12;
    }
}

std::string ProgramDataFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // An unreadable link gives an empty string, which callers must expect.
    return error ? std::string() : ProgramDataFolderOf(program.string());
}

std::string ProgramDataFolderOf(const std::string& executable) {
    const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
    const std::filesystem::path installed = folder.parent_path() / "share" / "zabo-icq";
    std::error_code error;
    // For /usr/bin/app this picks /usr/share/zabo-icq if that directory exists, otherwise
    // /usr/bin. The error argument makes a failed lookup count as absent instead of throwing.
    if (folder.filename() == "bin" && std::filesystem::is_directory(installed, error)) {
        return installed.string();
    }
    return folder.string();
}

bool IsEscapeKeyDown(const BMessage* message) {
    const char* bytes = nullptr;
    // The order matters: each test guards the next, so a null message or a missing "bytes" field
    // gives false.
    return message && message->what == B_KEY_DOWN && message->FindString("bytes", &bytes) == B_OK &&
           bytes && bytes[0] == B_ESCAPE;
}
