/*
 * Holds the program's interface texts under short keys and lets a language file replace them. The
 * built-in English table is loaded first; a file found in the user's settings folder, or else
 * among the installed ones, then overwrites the texts of keys that already exist, so whatever a
 * file leaves out stays readable. Entries sit in a list that keeps the table's order, with an
 * index from key to position beside it, and one lock guards both. The same texts can be written
 * back out in the form the parser reads.
 */
#include "Locale.h"

#include <Autolock.h>
#include <Debug.h>

#include <cstdio>
#include <cstring>

#include "MiscStuff.h"
#include "Prefs.h"
#include "ZManager.h"

namespace {

// One row of the table below. Both pointers refer to string literals, and Add copies them into the
// entries, so a language file never alters the table itself.
struct DefaultText {
    const char* key;
    const char* text;
};

// The built-in English texts, in the order DumpLocale lists them.
const DefaultText kDefaultTable[] = {
    {"constant1", "Zabo-ICQ"},
    {"closebutton", "Close"},
    {"cancelbutton", "Cancel"},
    {"okbutton", "OK"},
    {"savebutton", "Save"},
    {"yesbutton", "Yes"},
    {"nobutton", "No"},
    {"userinfobutton", "User Info"},
    {"sendbutton", "Send"},
    {"clearbutton", "Clear History"},
    {"deletebutton", "Delete History"},
    {"addbutton", "Add to Contact List"},
    {"notesbutton", "Notes"},
    {"n/alabel", "N/A"},
    {"button1", "Login"},
    {"button2", "Setup"},
    {"button3", "New"},
    {"button4", "Search"},
    {"button5", "Update"},
    {"label1", "User Info"},
    {"label2", "Extended"},
    {"label3", "Profile"},
    {"label20", "User Profile"},
    {"label21", "ICQ UIN"},
    {"label22", "Nick Name"},
    {"label23", "First Name"},
    {"label24", "Last Name"},
    {"label25", "Email"},
    {"label26", "Requires Auth"},
    {"label27", "Web Page"},
    {"label28", "City/State/Zip"},
    {"label29", "Country"},
    {"label30", "Phone Number"},
    {"label31", "Time Zone"},
    {"label32", "Age/Sex"},
    {"label33", "Info"},
    {"label34", "Extended Info"},
    {"label40", "ICQ UIN"},
    {"label41", "Password"},
    {"label42", "Save Password"},
    {"label43", "Auto-Login"},
    {"label50", "Type the password for your new UIN"},
    {"label51", "New Password"},
    {"label52", "Retype"},
    {"label53", "Waiting for response"},
    {"label60", "User Notes: (not sent to the ICQ server)"},
    {"label70", "New Password"},
    {"label71", "Retype"},
    {"label80", "ICQ Server"},
    {"label81", "Host"},
    {"label82", "Port"},
    {"label90", "General"},
    {"label91", "Chat Windows"},
    {"label92", "Connection"},
    {"label93", "Language"},
    {"label110", ""},
    {"label120", "UIN"},
    {"label121", "Nickname"},
    {"label122", "First"},
    {"label123", "Last"},
    {"label124", "e-mail"},
    {"label125", "Auth"},
    {"label126", "Search Results"},
    {"label130", "User Info for a UIN"},
    {"label131", "UIN"},
    {"label132", "Search by name"},
    {"label133", "Nick"},
    {"label134", "First"},
    {"label135", "Last"},
    {"label136", "Search by email"},
    {"label137", "email"},
    {"label140", "URL"},
    {"label150", "Nick Name"},
    {"label151", "First Name"},
    {"label152", "Last Name"},
    {"label153", "email"},
    {"label154", "Authorization Required"},
    {"label155", "Age"},
    {"label156", "Sex"},
    {"label157", "City"},
    {"label158", "St"},
    {"label159", "Zip"},
    {"label160", "Country"},
    {"label161", "Home Page"},
    {"label162", "Phone Num"},
    {"label163", "Your Profile"},
    {"label170", "Online"},
    {"label171", "Offline"},
    {"label172", "Pending"},
    {"menu1", "Edit"},
    {"menu2", "Window"},
    {"menu3", "Show This Window"},
    {"menu4", "Use Encoding"},
    {"menu5", "Default Encoding"},
    {"menuitem1", "Search for Contacts"},
    {"menuitem2", "Update Info"},
    {"menuitem3", "Change Password"},
    {"menuitem4", "Preferences"},
    {"menuitem5", "About"},
    {"menuitem6", "Login"},
    {"menuitem7", "Logout"},
    {"menuitem8", "Quit"},
    {"menuitem20", "Available"},
    {"menuitem21", "Free For Chat"},
    {"menuitem22", "Away"},
    {"menuitem23", "Not Available"},
    {"menuitem24", "Occupied"},
    {"menuitem25", "Do Not Disturb"},
    {"menuitem26", "Invisible"},
    {"menuitem40", " Send Message"},
    {"menuitem41", "Send URL"},
    {"menuitem42", "User Info"},
    {"menuitem43", "History"},
    {"menuitem44", "Authorize"},
    {"menuitem45", "Notify When Online"},
    {"menuitem46", "Remove from List"},
    {"menuitem47", "Read Away Message"},
    {"menuitem60", "Undo"},
    {"menuitem61", "Cut"},
    {"menuitem62", "Copy"},
    {"menuitem63", "Paste"},
    {"menuitem64", "Select All"},
    {"menuitem80", "Only in This Workspace"},
    {"menuitem81", "In All Workspaces"},
    {"menuitem90", "Popup on Message Receive"},
    {"menuitem91", "Enable web/email links"},
    {"menuitem92", "Jump to Contact List"},
    {"menuitem93", "Close"},
    {"menuitem100", "Add to Contact List"},
    {"menuitem101", "User Info"},
    {"menuitem102", "Send URL"},
    {"menuitem110", "Central European (ISO 8859-2)"},
    {"menuitem111", "Cyrillic (ISO 8859-5)"},
    {"menuitem112", "Cyrillic (KOI8-R)"},
    {"menuitem113", "Cyrillic (MS-DOS 866)"},
    {"menuitem114", "Cyrillic (Windows 1251)"},
    {"menuitem115", "Greek (ISO 8859-7)"},
    {"menuitem116", "Japanese (Shift-JIS)"},
    {"menuitem117", "Japanese (EUC)"},
    {"menuitem118", "Unicode"},
    {"menuitem119", "Western (ISO 8859-1)"},
    {"menuitem120", "Western (Mac Roman)"},
    {"menuitem121", "Western (MS Windows)"},
    {"menuitem1800", "Find"},
    {"menuitem1801", "Find Next"},
    {"menuitem1802", "Find Previous"},
    {"menuitem130", "Guest"},
    {"menuitem140", "Yes"},
    {"menuitem141", "No"},
    {"menuitem150", "Male"},
    {"menuitem151", "Female"},
    {"menuitem152", "Unspecified"},
    {"menuitem153", "Yes, please!"},
    {"text1", "Zabo-ICQ version"},
    {"text2", "Incoming authorization request"},
    {"text3", "wants to add you to his/her contact list"},
    {"text4", "Reason"},
    {"text20", "Status"},
    {"text21", "Offline"},
    {"text22", "Reconnecting"},
    {"text40", "no message"},
    {"text41", "Outgoing URL"},
    {"text42", "Incoming URL"},
    {"text43", "No more offline messages"},
    {"text50", "There is no installed handler for 'text/html'."},
    {"text60", "History"},
    {"text61",
     "The history will be erased from disc. Are you sure you want to delete the history?"},
    {"text80", "User Info"},
    {"text90", "Done"},
    {"text91", "Waiting for extended info"},
    {"text92", "Waiting for regular info"},
    {"text93", "Waiting for response"},
    {"text100", "Your password was not accepted."},
    {"text101", "There was an error logging in. Try again."},
    {"text102", "Logging in..."},
    {"text103", "Resolving info"},
    {"text104", "Auto-login in 5 seconds"},
    {"text105", "Error! Thread not spawned!"},
    {"text106", "Auto-login in"},
    {"text107", "second"},
    {"text108", "seconds"},
    {"text120", "The passwords do not match!"},
    {"text130", "Show the Contact List in all workspaces"},
    {"text131", "Play sound effects"},
    {"text132", "Status is Away after 10 minutes, N/A after 20 minutes"},
    {"text133", "Enable the Zabo-ICQ Deskbar Icon"},
    {"text134", "Flash the deskbar icon when new messages come in"},
    {"text140", "Show chat windows in all workspaces by default"},
    {"text141", "Popup chat windows when messages are received by default"},
    {"text142", "Enable web/email links"},
    {"text143", "Prefix messages you haven't seen yet with '√' in the title bar"},
    {"text144", "Use Mod+Enter to send (Enter inserts a newline instead)"},
    {"text145", "Keep chat windows minimized when not in use"},
    {"text150", "Yes"},
    {"text151", "No"},
    {"text160", "Searching"},
    {"text161", "found"},
    {"text162", "Maximum of 40 results exceeded. Try making your search more specific."},
    {"text163", "Search completed"},
    {"text164", "result"},
    {"text165", "results"},
    {"text170", "Please enter a UIN."},
    {"text171", "Please enter a name of some sort."},
    {"text172", "Please enter an email address."},
    {"text180", "Please enter a URL."},
    {"text190", "Error opening file"},
    {"text191", "Error opening directory"},
    {"text192", "Error reading historyfile"},
    {"text200", "Error while reading resource from file."},
    {"text201", "Error opening resource file."},
    {"text210",
     "Your attempt to update your user info has failed!\nSilly ICQ. Try again or something."},
    {"text211", "has come online."},
    {"text212", "Your user info was updated."},
    {"text213", "Your password was changed."},
    {"text214", "Your password could not be changed. The old one stays in use."},
    {"text215", "The notes could not be saved. Nothing was changed in"},
    {"text216", "These notes cannot be edited here (they are too long or not UTF-8 text), "
                "so they are shown read-only and kept as they are."},
    {"text217", "Please type the new password twice."},
    {"text220", "Reconnect to server, if connection is lost."},
    {"text221", "The port must be a number from 1 to 65535."},
    {"text222", "Please enter the host name of the ICQ server."},
    {"text230", "The Locale files must be placed in"},
    {"text231", "The Locale files can be downloaded from the homepage of Zabo-ICQ."},
    {"text232", "The changes will take effect at next launch of Zabo-ICQ."},
    {"text240", "Message from %s"},
    {"text241", "%d messages from %s"},
    {"text242", "Show desktop notifications for new messages"},
    {"text1800", "Find"},
    {"text1801", "No matches"},
    {"text1802", "of"},
    {"text1803", "Searching\xE2\x80\xA6"},
    {"text1200", "Not sent: these characters are missing in"},
    {"text1201", "Send as Unicode"},
    {"text1202", "Choose another encoding"},
    {"text1203", "Not sent: this URL message has characters missing in"},
    {"text250", "Your message while you are %s (optional):"},
    {"text251", "Recent"},
    {"text400", "Reconnecting in"},
    {"text401", "s"},
    {"text402", "Reconnect Now"},
    {"text403", "Stop Reconnecting"},
    {"text404", "Connection lost"},
    {"text405", "the connection to the server broke"},
    {"text406", "the server stopped answering"},
    {"text407", "the server cannot be reached"},
    {"text408", "the server's name was not found"},
    {"text409", "the server ended the session"},
    {"text410", "too many sign-ons; the server asks to wait"},
    {"text411", "another client signed on with this UIN"},
    {"text412", "the password was not accepted"},
    {"text413", "the server does not know this UIN"},
    {"text414", "the server refused the sign-on"},
    {"text415", "Could not sign on"},
    {"text416", "code"},
    {"text417", "You were signed off because another client signed on with this UIN. Zabo-ICQ will "
                "not sign on again by itself."},
    {"text418", "Not sent: you are not signed on."},
    {"text419", "Not delivered"},
    {"text420", "the server's rate limit"},
    {"text421", "the contact is not signed on and the server did not keep it"},
    {"text422", "the server refused it"},
    {"text423", "no answer from the server"},
    {"text424", "the connection ended first"},
    {"text425", "you were not signed on"},
    {"text426", "Signed off"},
    {"text427", "Signed on again"},
    {"text1900", "Search failed: the directory could not answer it."},
    {"text1901", "Search timed out: no answer from the directory."},
    {"text1902", "Please enter a UIN: digits only, from 1 to 4294967295."},
    {"text1300", "The settings folder cannot be used, so nothing will be saved:"},
    {"text1301", "The window positions could not be saved:"},
    {"text1302", "The contact list could not be saved:"},
    {"text1303", "A setting could not be saved:"},
    {"text1304", "The settings folder can only be read: changes will not be saved."},
    {"text1305", "History not saved"},
    {"title1", "About"},
    {"title2", "Authorization Request"},
    {"title3", "Contact List"},
    {"title4", "Login"},
    {"title5", "Notes"},
    {"title6", "Search Results"},
    {"title7", "Search for Contacts"},
    {"title8", "Send URL to"},
    {"title20", "Away Message"},
    {"country0", "Not Entered"},
    {"country1", "USA"},
    {"country2", "Afghanistan"},
    {"country3", "Albania"},
    {"country4", "Algeria"},
    {"country5", "American Samoa"},
    {"country6", "Andorra"},
    {"country7", "Angola"},
    {"country8", "Anguilla"},
    {"country9", "Antigua"},
    {"country10", "Argentina"},
    {"country11", "Armenia"},
    {"country12", "Aruba"},
    {"country13", "Ascention Island"},
    {"country14", "Australia"},
    {"country15", "Australian Antartic Territory"},
    {"country16", "Austria"},
    {"country17", "Azerbaijan"},
    {"country18", "Bahamas"},
    {"country19", "Bahrain"},
    {"country20", "Bangladesh"},
    {"country21", "Barbados"},
    {"country22", "Belarus"},
    {"country23", "Belgium"},
    {"country24", "Belize"},
    {"country25", "Benin"},
    {"country26", "Bermuda"},
    {"country27", "Bhutan"},
    {"country28", "Bolivia"},
    {"country29", "Bosnia & Herzegovina"},
    {"country30", "Botswana"},
    {"country31", "Brazil"},
    {"country32", "British Virgin Islands"},
    {"country33", "Brunei"},
    {"country34", "Bulgaria"},
    {"country35", "Burkina Faso"},
    {"country36", "Burundi"},
    {"country37", "Cambodia"},
    {"country38", "Cameroon"},
    {"country39", "Canada"},
    {"country40", "Cape Verde Islands"},
    {"country41", "Cayman Islands"},
    {"country42", "Central African Republic"},
    {"country43", "Chad"},
    {"country44", "Christmas Island"},
    {"country45", "Cocos-Keeling Islands"},
    {"country46", "Comoros"},
    {"country47", "Congo"},
    {"country48", "Cook Islands"},
    {"country49", "Chile"},
    {"country50", "China"},
    {"country51", "Columbia"},
    {"country52", "Costa Rice"},
    {"country53", "Croatia"},
    {"country54", "Cuba"},
    {"country55", "Cyprus"},
    {"country56", "Czech Republic"},
    {"country57", "Denmark"},
    {"country58", "Diego Garcia"},
    {"country59", "Djibouti"},
    {"country60", "Dominica"},
    {"country61", "Dominican Republic"},
    {"country62", "Ecuador"},
    {"country63", "Egypt"},
    {"country64", "El Salvador"},
    {"country65", "Equitorial Guinea"},
    {"country66", "Eritrea"},
    {"country67", "Estonia"},
    {"country68", "Ethiopia"},
    {"country69", "F.Y.R.O.M. (Former Yugoslavia)"},
    {"country70", "Faeroe Islands"},
    {"country71", "Falkland Islands"},
    {"country72", "Federated States of Micronesia"},
    {"country73", "Fiji"},
    {"country74", "Finland"},
    {"country75", "France"},
    {"country76", "French Antilles - Old"},
    {"country77", "French Antilles - New"},
    {"country78", "French Guiana"},
    {"country79", "French Polynesia"},
    {"country80", "Gabon"},
    {"country81", "Gambia"},
    {"country82", "Georgia"},
    {"country83", "Germany"},
    {"country84", "Ghana"},
    {"country85", "Gibraltar"},
    {"country86", "Greece"},
    {"country87", "Greenland"},
    {"country88", "Grenada"},
    {"country89", "Guadeloupe"},
    {"country90", "Guam"},
    {"country91", "Guantanomo Bay"},
    {"country92", "Guatemala"},
    {"country93", "Guinea"},
    {"country94", "Guinea-Bissau"},
    {"country95", "Guyana"},
    {"country96", "Haiti"},
    {"country97", "Honduras"},
    {"country98", "Hong Kong"},
    {"country99", "Hungary"},
    {"country100", "Iceland"},
    {"country101", "India"},
    {"country102", "Indonesia"},
    {"country103", "INMARSAT"},
    {"country104", "INMARSAT Atlantic-East"},
    {"country105", "Iran"},
    {"country106", "Iraq"},
    {"country107", "Ireland"},
    {"country108", "Israel"},
    {"country109", "Italy"},
    {"country110", "Ivory Coast"},
    {"country111", "Japan"},
    {"country112", "Jordan"},
    {"country113", "Kenya"},
    {"country114", "South Korea"},
    {"country115", "Kuwait"},
    {"country116", "Liberia"},
    {"country117", "Libya"},
    {"country118", "Liechtenstein"},
    {"country119", "Luxembourg"},
    {"country120", "Malawi"},
    {"country121", "Malaysia"},
    {"country122", "Mali"},
    {"country123", "Malta"},
    {"country124", "Mexico"},
    {"country125", "Monaco"},
    {"country126", "Morocco"},
    {"country127", "Namibia"},
    {"country128", "Nepal"},
    {"country129", "Netherlands"},
    {"country130", "Netherlands Antilles"},
    {"country131", "New Caledonia"},
    {"country132", "New Zealand"},
    {"country133", "Nicaragua"},
    {"country134", "Nigeria"},
    {"country135", "Norway"},
    {"country136", "Oman"},
    {"country137", "Pakistan"},
    {"country138", "Panama"},
    {"country139", "Papua New Guinea"},
    {"country140", "Paraguay"},
    {"country141", "Peru"},
    {"country142", "Philippines"},
    {"country143", "Poland"},
    {"country144", "Portugal"},
    {"country145", "Qatar"},
    {"country146", "Romania"},
    {"country147", "Russia"},
    {"country148", "Saipan"},
    {"country149", "San Marino"},
    {"country150", "Saudia Arabia"},
    {"country151", "Senegal"},
    {"country152", "Singapore"},
    {"country153", "Slovakia"},
    {"country154", "South Africa"},
    {"country155", "Spain"},
    {"country156", "Sri Lanka"},
    {"country157", "Suriname"},
    {"country158", "Sweden"},
    {"country159", "Switzerland"},
    {"country160", "Taiwan"},
    {"country161", "Tanzania"},
    {"country162", "Thailand"},
    {"country163", "Tunisia"},
    {"country164", "Turkey"},
    {"country165", "United Arab Emirates"},
    {"country166", "Uruguay"},
    {"country167", "UK"},
    {"country168", "Ukraine"},
    {"country169", "Vatican City"},
    {"country170", "Venezuela"},
    {"country171", "Vietnam"},
    {"country172", "Yemen"},
    {"country173", "Yugoslavia"},
    {"country174", "Zaire"},
    {"country175", "Zimbabwe"},
};

// Room for the file name from the settings, its terminating zero included.
constexpr size_t kLocaleSettingSize = 256;

// The blanks the parser skips. Newline is among them, so skipping can run on over empty lines into
// the next one; carriage return is not.
bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Takes the bytes up to `end` (not included) off the front of `text`.
std::string_view TakeFront(std::string_view& text, size_t end) {
    std::string_view front = text.substr(0, end);
    text.remove_prefix(end);
    return front;
}

// A name of one entry in a folder: no separator, not "." or "..".
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

} // namespace

