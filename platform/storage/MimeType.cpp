/*
 * Checks and compares MIME type names and guesses the type of a file, a buffer or a file name. A
 * guess for a file goes from the most explicit source to the least: stored attributes, then
 * bookmark files, then the node's kind, and at last Qt's MIME database. Each candidate passes
 * through SetTo and so through IsValid, which lets a malformed stored type fall through to the
 * next source. The bookmark helpers also serve callers that want the address inside a link file.
 */
#include "MimeType.h"

#include <QMimeDatabase>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "EntryRef.h"
#include "Node.h"
#include "Path.h"

namespace {

// Characters RFC 2045 forbids in a type or subtype token.
bool IsTokenCharacter(unsigned char c) {
    // The range test shuts out control characters, spaces and non-ASCII bytes. It also keeps 0
    // away from strchr, which would find the terminator and report a match.
    return c > 32 && c < 127 && !strchr("()<>@,;:\\\"/[]?=", c);
}

// The type that freedesktop programs store in the "user.mime_type" attribute.
std::string FreedesktopType(const std::string& path) {
    char value[B_MIME_TYPE_LENGTH];
    // The value has no terminator, so one byte is held back for it. A value too long for the
    // buffer makes the call fail and counts as no type.
    ssize_t length = getxattr(path.c_str(), "user.mime_type", value, sizeof value - 1);
    if (length <= 0) {
        return std::string();
    }
    value[length] = '\0';
    return value;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    size_t length = strlen(suffix);
    // The length test keeps the pointer inside `text` when the suffix is longer.
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Bookmark files are a few hundred bytes; anything past this is not read.
constexpr size_t kMaxBookmarkFileSize = 64 * 1024;

bool ReadSmallRegularFile(const std::string& path, std::string* contents) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the fstat
    // below then rejects anything but a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    char buffer[4096];
    // The limit is tested before each read, so a larger file is cut off and still counts as read.
    // With full reads of 4096 bytes the loop ends after 16.
    while (ok && contents->size() < kMaxBookmarkFileSize) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            // 0 is the end of the file and a success; a negative count is a read error.
            ok = count == 0;
            break;
        }
        contents->append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return ok;
}

std::string Trim(const std::string& text) {
    // Dropping '\r' lets files with CRLF line ends parse like the others, as IniValue splits at
    // '\n' alone.
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) {
        return std::string();
    }
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// Undoes the escapes of desktop entry values (\s \n \t \r \\).
std::string Unescape(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        char next = value[++i];
        switch (next) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            // Covers the escaped backslash, and for an unknown escape drops the backslash and
            // keeps the character. So a\sb\\c becomes "a b\c".
            out += next;
            break;
        }
    }
    return out;
}

// The value of `key` in `group` of an ini-style text ("" when absent).
std::string IniValue(const std::string& text, const char* group, const char* key) {
    bool inGroup = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            // Any header ends the group before it, so a key of the same name in another group is
            // not picked up. Group and key names are case-sensitive.
            inGroup = line == std::string("[") + group + "]";
            continue;
        }
        size_t equals = line.find('=');
        // The split is at the first '=', so "URL=x?a=b" yields "x?a=b". The first matching line
        // wins.
        if (inGroup && equals != std::string::npos && Trim(line.substr(0, equals)) == key) {
            return Trim(line.substr(equals + 1));
        }
    }
    return std::string();
}

enum class BookmarkKind { None, DesktopLink, InternetShortcut };

// Tests the file name before opening anything, so other files cost no read. The text is left in
// `contents` for the caller, which saves ReadBookmarkUrl a second read.
BookmarkKind ClassifyBookmark(const std::string& path, std::string* contents) {
    bool desktop = EndsWithNoCase(path, ".desktop");
    bool shortcut = EndsWithNoCase(path, ".url");
    if (!desktop && !shortcut) {
        return BookmarkKind::None;
    }
    if (!ReadSmallRegularFile(path, contents)) {
        return BookmarkKind::None;
    }
    if (shortcut) {
        return BookmarkKind::InternetShortcut;
    }
    // Desktop entries also describe applications, so the type inside has to be "Link"; for ".url"
    // the extension is enough.
    return IniValue(*contents, "Desktop Entry", "Type") == "Link" ? BookmarkKind::DesktopLink
                                                                  : BookmarkKind::None;
}

} // namespace

namespace zplatform {

bool IsBookmarkFile(const std::string& path) {
    std::string contents;
    return ClassifyBookmark(path, &contents) != BookmarkKind::None;
}

// Returns false and leaves `url` alone when the file is no bookmark. A bookmark without an address
// also gives false, but with `url` emptied, so IsBookmarkFile can be true where this fails.
// Escapes are undone for desktop entries alone, since they belong to that format.
bool ReadBookmarkUrl(const std::string& path, std::string* url) {
    std::string contents;
    switch (ClassifyBookmark(path, &contents)) {
    case BookmarkKind::DesktopLink:
        *url = Unescape(IniValue(contents, "Desktop Entry", "URL"));
        break;
    case BookmarkKind::InternetShortcut:
        *url = IniValue(contents, "InternetShortcut", "URL");
        break;
    case BookmarkKind::None:
        return false;
    }
    return !url->empty();
}

} // namespace zplatform

BMimeType::BMimeType() : fStatus(B_NO_INIT) {}

