/*
 * Declares a value type around one std::string, with overloads that accept a BString, a C string
 * or single bytes. The BString forms of removal, substring search and case-blind comparison pass
 * String() on to the C string forms, so they see their argument only up to its first NUL. Editing
 * methods work in place and return *this for chaining, while copying or moving into another
 * BString returns that target. String(), StdString() and LockBuffer() expose fData itself, so what
 * they return must not be used after a later change to the string.
 */
#pragma once
// BString: Be's string class, a byte string (UTF-8 in this program) with Be's
// operations. Offsets and lengths are in bytes; positions past the end are
// clamped, and searches give B_ERROR (-1) when nothing is found.

#include <string>

#include "SupportDefs.h"

class BString {
public:
    BString() = default;
    // Not explicit, so a C string can be passed where a BString is expected; null gives an empty
    // string.
    BString(const char* text);
    BString(const char* text, int32 maxLength);
    // Takes the whole std::string, so NUL bytes inside it are kept and counted by Length().
    BString(const std::string& text) : fData(text) {}
    BString(const BString&) = default;
    BString(BString&&) noexcept = default;
    ~BString() = default;

    const char* String() const { return fData.c_str(); }
    // The cast needs contents below 2^31 bytes, as offsets in this class are int32.
    int32 Length() const { return static_cast<int32>(fData.size()); }
    // UTF-8 characters.
    int32 CountChars() const;
    bool IsEmpty() const { return fData.empty(); }
    const std::string& StdString() const { return fData; }

    BString& operator=(const BString&) = default;
    BString& operator=(BString&&) noexcept = default;
    BString& operator=(const char* text);
    BString& operator=(char c);
    BString& SetTo(const char* text);
    BString& SetTo(const char* text, int32 maxLength);
    // Uses the copy assignment and so keeps embedded NULs, unlike the form with maxLength.
    BString& SetTo(const BString& other) { return *this = other; }
    BString& SetTo(const BString& other, int32 maxLength);
    BString& SetTo(char c, int32 count);
    // The attribute has the compiler check the arguments against the format. The hidden this
    // counts as parameter 1, so format is 2 and the arguments start at 3.
    BString& SetToFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    BString& Adopt(BString& from);

    BString& CopyInto(BString& into, int32 fromOffset, int32 length) const;
    void CopyInto(char* into, int32 fromOffset, int32 length) const;
    BString& MoveInto(BString& into, int32 from, int32 length);

    BString& operator+=(const BString& other) { return Append(other); }
    BString& operator+=(const char* text) { return Append(text); }
    BString& operator+=(char c) { return Append(c, 1); }
    // Passing the full length of other makes this the bounded overload with nothing cut off.
    BString& Append(const BString& other) { return Append(other, other.Length()); }
    BString& Append(const BString& other, int32 length);
    BString& Append(const char* text);
    BString& Append(const char* text, int32 length);
    BString& Append(char c, int32 count);
    // Position 0 is valid even for an empty string, so Insert does not refuse a prepend for its
    // position.
    BString& Prepend(const BString& other) { return Insert(other, 0); }
    BString& Prepend(const char* text) { return Insert(text, 0); }
    BString& Prepend(const char* text, int32 length) { return Insert(text, length, 0); }
    BString& Prepend(char c, int32 count) { return Insert(c, count, 0); }
    BString& Insert(const char* text, int32 position);
    BString& Insert(const char* text, int32 length, int32 position);
    BString& Insert(char c, int32 count, int32 position);
    BString& Insert(const BString& other, int32 position);

    BString& Truncate(int32 newLength, bool lazy = true);
    BString& Remove(int32 from, int32 length);
    BString& RemoveFirst(const BString& text) { return RemoveFirst(text.String()); }
    BString& RemoveFirst(const char* text);
    BString& RemoveLast(const BString& text) { return RemoveLast(text.String()); }
    BString& RemoveLast(const char* text);
    BString& RemoveAll(const BString& text) { return RemoveAll(text.String()); }
    BString& RemoveAll(const char* text);
    // Removes every byte found in setOfChars.
    BString& RemoveSet(const char* setOfChars);
    // Removes leading and trailing white space.
    BString& Trim();

    // Compare and ICompare give exactly -1, 0 or 1, ordered by unsigned byte value and not by
    // locale.
    int Compare(const BString& other) const;
    int Compare(const char* text) const;
    int Compare(const BString& other, int32 length) const;
    int Compare(const char* text, int32 length) const;
    int ICompare(const BString& other) const { return ICompare(other.String()); }
    int ICompare(const char* text) const;
    int ICompare(const BString& other, int32 length) const {
        return ICompare(other.String(), length);
    }
    int ICompare(const char* text, int32 length) const;

    // These operators look at all bytes, while the C string ones below stop at the first NUL. A
    // string holding "ab", a NUL and "c" therefore equals the C string "ab" but not BString("ab").
    bool operator==(const BString& o) const { return fData == o.fData; }
    bool operator!=(const BString& o) const { return fData != o.fData; }
    bool operator<(const BString& o) const { return fData < o.fData; }
    bool operator<=(const BString& o) const { return fData <= o.fData; }
    bool operator>(const BString& o) const { return fData > o.fData; }
    bool operator>=(const BString& o) const { return fData >= o.fData; }
    // In this group a null t counts as an empty text.
    bool operator==(const char* t) const { return Compare(t) == 0; }
    bool operator!=(const char* t) const { return Compare(t) != 0; }
    bool operator<(const char* t) const { return Compare(t) < 0; }
    bool operator<=(const char* t) const { return Compare(t) <= 0; }
    bool operator>(const char* t) const { return Compare(t) > 0; }
    bool operator>=(const char* t) const { return Compare(t) >= 0; }

