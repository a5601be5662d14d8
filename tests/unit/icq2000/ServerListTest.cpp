// Family 0x13 frames against byte sequences written out from the reference's
// layouts, and the joining and keeping of stored lists.
#include "icq2000/ServerList.h"
#include "icq2000/Wire.h"

#include <gtest/gtest.h>

using namespace ICQ2000;
using namespace ICQ2000::wire;

namespace {

// Pairs up hex digits, high nibble first, so "4F" becomes 4 * 16 + 15 = 79. Every other character
// is skipped, lower-case letters included, so the literals here have to use upper case. An odd
// digit left at the end is dropped.
Bytes hex(std::string_view text) {
    Bytes out;
    int nibble = -1;
    for (char ch : text) {
        const int v = (ch >= '0' && ch <= '9')   ? ch - '0'
                      : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                 : -1;
        if (v < 0) {
            continue;
        }
        if (nibble < 0) {
            nibble = v;
        } else {
            out += static_cast<char>(nibble * 16 + v);
            nibble = -1;
        }
    }
    return out;
}

// The data blob is one TLV: type 0x0131, length 3, then "Bob". Item 7 in group 1 is what the
// expected bytes below spell out as 00 01 00 07.
ServerListItem bob() {
    return {"654321", 1, 7, ssi::kBuddy, hex("01 31 00 03 42 6F 62")};
}

TEST(ServerListWire, RequestsMatchTheReferenceLayouts) {
    struct Case {
        const char* name;
        Bytes built;
        const char* expected;
    };
    const Case cases[] = {
        {"13/05 if changed since", snac(0x13, 0x05, 0, 0x21, listIfChangedBody(0x5E0F1234, 3)),
         "00 13 00 05 00 00 00 00 00 21 5E 0F 12 34 00 03"},
        {"13/08 add buddy with nick", snac(0x13, 0x08, 0, 0x22, listEditBody({bob()})),
         "00 13 00 08 00 00 00 00 00 22 00 06 36 35 34 33 32 31 00 01 00 07 00 00 00 07 01 31 00 "
         "03 "
         "42 6F 62"},
        {"13/0A delete group",
         snac(0x13, 0x0A, 0, 0x23, listEditBody({{"General", 1, 0, ssi::kGroup, ""}})),
         "00 13 00 0A 00 00 00 00 00 23 00 07 47 65 6E 65 72 61 6C 00 01 00 00 00 01 00 00"},
        {"13/18 authorization request",
         snac(0x13, 0x18, 0, 0x24, listAuthRequestBody(654321, "hi")),
         "00 13 00 18 00 00 00 00 00 24 06 36 35 34 33 32 31 00 02 68 69 00 00"},
        {"13/1A refused", snac(0x13, 0x1A, 0, 0x25, listAuthReplyBody(123456, false, "no")),
         "00 13 00 1A 00 00 00 00 00 25 06 31 32 33 34 35 36 00 00 02 6E 6F 00 00"},
    };
    for (const Case& c : cases) {
        // Both sides go through hexDump, so a mismatch prints as readable hex and the spacing of
        // the literals does not matter.
        EXPECT_EQ(hexDump(c.built), hexDump(hex(c.expected))) << c.name;
    }
}

TEST(ServerListWire, ServerNoticesAreReadAndTheirPrefixSkipped) {
    // 13/19 with flag 0x8000 and a version TLV in front, as some servers send it.
    const Bytes request = hex("00 13 00 19 80 00 80 00 00 01 00 06 00 01 00 02 00 06"
                              " 06 31 32 33 34 35 36 00 06 70 6C 65 61 73 65 00 00");
    Reader r(request);
    SnacHeader header;
    ASSERT_TRUE(parseSnac(r, header));
    // The prefix is a length of 6 and six bytes of TLV. It has to be gone by now, or its leading
    // 00 would be taken for the length of the UIN.
    const auto notice = parseListAuthRequest(r.rest());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->uin, 123456u);
    EXPECT_EQ(notice->reason, "please");

    // A UIN with its length byte, then 01 for granted, then a reason of length zero. The next
    // answer ends right after the flag, and both forms must parse.
    const auto granted = parseListAuthReply(hex("06 36 35 34 33 32 31 01 00 00"));
    ASSERT_TRUE(granted);
    EXPECT_TRUE(granted->granted);
    const auto bare = parseListAuthReply(hex("06 36 35 34 33 32 31 00")); // no reason at all
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->granted);
    EXPECT_EQ(parseListAdded(hex("06 36 35 34 33 32 31"))->uin, 654321u);

    // In order: nothing at all, a UIN cut short after two of six digits, a name of letters, and a
    // reason length that overruns. In the last, 00 FF announces 255 bytes and one follows.
    const char* broken[] = {"", "06 36 35", "03 61 62 63 01", "06 36 35 34 33 32 31 00 FF FF"};
    EXPECT_FALSE(parseListAuthRequest(hex(broken[0])));
    EXPECT_FALSE(parseListAuthRequest(hex(broken[1])));
    EXPECT_FALSE(parseListAuthReply(hex(broken[2]))); // not a UIN
    EXPECT_FALSE(parseListAuthRequest(hex(broken[3])));
    // Results are big-endian 16-bit codes in the order of the edited items. An odd byte count
    // refuses the whole answer, so the complete first code is not returned either.
    EXPECT_EQ(parseListResults(hex("00 00 00 0E 00 03")), (std::vector<uint16_t>{0, 0x0E, 0x03}));
    EXPECT_FALSE(parseListResults(hex("00 00 0E")));
}

