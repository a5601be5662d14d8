/*
 * Answers the family-0x15 requests of a signed-on client: stored messages, account details,
 * searches and changes of details. OnSnac unwraps the envelope inside TLV 0x0001 and either serves
 * the offline box or passes the data to MetaRequest, which tries detail lookups first, then
 * searches, then changes. A subtype that none of them takes comes back as false and is answered
 * with an error SNAC. Other answers are built by Reply, which repeats the request id and sequence,
 * except for stored channel-1 messages, which go out through core_.messaging. Sending and deleting
 * stored messages share session.deliveredOffline, so the delete request relies on the list left by
 * the last offline request.
 */
#include "MetaService.h"

#include "Account.h"
#include "Connection.h"
#include "ServerCore.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>

namespace icqtest {

namespace {

constexpr uint16_t kTypeOfflineRequest = 0x003C;
constexpr uint16_t kTypeOfflineDelete = 0x003E;
constexpr uint16_t kTypeOfflineMessage = 0x0041;
constexpr uint16_t kTypeOfflineEnd = 0x0042;
constexpr uint16_t kTypeMetaRequest = 0x07D0;
constexpr uint16_t kTypeMetaReply = 0x07DA;

// Result byte that follows the subtype in each meta reply. kResultNothing stands for no such
// account or no hits, kResultFailed for a refused change or a search set to fail.
constexpr uint8_t kResultOk = 0x0A;
constexpr uint8_t kResultFailed = 0x14;
constexpr uint8_t kResultNothing = 0x32;

// Reply subtypes of a search. kSearchLast closes the answer, so it also carries the empty and the
// failed result.
constexpr uint16_t kSearchFound = 0x01A4;
constexpr uint16_t kSearchLast = 0x01AE;

// The wire value is the reverse of the flag: 1 means that no authorization is needed. The change
// request 0x0424 is read with the same polarity.
uint8_t AuthByte(const Account& account) {
    return account.authRequired ? 0 : 1;
}

// What a white-pages request asks for; empty fields match anything.
struct Criteria {
    std::optional<uint32_t> uin;
    std::string first, last, nick, email, city, state, keywords;
    uint16_t minAge = 0, maxAge = 0, country = 0;
    uint8_t gender = 0;
    bool onlineOnly = false;

    // True when nothing narrows the search; MetaRequest then finds nobody instead of listing all
    // accounts. minAge is left out because Matches ignores the age range while maxAge is 0.
    bool Empty() const {
        return !uin && first.empty() && last.empty() && nick.empty() && email.empty() &&
               city.empty() && state.empty() && keywords.empty() && maxAge == 0 && country == 0 &&
               gender == 0 && !onlineOnly;
    }
};

// Case-insensitive substring test, byte by byte. The casts to unsigned char are needed because
// std::tolower is undefined for negative char values. An empty needle is not found in an empty
// haystack, so callers test for an empty criterion before they call this.
bool ContainsFolded(std::string_view haystack, std::string_view needle) {
    auto fold = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), fold) !=
           haystack.end();
}

bool FieldMatches(std::string_view value, std::string_view wanted) {
    return wanted.empty() || ContainsFolded(value, wanted);
}

// All given criteria must hold together, while the keywords, taken as one substring, need to occur
// in just one of the listed text fields. The age range includes both ends: 20 to 29 accepts 20 and
// 29. The caller decides what `online` means.
bool Matches(const Account& a, const Criteria& c, bool online) {
    const bool anyText =
        c.keywords.empty() || ContainsFolded(a.nick, c.keywords) ||
        ContainsFolded(a.first, c.keywords) || ContainsFolded(a.last, c.keywords) ||
        ContainsFolded(a.email, c.keywords) || ContainsFolded(a.city, c.keywords) ||
        ContainsFolded(a.about, c.keywords) || ContainsFolded(a.homepage, c.keywords);
    return (!c.uin || *c.uin == a.uin) && FieldMatches(a.first, c.first) &&
           FieldMatches(a.last, c.last) && FieldMatches(a.nick, c.nick) &&
           FieldMatches(a.email, c.email) && FieldMatches(a.city, c.city) &&
           FieldMatches(a.state, c.state) && anyText &&
           (c.maxAge == 0 || (a.age >= c.minAge && a.age <= c.maxAge)) &&
           (c.gender == 0 || c.gender == a.sex) && (c.country == 0 || c.country == a.country) &&
           (!c.onlineOnly || online);
}

