/*
 * Carries out the string operations on one std::string, fData, treated as bytes. Signed offsets
 * and counts are checked or brought into range before they reach std::string, where a negative
 * value would turn into a huge size. Substring searches share FindIn and FindBackIn, and substring
 * replacements other than ReplaceLast run through ReplaceText, which searches again after each
 * edit. Case changes and case-blind matches touch ASCII letters only, so the bytes of longer UTF-8
 * sequences pass through unchanged. A LockBuffer call needs its UnlockBuffer, since the first may
 * lengthen the string and the second sets the final length.
 */
#include "String.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Unlike std::tolower, this does not depend on the locale and accepts negative char values.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Length of text up to maxLength bytes or its terminator.
size_t BoundedLength(const char* text, int32 maxLength) {
    // Giving 0 for null lets callers pair the result with an empty text.
    if (!text || maxLength <= 0) {
        return 0;
    }
    // The scan stops after maxLength bytes, so text needs no terminator if it holds at least that
    // many.
    const void* end = std::memchr(text, '\0', static_cast<size_t>(maxLength));
    return end ? static_cast<size_t>(static_cast<const char*>(end) - text)
               : static_cast<size_t>(maxLength);
}

int Sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The loop ends at the first difference or at a shared terminator, so a limit of SIZE_MAX is fine
// for two terminated texts. The unsigned casts make bytes from 0x80 up sort after ASCII.
int CompareIgnoringCase(const char* a, const char* b, size_t limit) {
    for (size_t i = 0; i < limit; ++i) {
        unsigned char ca = static_cast<unsigned char>(AsciiLower(a[i]));
        unsigned char cb = static_cast<unsigned char>(AsciiLower(b[i]));
        if (ca != cb || ca == 0) {
            return Sign(static_cast<int>(ca) - static_cast<int>(cb));
        }
    }
    return 0;
}

bool MatchesAt(const std::string& data, size_t at, const char* text, size_t length,
               bool ignoreCase) {
    // This test keeps data[at + i] inside the string. A length of 0 matches at any offset up to
    // data.size().
    if (at + length > data.size()) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        char a = data[at + i];
        char b = text[i];
        if (ignoreCase ? AsciiLower(a) != AsciiLower(b) : a != b) {
            return false;
        }
    }
    return true;
}

} // namespace

BString::BString(const char* text) : fData(text ? text : "") {}

BString::BString(const char* text, int32 maxLength) : fData(text, BoundedLength(text, maxLength)) {}

int32 BString::CountChars() const {
    int32 count = 0;
    for (char c : fData) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
        // characters. The pair C3 A9 masks to C0 and 80 and counts as 1.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// Maps a signed offset into 0 to size(): in a 5-byte string, -3 gives 0 and 9 gives 5.
size_t BString::Clamp(int32 offset) const {
    if (offset < 0) {
        return 0;
    }
    return std::min(static_cast<size_t>(offset), fData.size());
}

BString& BString::operator=(const char* text) {
    return SetTo(text);
}

BString& BString::operator=(char c) {
    return SetTo(c, 1);
}

BString& BString::SetTo(const char* text) {
    fData.assign(text ? text : "");
    return *this;
}

BString& BString::SetTo(const char* text, int32 maxLength) {
    fData.assign(text ? text : "", BoundedLength(text, maxLength));
    return *this;
}

// Goes through the C string, so the copy also ends at the first NUL in other.
BString& BString::SetTo(const BString& other, int32 maxLength) {
    return SetTo(other.String(), maxLength);
}

BString& BString::SetTo(char c, int32 count) {
    fData.assign(static_cast<size_t>(std::max<int32>(count, 0)), c);
    return *this;
}

// Formats in two passes, one to measure and one to write. No argument may point into this string,
// because the buffer is resized and overwritten while the second pass reads the arguments.
BString& BString::SetToFormat(const char* format, ...) {
    if (!format) {
        fData.clear();
        return *this;
    }
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
    // writing pass.
    va_copy(copy, args);
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        fData.clear();
    } else {
        // vsnprintf also writes a terminator, so the string is one byte longer during the call.
        // For "%d" with 42, needed is 2 and the size goes to 3, then back to 2.
        fData.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(fData.data(), fData.size(), format, args);
        fData.resize(static_cast<size_t>(needed));
    }
    va_end(args);
    return *this;
}

