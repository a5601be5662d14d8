/*
 * Implements a byte string whose copies share one counted buffer until one of them is changed.
 * Copying and assigning only adjust the count; code that changes the contents goes through
 * MakePrivate first, which splits off a separate buffer when others still hold the old one.
 * Numbers become digits in SetNumber and then take the same Append path as text, so the length
 * limit and buffer growth are handled in one place. Lengths are stored in 16 bits, and text beyond
 * kMaxLength is dropped without an error.
 */
#include "DataContainer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int16 kDefaultCapacity = 128;
// Base 2 needs the most digits, one per bit. With an 8-byte long that is 64, plus the NUL and one
// spare, so 66.
constexpr size_t kDigitsRoom = 8 * sizeof(unsigned long) + 2;

// Negating in unsigned arithmetic also works for the smallest long, whose positive counterpart
// does not fit in a long. For -5 the result is 5.
unsigned long Magnitude(long value) {
    return value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
}

// Writes past the allowed length go here, so a caller's reference never
// points outside the storage.
thread_local char gOverflowByte;

} // namespace

// Digits come out lowest first and are reversed at the end: 10 in base 2 gives "0101", then
// "1010". The loop runs at least once, so 0 becomes "0". A base outside 2 to 36 also yields "0".
// The caller's buffer must have room for the digits and the NUL.
char* Ultoa(unsigned long value, char* buffer, int base) {
    if (base < 2 || base > 36) {
        buffer[0] = '0';
        buffer[1] = '\0';
        return buffer;
    }
    size_t n = 0;
    do {
        UldivResult step = Uldiv(value, static_cast<unsigned long>(base));
        buffer[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[step.rem];
        value = step.quot;
    } while (value != 0);
    buffer[n] = '\0';
    return Strrev(buffer);
}

// The denominator must not be 0; Ultoa ensures this by checking the base first.
UldivResult Uldiv(unsigned long numerator, unsigned long denominator) {
    return {numerator / denominator, numerator % denominator};
}

char* Strrev(char* text) {
    std::reverse(text, text + std::strlen(text));
    return text;
}

// Makes a buffer with one reference, owned by the caller. A capacity of 0 selects the default, and
// it is raised to length + 1 if needed so the NUL fits. Null bytes are fine when length is 0, as
// nothing is copied then.
DataContainer::Rep* DataContainer::NewRep(const char* bytes, int16 length, int16 capacity) {
    if (capacity == 0) {
        capacity = kDefaultCapacity;
    }
    capacity = std::max<int16>(capacity, static_cast<int16>(length + 1));
    Rep* rep = new Rep{length, capacity, 1, nullptr};
    rep->bytes = new char[static_cast<size_t>(length) + static_cast<size_t>(capacity)];
    if (length > 0) {
        std::memcpy(rep->bytes, bytes, static_cast<size_t>(length));
    }
    rep->bytes[length] = '\0';
    return rep;
}

DataContainer::DataContainer() : rep(NewRep(nullptr, 0)) {}
// Without a base the byte itself is stored, so 65 gives "A"; the constructors taking a base write
// digits, so 65 in base 10 gives "65".
DataContainer::DataContainer(char byte) : rep(NewRep(&byte, 1)) {}
DataContainer::DataContainer(signed char byte) : DataContainer(static_cast<char>(byte)) {}
DataContainer::DataContainer(unsigned char byte) : DataContainer(static_cast<char>(byte)) {}

DataContainer::DataContainer(const char* text, int16 length) {
    // A negative length means the text ends at its NUL. Null text gives an empty string whatever
    // the length.
    size_t available = text ? (length < 0 ? std::strlen(text) : static_cast<size_t>(length)) : 0;
    rep = NewRep(text, static_cast<int16>(std::min<size_t>(available, kMaxLength)));
}

DataContainer::DataContainer(signed char value, int base) : rep(NewRep(nullptr, 0)) {
    SetNumber(value < 0, Magnitude(value), base);
}
DataContainer::DataContainer(unsigned char value, int base) : rep(NewRep(nullptr, 0)) {
    SetNumber(false, value, base);
}
DataContainer::DataContainer(short value, int base) : rep(NewRep(nullptr, 0)) {
    SetNumber(value < 0, Magnitude(value), base);
}
DataContainer::DataContainer(unsigned short value, int base) : rep(NewRep(nullptr, 0)) {
    SetNumber(false, value, base);
}
DataContainer::DataContainer(int value, int base) : rep(NewRep(nullptr, 0)) {
    SetNumber(value < 0, Magnitude(value), base);
}
DataContainer::DataContainer(unsigned int value, int base) : rep(NewRep(nullptr, 0)) {
    SetNumber(false, value, base);
}
DataContainer::DataContainer(long value, int base) : rep(NewRep(nullptr, 0)) {
    SetNumber(value < 0, Magnitude(value), base);
}
DataContainer::DataContainer(unsigned long value, int base) : rep(NewRep(nullptr, 0)) {
    SetNumber(false, value, base);
}

DataContainer::DataContainer(const DataContainer& other) : rep(other.rep) {
    rep->references++;
}

DataContainer::~DataContainer() {
    Release();
}

DataContainer& DataContainer::operator=(const DataContainer& other) {
    // Comparing buffers covers self-assignment and two objects that already share, where there is
    // nothing to change.
    if (rep != other.rep) {
        other.rep->references++;
        Release();
        rep = other.rep;
    }
    return *this;
}

// Leaves rep null, so a caller that lives on must assign a new one before anything else uses the
// object.
void DataContainer::Release() {
    if (--rep->references == 0) {
        delete[] rep->bytes;
        delete rep;
    }
    rep = nullptr;
}

// Must run before any change to the bytes, or other holders would see it too. The count is above 1
// here, so lowering it cannot leave the old buffer without an owner, and its bytes can still be
// copied.
void DataContainer::MakePrivate() {
    if (rep->references > 1) {
        rep->references--;
        rep = NewRep(rep->bytes, rep->length, rep->capacity);
    }
}

// Adds to what is already there, so it serves both the constructors, which start empty, and the
// stream operators. For -255 in base 16 it appends "-" and then "ff".
void DataContainer::SetNumber(bool negative, unsigned long magnitude, int base) {
    char digits[kDigitsRoom];
    if (negative) {
        Append("-", 1);
    }
    Ultoa(magnitude, digits, base);
    Append(digits, static_cast<int>(std::strlen(digits)));
}

void DataContainer::Append(const char* bytes, int length) {
    length = std::min(length, kMaxLength - rep->length);
    if (length <= 0) {
        return;
    }
    // If this splits a shared buffer, source bytes lying in the old one remain valid, because
    // another holder keeps it alive.
    MakePrivate();
    // The source may lie inside our own buffer, which a reallocation frees.
    const bool ownBytes = bytes >= rep->bytes && bytes < rep->bytes + rep->capacity;
    char* aside = nullptr;
    if (ownBytes) {
        aside = new char[static_cast<size_t>(length)];
        std::memcpy(aside, bytes, static_cast<size_t>(length));
        bytes = aside;
    }
    const int needed = rep->length + length + 1;
    // Growth is to the exact size: length 120 plus 10 bytes needs 131 and gets 131. The next
    // append then has to reallocate again.
    if (needed >= rep->capacity) {
        char* grown = new char[static_cast<size_t>(needed)];
        std::memcpy(grown, rep->bytes, static_cast<size_t>(rep->length));
        delete[] rep->bytes;
        rep->bytes = grown;
        rep->capacity = static_cast<int16>(needed);
    }
    std::memcpy(rep->bytes + rep->length, bytes, static_cast<size_t>(length));
    rep->length = static_cast<int16>(rep->length + length);
    rep->bytes[rep->length] = '\0';
    delete[] aside;
}

void DataContainer::AppendSigned(long value) {
    SetNumber(value < 0, Magnitude(value), 10);
}
void DataContainer::AppendUnsigned(unsigned long value) {
    SetNumber(false, value, 10);
}

DataContainer& DataContainer::operator<<(char byte) {
    Append(&byte, 1);
    return *this;
}
DataContainer& DataContainer::operator<<(signed char byte) {
    return *this << static_cast<char>(byte);
}
DataContainer& DataContainer::operator<<(unsigned char byte) {
    return *this << static_cast<char>(byte);
}
DataContainer& DataContainer::operator<<(const char* text) {
    if (text) {
        // Limited before the cast, so a very long text cannot overflow the int.
        Append(text, static_cast<int>(std::min<size_t>(std::strlen(text), kMaxLength)));
    }
    return *this;
}
DataContainer& DataContainer::operator<<(const DataContainer& other) {
    Append(other.rep->bytes, other.rep->length);
    return *this;
}
DataContainer& DataContainer::operator<<(short value) {
    AppendSigned(value);
    return *this;
}
DataContainer& DataContainer::operator<<(unsigned short value) {
    AppendUnsigned(value);
    return *this;
}
DataContainer& DataContainer::operator<<(int value) {
    // Integers wider than a char are written in decimal, so 65 appends "65", while the char
    // overloads append the single byte "A".
    AppendSigned(value);
    return *this;
}
DataContainer& DataContainer::operator<<(unsigned int value) {
    AppendUnsigned(value);
    return *this;
}
DataContainer& DataContainer::operator<<(long value) {
    AppendSigned(value);
    return *this;
}
DataContainer& DataContainer::operator<<(unsigned long value) {
    AppendUnsigned(value);
    return *this;
}

// Negative indexes count from the end: with length 5, -1 becomes 4. One that reaches before the
// start, such as -6, becomes 5, the length itself, so callers treat it as just past the end.
short DataContainer::Normalize(short index) const {
    if (index < 0) {
        index = static_cast<short>(index + rep->length);
        if (index < 0) {
            index = rep->length;
        }
    }
    return index;
}

char DataContainer::operator[](short index) const {
    index = Normalize(index);
    if (index >= rep->length) {
        rep->bytes[rep->length] = '\0';
        return '\0';
    }
    return rep->bytes[index];
}

// Any use through a non-const object may lengthen the string, even if the caller only reads. With
// length 3, index 5 appends three blanks and the length becomes 6. The reference is good only
// until a later change moves the buffer.
char& DataContainer::operator[](short index) {
    index = Normalize(index);
    if (index >= kMaxLength) {
        // Cleared on each use, so a value written past the limit earlier is not read back.
        gOverflowByte = '\0';
        return gOverflowByte;
    }
    MakePrivate();
    if (index >= rep->length) {
        const int padding = index + 1 - rep->length;
        char* blanks = new char[static_cast<size_t>(padding)];
        std::memset(blanks, ' ', static_cast<size_t>(padding));
        Append(blanks, padding);
        delete[] blanks;
    }
    return rep->bytes[index];
}

// Returns a separate copy, not a shared view. For "abcdef", position -2 becomes 4 and a length of
// 5 is cut to the 2 bytes left, giving "ef". A start outside the string gives an empty result.
DataContainer DataContainer::getrange(short position, short length) const {
    if (position < 0) {
        position = static_cast<short>(position + rep->length);
    }
    if (position < 0 || position >= rep->length) {
        return DataContainer();
    }
    const short rest = static_cast<short>(rep->length - position);
    // A negative length means everything to the end. It is resolved here because the constructor
    // would take it as a request to search for a NUL.
    if (length < 0 || length > rest) {
        length = rest;
    }
    return DataContainer(rep->bytes + position, length);
}

// Bytes compare as signed values, so those from 0x80 up sort before ASCII. If the shared part is
// equal the shorter string comes first: "ab" before "abc". Embedded NULs are compared like other
// bytes.
int DataContainer::_compare(const DataContainer& other) const {
    const int16 shorter = std::min(rep->length, other.rep->length);
    for (int16 i = 0; i < shorter; i++) {
        const auto mine = static_cast<signed char>(rep->bytes[i]);
        const auto theirs = static_cast<signed char>(other.rep->bytes[i]);
        if (mine != theirs) {
            return mine < theirs ? -1 : 1;
        }
    }
    if (rep->length == other.rep->length) {
        return 0;
    }
    return rep->length < other.rep->length ? -1 : 1;
}

// The pointer belongs to the buffer: it must not be freed, nor kept after this object changes or
// goes away.
const char* DataContainer::String() const {
    rep->bytes[rep->length] = '\0';
    return rep->bytes;
}
