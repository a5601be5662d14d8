/*
 * Implements the out-of-line members of a contact: presence and capabilities are each written as a
 * pair, so a caller changing one half must pass the other too.
 */
#include "icq2000/Contact.h"

#include "icq2000/Country.h"

namespace ICQ2000 {

std::string MainHomeInfo::getCountry() const {
    return getCountryName(country);
}

Contact::Contact(unsigned int uin) : m_uin(uin) {}

std::string Contact::getStringUIN() const {
    return std::to_string(m_uin);
}

void Contact::setStatus(Status st, bool invisible) {
    m_status = st;
    m_invisible = invisible;
}

void Contact::setCapabilities(bool advanced, bool unicode) {
    m_capAdvanced = advanced;
    m_capUnicode = unicode;
}

} // namespace ICQ2000
