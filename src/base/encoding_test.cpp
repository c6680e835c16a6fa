/*
 * Unit tests that pin the encoding functions to fixed outputs: SHA-256 and hexadecimal against
 * known digests, and Base64 against standard vectors in both directions. AppendBase64 and
 * Base64Writer are compared with Base64Encode over many lengths and piece sizes. SecretsEqual is
 * checked for exact byte equality, and Base64Decode for returning nullopt on malformed text.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// The digests cover empty input, a short message and a million bytes spanning many 64-byte blocks;
// the array form is then checked at its first and last byte against the same hex.
TEST(Encoding, Sha256MatchesKnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  const auto digest = Sha256("abc");
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[31], 0xad);
}

TEST(Encoding, HexIsLowerCase) {
  EXPECT_EQ(HexEncode(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
  EXPECT_EQ(HexEncode(""), "");
}

// The vectors cover every tail: one leftover byte gives two padding characters, two give one, and
// a full group gives none.
TEST(Encoding, Base64RoundTripsTheStandardVectors) {
  const struct {
    std::string plain;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},  // the two non-alphanumeric digits
      {std::string("\x00\x00", 2), "AAA="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), c.plain) << c.encoded;
  }
}

TEST(Encoding, Base64AppendedAsBase64EncodeWritesIt) {
  // Short lengths, and lengths around the 3,072-byte blocks the appender works in.
  std::vector<size_t> lengths;
  for (size_t n = 0; n < 64; ++n) lengths.push_back(n);
  // 3072 and 6144 are whole numbers of three-byte groups, so the neighbouring lengths leave zero,
  // one or two bytes past a block boundary.
  for (size_t n : {3066, 3071, 3072, 3073, 3074, 6143, 6144, 6145, 100000}) lengths.push_back(n);
  for (size_t n : lengths) {
    std::string bytes;
    for (size_t k = 0; k < n; ++k) bytes += static_cast<char>(k * 37 + 11 + k / 251);
    std::string out = "prefix";
    AppendBase64(out, bytes);
    EXPECT_EQ(out, "prefix" + Base64Encode(bytes)) << n;
  }
}

TEST(Encoding, Base64WrittenInPiecesIsTheBase64OfTheWhole) {
  std::string bytes;
  for (size_t k = 0; k < 20000; ++k) bytes += static_cast<char>(k * 131 + 7);
  // Pieces of every length up to a few groups, and long ones.
  for (size_t piece : {1, 2, 3, 4, 5, 7, 4096, 7001}) {
    std::string out;
    Base64Writer writer(out);
    // Piece sizes such as 4096 and 7001 are not multiples of three, so one or two bytes stay
    // pending in the writer between calls.
    for (size_t at = 0; at < bytes.size(); at += piece) writer.write(std::string_view(bytes).substr(at, piece));
    writer.finish();
    EXPECT_EQ(out, Base64Encode(bytes)) << piece;
  }
  std::string empty;
  Base64Writer nothing(empty);
  nothing.finish();
  EXPECT_EQ(empty, "");
}

TEST(Encoding, SecretsEqualOnlyForTheSameBytes) {
  const std::string secret = "0123456789abcdef";
  EXPECT_TRUE(SecretsEqual("0123456789abcdef", secret));
  for (std::string_view other : {"0123456789abcdeF", "x123456789abcdef", "0123456789abcde", "0123456789abcdef0", ""}) {
    EXPECT_FALSE(SecretsEqual(other, secret)) << other;
  }
  EXPECT_TRUE(SecretsEqual("", ""));
}

// The list covers missing or misplaced padding, text after padding, whitespace, characters outside
// the standard alphabet and a length of one.
TEST(Encoding, Base64DecodeRefusesMalformedText) {
  for (const char* bad :
       {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm=v", " Zg==", "Zm9v\n", "Zm9v!A==", "Zm9-", "Zm9_", "A"}) {
    EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace corvane