std::string InstalledLocaleFolder() {
    // An empty data folder is handed on as empty. Adding the separator to it would give a path at
    // the root of the file system, and SetLocale tests for empty to skip this source.
    const std::string data = ProgramDataFolder();
    return data.empty() ? data : data + "/" + LOCALE_PATH;
}

Locale::Locale(ZManager* manager) {
    // Without a manager there are no preferences either, and the object then serves the built-in
    // texts.
    Build(manager ? manager->prefs : nullptr);
}

Locale::Locale(ZPreferences* prefs) {
    Build(prefs);
}

// Shared by both constructors. The defaults must be in place before SetLocale runs, because a
// language file can only change keys that are already known. SetLocale's result is ignored on
// purpose of that order: when no file can be opened, the English texts simply remain.
void Locale::Build(ZPreferences* prefs) {
    fPrefs = prefs;
    // Starts out as "current", so the name is a valid string even when there are no preferences to
    // read it from.
    char fileName[kLocaleSettingSize] = "current";
    if (fPrefs) {
        fPrefs->ReadString("locale_file", fileName, "current", sizeof fileName, true);
    }
    LoadDefault();
    SetLocale(fileName);
}

// Counts the table's rows at compile time, so it follows when rows are added or removed.
size_t Locale::DefaultKeyCount() {
    return sizeof kDefaultTable / sizeof kDefaultTable[0];
}

