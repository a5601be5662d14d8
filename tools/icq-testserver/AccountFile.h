// The accounts file: one record a line, fields separated by '|'.
//
//   account|UIN|password|nick|first|last|email|city|state|phone|homepage|about|country|age|sex|auth
//   bot|UIN|status|behaviour|away message
//
// Blank lines and lines starting with '#' are ignored. Inside a field "\|" is a
// '|', "\\" a backslash and "\n" a line break. country, age and sex are numbers
// (sex 0 unspecified, 1 female, 2 male); auth is 1/yes when the user wants to
// authorize every contact, 0/no otherwise. A bot line keeps an account online
// without a client: status is online, away, na, occupied, dnd, ffc, invisible or
// a number (the TLV 0x0006 value); behaviour is "echo" (answers every message)
// or "quiet".
#pragma once

#include "Account.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace icqtest {

struct AccountFileContents {
    std::vector<Account> accounts;
    std::vector<Bot> bots;
    // "LINE: reason" for every line that was skipped.
    std::vector<std::string> errors;
};

// Reads every valid line; false when the file cannot be read or a line was bad.
bool ReadAccountFile(const std::string& path, AccountFileContents& contents);

// Parses the text of a whole file (the same rules as ReadAccountFile).
void ParseAccountText(std::string_view text, AccountFileContents& contents);

std::string FormatAccountLine(const Account& account);

// Replaces the account lines of the given accounts (by UIN) and keeps every other
// line; the file is replaced atomically. False when it cannot be written.
bool RewriteAccountFile(const std::string& path, const std::map<uint32_t, Account>& accounts);

} // namespace icqtest