// The plain white-pages request; `wideOccupation` reads the occupation as u16.
bool ParseWhitePages(std::string_view data, bool wideOccupation, Criteria& c, size_t& left) {
    ByteReader r(data);
    std::string ignored;
    uint8_t byte = 0;
    uint16_t word = 0;
    // The && chain stops at the first field that cannot be read, so the fields before it stay
    // filled in `c` even when the result is false. The order of the calls is the wire layout.
    bool complete = r.Lnts(c.first) && r.Lnts(c.last) && r.Lnts(c.nick) && r.Lnts(c.email) &&
                    r.U16Le(c.minAge) && r.U16Le(c.maxAge) && r.U8(c.gender) && r.U8(byte) &&
                    r.Lnts(c.city) && r.Lnts(c.state) && r.U16Le(c.country) && r.Lnts(ignored) &&
                    r.Lnts(ignored) && r.Lnts(ignored) &&
                    (wideOccupation ? r.U16Le(word) : r.U8(byte));
    // Four pairs of a u16 and a string are read only to step over them; skipping one would put the
    // online flag behind them in the wrong place.
    for (int i = 0; complete && i < 4; ++i) {
        complete = r.U16Le(word) && r.Lnts(ignored);
    }
    complete = complete && r.U8(byte);
    c.onlineOnly = complete && byte == 1;
    // The unread byte count lets WhitePagesCriteria tell which occupation width fits the request.
    left = r.Remaining();
    return complete;
}

// Nothing in the request tells the width of the occupation field, so it is found by trial. The
// wide layout is one byte longer: read narrowly, such a request may fall out of step and fail, or
// end with exactly one byte over. Either sign leads to a second parse, which wins only if it
// consumes everything. Otherwise the narrow result stands, even a partial one, so a cut-off
// request still searches by the fields it had.
Criteria WhitePagesCriteria(std::string_view data) {
    Criteria narrow;
    size_t left = 0;
    const bool complete = ParseWhitePages(data, false, narrow, left);
    if (!complete || left == 1) {
        // A fresh object keeps fields from the narrow attempt out of the wide result.
        Criteria wide;
        if (ParseWhitePages(data, true, wide, left) && left == 0) {
            return wide;
        }
    }
    return narrow;
}

std::string LntsValue(std::string_view value) {
    ByteReader reader(value);
    std::string text;
    reader.Lnts(text);
    return text;
}

