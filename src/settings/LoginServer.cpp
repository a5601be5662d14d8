/*
 * Turns stored or typed login server settings into values a connection can use. Text is trimmed
 * first, a port must then parse completely and lie in range, and the two readers fall back to the
 * defaults when the store is null or its value is unusable. No state is kept, so each read asks
 * the store again.
 */
#include "LoginServer.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "Prefs.h"
#include "icq2000/constants.h"

namespace {

constexpr int64 kHighestPort = 65535;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Only narrows the view, without copying, so the result is valid just as long as the caller's
// text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

// Takes 64 bits so that a wide number is compared whole, before any narrowing.
bool IsValidLoginPort(int64 port) {
    return port >= 1 && port <= kHighestPort;
}

bool ParseLoginPort(const char* text, int32& port) {
    const std::string_view digits = Trim(text ? text : "");
    // Five characters hold 65535; "05190" passes as 5190, while "005190" is refused for its
    // length.
    if (digits.empty() || digits.size() > 5) {
        return false;
    }
    int64 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "51a0" stops early at the "a" and "-1" parses but is out of range; both leave `port`
    // untouched.
    if (error != std::errc() || end != digits.data() + digits.size() || !IsValidLoginPort(value)) {
        return false;
    }
    port = static_cast<int32>(value);
    return true;
}

std::string TrimmedHost(const char* text) {
    return std::string(Trim(text ? text : ""));
}

int32 ReadLoginPort(ZPreferences* prefs) {
    if (!prefs) {
        return kDefaultLoginPort;
    }
    const int32 stored = prefs->ReadInt32("icq_port", kDefaultLoginPort, true);
    if (!IsValidLoginPort(stored)) {
        std::fprintf(stderr, "The stored login server port %ld is not a port; using %ld.\n",
                     static_cast<long>(stored), static_cast<long>(kDefaultLoginPort));
        return kDefaultLoginPort;
    }
    return stored;
}

std::string ReadLoginHost(ZPreferences* prefs) {
    char host[kLoginHostSize] = "";
    if (prefs) {
        prefs->ReadString("icq_host", host, ICQ2000::kDefaultLoginHost, sizeof host, true);
    }
    std::string trimmed = TrimmedHost(host);
    // A host of blanks alone also gives the default.
    return trimmed.empty() ? std::string(ICQ2000::kDefaultLoginHost) : trimmed;
}