BString& BString::Adopt(BString& from) {
    // A moved-from string has unspecified contents, hence the clear. Without the self test, that
    // clear would wipe the text being adopted.
    if (&from != this) {
        fData = std::move(from.fData);
        from.fData.clear();
    }
    return *this;
}

BString& BString::CopyInto(BString& into, int32 fromOffset, int32 length) const {
    if (&into != this) {
        size_t start = Clamp(fromOffset);
        into.fData = fData.substr(start, static_cast<size_t>(std::max<int32>(length, 0)));
    }
    return into;
}

// Writes no terminator. The target must have room for the bytes copied, and the caller ends the
// text if it wants a C string.
void BString::CopyInto(char* into, int32 fromOffset, int32 length) const {
    if (!into) {
        return;
    }
    size_t start = Clamp(fromOffset);
    // Clamp keeps start at or below size(), so the subtraction cannot wrap.
    size_t count = std::min(static_cast<size_t>(std::max<int32>(length, 0)), fData.size() - start);
    std::memcpy(into, fData.data() + start, count);
}

BString& BString::MoveInto(BString& into, int32 from, int32 length) {
    // The copy must come first, as Remove takes the same range out of this string.
    CopyInto(into, from, length);
    Remove(from, length);
    return into;
}

BString& BString::Append(const BString& other, int32 length) {
    // std::string cuts the count to what other holds. Embedded NULs are copied too, unlike in the
    // char pointer forms.
    fData.append(other.fData, 0, static_cast<size_t>(std::max<int32>(length, 0)));
    return *this;
}

BString& BString::Append(const char* text) {
    if (text) {
        fData.append(text);
    }
    return *this;
}

BString& BString::Append(const char* text, int32 length) {
    fData.append(text ? text : "", BoundedLength(text, length));
    return *this;
}

BString& BString::Append(char c, int32 count) {
    fData.append(static_cast<size_t>(std::max<int32>(count, 0)), c);
    return *this;
}

BString& BString::Insert(const char* text, int32 position) {
    return text ? Insert(text, static_cast<int32>(std::strlen(text)), position) : *this;
}

BString& BString::Insert(const char* text, int32 length, int32 position) {
    // A position outside 0 to Length() leaves the string unchanged instead of being clamped;
    // Length() itself appends.
    if (text && position >= 0 && position <= Length()) {
        fData.insert(static_cast<size_t>(position), text, BoundedLength(text, length));
    }
    return *this;
}

BString& BString::Insert(char c, int32 count, int32 position) {
    if (count > 0 && position >= 0 && position <= Length()) {
        fData.insert(static_cast<size_t>(position), static_cast<size_t>(count), c);
    }
    return *this;
}

BString& BString::Insert(const BString& other, int32 position) {
    // A string inserted into itself is read from a copy, so the source does not shift while fData
    // grows.
    if (&other == this) {
        BString copy(other);
        return Insert(copy, position);
    }
    return Insert(other.String(), other.Length(), position);
}

BString& BString::Truncate(int32 newLength, bool) {
    // Clamp caps the new size at the present one, so this can shorten the string but never
    // lengthen it; a negative value empties it.
    fData.resize(Clamp(newLength));
    return *this;
}

BString& BString::Remove(int32 from, int32 length) {
    // A start outside the string does nothing, while a length past the end removes the whole tail.
    if (from >= 0 && from < Length() && length > 0) {
        fData.erase(static_cast<size_t>(from), static_cast<size_t>(length));
    }
    return *this;
}

BString& BString::RemoveFirst(const char* text) {
    return ReplaceText(text, "", 1, 0, false);
}

BString& BString::RemoveLast(const char* text) {
    int32 at = FindLast(text);
    // FindLast gives B_ERROR for a null text, so strlen is not reached with null.
    if (at >= 0) {
        fData.erase(static_cast<size_t>(at), std::strlen(text));
    }
    return *this;
}

BString& BString::RemoveAll(const char* text) {
    return ReplaceText(text, "", INT32_MAX, 0, false);
}