    int32 FindFirst(const BString& text, int32 fromOffset = 0) const {
        return FindFirst(text.String(), fromOffset);
    }
    // An offset below 0 or past the end gives B_ERROR; it is not clamped.
    int32 FindFirst(const char* text, int32 fromOffset = 0) const;
    int32 FindFirst(char c, int32 fromOffset = 0) const;
    // Searches backward from beforeOffset (default: the end).
    int32 FindLast(const BString& text, int32 beforeOffset = -1) const {
        return FindLast(text.String(), beforeOffset);
    }
    // beforeOffset limits where a match may end, not where it starts. Any negative value means the
    // whole string.
    int32 FindLast(const char* text, int32 beforeOffset = -1) const;
    int32 FindLast(char c, int32 beforeOffset = -1) const;
    int32 IFindFirst(const BString& text, int32 fromOffset = 0) const {
        return IFindFirst(text.String(), fromOffset);
    }
    int32 IFindFirst(const char* text, int32 fromOffset = 0) const;
    int32 IFindLast(const BString& text, int32 beforeOffset = -1) const {
        return IFindLast(text.String(), beforeOffset);
    }
    int32 IFindLast(const char* text, int32 beforeOffset = -1) const;
    // A null prefix gives false and an empty one gives true; the same holds for EndsWith.
    bool StartsWith(const char* prefix) const;
    bool EndsWith(const char* suffix) const;

    BString& ReplaceFirst(char replace, char with);
    BString& ReplaceLast(char replace, char with);
    BString& ReplaceAll(char replace, char with, int32 fromOffset = 0);
    // fromOffset is clamped here, so a negative one starts at 0 and one past the end replaces
    // nothing.
    BString& Replace(char replace, char with, int32 maxReplaceCount, int32 fromOffset = 0);
    BString& ReplaceFirst(const char* replace, const char* with);
    BString& ReplaceLast(const char* replace, const char* with);
    BString& ReplaceAll(const char* replace, const char* with, int32 fromOffset = 0);
    BString& Replace(const char* replace, const char* with, int32 maxReplaceCount,
                     int32 fromOffset = 0);
    BString& IReplaceAll(const char* replace, const char* with, int32 fromOffset = 0);
    BString& ReplaceSet(const char* setOfChars, char with);
    BString& ReplaceSet(const char* setOfChars, const char* with);

    // The byte at index; '\0' outside the string.
    char operator[](int32 index) const { return ByteAt(index); }
    char ByteAt(int32 index) const;

    // Gives a writable buffer of at least maxLength bytes (plus a terminator);
    // UnlockBuffer(length) ends the edit, -1 taking the length up to the first NUL.
    char* LockBuffer(int32 maxLength);
    BString& UnlockBuffer(int32 length = -1);

    BString& ToLower();
    BString& ToUpper();
    BString& Capitalize();
    BString& CapitalizeEachWord();
    // Puts escapeWith before every byte found in setOfCharsToEscape.
    BString& CharacterEscape(const char* setOfCharsToEscape, char escapeWith);
    BString& CharacterDeescape(char escapeChar);

    BString& operator<<(const char* text) { return Append(text); }
    BString& operator<<(const BString& other) { return Append(other); }
    BString& operator<<(char c) { return Append(c, 1); }
    // Without this overload a bool would be promoted to int and appended as 1 or 0.
    BString& operator<<(bool value) { return Append(value ? "true" : "false"); }
    BString& operator<<(int value);
    BString& operator<<(unsigned int value);
    BString& operator<<(long value);
    BString& operator<<(unsigned long value);
    BString& operator<<(long long value);
    BString& operator<<(unsigned long long value);
    // Two decimals, as Be prints floats.
    BString& operator<<(float value);
    BString& operator<<(double value);

private:
    // The two search cores behind the public substring searches. Both return the byte offset where
    // the match starts.
    int32 FindIn(const char* text, int32 fromOffset, bool ignoreCase) const;
    int32 FindBackIn(const char* text, int32 beforeOffset, bool ignoreCase) const;
    // maxCount limits how many matches are replaced; callers that want them all pass INT32_MAX.
    BString& ReplaceText(const char* replace, const char* with, int32 maxCount, int32 fromOffset,
                         bool ignoreCase);
    size_t Clamp(int32 offset) const;

    // May contain NUL bytes, so its length comes from size() and not from the first NUL.
    std::string fData;
    // Set by LockBuffer and cleared by UnlockBuffer, which does nothing while it is false. The
    // other methods do not test it, so the caller must avoid them during an edit.
    bool fBufferLocked = false;
};

bool operator==(const char* a, const BString& b);
bool operator!=(const char* a, const BString& b);
bool operator<(const char* a, const BString& b);
bool operator>(const char* a, const BString& b);

int Compare(const BString& a, const BString& b);
int ICompare(const BString& a, const BString& b);