// Collects criteria from a chain of TLVs with little-endian headers. The chain is parsed before
// any criterion is set, so a malformed one leaves `c` untouched. When a type occurs twice, the
// later one wins.
bool TlvCriteria(std::string_view data, Criteria& c) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvChainLe(data, tlvs)) {
        return false;
    }
    for (const Tlv& tlv : tlvs) {
        ByteReader value(tlv.value);
        uint32_t uin = 0;
        uint8_t byte = 0;
        switch (tlv.type) {
        case 0x0136:
            if (value.U32Le(uin)) {
                c.uin = uin;
            }
            break;
        case 0x0140:
            c.first = LntsValue(tlv.value);
            break;
        case 0x014A:
            c.last = LntsValue(tlv.value);
            break;
        case 0x0154:
            c.nick = LntsValue(tlv.value);
            break;
        case 0x015E:
            c.email = LntsValue(tlv.value);
            break;
        case 0x0190:
            c.city = LntsValue(tlv.value);
            break;
        case 0x019A:
            c.state = LntsValue(tlv.value);
            break;
        case 0x0226:
            c.keywords = LntsValue(tlv.value);
            break;
        case 0x0168:
            // Both ends must be present; a value shorter than four bytes drops the whole range
            // instead of leaving half of it.
            if (!value.U16Le(c.minAge) || !value.U16Le(c.maxAge)) {
                c.minAge = c.maxAge = 0;
            }
            break;
        case 0x017C:
            value.U8(c.gender);
            break;
        // A TLV type here, unrelated to the reply subtype kSearchFound that has the same number.
        case 0x01A4:
            value.U16Le(c.country);
            break;
        case 0x0230:
            c.onlineOnly = value.U8(byte) && byte == 1;
            break;
        // Unknown types are skipped, so the rest of the request still counts.
        default:
            break;
        }
    }
    return true;
}

// The criteria of a search request (fields it lacks stay empty); nullopt when the
// subtype is no search.
std::optional<Criteria> SearchCriteria(uint16_t subtype, std::string_view data) {
    ByteReader reader(data);
    Criteria criteria;
    uint32_t uin = 0;
    switch (subtype) {
    case 0x051F:
        // A UIN that is cut short leaves the criteria empty, and an empty search finds nobody.
        if (reader.U32Le(uin)) {
            criteria.uin = uin;
        }
        return criteria;
    case 0x0515:
    case 0x053D:
        (void)(reader.Lnts(criteria.first) && reader.Lnts(criteria.last) &&
               reader.Lnts(criteria.nick));
        return criteria;
    case 0x0529:
    case 0x0547:
        reader.Lnts(criteria.email);
        return criteria;
    case 0x0533:
    case 0x0551:
        return WhitePagesCriteria(data);
    case 0x055F:
    case 0x0569:
    case 0x0573:
        // The result can be dropped because a malformed chain leaves the criteria empty, which
        // ends as a search without hits.
        TlvCriteria(data, criteria);
        return criteria;
    // Tells MetaRequest to try the request as a change of details.
    default:
        return std::nullopt;
    }
}

// The length prefix counts the bytes after itself. The trailer that SearchResults appends to the
// final record lies outside this length.
std::string SearchRecord(const Account& a, bool online) {
    ByteWriter record;
    record.U32Le(a.uin).Lnts(a.nick).Lnts(a.first).Lnts(a.last).Lnts(a.email);
    record.U8(AuthByte(a)).U16Le(online ? 1 : 0).U8(a.sex).U16Le(a.age);
    ByteWriter out;
    out.U16Le(static_cast<uint16_t>(record.Size())).Raw(record.Data());
    return out.Take();
}

// Reads a change of the Account record's own fields into `account`: false when the
// data is too short, nullopt when the subtype changes other details.
std::optional<bool> ReadAccountChange(uint16_t subtype, std::string_view data, Account& account) {
    // Fields are written as they are read, so a false result can leave `account` partly changed.
    // Callers must pass a copy and keep it only on success, as SetDetails does.
    ByteReader r(data);
    std::string ignored;
    uint16_t word = 0;
    uint8_t byte = 0;
    bool ok = false;
    switch (subtype) {
    case 0x03EA:
        ok = r.Lnts(account.nick) && r.Lnts(account.first) && r.Lnts(account.last) &&
             r.Lnts(account.email) && r.Lnts(account.city) && r.Lnts(account.state) &&
             r.Lnts(account.phone) && r.Lnts(ignored) && r.Lnts(ignored) && r.Lnts(ignored) &&
             r.Lnts(account.zip) && r.U16Le(account.country);
        // The time zone is optional: a request that ends after the country still succeeds and
        // keeps the old zone.
        if (ok && r.U8(byte)) {
            account.timezone = static_cast<int8_t>(byte);
        }
        return ok;
    case 0x03FD:
        ok = r.U16Le(word) && r.U8(byte) && r.Lnts(account.homepage);
        // The age arrives as u16 and is capped, so 300 becomes 255 instead of wrapping to 44. A
        // sex value above 2 is stored as 0.
        account.age = static_cast<uint8_t>(std::min<uint16_t>(word, 0xFF));
        account.sex = byte <= 2 ? byte : 0;
        return ok;
    case 0x0406:
        return r.Lnts(account.about);
    case 0x0424:
        ok = r.U8(byte);
        account.authRequired = byte == 0;
        return ok;
    case 0x042E:
        return r.Lnts(account.password);
    // SetDetails takes nullopt as the sign to keep the data as extra details, which is different
    // from false, a failed read.
    default:
        return std::nullopt;
    }
}

} // namespace

