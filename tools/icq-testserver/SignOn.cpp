/*
 * Takes a connection from the first greeting to a ready session. OnHello chooses the path by the
 * client's TLVs: a cookie opens a BOS session, a UIN is a legacy login, and neither means that an
 * MD5 login follows in family 0x17. Both logins end in LoginAnswer, whose cookie the client brings
 * to a fresh connection, where BosLogin redeems it. connection.role keeps the steps in order, and
 * FinishLogin ends the login phase. OnSetupSnac then answers the set-up requests until the client
 * reports ready.
 */
#include "SignOn.h"

#include "Connection.h"
#include "Credentials.h"
#include "ServerCore.h"

#include <algorithm>

#include <charconv>

namespace icqtest {

namespace {

// The length is given because the text begins with zero bytes; without it the view would end at
// the first one and be empty.
constexpr std::string_view kFlapVersion("\x00\x00\x00\x01", 4);
// Family 0x13 (the server-stored list) is last and only there when served.
constexpr uint16_t kFamilies[] = {0x0001, 0x0002, 0x0003, 0x0004, 0x0009, 0x0015, 0x0013};

// Used both for the announced families and for the version reply, so the two agree on whether
// 0x0013 is served.
bool SupportedFamily(uint16_t family, bool serverList) {
    for (uint16_t known : kFamilies) {
        if (known == family) {
            return family != 0x0013 || serverList;
        }
    }
    return false;
}

// A limit as a 16-bit rights value; larger limits are announced as the largest.
uint16_t RightsValue(size_t limit) {
    return static_cast<uint16_t>(std::min<size_t>(limit, 0xFFFF));
}

std::string RightsTlvs(std::initializer_list<std::pair<uint16_t, uint16_t>> limits) {
    ByteWriter writer;
    for (const auto& [type, value] : limits) {
        writer.TlvU16(type, value);
    }
    return writer.Take();
}

} // namespace

// Accepts digits alone, from 1 to 0xFFFFFFFE: "4294967294" passes, "4294967295", "0" and "12a" do
// not. Reading into 64 bits lets a ten-digit number that is too large be seen as such instead of
// wrapping. On failure uin keeps its old value, which callers set to 0 beforehand.
bool ParseUinText(std::string_view text, uint32_t& uin) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.size() > 10 || error != std::errc() ||
        end != text.data() + text.size() || value == 0 || value > 0xFFFFFFFEu) {
        return false;
    }
    uin = static_cast<uint32_t>(value);
    return true;
}

void SignOn::Greet(Connection& connection) {
    connection.SendFlap(1, kFlapVersion);
}

bool SignOn::OnHello(Connection& connection, std::string_view data) {
    std::vector<Tlv> tlvs;
    // The order matters: data shorter than 4 bytes fails the version comparison, so substr(4),
    // which would throw for it, is not reached. A second hello on the same connection is refused
    // through the role.
    if (connection.role != Role::Fresh || data.substr(0, 4) != kFlapVersion ||
        !ParseTlvChain(data.substr(4), tlvs)) {
        return false;
    }
    // The cookie is looked for first, so a hello with both a cookie and a UIN is a BOS login.
    if (const Tlv* cookie = FindTlv(tlvs, 0x0006)) {
        return BosLogin(connection, cookie->value);
    }
    if (FindTlv(tlvs, 0x0001)) {
        return LegacyLogin(connection, tlvs);
    }
    // With neither TLV nothing is answered yet; the client is expected to go on with 17/06.
    connection.role = Role::Md5Login;
    return true;
}

uint16_t SignOn::CheckLogin(uint32_t uin, std::string_view password, std::string_view md5Key,
                            std::string_view digest) {
    const Account* account = core_.FindAccount(uin);
    if (!account) {
        return autherror::kUnknownUin;
    }
    // Asked before the password is compared, so a too frequent attempt gets 0x18 whether its
    // password is right or wrong.
    if (!core_.AllowLogin(uin)) {
        return autherror::kTooFrequent;
    }
    // An empty md5Key selects the comparison of the plain password, so a digest login must come
    // here with the key it was issued.
    const bool right = md5Key.empty() ? password == account->password
                                      : LoginDigestMatches(digest, md5Key, account->password);
    return right ? 0 : autherror::kWrongPassword;
}

// Repeats the UIN text as the client sent it. An accepted login adds the address and a cookie to
// use there; a refused one adds the error code instead. An error of 0 with a UIN that does not
// parse still becomes kBadInput, so no cookie is issued for it.
std::string SignOn::LoginAnswer(std::string_view uinText, uint16_t error) {
    ByteWriter answer;
    answer.Tlv(0x0001, uinText);
    uint32_t uin = 0;
    if (error == 0 && ParseUinText(uinText, uin)) {
        answer.Tlv(0x0005, core_.LoginAddress());
        answer.Tlv(0x0006, core_.IssueCookie(uin));
        core_.Log("login of " + std::to_string(uin) + " accepted");
    } else {
        answer.TlvU16(0x0008, error ? error : autherror::kBadInput);
        // The UIN text is the client's: only a parsed number goes to the log.
        const std::string who = ParseUinText(uinText, uin) ? std::to_string(uin) : "an invalid UIN";
        core_.Log("login of " + who + " refused with code " + std::to_string(error));
    }
    return answer.Take();
}