BString& BString::RemoveSet(const char* setOfChars) {
    if (setOfChars) {
        // strchr also finds the terminator of setOfChars, so without the NUL test each embedded
        // NUL would be removed as well.
        std::erase_if(fData, [&](char c) { return c != '\0' && std::strchr(setOfChars, c); });
    }
    return *this;
}

BString& BString::Trim() {
    size_t first = 0;
    while (first < fData.size() && IsSpace(fData[first])) {
        ++first;
    }
    size_t last = fData.size();
    // Stopping at first keeps last - first from wrapping when the string is all white space; the
    // result is then empty.
    while (last > first && IsSpace(fData[last - 1])) {
        --last;
    }
    fData = fData.substr(first, last - first);
    return *this;
}

int BString::Compare(const BString& other) const {
    // Covers the full contents, embedded NULs included, whereas the char pointer forms stop at the
    // first NUL.
    return Sign(fData.compare(other.fData));
}

int BString::Compare(const char* text) const {
    return Sign(std::strcmp(String(), text ? text : ""));
}

int BString::Compare(const BString& other, int32 length) const {
    return Compare(other.String(), length);
}

int BString::Compare(const char* text, int32 length) const {
    // Comparing no bytes counts as equal, and a negative length must not reach the cast to size_t.
    if (length <= 0) {
        return 0;
    }
    return Sign(std::strncmp(String(), text ? text : "", static_cast<size_t>(length)));
}

int BString::ICompare(const char* text) const {
    return CompareIgnoringCase(String(), text ? text : "", SIZE_MAX);
}

int BString::ICompare(const char* text, int32 length) const {
    if (length <= 0) {
        return 0;
    }
    return CompareIgnoringCase(String(), text ? text : "", static_cast<size_t>(length));
}

int32 BString::FindIn(const char* text, int32 fromOffset, bool ignoreCase) const {
    // An offset equal to Length() is accepted because an empty text matches there; an empty text
    // is found at fromOffset itself.
    if (!text || fromOffset < 0 || fromOffset > Length()) {
        return B_ERROR;
    }
    size_t length = std::strlen(text);
    for (size_t at = static_cast<size_t>(fromOffset); at + length <= fData.size(); ++at) {
        if (MatchesAt(fData, at, text, length, ignoreCase)) {
            return static_cast<int32>(at);
        }
    }
    return B_ERROR;
}

int32 BString::FindBackIn(const char* text, int32 beforeOffset, bool ignoreCase) const {
    if (!text) {
        return B_ERROR;
    }
    size_t length = std::strlen(text);
    size_t limit = beforeOffset < 0 ? fData.size() : Clamp(beforeOffset);
    if (length > limit) {
        return B_ERROR;
    }
    // The condition tests at and then steps it down, so the body sees limit - length down to 0 and
    // never a wrapped value. For "abc" in "abcabc" with beforeOffset 5, it tries 2, 1 and 0 and
    // returns 0.
    for (size_t at = limit - length + 1; at-- > 0;) {
        if (MatchesAt(fData, at, text, length, ignoreCase)) {
            return static_cast<int32>(at);
        }
    }
    return B_ERROR;
}

int32 BString::FindFirst(const char* text, int32 fromOffset) const {
    return FindIn(text, fromOffset, false);
}

int32 BString::FindFirst(char c, int32 fromOffset) const {
    // Length() is refused here, unlike in the text search, since there is no byte at that offset.
    if (fromOffset < 0 || fromOffset >= Length()) {
        return B_ERROR;
    }
    size_t at = fData.find(c, static_cast<size_t>(fromOffset));
    return at == std::string::npos ? B_ERROR : static_cast<int32>(at);
}

int32 BString::FindLast(const char* text, int32 beforeOffset) const {
    return FindBackIn(text, beforeOffset, false);
}

int32 BString::FindLast(char c, int32 beforeOffset) const {
    char text[2] = {c, '\0'};
    return FindBackIn(text, beforeOffset, false);
}

int32 BString::IFindFirst(const char* text, int32 fromOffset) const {
    return FindIn(text, fromOffset, true);
}

