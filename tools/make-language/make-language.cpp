// Writes the built-in English texts as a language file, the starting point
// of a translation, which the program installs beside its sounds:
//
//   make-language OUTPUT_FILE
#include "Locale.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    Locale locale(static_cast<ZPreferences*>(nullptr));
    const std::string header =
        "# Zabo-ICQ language file: the built-in English texts.\n"
        "# To translate, copy this file into the Locale folder of your settings\n"
        "# (~/.config/Zabo-ICQ/Locale), translate the texts after the colons and\n"
        "# choose the file in the preferences. Keys left out keep their English text.\n"
        "\n";
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << header << locale.LanguageFileText();
    if (!out.flush()) {
        std::fprintf(stderr, "make-language: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