// Sets the text of a key, adding the key at the end when it is new. A key that is already there
// keeps its position, so the listing order does not change. Takes no lock itself; LoadDefault
// holds it around the calls.
void Locale::Add(const char* key, const char* text) {
    auto found = fIndex.find(key);
    if (found != fIndex.end()) {
        fEntries[found->second].text = text;
        return;
    }
    // The size before the push is the position the new entry is about to get, so this line must
    // come before push_back. The first key gets 0, the second 1. Positions, unlike pointers, stay
    // right when the list grows and moves its entries.
    fIndex.emplace(key, fEntries.size());
    fEntries.push_back(Entry{key, text});
}

// Fills the entries from the table. Run a second time it adds nothing and puts every built-in key
// back to its English text, through the replacing branch of Add.
void Locale::LoadDefault() {
    BAutolock lock(fLock);
    fEntries.reserve(DefaultKeyCount());
    for (const DefaultText& entry : kDefaultTable) {
        Add(entry.key, entry.text);
    }
}

// Never returns null: a null or unknown key gives "", which a caller cannot tell from a key whose
// text is empty, such as "label110". The pointer leads into the stored entry and is good until
// that entry's text is next replaced, so copy the text if it must last longer.
const char* Locale::FindString(const char* key) {
    BAutolock lock(fLock);
    if (!key) {
        return "";
    }
    auto found = fIndex.find(key);
    return found == fIndex.end() ? "" : fEntries[found->second].text.c_str();
}

