/*
 * Tests drive the wire code through ParseRequest, through a RequestParser fed one byte at a time,
 * through BuildResponseHead and through HttpDate, comparing statuses and exact bytes. Limits()
 * keeps the bounds small (1024 head bytes, 16 body bytes), so every limit case fits in a short
 * literal. The tables of cases loop over one call each and print the input beside a failure, so a
 * failing row can be told apart.
 */
#include "net/http_wire.h"

#include <gtest/gtest.h>

namespace corvane::net {
namespace {

// With a body limit of 16, exactly 16 bytes are read and 17 are too many.
RequestLimits Limits(size_t header = 1024, uint64_t body = 16) { return {header, body}; }

TEST(HttpWireTest, ReadsOneRequestAndLeavesTheNextOnTheConnection) {
  // Repeated names differing only in case stay separate lines in arrival order, with
  // Content-Length between them.
  const std::string first =
      "POST /echo?a=1 HTTP/1.1\r\nHost: x\r\nX-Twice: 1\r\nContent-Length: 4\r\nx-twice: 2\r\n\r\ndata";
  const std::string second = "GET /next HTTP/1.1\r\nHost: x\r\n\r\n";
  const ParsedRequest parsed = ParseRequest(first + second, Limits());
  ASSERT_EQ(parsed.status, ParseStatus::kDone);
  // consumed stops exactly at the end of the first body, so the second request is left whole and
  // reads from there.
  EXPECT_EQ(parsed.consumed, first.size());
  EXPECT_EQ(parsed.request.method, "POST");
  EXPECT_EQ(parsed.request.target, "/echo?a=1");
  EXPECT_EQ(parsed.request.path(), "/echo");
  EXPECT_EQ(parsed.request.query(), "a=1");
  EXPECT_EQ(parsed.request.body, "data");
  const HeaderList expected{{"Host", "x"}, {"X-Twice", "1"}, {"Content-Length", "4"}, {"x-twice", "2"}};
  EXPECT_EQ(parsed.request.headers, expected);

  const ParsedRequest next = ParseRequest(std::string_view(first + second).substr(parsed.consumed), Limits());
  ASSERT_EQ(next.status, ParseStatus::kDone);
  EXPECT_EQ(next.request.target, "/next");
}

TEST(HttpWireTest, JoinsAChunkedBodyAndKeepsTrailersOutOfTheHead) {
  // "2;ext=1" carries a chunk extension, and X-Trailer comes after the zero-size chunk as a
  // trailer.
  const ParsedRequest parsed = ParseRequest(
      "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n"
      "X-Trailer: t\r\n\r\n",
      Limits());
  ASSERT_EQ(parsed.status, ParseStatus::kDone);
  EXPECT_EQ(parsed.request.body, "abcde");
  EXPECT_FALSE(parsed.request.headers.Has("X-Trailer"));
}

TEST(HttpWireTest, ReportsWhatKeepsARequestFromBeingRead) {
  struct Case {
    std::string bytes;
    ParseStatus status;
  };
  // Empty input, a head without its blank line and 3 of 5 body bytes all need more; 17 declared is
  // refused before the body, while 16+1 chunked bytes are refused at the second chunk; "zz" is no
  // chunk size; the Host-less POST carries a second request as its body and is refused whole.
  const Case cases[] = {
      {"", ParseStatus::kNeedMore},
      {"GET / HTTP/1.1\r\nHost: x\r\n", ParseStatus::kNeedMore},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabc", ParseStatus::kNeedMore},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n", ParseStatus::kHeaderTooLarge},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n", ParseStatus::kBodyTooLarge},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + std::string(16, 'c') +
           "\r\n1\r\nc\r\n0\r\n\r\n",
       ParseStatus::kBodyTooLarge},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 16\r\n\r\n" + std::string(16, 'd'), ParseStatus::kDone},
      {"\x16\x03\x01 not http at all\r\n\r\n", ParseStatus::kMalformed},
      {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", ParseStatus::kMalformed},
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", ParseStatus::kMalformed},
      // An HTTP/1.1 request names exactly one Host.
      {"GET / HTTP/1.1\r\n\r\n", ParseStatus::kMalformed},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", ParseStatus::kMalformed},
      {"GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", ParseStatus::kMalformed},
      {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET / HTTP/1.1\r\nHost: x\r\n\r\n", ParseStatus::kMalformed},
      {"GET / HTTP/1.1\r\nhost: a\r\n\r\n", ParseStatus::kDone},
      {"GET / HTTP/1.0\r\n\r\n", ParseStatus::kDone},
  };
  for (const auto& c : cases) {
    // Only the first 60 bytes of the input are printed, to keep long cases readable.
    EXPECT_EQ(ParseRequest(c.bytes, Limits()).status, c.status) << c.bytes.substr(0, 60);
  }
}

// A body whose length two readers could see differently would pass a request of its own
// behind a proxy's back, so only plainly framed requests are read.
TEST(HttpWireTest, RefusesRequestsWhoseFramingIsAmbiguous) {
  // Each request is followed by a second one; when the first is read, the bytes left must be
  // exactly that second request, so the boundary lies where the test framed it.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string chunkedBody = "5\r\nhello\r\n0\r\n\r\n";
  struct Case {
    std::string head;
    ParseStatus status;
  };
  const Case cases[] = {
      {"Transfer-Encoding: gzip\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: identity\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: xchunked\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: chunked, chunked\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: chunked, gzip\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: chunked;x=1\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: ,\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding:\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: gzip, chunked\r\n", ParseStatus::kUnsupportedCoding},
      {"Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", ParseStatus::kUnsupportedCoding},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", ParseStatus::kMalformed},
      {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", ParseStatus::kMalformed},
      {"Transfer-Encoding: gzip\r\nContent-Length: 5\r\n", ParseStatus::kMalformed},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", ParseStatus::kMalformed},
      {"Content-Length: 5, 6\r\n", ParseStatus::kMalformed},
      // Plainly framed: one final chunked, in any case, or agreeing lengths.
      {"Transfer-Encoding: chunked\r\n", ParseStatus::kDone},
      {"Transfer-Encoding:  Chunked \r\n", ParseStatus::kDone},
      {"Transfer-Encoding: , chunked\r\n", ParseStatus::kDone},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", ParseStatus::kDone},
  };
  for (const auto& c : cases) {
    // Matches "chunked" and "Chunked" alike; "xchunked" and "gzip, chunked" also get the chunked
    // body, though they are refused anyway.
    const bool chunked = c.head.find("hunked") != std::string::npos;
    const std::string body = chunked ? chunkedBody : "hello";
    // Each head runs under both versions; the request line already names a Host, so only the
    // framing decides.
    for (const std::string version : {"1.1", "1.0"}) {
      const std::string bytes = "POST / HTTP/" + version + "\r\nHost: x\r\n" + c.head + "\r\n" + body + smuggled;
      const ParsedRequest parsed = ParseRequest(bytes, Limits());
      // HTTP/1.0 knows no transfer codings: any Transfer-Encoding there is malformed.
      const ParseStatus expected = version == "1.0" && c.head.find("Transfer-Encoding") != std::string::npos
                                       ? ParseStatus::kMalformed
                                       : c.status;
      EXPECT_EQ(parsed.status, expected) << bytes;
      if (parsed.status == ParseStatus::kDone) {
        // Both framings carry "hello": plainly with length 5, or as one 5-byte chunk.
        EXPECT_EQ(parsed.request.body, "hello") << bytes;
        EXPECT_EQ(bytes.substr(parsed.consumed), smuggled) << bytes;
      }
    }
  }
}

TEST(HttpWireTest, ByteByByteReadsTheSameAsAllAtOnce) {
  const std::string bytes =
      "PUT /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwire\r\n0\r\n\r\nGET / HTTP/1.1\r\n";
  RequestParser parser(Limits());
  std::string pending;
  size_t fed = 0;
  ParseStatus status = ParseStatus::kNeedMore;
  // pending holds the bytes not yet used; a kNeedMore that used nothing is answered by adding one
  // byte and putting the same bytes again. The loop stops at kDone before the trailing request
  // line is fully fed.
  while (status == ParseStatus::kNeedMore && fed < bytes.size()) {
    pending += bytes[fed++];
    size_t used = 0;
    status = parser.Put(pending, used);
    pending.erase(0, used);
  }
  ASSERT_EQ(status, ParseStatus::kDone);
  const ParsedRequest whole = ParseRequest(bytes, Limits());
  // fed minus what is still pending is the count the parser used, which must match the one-shot
  // parse.
  EXPECT_EQ(fed - pending.size(), whole.consumed);
  const Request request = parser.TakeRequest();
  EXPECT_EQ(request.body, "wire");
  EXPECT_EQ(request.body, whole.request.body);
  EXPECT_EQ(request.headers, whole.request.headers);
}

TEST(HttpWireTest, KeepAliveFollowsVersionAndConnectionHeader) {
  struct Case {
    std::string bytes;
    int version;
    bool keepAlive;
  };
  // HTTP/1.1 stays open unless "close" is asked; HTTP/1.0 closes unless "keep-alive" is asked.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 11, true},
      {"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 11, false},
      {"GET / HTTP/1.0\r\n\r\n", 10, false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 10, true},
  };
  for (const auto& c : cases) {
    const ParsedRequest parsed = ParseRequest(c.bytes, Limits());
    ASSERT_EQ(parsed.status, ParseStatus::kDone) << c.bytes;
    EXPECT_EQ(parsed.version, c.version) << c.bytes;
    EXPECT_EQ(parsed.keepAlive, c.keepAlive) << c.bytes;
  }
}

TEST(HttpWireTest, WritesTheHeadOfAnAnswer) {
  Response withLength;
  // One header of each rule: the length 99 (kept only for HEAD), Connection and Transfer-Encoding
  // (always replaced), a non-token name (dropped), a value with CR LF (spaced) and a Date, set so
  // no clock time enters the expected bytes.
  withLength.headers = {{"Content-Type", "text/plain"},
                        {"Content-Length", "99"},
                        {"Connection", "keep-alive"},
                        {"Transfer-Encoding", "gzip"},
                        {"Bad Name", "dropped"},
                        {"X-Split", "a\r\nInjected: yes"},
                        {"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}};
  withLength.body = "hello";
  Response noContent;
  noContent.status = 204;
  noContent.body = "ignored";
  Response odd;
  odd.status = 799;
  Response outOfRange;
  outOfRange.status = 42;

  struct Case {
    const Response* res;
    HeadOptions options;
    std::string head;
    bool chunked;
    bool close;
  };
  // The lines left after filtering, in handler order, for every answer but HEAD.
  const std::string fields =
      "Content-Type: text/plain\r\nX-Split: a  Injected: yes\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
  const Case cases[] = {
      {&withLength, {}, "HTTP/1.1 200 OK\r\n" + fields + "Content-Length: 5\r\n\r\n", false, false},
      {&withLength,
       {.answersHead = true},
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 99\r\nX-Split: a  Injected: yes\r\n"
       "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       false,
       false},
      {&withLength,
       {.close = true},
       "HTTP/1.1 200 OK\r\n" + fields + "Content-Length: 5\r\nConnection: close\r\n\r\n",
       false,
       true},
      {&withLength,
       {.http10 = true},
       "HTTP/1.1 200 OK\r\n" + fields + "Content-Length: 5\r\nConnection: keep-alive\r\n\r\n",
       false,
       false},
      {&withLength,
       {.streaming = true},
       "HTTP/1.1 200 OK\r\n" + fields + "Transfer-Encoding: chunked\r\n\r\n",
       true,
       false},
      {&withLength,
       {.streaming = true, .http10 = true},
       "HTTP/1.1 200 OK\r\n" + fields + "Connection: close\r\n\r\n",
       false,
       true},
  };
  for (const auto& c : cases) {
    const ResponseHead head = BuildResponseHead(*c.res, c.options);
    EXPECT_EQ(head.text, c.head);
    EXPECT_EQ(head.chunked, c.chunked) << c.head;
    EXPECT_EQ(head.close, c.close) << c.head;
  }

  // Status lines, and the Date the server adds itself.
  const std::string noContentHead = BuildResponseHead(noContent, {}).text;
  // The date varies, so only the prefix is checked; rfind from position 0 tests a prefix.
  EXPECT_EQ(noContentHead.rfind("HTTP/1.1 204 No Content\r\nDate: ", 0), 0u) << noContentHead;
  EXPECT_EQ(noContentHead.find("Content-Length"), std::string::npos) << noContentHead;
  EXPECT_EQ(BuildResponseHead(odd, {}).text.rfind("HTTP/1.1 799 \r\n", 0), 0u);
  EXPECT_EQ(BuildResponseHead(outOfRange, {}).text.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u);
}

TEST(HttpWireTest, DatesAreImfFixdates) {
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  // A leap day checks the day and month fields; 29 is the fixed width of every such date.
  EXPECT_EQ(HttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(HttpDate().size(), 29u);
}

}  // namespace
}  // namespace corvane::net
