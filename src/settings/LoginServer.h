#pragma once
// The login server settings "icq_host" and "icq_port" (global), as the login
// window signs on with them and the preferences window edits them. A port is
// a number from 1 to 65535; anything else stored there (a hand-edited file, an
// older version that stored any number) is never handed on, since the socket
// layer would cut it to 16 bits and connect somewhere else.

#include <SupportDefs.h>

#include <string>

class ZPreferences;

constexpr int32 kDefaultLoginPort = 5190;
constexpr uint32 kLoginHostSize = 255; // the readers' buffer, with its NUL

bool IsValidLoginPort(int64 port);
// A port as typed: decimal digits, blanks around them allowed, 1 to 65535.
bool ParseLoginPort(const char* text, int32& port);
// A host as typed, without the blanks around it.
std::string TrimmedHost(const char* text);

// The stored port; one outside 1 to 65535 reads as 5190, with a line on
// standard error.
int32 ReadLoginPort(ZPreferences* prefs);
// The stored host; none, or an empty one, reads as the default server.
std::string ReadLoginHost(ZPreferences* prefs);
