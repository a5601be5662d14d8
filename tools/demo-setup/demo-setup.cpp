// demo-setup [--autologin] [--quiet] PORT [CONTACTS]: prepares the settings folder of
// $XDG_CONFIG_HOME for the demo: the program signs on to the test server on 127.0.0.1:PORT, the
// demo user 100001 is the last user with a saved password, and, unless the demo user has a contact
// list already, the contacts of CONTACTS (a file of contact lines) become theirs. With --autologin
// the login window signs the demo user on by itself after its countdown; with --quiet the program
// plays no sounds (for runs on machines without an audio output); --language FILE chooses the
// language file.
#include <Prefs.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr uint32 kDemoUser = 100001;
constexpr const char* kDemoPassword = "demo";

bool ParsePort(const char* text, int32& port) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<int32>(value);
    return true;
}

// The contact list is the body of the user's settings file; it is written
// only when that body is empty, so the demo user's own changes are kept.
bool WriteContacts(const std::string& userFile, const char* contactsSource) {
    std::ifstream existing(userFile);
    if (existing && existing.peek() != std::ifstream::traits_type::eof()) {
        return true;
    }
    std::ifstream source(contactsSource);
    if (!source) {
        std::fprintf(stderr, "demo-setup: cannot read %s\n", contactsSource);
        return false;
    }
    std::stringstream contents;
    contents << source.rdbuf();
    std::ofstream out(userFile, std::ios::trunc);
    out << contents.str();
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    bool autoLogin = false;
    bool quiet = false;
    std::string language;
    while (argc > 1 && argv[1][0] == '-') {
        const std::string option = argv[1];
        if (option == "--autologin") {
            autoLogin = true;
        } else if (option == "--quiet") {
            quiet = true;
        } else if (option == "--language" && argc > 2) {
            language = argv[2];
            argv++;
            argc--;
        } else {
            break;
        }
        argv++;
        argc--;
    }
    int32 port = 0;
    if (argc < 2 || argc > 3 || !ParsePort(argv[1], port)) {
        std::fprintf(stderr, "usage: demo-setup [--autologin] [--quiet] [--language FILE] PORT "
                             "[CONTACTS]\n");
        return 2;
    }
    ZPreferences prefs;
    prefs.WriteString("icq_host", "127.0.0.1", true);
    prefs.WriteInt32("icq_port", port, true);
    prefs.WriteInt32("lastlogin", static_cast<int32>(kDemoUser), true);
    if (!language.empty()) {
        prefs.WriteString("locale_file", language.c_str(), true);
    }

    prefs.LoadUserFile(kDemoUser);
    prefs.WriteBool("savepassword", true, false);
    prefs.WriteString("password", kDemoPassword, false);
    prefs.WriteBool("autologin", autoLogin, false);
    prefs.WriteBool("gm_ps", !quiet, false);

    if (argc == 3) {
        const std::string userFile =
            prefs.SettingDir().Path() + std::string("/user-") + std::to_string(kDemoUser);
        if (!WriteContacts(userFile, argv[2])) {
            return 1;
        }
    }
    return 0;
}
