#pragma once
// DataContainer: a byte string whose storage is shared between copies and
// counted; the first change through a shared copy makes that copy private.
// Lengths are 16-bit, so a container holds at most kMaxLength bytes; appends
// beyond that are cut at the limit.

#include <SupportDefs.h>

struct UldivResult {
    unsigned long quot;
    unsigned long rem;
};

// Writes the digits of value in base 2 to 36 (0-9 then a-z) into buffer, or
// "0" for any other base. buffer needs room for 8 * sizeof(long) + 1 bytes.
char* Ultoa(unsigned long value, char* buffer, int base);
UldivResult Uldiv(unsigned long numerator, unsigned long denominator);
// Reverses a zero-terminated string in place. Returns text.
char* Strrev(char* text);

class DataContainer {
public:
    static constexpr int16 kMaxLength = 32766; // leaves room for the terminating zero

    DataContainer();
    DataContainer(char byte);
    DataContainer(signed char byte);
    DataContainer(unsigned char byte);
    // length -1: up to the terminating zero.
    DataContainer(const char* text, int16 length = -1);
    DataContainer(signed char value, int base);
    DataContainer(unsigned char value, int base);
    DataContainer(short value, int base = 10);
    DataContainer(unsigned short value, int base = 10);
    DataContainer(int value, int base = 10);
    DataContainer(unsigned int value, int base = 10);
    DataContainer(long value, int base = 10);
    DataContainer(unsigned long value, int base = 10);
    DataContainer(const DataContainer& other);
    ~DataContainer();

    DataContainer& operator=(const DataContainer& other);

    DataContainer& operator<<(char byte);
    DataContainer& operator<<(signed char byte);
    DataContainer& operator<<(unsigned char byte);
    DataContainer& operator<<(const char* text);
    DataContainer& operator<<(const DataContainer& other);
    DataContainer& operator<<(short value);
    DataContainer& operator<<(unsigned short value);
    DataContainer& operator<<(int value);
    DataContainer& operator<<(unsigned int value);
    DataContainer& operator<<(long value);
    DataContainer& operator<<(unsigned long value);

    // A negative index counts from the end. Reading at or past the end gives
    // the terminating zero; writing there pads the string with blanks.
    char operator[](short index) const;
    char& operator[](short index);

    DataContainer getrange(short position, short length = -1) const;

    // -1, 0 or 1: signed bytes over the shorter length, then the shorter is less.
    int _compare(const DataContainer& other) const;
    bool operator==(const DataContainer& other) const { return _compare(other) == 0; }
    bool operator!=(const DataContainer& other) const { return _compare(other) != 0; }
    bool operator<(const DataContainer& other) const { return _compare(other) < 0; }
    bool operator>(const DataContainer& other) const { return _compare(other) > 0; }
    bool operator<=(const DataContainer& other) const { return _compare(other) <= 0; }
    bool operator>=(const DataContainer& other) const { return _compare(other) >= 0; }

    int16 Length() const { return rep->length; }
    // The bytes, always followed by a terminating zero.
    const char* String() const;
    // For tests and diagnostics: whether two containers share one storage.
    bool SharesStorageWith(const DataContainer& other) const { return rep == other.rep; }
    int16 Capacity() const { return rep->capacity; }

private:
    struct Rep {
        int16 length;
        int16 capacity;
        int16 references;
        char* bytes;
    };

    static Rep* NewRep(const char* bytes, int16 length, int16 capacity = 0);
    void Release();
    void MakePrivate();
    void Append(const char* bytes, int length);
    void AppendSigned(long value);
    void AppendUnsigned(unsigned long value);
    void SetNumber(bool negative, unsigned long magnitude, int base);
    short Normalize(short index) const;

    Rep* rep;
};