// Returns false only for a body that cannot be parsed. Subtypes and envelope types without a
// handler are accepted silently, while an unknown meta subtype gets an error reply and still
// counts as well formed.
bool MetaService::OnSnac(Connection& connection, const SnacHeader& header, std::string_view body) {
    if (header.subtype != 0x02) {
        return true;
    }
    std::vector<Tlv> tlvs;
    if (!ParseTlvChain(body, tlvs)) {
        return false;
    }
    const Tlv* payloadTlv = FindTlv(tlvs, 0x0001);
    if (!payloadTlv) {
        return false;
    }
    ByteReader reader(payloadTlv->value);
    uint16_t chunk = 0;
    uint32_t owner = 0;
    uint16_t type = 0;
    Request request;
    request.requestId = header.requestId;
    if (!reader.U16Le(chunk) || !reader.U32Le(owner) || !reader.U16Le(type) ||
        !reader.U16Le(request.sequence)) {
        return false;
    }
    // The owner field is the client's claim; requests always act for the session's own UIN.
    const size_t dataSize = std::min<size_t>(reader.Remaining(), chunk >= 8 ? chunk - 8 : 0);
    // The chunk length counts what follows it, including 8 bytes of owner, type and sequence. A
    // chunk of 14 thus gives 6 bytes of data. A length larger than what arrived is cut to the
    // bytes present, and one below 8 gives no data instead of wrapping around.
    const std::string_view data = reader.Rest().substr(0, dataSize);
    switch (type) {
    case kTypeOfflineRequest:
        SendOfflineMessages(connection, request);
        return true;
    case kTypeOfflineDelete:
        DeleteOfflineMessages(connection);
        return true;
    case kTypeMetaRequest: {
        ByteReader meta(data);
        if (!meta.U16Le(request.subtype)) {
            return false;
        }
        // False means that the subtype is unknown; the whole envelope, not just the data, is then
        // handed on to be echoed.
        if (!MetaRequest(connection, request, meta.Rest())) {
            Unsupported(connection, request, payloadTlv->value);
        }
        return true;
    }
    default:
        return true;
    }
}

// Wraps the payload in the same envelope that OnSnac reads: length, UIN, type, sequence. The
// length adds 8 for the three fields after it, so a one-byte payload gives 9. `more` sets the SNAC
// flag announcing further replies to the same request, so the last reply of a series must pass
// false.
void MetaService::Reply(Connection& connection, const Request& request, uint16_t type,
                        std::string_view payload, bool more) {
    ByteWriter inner;
    inner.U16Le(static_cast<uint16_t>(std::min<size_t>(payload.size() + 8, 0xFFFF)));
    inner.U32Le(connection.uin).U16Le(type).U16Le(request.sequence).Raw(payload);
    ByteWriter body;
    body.Tlv(0x0001, inner.Data());
    connection.SendSnac(0x15, 0x03, more ? kSnacFlagMore : 0, request.requestId, body.Data());
}

