#pragma once
// Small helpers shared by every folder: the program's status values and their
// mapping to the protocol library's, the text encodings with their one-letter
// codes of the contacts file, file names built from a UIN and markup font sizes.

#include <SupportDefs.h>

#include <string>

#include "icq2000/constants.h"

class ZManager;

// The program's own status values (the user's and each contact's).
enum ICQStatus : uint32 {
    ICQ_STATUS_AVAILABLE = 0,
    ICQ_STATUS_FREE_FOR_CHAT = 1,
    ICQ_STATUS_AWAY = 2,
    ICQ_STATUS_NOT_AVAILABLE = 3,
    ICQ_STATUS_OCCUPIED = 4,
    ICQ_STATUS_DND = 5,
    ICQ_STATUS_INVISIBLE = 6,
    ICQ_STATUS_OFFLINE = 7,
    ICQ_STATUS_RECONNECTING = 8, // the user's own status only
    ICQ_STATUS_RED = 9,          // a contact row drawn in red; no text, no library status
};

// Library status ("STATUS" fields of session commands and reports) to program status.
ICQStatus StatusA(long libraryStatus);
// Program status to library status: Invisible is online with the invisible
// flag (StatusInvisible); offline, reconnecting and the rest give offline.
ICQ2000::Status StatusB(ICQStatus status);
// Whether the status asks the library to hide the user ("INVISIBLE" fields).
bool StatusInvisible(ICQStatus status);
// Program status to the index of its icon in ZManager::statusBitmaps.
int StatusC(ICQStatus status);
// Language key of a status's text ("menuitem20" ...), or "" for one without text.
const char* StatusTextKey(ICQStatus status);

// Text encodings, as the text conversion constants of the platform.
constexpr uint32 kDefaultEncoding = 14;       // Windows-1252
constexpr uint32 kFollowDefaultEncoding = 42; // the contact follows ZManager::defaultEncoding

// The letter of an encoding in the contacts file; "O" for 14 and anything unknown.
char TranslateFromEncoding(unsigned long constant);
// The encoding of a letter; "o" first stands for the manager's default
// encoding (14 without a manager), unknown letters give 14.
unsigned long TranslateToEncoding(char letter, ZManager* manager);
// The same with the default encoding given.
unsigned long TranslateToEncoding(char letter, uint32 defaultEncoding);

// The encodings offered in encoding menus, in menu order.
struct EncodingMenuEntry {
    uint32 encoding;
    const char* textKey;
};
constexpr int kEncodingMenuCount = 12;
extern const EncodingMenuEntry kEncodingMenu[kEncodingMenuCount];

// Writes "<prefix>-<uin>" into buffer, which must hold B_FILE_NAME_LENGTH (256) bytes.
void MakeFilenameFromUIN(char* buffer, unsigned int uin, const char* prefix);

class BMessage;
// True for a key-down message of the Escape key: dialogs cancel on it.
bool IsEscapeKeyDown(const BMessage* message);

// Point size of a markup font size 1 to 7; 12 for anything else.
int ConvertFontSize(int markupSize);

// The folder of the program's own data (sounds, language files): the
// "share/zabo-icq" folder of the prefix the program is installed under, or,
// for a program run from its build folder, the folder of the executable.
std::string ProgramDataFolder();
// The same for the executable at that path.
std::string ProgramDataFolderOf(const std::string& executable);
