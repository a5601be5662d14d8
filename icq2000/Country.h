// The ICQ country table: ICQ's numeric country codes (international dialling codes,
// with ICQ's own numbers where several countries share one) and their English names.
#pragma once

#include <string>

namespace ICQ2000 {

struct Country_t {
    const char* name;
    unsigned short code;
};

// "Unspecified" (code 0) first, then the countries in alphabetical order.
extern const Country_t Country_table[];
extern const unsigned int Country_table_size;

// The table's name for a code; an unknown code is given as its decimal number.
std::string getCountryName(unsigned short code);

} // namespace ICQ2000