// Puts the subtype and result byte before the data, 3 bytes in all, so a reply without data has an
// envelope length of 11.
void MetaService::MetaReply(Connection& connection, const Request& request, uint16_t subtype,
                            uint8_t result, std::string_view data, bool more) {
    ByteWriter payload;
    payload.U16Le(subtype).U8(result).Raw(data);
    Reply(connection, request, kTypeMetaReply, payload.Data(), more);
}

// Answers on subtype 0x01 instead of 0x03 and returns the request's bytes in TLV 0x0021. The error
// body is not wrapped in the little-endian envelope.
void MetaService::Unsupported(Connection& connection, const Request& request,
                              std::string_view payload) {
    core_.Log("unsupported family-0x15 request " + std::to_string(request.subtype));
    ByteWriter body;
    body.U16(0x0008).Tlv(0x0021, payload);
    connection.SendSnac(0x15, 0x01, 0, request.requestId, body.Data());
}

void MetaService::SendOfflineMessages(Connection& connection, const Request& request) {
    std::vector<uint64_t>& delivered = connection.session.deliveredOffline;
    // Each offline request starts a new list, so ids from an earlier one are neither repeated nor
    // deleted by mistake.
    delivered.clear();
    if (std::deque<StoredMessage>* box = core_.StoredFor(connection.uin)) {
        // The loop walks the box itself, so nothing called from here may add to it or remove from
        // it.
        for (const StoredMessage& message : *box) {
            delivered.push_back(message.id);
            // Messages with channel-1 data travel as ICBMs instead of 0x0041 records, but their
            // ids are noted just the same, so the delete request covers them too.
            if (!message.channel1Data.empty()) {
                core_.messaging.DeliverStoredChannel1(connection, message);
                continue;
            }
            std::tm utc{};
            gmtime_r(&message.sent, &utc);
            ByteWriter record;
            // The time is sent in UTC. tm_year counts from 1900 and tm_mon from 0, so January 2024
            // is held as 124 and 0 and goes out as 2024 and 1.
            record.U32Le(message.from).U16Le(static_cast<uint16_t>(utc.tm_year + 1900));
            record.U8(static_cast<uint8_t>(utc.tm_mon + 1)).U8(static_cast<uint8_t>(utc.tm_mday));
            record.U8(static_cast<uint8_t>(utc.tm_hour)).U8(static_cast<uint8_t>(utc.tm_min));
            record.U8(message.type).U8(message.flags).Lnts(message.text);
            Reply(connection, request, kTypeOfflineMessage, record.Data(), true);
        }
    }
    // The end marker is sent even when there is no box, and it alone clears the more flag. The
    // explicit length keeps the zero byte, which a plain C string would lose.
    Reply(connection, request, kTypeOfflineEnd, std::string_view("\0", 1), false);
}

// Deletes only what the last offline request handed over, so a message stored since then survives.
// With keepOfflineMessages set the box stays as it is and is sent again on the next request. The
// id list is cleared in both cases, and the client gets no reply.
void MetaService::DeleteOfflineMessages(Connection& connection) {
    if (!core_.options.keepOfflineMessages) {
        core_.DeleteStored(connection.uin, connection.session.deliveredOffline);
    }
    connection.session.deliveredOffline.clear();
}

