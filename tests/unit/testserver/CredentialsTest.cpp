/*
 * Checks the digest and password-hiding functions of the test server against known answers. MD5 is
 * tested first, in one call and in pieces, because the login digests are compared as MD5 results.
 * The login tests then compare fixed vectors and check which digests the server's matcher takes.
 */
#include "RawClient.h"

#include <Credentials.h>

#include <gtest/gtest.h>

namespace {

using icqtest::DigestBytes;
using rawtest::FromHex;
using rawtest::ToHex;

// Both texts are C strings; the digest is packed lower-case hexadecimal.
struct Md5Case {
    const char* input;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, MatchesTheRfc1321Suite) {
    for (const Md5Case& c : kRfc1321) {
        // The expected text goes through FromHex and ToHex so that both sides have the same
        // spacing and letter case.
        EXPECT_EQ(ToHex(DigestBytes(icqtest::Md5::Of(c.input))), ToHex(FromHex(c.digest)))
            << "input \"" << c.input << "\"";
    }
}

TEST(Md5, PiecewiseUpdatesEqualOneShotAcrossBlockBoundaries) {
    std::string input;
    for (int i = 0; i < 1000; ++i) {
        // The cast keeps the low byte. As 7 is odd, the pattern repeats after 256 bytes, so
        // neighbouring 64-byte blocks differ and a swapped or lost block would show.
        input.push_back(static_cast<char>(i * 7));
    }
    // MD5 works on 64-byte blocks. Pieces of 63, 64 and 65 leave a block short, full or overrun,
    // while the total stays 1000 bytes.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        icqtest::Md5 md5;
        for (size_t at = 0; at < input.size(); at += piece) {
            // The last piece may be shorter, since substr stops at the end: pieces of 3 leave a
            // single byte.
            md5.Update(std::string_view(input).substr(at, piece));
        }
        EXPECT_EQ(DigestBytes(md5.Finish()), DigestBytes(icqtest::Md5::Of(input)))
            << "pieces of " << piece;
    }
}

TEST(LoginSecrets, MatchTheReferenceVectors) {
    EXPECT_EQ(ToHex(icqtest::Roast("password")), "83 47 F2 B7 4E E9 A9 F6");
    // Applying Roast twice restores the input. The text has 30 characters, so positions past the
    // sixteenth are covered as well.
    EXPECT_EQ(icqtest::Roast(icqtest::Roast("a longer password than sixteen")),
              "a longer password than sixteen");
    EXPECT_EQ(ToHex(DigestBytes(icqtest::WeakLoginDigest("3141592653", "password"))),
              "96 22 EE 62 9A 75 81 51 66 26 40 5D 0A 23 A5 8E");
    EXPECT_EQ(ToHex(DigestBytes(icqtest::StrongLoginDigest("3141592653", "password"))),
              "3C 6D 35 9F 22 D2 34 B6 F9 4B 3D 25 6C 34 F1 B1");
}

TEST(LoginSecrets, EitherDigestFormIsAcceptedAndNothingElse) {
    // Both digests come from the same key and password; the checks below change one of these at a
    // time, even just the case of a letter.
    const std::string weak = DigestBytes(icqtest::WeakLoginDigest("key", "pw"));
    const std::string strong = DigestBytes(icqtest::StrongLoginDigest("key", "pw"));
    EXPECT_TRUE(icqtest::LoginDigestMatches(weak, "key", "pw"));
    EXPECT_TRUE(icqtest::LoginDigestMatches(strong, "key", "pw"));
    EXPECT_FALSE(icqtest::LoginDigestMatches(weak, "key", "pW"));
    EXPECT_FALSE(icqtest::LoginDigestMatches(strong, "other", "pw"));
    EXPECT_FALSE(icqtest::LoginDigestMatches("", "key", "pw"));
}

} // namespace
