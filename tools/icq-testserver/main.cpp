// icq-testserver: the loopback OSCAR server as a program.
//   --port N         port on 127.0.0.1 (0 = a free one); prints "listening on 127.0.0.1:PORT"
//   --accounts FILE  accounts and bots (format: AccountFile.h)
//   --write-back     save changed details and passwords to FILE
//   --keep-login-open  leave the login connection open after the answer
//   --login-rate N   refuse a UIN's logins beyond N a minute
//   --message-rate   announce and enforce a tight rate class on sent messages
//   --silent         accept connections but never answer (a hung server)
//   --buddy-limit N  buddies one session may watch (default 1000)
//   --no-server-list       neither announce nor serve family 0x13 (stored lists)
//   --server-list-presence presence only for buddies of the activated stored list
//   --verbose        log frames and events on stderr
#include "TestServer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>

#include "Connection.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: icq-testserver [--port N] [--accounts FILE] [--write-back]\n"
                 "                      [--keep-login-open] [--login-rate N] [--message-rate]\n"
                 "                      [--silent] [--buddy-limit N] [--verbose]\n"
                 "                      [--no-server-list] [--server-list-presence]\n");
    return 2;
}

bool ParseCount(const char* text, unsigned long maximum, unsigned long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return *text != '\0' && *end == '\0' && errno == 0 && value <= maximum;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long port = 5190;
    unsigned long loginRate = 0;
    unsigned long buddyLimit = icqtest::kDefaultBuddyLimit;
    std::string accounts;
    bool verbose = false;
    bool writeBack = false;
    bool keepLoginOpen = false;
    bool messageRate = false;
    bool silent = false;
    bool serverList = true;
    bool listPresence = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--port" && hasValue) {
            if (!ParseCount(argv[++i], 65535, port)) {
                return Usage();
            }
        } else if (option == "--login-rate" && hasValue) {
            if (!ParseCount(argv[++i], 1000000, loginRate)) {
                return Usage();
            }
        } else if (option == "--buddy-limit" && hasValue) {
            if (!ParseCount(argv[++i], 1000000, buddyLimit)) {
                return Usage();
            }
        } else if (option == "--accounts" && hasValue) {
            accounts = argv[++i];
        } else if (option == "--verbose") {
            verbose = true;
        } else if (option == "--write-back") {
            writeBack = true;
        } else if (option == "--keep-login-open") {
            keepLoginOpen = true;
        } else if (option == "--message-rate") {
            messageRate = true;
        } else if (option == "--silent") {
            silent = true;
        } else if (option == "--no-server-list") {
            serverList = false;
        } else if (option == "--server-list-presence") {
            listPresence = true;
        } else {
            return Usage();
        }
    }

    // Block the stop signals in every thread; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    icqtest::TestServer server;
    server.SetVerbose(verbose);
    server.SetWriteBackAccounts(writeBack);
    server.SetKeepLoginConnectionOpen(keepLoginOpen);
    server.SetLoginRateLimit(loginRate);
    if (messageRate) {
        server.SetMessageRateClass(icqtest::MessageRateClass{});
    }
    server.SetSilent(silent);
    server.SetBuddyLimit(buddyLimit);
    server.SetServerList(serverList);
    server.SetPresenceOnlyFromServerList(listPresence);
    if (!accounts.empty() && !server.LoadAccounts(accounts)) {
        std::fprintf(stderr, "icq-testserver: cannot use the accounts file %s\n", accounts.c_str());
        return 1;
    }
    if (!server.Start(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "icq-testserver: cannot listen on 127.0.0.1:%lu: %s\n", port,
                     std::strerror(errno));
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", server.Port());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.Stop();
    return 0;
}
