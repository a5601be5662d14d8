// A contact as the library knows it: UIN, presence, published details.
//
// Contacts are shared through ContactRef (reference counted): the client's list,
// events and search results may all hold the same contact.
//
// Text fields hold the bytes as they came from the network, in the contact's
// own 8-bit code page. Message texts are another matter: events carry them in
// UTF-8 (see NormalMessageEvent).
#pragma once

#include "icq2000/constants.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace ICQ2000 {

// Home details: the basic-info group of the directory.
struct MainHomeInfo {
    std::string city, state, phone, fax, street, cellular, zip;
    unsigned short country = 0;
    signed char timezone = 0; // ICQ's GMT offset: minus the offset in half-hours

    // The country's name from the country table (its number if the table lacks it).
    std::string getCountry() const;
};

// The "more info" group: age, sex, homepage, birthday, languages.
struct HomepageInfo {
    unsigned char age = 0; // 0 = unknown
    unsigned char sex = 0; // Sex
    std::string homepage;
    unsigned short birth_year = 0;
    unsigned char birth_month = 0, birth_day = 0;
    unsigned char lang1 = 0, lang2 = 0, lang3 = 0;
};

// The work group.
struct WorkInfo {
    std::string city, state, phone, fax, street, zip;
    unsigned short country = 0;
    std::string company_name, company_dept, company_position, company_web;
    unsigned short occupation = 0;
};

class Contact {
public:
    explicit Contact(unsigned int uin);

    unsigned int getUIN() const { return m_uin; }
    std::string getStringUIN() const;

    const std::string& getAlias() const { return m_alias; }
    const std::string& getFirstName() const { return m_firstName; }
    const std::string& getLastName() const { return m_lastName; }
    const std::string& getEmail() const { return m_email; }
    void setAlias(const std::string& s) { m_alias = s; }
    void setFirstName(const std::string& s) { m_firstName = s; }
    void setLastName(const std::string& s) { m_lastName = s; }
    void setEmail(const std::string& s) { m_email = s; }

    // True when the contact requires authorization before being added.
    bool getAuthReq() const { return m_authReq; }
    void setAuthReq(bool b) { m_authReq = b; }

    Status getStatus() const { return m_status; }
    bool isInvisible() const { return m_invisible; }
    void setStatus(Status st, bool invisible = false);

    MainHomeInfo& getMainHomeInfo() { return m_mainHome; }
    const MainHomeInfo& getMainHomeInfo() const { return m_mainHome; }
    HomepageInfo& getHomepageInfo() { return m_homepage; }
    const HomepageInfo& getHomepageInfo() const { return m_homepage; }
    WorkInfo& getWorkInfo() { return m_work; }
    const WorkInfo& getWorkInfo() const { return m_work; }

    const std::string& getAboutInfo() const { return m_about; }
    void setAboutInfo(const std::string& s) { m_about = s; }

    // The iconv name of the code page this contact writes in. Empty means the
    // client's default (Client::setDefaultEncoding); "UTF-8" for a contact set to
    // Unicode. Message text from and to the contact is converted with it.
    const std::string& getEncoding() const { return m_encoding; }
    void setEncoding(const std::string& iconvName) { m_encoding = iconvName; }

    // What the contact's client announced when it came online.
    bool acceptsAdvancedMessages() const { return m_capAdvanced; }
    bool acceptsUnicode() const { return m_capUnicode; }
    void setCapabilities(bool advanced, bool unicode);

    // Sign-on time as the server reported it (0 = unknown).
    std::time_t getSignonTime() const { return m_signonTime; }
    void setSignonTime(std::time_t t) { m_signonTime = t; }

private:
    unsigned int m_uin;
    std::string m_alias, m_firstName, m_lastName, m_email, m_about, m_encoding;
    bool m_authReq = false;
    Status m_status = STATUS_OFFLINE;
    bool m_invisible = false;
    bool m_capAdvanced = false, m_capUnicode = false;
    std::time_t m_signonTime = 0;
    MainHomeInfo m_mainHome;
    HomepageInfo m_homepage;
    WorkInfo m_work;
};

using ContactRef = std::shared_ptr<Contact>;

} // namespace ICQ2000
