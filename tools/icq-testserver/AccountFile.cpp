/*
 * Turns the text of the accounts file into account and bot records, and writes changed accounts
 * back into it. Reading goes line by line: trim the end, skip blank and '#' lines, split at
 * unescaped '|', then parse by the first field; a bad line becomes a numbered error while the
 * others still count. Writing walks the same lines, swaps those whose UIN is in the given map for
 * newly formatted ones, and puts the result in place through a temporary file. The parser and the
 * formatter must agree on the field order.
 */
#include "AccountFile.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace icqtest {

namespace {

// Both counts include the leading word, account or bot, so f[1] is the UIN.
constexpr size_t kAccountFields = 16;
constexpr size_t kBotFields = 5;

// Undoes the escapes in the same pass that looks for separators, so an escaped '|' does not split:
// a\|b|c gives "a|b" and "c". There is at least one field, even for an empty line, which lets
// callers read fields[0] unchecked.
std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A backslash that ends the line has nothing to escape and is kept as an ordinary
        // character.
        if (c == '\\' && i + 1 < line.size()) {
            const char next = line[++i];
            fields.back().push_back(next == 'n' ? '\n' : next);
        } else if (c == '|') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

// Keeps a value inside its field and on one line. A carriage return is dropped, not escaped, so it
// does not come back on the next read.
std::string EscapeField(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '|') {
            out.push_back('\\');
            out.push_back(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

// Takes decimal or 0x-prefixed hexadecimal ("0x1F" is 31), and the whole text must be the number:
// "12a", "-1", "0x" and an empty text fail and leave value untouched. The maximum passed in must
// fit Number, because the cast does not check again.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, uint64_t maximum) {
    uint64_t parsed = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        parsed > maximum) {
        return false;
    }
    value = static_cast<Number>(parsed);
    return true;
}

bool ParseUin(std::string_view text, uint32_t& uin) {
    // Zero is refused here, which leaves it free to mean "no UIN" in AccountLineUin.
    return ParseNumber(text, uin, 0xFFFFFFFEu) && uin != 0;
}

bool ParseFlag(std::string_view text, bool& flag) {
    if (text == "1" || text == "yes") {
        flag = true;
    } else if (text == "0" || text == "no" || text.empty()) {
        flag = false;
    } else {
        return false;
    }
    return true;
}

// Fills the account as it goes, so after a failure it may be half filled and has to be dropped, as
// ParseAccountText does.
bool ParseAccount(const std::vector<std::string>& f, Account& account, std::string& error) {
    if (f.size() != kAccountFields) {
        error = "an account line has 16 fields";
        return false;
    }
    if (!ParseUin(f[1], account.uin)) {
        error = "bad UIN";
        return false;
    }
    account.password = f[2];
    account.nick = f[3];
    account.first = f[4];
    account.last = f[5];
    account.email = f[6];
    account.city = f[7];
    account.state = f[8];
    account.phone = f[9];
    account.homepage = f[10];
    account.about = f[11];
    // An empty number field leaves the member as the caller initialized it (0); an age of 256 or a
    // sex of 3 makes the whole line bad.
    if (!(f[12].empty() || ParseNumber(f[12], account.country, 0xFFFF)) ||
        !(f[13].empty() || ParseNumber(f[13], account.age, 0xFF)) ||
        !(f[14].empty() || ParseNumber(f[14], account.sex, 2)) ||
        !ParseFlag(f[15], account.authRequired)) {
        error = "bad country, age, sex or auth field";
        return false;
    }
    return true;
}

bool ParseBotStatus(std::string_view text, uint32_t& value) {
    struct Named {
        std::string_view name;
        uint32_t status;
    };
    static constexpr Named kNames[] = {
        {"online", status::kOnline},
        {"away", status::kAway},
        {"na", status::kNotAvailable},
        {"occupied", status::kOccupied},
        {"dnd", status::kDnd},
        {"ffc", status::kFreeForChat},
        {"invisible", status::kInvisibleBit},
    };
    // Names are tried first and must match exactly. A number is the way to set flags in the high
    // word, such as 0x00020011.
    for (const Named& named : kNames) {
        if (text == named.name) {
            value = named.status;
            return true;
        }
    }
    return ParseNumber(text, value, 0xFFFFFFFFu);
}

bool ParseBot(const std::vector<std::string>& f, Bot& bot, std::string& error) {
    if (f.size() != kBotFields) {
        error = "a bot line has 5 fields";
        return false;
    }
    if (!ParseUin(f[1], bot.uin) || !ParseBotStatus(f[2], bot.status)) {
        error = "bad UIN or status";
        return false;
    }
    if (f[3] != "echo" && f[3] != "quiet") {
        error = "behaviour is echo or quiet";
        return false;
    }
    bot.echo = f[3] == "echo";
    bot.awayMessage = f[4];
    return true;
}

// Removing '\r' lets files with CRLF line ends parse. Blanks before the line end go too, so they
// do not become part of the last field.
std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
        line.remove_suffix(1);
    }
    return line;
}