bool MetaService::MetaRequest(Connection& connection, Request& request, std::string_view data) {
    ByteReader reader(data);
    uint32_t uin = 0;
    switch (request.subtype) {
    case 0x04B2:
    case 0x04CF:
    case 0x04D0:
        if (reader.U32Le(uin)) {
            FullInfo(connection, request, uin);
        } else {
            MetaReply(connection, request, 0x00C8, kResultNothing, "", false);
        }
        return true;
    case 0x04BA:
        reader.U32Le(uin);
        ShortInfo(connection, request, uin);
        return true;
    default:
        break;
    }
    // Searches are tried before changes. Only SetDetails can return false from here on, which
    // makes OnSnac send the error.
    const std::optional<Criteria> criteria = SearchCriteria(request.subtype, data);
    if (!criteria) {
        return SetDetails(connection, request, data);
    }
    // Returning true without a reply leaves the client waiting; false would produce an error SNAC
    // instead.
    if (core_.options.searchAnswer == SearchAnswer::Unanswered) {
        core_.Log("search left unanswered");
        return true;
    }
    if (core_.options.searchAnswer == SearchAnswer::Failed) {
        MetaReply(connection, request, kSearchLast, kResultFailed, "", false);
        return true;
    }
    std::vector<const Account*> hits;
    if (!criteria->Empty()) {
        for (const auto& [uin, account] : core_.accounts) {
            // Online is judged from the searcher's side through CanSee, for the filter here and
            // again for the flag in each record.
            if (Matches(account, *criteria, core_.presence.CanSee(connection.uin, uin))) {
                // The hits point into core_.accounts, so the accounts must not be changed before
                // SearchResults is done.
                hits.push_back(&account);
            }
        }
    }
    SearchResults(connection, request, hits);
    return true;
}

void MetaService::SearchResults(Connection& connection, const Request& request,
                                const std::vector<const Account*>& hits) {
    if (hits.empty()) {
        MetaReply(connection, request, kSearchLast, kResultNothing, "", false);
        return;
    }
    // The limit is raised to at least 1, because the last record has to carry the closing subtype
    // and the trailer. With 45 hits and a limit of 40, 39 replies use kSearchFound, the 40th uses
    // kSearchLast, and its trailer says 5 were left out.
    const size_t sent = std::min(hits.size(), std::max<size_t>(core_.options.searchResultLimit, 1));
    for (size_t i = 0; i < sent; ++i) {
        const Account& account = *hits[i];
        std::string record =
            SearchRecord(account, core_.presence.CanSee(connection.uin, account.uin));
        const bool last = i + 1 == sent;
        if (last) {
            ByteWriter trailer;
            trailer.U32Le(static_cast<uint32_t>(hits.size() - sent));
            record += trailer.Data();
        }
        MetaReply(connection, request, last ? kSearchLast : kSearchFound, kResultOk, record, !last);
    }
}

// Sends the details as a series of eight replies in a fixed order, with the more flag on all but
// the last. An unknown UIN gets a single 0x00C8 reply, the subtype that otherwise opens the
// series, with the flag clear.
void MetaService::FullInfo(Connection& connection, const Request& request, uint32_t uin) {
    const Account* a = core_.FindAccount(uin);
    if (!a) {
        MetaReply(connection, request, 0x00C8, kResultNothing, "", false);
        return;
    }
    const ExtraDetails* extra = core_.FindExtraDetails(uin);
    // Picks a block of extra details by member pointer and falls back to a valid empty block when
    // the user has none stored. Stored blocks go out byte for byte, since they were kept in the
    // layout of the reply.
    auto stored = [extra](const std::string ExtraDetails::*field, std::string_view fallback) {
        return extra && !(extra->*field).empty() ? std::string(extra->*field)
                                                 : std::string(fallback);
    };
    ByteWriter basic;
    basic.Lnts(a->nick).Lnts(a->first).Lnts(a->last).Lnts(a->email).Lnts(a->city).Lnts(a->state);
    basic.Lnts(a->phone).Lnts("").Lnts("").Lnts("").Lnts(a->zip);
    basic.U16Le(a->country).U8(static_cast<uint8_t>(a->timezone)).U8(AuthByte(*a));
    basic.U8(0).U8(0).U8(0);
    ByteWriter more;
    more.U16Le(a->age).U8(a->sex).Lnts(a->homepage).U16Le(0).U8(0).U8(0).U8(0).U8(0).U8(0);
    more.U16(0).Lnts("").Lnts("").U16Le(0).U8(0);
    ByteWriter work;
    // Builds an empty work block; the strings and numbers must still be written in order so that
    // the client can step through the layout.
    for (int i = 0; i < 6; ++i) {
        work.Lnts("");
    }
    work.U16Le(0).Lnts("").Lnts("").Lnts("").U16Le(0).Lnts("");
    ByteWriter about;
    about.Lnts(a->about);
    const std::pair<uint16_t, std::string> parts[] = {
        {0x00C8, basic.Take()},
        {0x00DC, more.Take()},
        {0x00EB, stored(&ExtraDetails::emails, std::string_view("\0", 1))},
        {0x010E, std::string(2, '\0')},
        {0x00D2, stored(&ExtraDetails::work, work.Data())},
        {0x00E6, about.Take()},
        {0x00F0, stored(&ExtraDetails::interests, std::string_view("\0", 1))},
        {0x00FA, stored(&ExtraDetails::affiliations, std::string(2, '\0'))},
    };
    for (size_t i = 0; i < std::size(parts); ++i) {
        MetaReply(connection, request, parts[i].first, kResultOk, parts[i].second,
                  i + 1 < std::size(parts));
    }
}

