#pragma once
// Locale: the language table. Every text the user sees is looked up here by
// key. The table starts with the built-in English texts and is then overlaid
// with the language file named by the global setting "locale_file" in the
// "Locale" subfolder of the settings folder. After construction it never
// changes, so returned text pointers stay valid for the life of the table.

// Before the storage kit: both kits name B_MIME_TYPE_LENGTH.
#include <AppDefs.h>
#include <File.h>
#include <Locker.h>
#include <SupportDefs.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#define LOCALE_PATH "Locale"

class ZManager;
class ZPreferences;

// The language files that come with the program: the "Locale" folder of its
// data folder. A name chosen in "locale_file" is looked for in the settings
// folder's "Locale" first, then here.
std::string InstalledLocaleFolder();

class Locale {
public:
    explicit Locale(ZManager* manager);
    // The same, reaching the settings store directly.
    explicit Locale(ZPreferences* prefs);
    ~Locale() = default;
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    // The text of `key`; "" (never null) for an unknown key.
    const char* FindString(const char* key);

    // Applies the language file of that name in the "Locale" subfolder, or
    // else in the program's own language folder; B_ERROR when it cannot be
    // opened (the table keeps what it had).
    status_t SetLocale(const char* fileName);
    void LoadDefault();
    // Replaces the text of every known key that the file names.
    status_t LoadMessage(BFile* file);
    // Writes "key:text" lines of the whole table to standard output.
    void DumpLocale();
    // The whole table as a language file that reads back as this table: the
    // few texts a file cannot hold (empty, beginning with a blank, or holding
    // a line feed) stand in comment lines and keep their built-in texts.
    std::string LanguageFileText();

    // Scanning steps of LoadMessage, on the unread rest of a language file:
    // drop leading blanks, tabs and line feeds; drop those and "#" comment
    // lines.
    static void ClearWhites(std::string_view& text);
    static void ClearComment(std::string_view& text);

    // Number of keys of the built-in table.
    static size_t DefaultKeyCount();

private:
    void Build(ZPreferences* prefs);
    void Apply(std::string_view contents);
    void Add(const char* key, const char* text);

    struct Entry {
        std::string key;
        std::string text;
    };

    BLocker fLock{"locale_lock"};
    ZPreferences* fPrefs = nullptr;
    std::vector<Entry> fEntries;
    std::unordered_map<std::string, size_t> fIndex;
};
