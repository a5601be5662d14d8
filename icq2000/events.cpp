/*
 * Stamps new events with the current time and collects search results.
 */
#include "icq2000/events.h"

namespace ICQ2000 {

Event::Event() : m_time(std::time(nullptr)) {}

void SearchResultEvent::addContact(ContactRef c) {
    m_contacts.push_back(c);
    m_last = std::move(c);
}

} // namespace ICQ2000