int32 BString::IFindLast(const char* text, int32 beforeOffset) const {
    return FindBackIn(text, beforeOffset, true);
}

bool BString::StartsWith(const char* prefix) const {
    // compare cuts its range to the string, so a string shorter than prefix simply differs from
    // it.
    return prefix && fData.compare(0, std::strlen(prefix), prefix) == 0;
}

bool BString::EndsWith(const char* suffix) const {
    if (!suffix) {
        return false;
    }
    size_t length = std::strlen(suffix);
    // The length test must come first, otherwise size() - length would wrap.
    return length <= fData.size() && fData.compare(fData.size() - length, length, suffix) == 0;
}

BString& BString::ReplaceFirst(char replace, char with) {
    return Replace(replace, with, 1, 0);
}

BString& BString::ReplaceLast(char replace, char with) {
    size_t at = fData.rfind(replace);
    if (at != std::string::npos) {
        fData[at] = with;
    }
    return *this;
}

BString& BString::ReplaceAll(char replace, char with, int32 fromOffset) {
    return Replace(replace, with, INT32_MAX, fromOffset);
}

BString& BString::Replace(char replace, char with, int32 maxReplaceCount, int32 fromOffset) {
    for (size_t at = Clamp(fromOffset); at < fData.size() && maxReplaceCount > 0; ++at) {
        if (fData[at] == replace) {
            fData[at] = with;
            --maxReplaceCount;
        }
    }
    return *this;
}

BString& BString::ReplaceText(const char* replace, const char* with, int32 maxCount,
                              int32 fromOffset, bool ignoreCase) {
    // An empty replace would match at every offset and insert the new text again and again, so it
    // is refused.
    if (!replace || !*replace || maxCount <= 0) {
        return *this;
    }
    if (!with) {
        with = "";
    }
    size_t replaceLength = std::strlen(replace);
    size_t withLength = std::strlen(with);
    int32 at = FindIn(replace, static_cast<int32>(Clamp(fromOffset)), ignoreCase);
    while (at >= 0 && maxCount-- > 0) {
        fData.replace(static_cast<size_t>(at), replaceLength, with, withLength);
        // The search goes on after the inserted text, so new text is not matched again: replacing
        // "a" with "aa" in "aba" gives "aabaa" and ends. Text that forms across the join is not
        // matched either: removing "ab" from "aabb" leaves "ab".
        at = FindIn(replace, at + static_cast<int32>(withLength), ignoreCase);
    }
    return *this;
}

BString& BString::ReplaceFirst(const char* replace, const char* with) {
    return ReplaceText(replace, with, 1, 0, false);
}

BString& BString::ReplaceLast(const char* replace, const char* with) {
    int32 at = FindLast(replace);
    // FindLast reports an empty text as found at the end, and the *replace test stops the new text
    // from being appended there. Testing at first keeps a null replace from being dereferenced.
    if (at >= 0 && *replace) {
        fData.replace(static_cast<size_t>(at), std::strlen(replace), with ? with : "");
    }
    return *this;
}

BString& BString::ReplaceAll(const char* replace, const char* with, int32 fromOffset) {
    return ReplaceText(replace, with, INT32_MAX, fromOffset, false);
}

BString& BString::Replace(const char* replace, const char* with, int32 maxReplaceCount,
                          int32 fromOffset) {
    return ReplaceText(replace, with, maxReplaceCount, fromOffset, false);
}

BString& BString::IReplaceAll(const char* replace, const char* with, int32 fromOffset) {
    return ReplaceText(replace, with, INT32_MAX, fromOffset, true);
}

BString& BString::ReplaceSet(const char* setOfChars, char with) {
    if (setOfChars) {
        for (char& c : fData) {
            if (std::strchr(setOfChars, c) && c != '\0') {
                c = with;
            }
        }
    }
    return *this;
}

BString& BString::ReplaceSet(const char* setOfChars, const char* with) {
    if (!setOfChars) {
        return *this;
    }
    // Built separately because the replacement can have a different length than the byte it
    // replaces. A null one drops the matching bytes.
    std::string result;
    for (char c : fData) {
        if (c != '\0' && std::strchr(setOfChars, c)) {
            result += with ? with : "";
        } else {
            result += c;
        }
    }
    fData = std::move(result);
    return *this;
}