// Call it after the answer has been sent: the connection is closed once its output is flushed. If
// the option keeps it open, the AuthDone role makes OnLoginSnac ignore further login SNACs.
void SignOn::FinishLogin(Connection& connection) {
    connection.role = Role::AuthDone;
    if (!core_.options.keepLoginConnectionOpen) {
        connection.CloseAfterFlush();
    }
}

// OnHello calls this just when TLV 0x0001 is present, so uinTlv is used without a check. A UIN
// that does not parse is answered as unknown; a missing password is bad input.
bool SignOn::LegacyLogin(Connection& connection, const std::vector<Tlv>& tlvs) {
    const Tlv* uinTlv = FindTlv(tlvs, 0x0001);
    const Tlv* passwordTlv = FindTlv(tlvs, 0x0002);
    uint32_t uin = 0;
    uint16_t error = autherror::kUnknownUin;
    if (ParseUinText(uinTlv->value, uin)) {
        error =
            passwordTlv ? CheckLogin(uin, Roast(passwordTlv->value), "", "") : autherror::kBadInput;
    }
    connection.uin = uin;
    connection.SendFlap(4, LoginAnswer(uinTlv->value, error));
    FinishLogin(connection);
    return true;
}

bool SignOn::OnLoginSnac(Connection& connection, const SnacHeader& header, std::string_view body) {
    // Fresh is accepted as well, so a client may send its first login SNAC without a hello.
    if (connection.role != Role::Fresh && connection.role != Role::Md5Login) {
        return true; // the login was answered already
    }
    switch (header.subtype) {
    case 0x06:
        return KeyRequest(connection, header, body);
    case 0x02:
        return Md5Login(connection, header, body);
    default:
        return true;
    }
}

bool SignOn::KeyRequest(Connection& connection, const SnacHeader& header, std::string_view body) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvChain(body, tlvs)) {
        return false;
    }
    const Tlv* uinTlv = FindTlv(tlvs, 0x0001);
    if (!uinTlv) {
        return false;
    }
    uint32_t uin = 0;
    // An unknown UIN gets the final 17/03 here instead of a key, and the login ends at once.
    if (!ParseUinText(uinTlv->value, uin) || !core_.FindAccount(uin)) {
        connection.SendSnac(0x17, 0x03, 0, header.requestId,
                            LoginAnswer(uinTlv->value, autherror::kUnknownUin));
        FinishLogin(connection);
        return true;
    }
    std::string key = core_.options.fixedLoginKey;
    // Fills a configured key up to 10 characters with random digits: one of 7 characters gets 3
    // more, an unset one gets all 10, and one of 10 or more is used as it is.
    for (size_t i = key.size(); i < 10; ++i) {
        key.push_back(static_cast<char>('0' + core_.Random()() % 10));
    }
    connection.role = Role::Md5Login;
    // The key is kept together with the UIN it was issued for, as Md5Login checks both. A repeated
    // request replaces the pair, and a digest made with the earlier key no longer matches.
    connection.loginKey = key;
    connection.loginKeyUin = uin;
    ByteWriter reply;
    reply.Wstr(key);
    connection.SendSnac(0x17, 0x07, 0, header.requestId, reply.Data());
    return true;
}

bool SignOn::Md5Login(Connection& connection, const SnacHeader& header, std::string_view body) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvChain(body, tlvs)) {
        return false;
    }
    const Tlv* uinTlv = FindTlv(tlvs, 0x0001);
    const Tlv* digestTlv = FindTlv(tlvs, 0x0025);
    if (!uinTlv) {
        return false;
    }
    uint32_t uin = 0;
    uint16_t error = autherror::kUnknownUin;
    if (ParseUinText(uinTlv->value, uin) && core_.FindAccount(uin)) {
        // A digest counts just after a 17/06 for the same UIN; otherwise the answer is kBadInput.
        // The check also ensures that CheckLogin gets a key that is not empty and so compares the
        // digest.
        const bool keyIssued = !connection.loginKey.empty() && connection.loginKeyUin == uin;
        error = keyIssued && digestTlv ? CheckLogin(uin, "", connection.loginKey, digestTlv->value)
                                       : autherror::kBadInput;
    }
    connection.uin = uin;
    connection.SendSnac(0x17, 0x03, 0, header.requestId, LoginAnswer(uinTlv->value, error));
    FinishLogin(connection);
    return true;
}