// Builds one list part: version 0, a 16-bit item count, the items, and the change time if given.
// The tests give a time just to the part that ends a list.
Bytes part(const std::vector<ServerListItem>& items, std::optional<uint32_t> time) {
    Writer w;
    w.u8(0).be16(static_cast<uint16_t>(items.size())).bytes(listEditBody(items));
    if (time) {
        w.be32(*time);
    }
    return w.take();
}

TEST(ServerListModel, PartsAreJoinedAndUnknownItemsKeptByteForByte) {
    const ServerListItem group{"Friends", 1, 0, ssi::kGroup, hex("00 C8 00 02 00 07")};
    const ServerListItem odd{"", 0, 0x4242, 0x0099, hex("01 02 03")}; // not even TLVs
    const ServerListItem ignored{"777777", 0, 9, ssi::kIgnore, ""};
    ServerList list;
    EXPECT_EQ(list.feedPart(part({group, bob()}, std::nullopt), true), ServerList::Feed::More);
    // Items stay invisible until the last part is in, so a reader never sees half a list.
    EXPECT_TRUE(list.items().empty());
    EXPECT_EQ(list.feedPart(part({odd, ignored}, 0x01020304), false), ServerList::Feed::Complete);
    EXPECT_EQ(list.items(), (std::vector<ServerListItem>{group, bob(), odd, ignored}));
    EXPECT_EQ(list.changeTime(), 0x01020304u);
    EXPECT_EQ(list.uinsOf(ssi::kBuddy), std::vector<unsigned int>{654321});
    EXPECT_EQ(list.uinsOf(ssi::kIgnore), std::vector<unsigned int>{777777});
    EXPECT_EQ(list.findUin(654321)->nick(), "Bob");
    // Encoding the joined list again gives the bytes that came in, even for the item whose data
    // cannot be split into TLVs.
    EXPECT_EQ(listEditBody(list.items()), listEditBody({group, bob(), odd, ignored}));

    // Renaming keeps the other TLVs where they were; a TLV-less blob is left alone.
    ServerListItem renamed{"654321", 1, 7, ssi::kBuddy, hex("00 66 00 00 01 31 00 03 42 6F 62")};
    // The nick TLV shrinks from length 3 to 2 in place, and the empty TLV 0x0066 before it stays
    // in front.
    EXPECT_EQ(hexDump(renamed.dataWith(ssi::kTlvNick, "Al")),
              hexDump(hex("00 66 00 00 01 31 00 02 41 6C")));
    // TLV 0x0066 has length zero here: its presence alone is the flag. That is why the next step
    // removes it with nullopt and does not write an empty value.
    EXPECT_TRUE(renamed.awaitingAuthorization());
    EXPECT_EQ(hexDump(renamed.dataWith(ssi::kTlvAwaitingAuthorization, std::nullopt)),
              hexDump(hex("01 31 00 03 42 6F 62")));
    EXPECT_EQ(odd.dataWith(ssi::kTlvNick, "x"), odd.data);
}

TEST(ServerListModel, HostileListsAreDroppedNotGrown) {
    struct Case {
        const char* name;
        Bytes body;
    };
    const Case cases[] = {
        {"count beyond the items", hex("00 00 05") + listEditBody({bob()})},
        {"name longer than the part", hex("00 00 01 FF FF 36 35")},
        {"data length past the end", hex("00 00 01 00 01 31 00 01 00 02 00 00 FF F0 00")},
        {"unknown version", hex("05 00 00 00 00 00 00")},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        ServerList list;
        // A good part goes in first, so that the malformed one has gathered items to throw away.
        ASSERT_EQ(list.feedPart(part({bob()}, std::nullopt), true), ServerList::Feed::More);
        EXPECT_EQ(list.feedPart(c.body, false), ServerList::Feed::Malformed) << c.name;
        // What was gathered before is dropped, not joined to the next list.
        EXPECT_EQ(list.feedPart(part({}, 7), false), ServerList::Feed::Complete);
        EXPECT_TRUE(list.items().empty()) << c.name;
    }
    // Endless "more follows" parts stop at the item limit.
    ServerList list;
    std::vector<ServerListItem> many(1000, bob());
    ServerList::Feed fed = ServerList::Feed::More;
    // Twenty parts of 1000 items make 20,000, so the limit has to trip by then. The bound on i
    // ends the loop even if it does not.
    for (int i = 0; i < 20 && fed == ServerList::Feed::More; ++i) {
        fed = list.feedPart(part(many, std::nullopt), true);
    }
    EXPECT_EQ(fed, ServerList::Feed::Malformed);
}

TEST(ServerListModel, NewBuddiesGetFreeIdsAndAGroupWhenThereIsNone) {
    ServerList list;
    std::optional<ServerListItem> group;
    // The list has no group yet, so makeBuddy also fills the group argument. It stores neither
    // item: the caller passes both to added(), and the group comes first because the buddy refers
    // to its id.
    ServerListItem first = list.makeBuddy(123456, "Nick", false, group);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name, "General");
    EXPECT_EQ(first.groupId, group->groupId);
    EXPECT_EQ(hexDump(first.data), hexDump(hex("01 31 00 04 4E 69 63 6B")));
    list.added(*group);
    list.added(first);
    // The group argument still holds the earlier value, and makeBuddy has to clear it now that the
    // list has a group. Otherwise a caller would create a second one.
    ServerListItem second = list.makeBuddy(654321, "", true, group);
    EXPECT_FALSE(group);
    EXPECT_EQ(second.groupId, first.groupId);
    EXPECT_NE(second.itemId, first.itemId);
    EXPECT_TRUE(second.awaitingAuthorization());
    list.added(second);
    // The two buddies share a group, so removing the first must go by more than the group id.
    list.removed(first);
    EXPECT_EQ(list.uinsOf(ssi::kBuddy), std::vector<unsigned int>{654321});
}

} // namespace