char BString::ByteAt(int32 index) const {
    return (index >= 0 && index < Length()) ? fData[static_cast<size_t>(index)] : '\0';
}

char* BString::LockBuffer(int32 maxLength) {
    // The buffer only grows here, and the bytes added are NUL. A smaller maxLength leaves the
    // contents and size as they are.
    if (maxLength > Length()) {
        fData.resize(static_cast<size_t>(maxLength));
    }
    fBufferLocked = true;
    return fData.data();
}

BString& BString::UnlockBuffer(int32 length) {
    if (!fBufferLocked) {
        return *this;
    }
    fBufferLocked = false;
    if (length < 0) {
        fData.resize(std::strlen(fData.c_str()));
    } else {
        // The size at this point is the upper limit: after LockBuffer(10) on a shorter string,
        // UnlockBuffer(20) leaves 10 bytes.
        fData.resize(std::min(static_cast<size_t>(length), fData.size()));
    }
    return *this;
}

BString& BString::ToLower() {
    std::transform(fData.begin(), fData.end(), fData.begin(), AsciiLower);
    return *this;
}

BString& BString::ToUpper() {
    std::transform(fData.begin(), fData.end(), fData.begin(), AsciiUpper);
    return *this;
}

BString& BString::Capitalize() {
    ToLower();
    if (!fData.empty()) {
        fData[0] = AsciiUpper(fData[0]);
    }
    return *this;
}

BString& BString::CapitalizeEachWord() {
    bool wordStart = true;
    for (char& c : fData) {
        bool letter = (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z');
        c = letter ? (wordStart ? AsciiUpper(c) : AsciiLower(c)) : c;
        // Any byte that is not an ASCII letter makes the next letter start a word, so "foo-bAR"
        // becomes "Foo-Bar".
        wordStart = !letter;
    }
    return *this;
}

// escapeWith is itself escaped only if it is in the set. Include it there if CharacterDeescape is
// to restore the original text.
BString& BString::CharacterEscape(const char* setOfCharsToEscape, char escapeWith) {
    if (!setOfCharsToEscape) {
        return *this;
    }
    std::string result;
    for (char c : fData) {
        if (c != '\0' && std::strchr(setOfCharsToEscape, c)) {
            result += escapeWith;
        }
        result += c;
    }
    fData = std::move(result);
    return *this;
}

BString& BString::CharacterDeescape(char escapeChar) {
    std::string result;
    for (size_t i = 0; i < fData.size(); ++i) {
        // Drops the escape and keeps the next byte whatever it is, so a doubled escape gives one.
        // An escape at the very end has nothing to protect and stays: with %, "a%%b%" becomes
        // "a%b%".
        if (fData[i] == escapeChar && i + 1 < fData.size()) {
            ++i;
        }
        result += fData[i];
    }
    fData = std::move(result);
    return *this;
}

BString& BString::operator<<(int value) {
    return Append(std::to_string(value).c_str());
}
BString& BString::operator<<(unsigned int value) {
    return Append(std::to_string(value).c_str());
}
BString& BString::operator<<(long value) {
    return Append(std::to_string(value).c_str());
}
BString& BString::operator<<(unsigned long value) {
    return Append(std::to_string(value).c_str());
}
BString& BString::operator<<(long long value) {
    return Append(std::to_string(value).c_str());
}
BString& BString::operator<<(unsigned long long value) {
    return Append(std::to_string(value).c_str());
}

BString& BString::operator<<(float value) {
    // Widened so that both floating types share one format.
    return *this << static_cast<double>(value);
}

BString& BString::operator<<(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return Append(text);
}

bool operator==(const char* a, const BString& b) {
    return b == a;
}
bool operator!=(const char* a, const BString& b) {
    return b != a;
}
bool operator<(const char* a, const BString& b) {
    // The operands trade places, so the relation must be turned round as well: a < b is b > a.
    return b > a;
}
bool operator>(const char* a, const BString& b) {
    return b < a;
}

int Compare(const BString& a, const BString& b) {
    return a.Compare(b);
}
int ICompare(const BString& a, const BString& b) {
    return a.ICompare(b);
}