bool SignOn::BosLogin(Connection& connection, std::string_view cookie) {
    const uint32_t uin = core_.RedeemCookie(std::string(cookie));
    // 0 can stand for a failed redemption because ParseUinText accepts no UIN of 0. The refusal
    // uses the same error TLV as a login answer, and the connection is closed even when
    // keepLoginConnectionOpen is set.
    if (uin == 0) {
        core_.Log("bad or used BOS cookie");
        ByteWriter refusal;
        refusal.TlvU16(0x0008, autherror::kBadInput);
        connection.SendFlap(4, refusal.Data());
        connection.role = Role::AuthDone;
        connection.CloseAfterFlush();
        return true;
    }
    core_.BeginSession(connection, uin);
    ByteWriter families;
    for (uint16_t family : kFamilies) {
        if (SupportedFamily(family, core_.options.serverList)) {
            families.U16(family);
        }
    }
    connection.SendSnac(0x01, 0x03, 0, core_.NextServerRequestId(), families.Data());
    return true;
}

void SignOn::SendFamilyVersions(Connection& connection, const SnacHeader& header,
                                std::string_view body) {
    ByteReader reader(body);
    ByteWriter reply;
    uint16_t family = 0;
    uint16_t version = 0;
    // Returns the client's own version for a supported family and leaves the others out: the pairs
    // (1, 3) and (0x99, 1) give (1, 3). An incomplete pair at the end stops the loop and is
    // ignored.
    while (reader.U16(family) && reader.U16(version)) {
        if (SupportedFamily(family, core_.options.serverList)) {
            reply.U16(family).U16(version);
        }
    }
    connection.SendSnac(0x01, 0x18, 0, header.requestId, reply.Data());
}

void SignOn::SendRateInfo(Connection& connection, const SnacHeader& header) {
    const auto& messageRate = core_.options.messageRate;
    ByteWriter reply;
    // The number of classes has to match the class records and the groups that follow, so
    // messageRate is tested again at both places below.
    reply.U16(messageRate ? 2 : 1);                     // classes
    reply.U16(1).U32(80).U32(2500).U32(2000).U32(1500); // id, window, clear, alert, limit
    reply.U32(800).U32(6000).U32(6000).U32(0).U8(0);    // disconnect, current, max, last, state
    if (messageRate) {
        const MessageRateClass& rate = *messageRate;
        reply.U16(2).U32(rate.window).U32(rate.clear).U32(rate.alert).U32(rate.limit);
        // The maximum is written twice, as the current level and as the upper bound, so the class
        // is reported at its full level.
        reply.U32(rate.disconnect).U32(rate.max).U32(rate.max).U32(0).U8(0);
    }
    reply.U16(1).U16(0); // class 1's group, with no pairs
    if (messageRate) {
        reply.U16(2).U16(1).U16(0x04).U16(0x06); // class 2: sent messages
    }
    connection.SendSnac(0x01, 0x07, 0, header.requestId, reply.Data());
}

bool SignOn::OnSetupSnac(Connection& connection, const SnacHeader& header, std::string_view body) {
    const uint32_t id = header.requestId;
    // Family and subtype are joined into one number so that a single switch covers them: family
    // 0x01 with subtype 0x17 gives 0x0117.
    switch (header.family << 8 | header.subtype) {
    case 0x0117:
        SendFamilyVersions(connection, header, body);
        break;
    case 0x0106:
        SendRateInfo(connection, header);
        break;
    case 0x010E:
        core_.presence.SendOwnInfo(connection, id);
        break;
    case 0x0102:
        // The contacts are sent and the user's presence refreshed on the first "client ready"
        // alone; a repeated one does nothing. The flag is set before the presence calls, which
        // thus already see a ready session.
        if (!connection.session.ready) {
            connection.session.ready = true;
            core_.Log("session of " + std::to_string(connection.uin) + " is ready");
            core_.presence.SendContactsTo(connection);
            core_.presence.Refresh(connection.uin);
        }
        break;
    case 0x0202:
        connection.SendSnac(0x02, 0x03, 0, id, RightsTlvs({{1, 1024}, {2, 16}}));
        break;
    case 0x0302:
        // The buddy limit announced here is the option that also caps the buddies watched from a
        // stored list. RightsValue reports 70000 as 65535.
        connection.SendSnac(
            0x03, 0x03, 0, id,
            RightsTlvs({{1, RightsValue(core_.options.buddyLimit)}, {2, 3000}, {3, 512}}));
        break;
    case 0x0404: {
        ByteWriter parameters;
        parameters.U16(2).U32(3).U16(512).U16(999).U16(999).U16(0).U16(0x03E8);
        connection.SendSnac(0x04, 0x05, 0, id, parameters.Data());
        break;
    }
    case 0x0902:
        connection.SendSnac(0x09, 0x03, 0, id,
                            RightsTlvs({{1, kMaxPrivacyEntries}, {2, kMaxPrivacyEntries}}));
        break;
    default:
        break; // 01/08, 01/11, 04/02 and anything unknown need no answer
    }
    return true;
}

} // namespace icqtest