// Opens the named language file and applies it over the present texts. Returns B_ERROR, with all
// texts unchanged, when there are no preferences, no name or no file to open. The texts are not
// reset to English first: a key the new file lacks keeps the text it had before the call.
status_t Locale::SetLocale(const char* fileName) {
    BAutolock lock(fLock);
    if (!fPrefs || !fileName) {
        return B_ERROR;
    }
    BFile file;
    // Until the installed folder is tried this is only a description for the debug print below;
    // the user's file is opened by FindConfigFile, not by this string.
    std::string source = std::string("the settings folder's ") + LOCALE_PATH + "/" + fileName;
    if (fPrefs->FindConfigFile(LOCALE_PATH, fileName, &file, B_READ_ONLY) != B_OK ||
        file.InitCheck() != B_OK) {
        // Not among the user's own files: one that came with the program.
        source = InstalledLocaleFolder() + "/" + fileName;
        // The checks run from left to right and the file is opened last, so neither a name with a
        // separator nor a missing installed folder ever reaches SetTo.
        if (!IsPlainFileName(fileName) || InstalledLocaleFolder().empty() ||
            file.SetTo(source.c_str(), B_READ_ONLY) != B_OK) {
            return B_ERROR;
        }
    }
    // The doubled parentheses are needed: PRINT takes the whole printf argument list as one macro
    // argument, and prints in debug builds only.
    PRINT(("Locale: language file %s\n", source.c_str()));
    // LoadMessage takes the lock this method already holds; the lock nests within one thread, so
    // this does not block.
    LoadMessage(&file);
    return B_OK;
}