BMimeType::BMimeType(const char* type) : fStatus(B_NO_INIT) {
    SetTo(type);
}

status_t BMimeType::SetTo(const char* type) {
    Unset();
    if (!IsValid(type)) {
        return fStatus = B_BAD_VALUE;
    }
    fType = type;
    return fStatus = B_OK;
}

void BMimeType::Unset() {
    fType.clear();
    fStatus = B_NO_INIT;
}

const char* BMimeType::Type() const {
    return fStatus == B_OK ? fType.c_str() : nullptr;
}

bool BMimeType::IsSupertypeOnly() const {
    return fStatus == B_OK && fType.find('/') == std::string::npos;
}

status_t BMimeType::GetSupertype(BMimeType* supertype) const {
    if (!supertype) {
        return B_BAD_VALUE;
    }
    if (fStatus != B_OK) {
        return fStatus;
    }
    size_t slash = fType.find('/');
    if (slash == std::string::npos) {
        return B_BAD_VALUE;
    }
    // For "text/plain" the slash is at 4, and the first four characters give "text".
    return supertype->SetTo(fType.substr(0, slash).c_str());
}

bool BMimeType::Contains(const BMimeType* type) const {
    if (!type || fStatus != B_OK || type->fStatus != B_OK) {
        return false;
    }
    if (*this == *type) {
        return true;
    }
    BMimeType super;
    // A supertype contains its subtypes but not the reverse: "text" contains "text/plain", while
    // "text/plain" contains just itself.
    return IsSupertypeOnly() && type->GetSupertype(&super) == B_OK && *this == super;
}

bool BMimeType::operator==(const BMimeType& other) const {
    if (fStatus != B_OK || other.fStatus != B_OK) {
        // Two unset types are equal when they hold the same status, so two that failed alike
        // compare equal.
        return fStatus == other.fStatus;
    }
    return EqualNoCase(fType, other.fType);
}

bool BMimeType::operator==(const char* type) const {
    return type && fStatus == B_OK && EqualNoCase(fType, type);
}

bool BMimeType::IsValid(const char* type) {
    if (!type || !*type || strlen(type) >= B_MIME_TYPE_LENGTH) {
        return false;
    }
    bool slashSeen = false;
    for (const char* c = type; *c; ++c) {
        if (*c == '/') {
            // A slash may not come first, last or twice: "text" and "text/plain" pass, "/plain",
            // "text/" and "a/b/c" do not. Looking at c[1] stays in bounds, as it is at worst the
            // terminator. Parameters such as "; charset=..." fail on the ';'.
            if (slashSeen || c == type || c[1] == '\0') {
                return false;
            }
            slashSeen = true;
        } else if (!IsTokenCharacter(static_cast<unsigned char>(*c))) {
            return false;
        }
    }
    return true;
}

status_t BMimeType::GuessMimeType(const entry_ref* file, BMimeType* type) {
    if (!file || !file->IsValid() || !type) {
        return B_BAD_VALUE;
    }
    std::string path = zplatform::CleanPath(file->Path());
    struct stat st;
    // stat follows links, so a link is judged by its target and a dangling one gives
    // B_ENTRY_NOT_FOUND.
    if (stat(path.c_str(), &st) != 0) {
        return B_ENTRY_NOT_FOUND;
    }
    BNode node(path.c_str());
    char stored[B_MIME_TYPE_LENGTH];
    ssize_t length = node.ReadAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, stored, sizeof stored - 1);
    if (length > 0) {
        stored[length] = '\0';
        if (type->SetTo(stored) == B_OK) {
            return B_OK;
        }
    }
    std::string freedesktop = FreedesktopType(path);
    if (!freedesktop.empty() && type->SetTo(freedesktop.c_str()) == B_OK) {
        return B_OK;
    }
    // Has to come before the database, which would go by its own types for these extensions. A
    // folder named like a bookmark is no regular file and goes on to the next test.
    if (zplatform::IsBookmarkFile(path)) {
        return type->SetTo(B_BOOKMARK_MIME_TYPE);
    }
    if (S_ISDIR(st.st_mode)) {
        return type->SetTo("application/x-vnd.Be-directory");
    }
    // Pipes, sockets and devices get the generic type here, so Qt is not asked to look into them.
    if (!S_ISREG(st.st_mode)) {
        return type->SetTo("application/octet-stream");
    }
    QMimeDatabase database;
    QString name = database.mimeTypeForFile(QString::fromLocal8Bit(path.c_str())).name();
    return type->SetTo(name.toUtf8().constData());
}

status_t BMimeType::GuessMimeType(const void* buffer, int32 length, BMimeType* type) {
    if (!buffer || length < 0 || !type) {
        return B_BAD_VALUE;
    }
    QMimeDatabase database;
    // fromRawData does not copy the bytes, so `buffer` has to stay valid until the guess is done.
    QByteArray data = QByteArray::fromRawData(static_cast<const char*>(buffer), length);
    return type->SetTo(database.mimeTypeForData(data).name().toUtf8().constData());
}

status_t BMimeType::GuessMimeType(const char* filename, BMimeType* type) {
    if (!filename || !type) {
        return B_BAD_VALUE;
    }
    QMimeDatabase database;
    QString name =
        database.mimeTypeForFile(QString::fromLocal8Bit(filename), QMimeDatabase::MatchExtension)
            .name();
    return type->SetTo(name.toUtf8().constData());
}