// Always a single reply, so the more flag stays clear with or without an account.
void MetaService::ShortInfo(Connection& connection, const Request& request, uint32_t uin) {
    const Account* a = core_.FindAccount(uin);
    if (!a) {
        MetaReply(connection, request, 0x0104, kResultNothing, "", false);
        return;
    }
    ByteWriter info;
    info.Lnts(a->nick).Lnts(a->first).Lnts(a->last).Lnts(a->email);
    info.U8(AuthByte(*a)).U8(0).U8(a->sex);
    MetaReply(connection, request, 0x0104, kResultOk, info.Data(), false);
}

bool MetaService::SetDetails(Connection& connection, const Request& request,
                             std::string_view data) {
    // Pairs each change request with the subtype of its acknowledgement. Only subtypes listed here
    // are taken as changes, so a new one needs a row as well as its reader or storage.
    struct Change {
        uint16_t request;
        uint16_t ack;
    };
    static constexpr Change kChanges[] = {
        {0x03EA, 0x0064}, {0x03F3, 0x006E}, {0x03FD, 0x0078}, {0x0406, 0x0082}, {0x040B, 0x0087},
        {0x0410, 0x008C}, {0x041A, 0x0096}, {0x0424, 0x00A0}, {0x042E, 0x00AA},
    };
    const Change* change =
        std::find_if(std::begin(kChanges), std::end(kChanges),
                     [&](const Change& c) { return c.request == request.subtype; });
    Account* account = core_.FindAccount(connection.uin);
    if (change == std::end(kChanges)) {
        return false;
    }
    // A refusal uses the acknowledgement subtype of the request itself, so the client can match it
    // to the change it sent.
    if (!account || core_.options.refuseDetailChanges) {
        MetaReply(connection, request, change->ack, kResultFailed, "", false);
        return true;
    }
    // The change is read into a copy, so data that ends too early leaves the real account
    // untouched.
    Account updated = *account;
    const std::optional<bool> ownField = ReadAccountChange(request.subtype, data, updated);
    // Work, e-mails, interests and affiliations are kept as sent: their request
    // layouts are those of the matching detail replies.
    const bool ok =
        ownField ? *ownField : core_.StoreExtraDetails(connection.uin, request.subtype, data);
    // Only the account's own fields are copied back, and AccountsChanged is called after the copy
    // so that it sees the new values. Extra details are already handled by StoreExtraDetails.
    if (ownField && ok) {
        *account = updated;
        core_.AccountsChanged();
    }
    core_.Log("details change " + std::to_string(request.subtype) + " of " +
              std::to_string(connection.uin) + (ok ? " saved" : " refused"));
    MetaReply(connection, request, change->ack, ok ? kResultOk : kResultFailed, "", false);
    return true;
}

} // namespace icqtest