// Reads the whole file into memory and parses it in one go. A null file counts as empty text and
// changes nothing. The result is B_OK in every case, so it says nothing about how many texts were
// replaced.
status_t Locale::LoadMessage(BFile* file) {
    BAutolock lock(fLock);
    std::string contents;
    if (file) {
        // Reading starts at the beginning wherever the file's position was left.
        file->Seek(0, SEEK_SET);
        char piece[4096];
        // The pieces are joined before parsing, because an entry may lie across a 4096-byte
        // boundary and would otherwise be cut in two. The loop ends when Read returns zero or a
        // negative error code.
        for (ssize_t read; (read = file->Read(piece, sizeof piece)) > 0;) {
            contents.append(piece, size_t(read));
        }
    }
    Apply(contents);
    return B_OK;
}

// Moves the view past leading blanks and newlines. Text made only of these ends up empty, which is
// how Apply's loop notices the end of a file with trailing empty lines.
void Locale::ClearWhites(std::string_view& text) {
    size_t skip = 0;
    while (skip < text.size() && IsWhite(text[skip])) {
        skip++;
    }
    text.remove_prefix(skip);
}

// Skips any run of comment lines, with the blanks before, between and after them. A '#' starts a
// comment only where an entry could begin; one inside a text is never looked at here and stays
// part of it.
void Locale::ClearComment(std::string_view& text) {
    for (;;) {
        ClearWhites(text);
        if (text.empty() || text.front() != '#') {
            return;
        }
        const size_t lineEnd = text.find('\n');
        // The newline itself is left for ClearWhites in the next round. A comment on a last line
        // without a newline takes all that remains.
        text.remove_prefix(lineEnd == std::string_view::npos ? text.size() : lineEnd);
    }
}