bool IsIgnoredLine(std::string_view line) {
    const size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos || line[start] == '#';
}

// The UIN of an account line, or 0.
uint32_t AccountLineUin(std::string_view line) {
    if (IsIgnoredLine(line)) {
        return 0;
    }
    const std::vector<std::string> fields = SplitFields(TrimLineEnd(line));
    uint32_t uin = 0;
    // Looks at the first two fields only, so a line that ParseAccount would refuse can still be
    // found, and replaced, by its UIN.
    if (fields.size() < 2 || fields[0] != "account" || !ParseUin(fields[1], uin)) {
        return 0;
    }
    return uin;
}

// Writes `contents` to a temporary file and renames it over `path`, so a crash
// never leaves half a file. The file holds passwords: the temporary is created
// for the owner only and then given the mode the old file had.
bool ReplaceFile(const std::string& path, const std::string& contents) {
    const std::string temporary = path + ".writing";
    struct stat old {};
    // Without an old file to copy the mode from, the new one stays readable by its owner only.
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 0777) : 0600;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        // A failed write ends the loop early; the short count then makes `ok` false and the old
        // file stays.
        if (n <= 0) {
            break;
        }
        written += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so the real name does not come to stand for contents
    // that have not reached the disk.
    const bool ok = written == contents.size() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close() stands first in the condition so that it runs even when an earlier step failed.
    if (::close(fd) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

void ParseAccountText(std::string_view text, AccountFileContents& contents) {
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = TrimLineEnd(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's place in the file.
        ++lineNumber;
        if (IsIgnoredLine(line)) {
            continue;
        }
        const std::vector<std::string> fields = SplitFields(line);
        std::string error;
        if (fields[0] == "account") {
            Account account{};
            if (ParseAccount(fields, account, error)) {
                contents.accounts.push_back(account);
            }
        } else if (fields[0] == "bot") {
            Bot bot;
            if (ParseBot(fields, bot, error)) {
                contents.bots.push_back(bot);
            }
        } else {
            error = "a line starts with account or bot";
        }
        if (!error.empty()) {
            contents.errors.push_back(std::to_string(lineNumber) + ": " + error);
        }
    }
}

bool ReadAccountFile(const std::string& path, AccountFileContents& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        contents.errors.push_back("cannot read the file");
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    ParseAccountText(text.str(), contents);
    // Good lines stay in contents even when this is false. Errors that were already there on entry
    // count as well; an empty file gives true and no records.
    return contents.errors.empty();
}

// Writes the fields in the order ParseAccount reads them. Numbers come out in decimal and the flag
// as 1 or 0, so a country read as 0x10 is written as 16 and "yes" as 1.
std::string FormatAccountLine(const Account& a) {
    const std::string fields[] = {"account",
                                  std::to_string(a.uin),
                                  EscapeField(a.password),
                                  EscapeField(a.nick),
                                  EscapeField(a.first),
                                  EscapeField(a.last),
                                  EscapeField(a.email),
                                  EscapeField(a.city),
                                  EscapeField(a.state),
                                  EscapeField(a.phone),
                                  EscapeField(a.homepage),
                                  EscapeField(a.about),
                                  std::to_string(a.country),
                                  std::to_string(a.age),
                                  std::to_string(a.sex),
                                  a.authRequired ? "1" : "0"};
    std::string line;
    for (const std::string& field : fields) {
        // The first field is never empty, so an empty line means that no separator is due yet.
        if (!line.empty()) {
            line.push_back('|');
        }
        line += field;
    }
    return line;
}

bool RewriteAccountFile(const std::string& path, const std::map<uint32_t, Account>& accounts) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false; // never replace a file that could not be read
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string original = text.str();
    std::string updated;
    std::string_view rest = original;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Comments, bot lines and blank lines give UIN 0, which is no valid key of the map, so
        // they are copied unchanged. An account without a line in the file is not added.
        const auto found = accounts.find(AccountLineUin(line));
        updated += found == accounts.end() ? std::string(line) : FormatAccountLine(found->second);
        // The last line gets a line break even if it had none.
        updated.push_back('\n');
    }
    return ReplaceFile(path, updated);
}

} // namespace icqtest
