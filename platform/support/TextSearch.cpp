/*
 * Searches many texts at once without regard to case. Add folds each text as UTF-16 and joins it
 * to one long string, Find scans that string and returns places in it, and Locate turns a place
 * into a text number and an offset. Utf8Offset then maps the offset to bytes of the original text,
 * which works because folding keeps the number of UTF-16 units.
 */
#include "TextSearch.h"

#include <QString>
#include <QStringMatcher>

#include <algorithm>

namespace zplatform {

namespace {

// Simple case folding maps one character to one, so the folded text has as
// many UTF-16 units as the text.
void FoldInPlace(QString& text) {
    char16_t* units = reinterpret_cast<char16_t*>(text.data());
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            if (unit >= 'A' && unit <= 'Z') {
                units[i] = static_cast<char16_t>(unit + ('a' - 'A'));
            }
        } else if (QChar::isHighSurrogate(unit) && i + 1 < count &&
                   QChar::isLowSurrogate(units[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, units[i + 1]));
            // A fold that would need a different number of units is dropped, since the offsets
            // rely on equal lengths.
            if (QChar::requiresSurrogates(folded)) {
                units[i] = QChar::highSurrogate(folded);
                units[i + 1] = QChar::lowSurrogate(folded);
            }
            ++i;
        } else {
            const char32_t folded = QChar::toCaseFolded(static_cast<char32_t>(unit));
            if (!QChar::requiresSurrogates(folded)) {
                units[i] = static_cast<char16_t>(folded);
            }
        }
    }
}

QString FoldedOf(std::string_view utf8) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    FoldInPlace(text);
    return text;
}

} // namespace

struct FoldedTextIndex::Data {
    QString folded;                // every text, folded, each followed by a NUL
    std::vector<qsizetype> starts; // where each text begins
};

FoldedTextIndex::FoldedTextIndex() : fData(std::make_unique<Data>()) {}
// Defined here, where Data is complete, because unique_ptr needs the full type to delete it.
FoldedTextIndex::~FoldedTextIndex() = default;
FoldedTextIndex::FoldedTextIndex(FoldedTextIndex&&) noexcept = default;
FoldedTextIndex& FoldedTextIndex::operator=(FoldedTextIndex&&) noexcept = default;

void FoldedTextIndex::Add(std::string_view utf8) {
    // Taken before the text is appended: adding "ab" and then "c" gives starts 0 and 3.
    fData->starts.push_back(fData->folded.size());
    fData->folded += FoldedOf(utf8);
    fData->folded += QChar(u'\0');
}

int32 FoldedTextIndex::CountTexts() const {
    return static_cast<int32>(fData->starts.size());
}

std::vector<int64> FoldedTextIndex::Find(std::string_view query,
                                         const std::atomic<bool>* cancel) const {
    std::vector<int64> places;
    const QString needle = FoldedOf(query);
    // An empty needle would never advance the loop below, and one with a NUL could match across
    // two texts.
    if (needle.isEmpty() || needle.contains(QChar(u'\0'))) {
        return places;
    }
    const QStringMatcher matcher(needle, Qt::CaseSensitive);
    qsizetype at = 0;
    while ((at = matcher.indexIn(fData->folded, at)) >= 0) {
        // The flag is read only at a match, and a cancelled search returns the places found so
        // far.
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            break;
        }
        places.push_back(at);
        at += needle.size();
    }
    return places;
}

int32 FoldedTextIndex::QueryLength(std::string_view query) {
    return static_cast<int32>(FoldedOf(query).size());
}

std::pair<int32, int32> FoldedTextIndex::Locate(int64 place) const {
    const std::vector<qsizetype>& starts = fData->starts;
    const auto after =
        std::upper_bound(starts.begin(), starts.end(), static_cast<qsizetype>(place));
    // The text that holds place is the one before the first later start. With starts 0 and 3,
    // place 3 gives text 1, offset 0.
    const int32 text = static_cast<int32>(after - starts.begin()) - 1;
    if (text < 0) {
        return {-1, 0};
    }
    return {text, static_cast<int32>(place - starts[static_cast<size_t>(text)])};
}

int32 FoldedTextIndex::Utf8Offset(std::string_view utf8, int32 units) {
    size_t byte = 0;
    int32 seen = 0;
    while (byte < utf8.size() && seen < units) {
        const unsigned char lead = static_cast<unsigned char>(utf8[byte]);
        const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A 4-byte sequence is a surrogate pair in UTF-16. After a 2-byte and a 4-byte character,
        // 3 units give byte 6.
        seen += size == 4 ? 2 : 1;
        byte = std::min(utf8.size(), byte + size);
    }
    return static_cast<int32>(byte);
}

} // namespace zplatform