// Parses "key:text" lines and replaces the texts of known keys. For "# buttons\nokbutton: Fine\n"
// the comment is dropped, the key is "okbutton", the blank after the colon is skipped and the text
// is "Fine". Takes no lock itself; LoadMessage holds it. The view must stay valid throughout,
// while keys and texts are copied before they are stored.
void Locale::Apply(std::string_view rest) {
    while (!rest.empty()) {
        ClearComment(rest);
        ClearWhites(rest);
        // The first colon ends the key, and later ones belong to the text: "text20:Status: now"
        // gives "Status: now". Once no colon is left there can be no further entry, so parsing
        // stops there.
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            return;
        }
        // The key is not trimmed: blanks before the colon belong to it.
        const std::string key(TakeFront(rest, colon));
        // Drops the colon, which TakeFront left at the front. Every round consumes at least this
        // one byte, so the loop is sure to end.
        rest.remove_prefix(1);
        ClearWhites(rest);
        const size_t lineEnd = rest.find('\n');
        // Trailing blanks and carriage returns belong to the text.
        const std::string text(
            TakeFront(rest, lineEnd == std::string_view::npos ? rest.size() : lineEnd));
        // Steps over the newline that ended the text. After a last line without one the view is
        // already empty, and removing from an empty view is undefined.
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        // An unknown key is skipped without a message, so a file cannot add entries and the
        // positions in the index stay as they are. If a file names a key twice, the later text
        // wins.
        auto found = fIndex.find(key);
        if (found != fIndex.end()) {
            fEntries[found->second].text = text;
        }
        // Removes trailing blank lines so that the loop condition sees the end of the input.
        ClearWhites(rest);
    }
}

// Prints each entry just as it is stored, in table order. Unlike LanguageFileText it leaves
// newlines inside a text alone, so one entry may take up two lines.
void Locale::DumpLocale() {
    BAutolock lock(fLock);
    for (const Entry& entry : fEntries) {
        printf("%s:%s\n", entry.key.c_str(), entry.text.c_str());
    }
}

// Builds a language file from the present texts, one line per entry. Lines that Apply would not
// read back unchanged are written as comments: they still show a translator the key and its text,
// and reading the file leaves those keys as they were.
std::string Locale::LanguageFileText() {
    BAutolock lock(fLock);
    std::string file;
    for (const Entry& entry : fEntries) {
        const std::string& text = entry.text;
        // Apply skips blanks and newlines after the colon. An empty text would therefore make it
        // take the next line as the text, and the leading space of " Send Message" would be lost.
        // A newline inside a text would end it early. So "menuitem40" comes out as "# menuitem40:
        // Send Message" and "label110" as "# label110:".
        const bool writable = !text.empty() && text.front() != ' ' && text.front() != '\t' &&
                              text.find('\n') == std::string::npos;
        if (!writable) {
            file += "# ";
        }
        std::string line = entry.key + ":" + text;
        for (char& c : line) {
            // Keeps a commented entry on one line. In "text210" the part after the newline would
            // otherwise stand outside the comment and be parsed as the start of an entry.
            c = c == '\n' ? ' ' : c;
        }
        file += line + "\n";
    }
    return file;
}
