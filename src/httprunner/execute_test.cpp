// Execute against local peers on 127.0.0.1: scripted routes for redirects, slow answers,
// sizes, character sets, echoes of what was sent, and a TLS peer nobody vouches for.
#include "httprunner/execute.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "base/encoding.h"
#include "base/json.h"
#include "base/urlcode.h"
#include "httprunner/body_json.h"
#include "httprunner/test_support.h"
#include "net/http_server.h"
#include "net/test_support.h"
#include "testing/tls_peer.h"

namespace corvane::httprunner {
namespace {

using namespace testsupport;

using namespace std::chrono_literals;
using net::nettest::Latch;

// Builds a request header pair with the last two fields left empty and false; the private-variable
// case below sets that last field to true instead.
Pair HeaderPair(std::string key, std::string value) {
  return Pair{std::move(key), std::move(value), std::nullopt, false};
}

// Nested(3) gives "[[[]]]", a valid array nested that many levels deep. /deep serves
// Nested(100000), and the extraction three levels in expects Nested(99997).
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Bodies that are one JSON scalar, as many services answer, each under two content types.
const std::string kScalarBodies[] = {"null", "true", "false", "\"ok\"", " \"ok\"", "0", " 42 \n", "\"tok-S3CRET-1\"",
                                     "-7.50"};

// What the echo routes saw, one line per header; Basic credentials are also shown decoded.
std::string EchoText(const net::Request& req) {
  // The first line is the method and target, so the redirect cases can compare it alone with what
  // they expect.
  std::string out = req.method + " " + req.target + "\n";
  for (const auto& f : req.headers) out += f.name + ": " + f.value + "\n";
  const std::string basic = req.headers.Get("Authorization");
  // substr(6) skips the six characters of "Basic ". A payload that does not decode shows as "?".
  if (basic.rfind("Basic ", 0) == 0) out += "Decoded-Basic: " + Base64Decode(basic.substr(6)).value_or("?") + "\n";
  // A blank line separates the headers from the body. The redirect test splits on this "\n\n" to
  // find the body that was resent.
  return out + "\n" + req.body;
}

// An HTTP server on a free loopback port that answers scripted routes. Two peers point at each
// other, so a redirect can move to another host-and-port while staying on 127.0.0.1.
class Peer {
 public:
  Peer() {
    // Port 0 lets the system choose a free port; Url later reads it back through
    // server_->address().
    auto started = net::HttpServer::Start("127.0.0.1", 0, {},
                                          [this](const net::Request& req, net::Response& res) { Handle(req, res); });
    EXPECT_TRUE(started.ok()) << started.error().message();
    if (started.ok()) server_ = std::move(*started);
  }
  // The handler captures this and reads waiting and other_. Stopping the server before those
  // members are destroyed keeps any handler still running from touching them.
  ~Peer() { server_.reset(); }  // first: the handler uses the members below

  std::string Url(const std::string& path) const { return "http://" + server_->address() + path; }
  void PointAt(const Peer* other) { other_ = other; }

  // Lets the cancellation test cancel only once the request has actually reached this peer.
  Latch waiting;  // opened when /wait has its request

 private:
  void Handle(const net::Request& req, net::Response& res) {
    const std::string path(req.path());
    const auto startsWith = [&](std::string_view prefix) { return path.rfind(prefix, 0) == 0; };
    // "/redirect/" is ten characters long, so "/redirect/20" gives left = 20. Each answer is a 302
    // to left - 1 until 0 answers "arrived", so /redirect/N costs exactly N redirects.
    if (startsWith("/redirect/")) {
      const int left = std::stoi(path.substr(10));
      if (left == 0) {
        res.body = "arrived";
      } else {
        res.status = 302;
        res.headers.Add("Location", "/redirect/" + std::to_string(left - 1));
      }
    } else if (startsWith("/hop/")) {
      // /hop/<status>/<where>: a redirect answer with that status to the path or address.
      const size_t slash = path.find('/', 5);
      // For "/hop/303/echo" the next slash is at index 8, so substr(5, 3) gives status 303 and
      // where becomes "echo".
      res.status = std::stoi(path.substr(5, slash - 5));
      // Full addresses arrive escaped, such as "ftp:%2F%2Fa.test%2Ff", so they fit one path
      // segment. A target that does not unescape becomes an empty Location.
      std::string where = QueryUnescape(path.substr(slash + 1)).value_or("");
      if (where == "echo") where = "/echo";
      if (where == "other-echo") where = other_->Url("/echo");
      // The other peer answers "back-echo" with this peer's /echo. The chain therefore leaves this
      // peer and returns to it, which checks that dropped credentials stay dropped.
      if (where == "other-back") where = other_->Url("/hop/302/back-echo");
      if (where == "back-echo") where = other_->Url("/echo");
      res.headers.Add("Location", where);
    } else if (path == "/echo") {
      res.headers.Add("Content-Type", "text/plain; charset=utf-8");
      res.body = EchoText(req);
    } else if (startsWith("/echo-json")) {
      // Every request header is reflected twice: into the JSON and as an X-Echo- response header.
      // A Set-Cookie and a nested "password" member are added so that hiding in response headers
      // and body members can be checked too.
      Json headers = Json::object();
      for (const auto& f : req.headers) {
        headers[f.name] = f.value;
        res.headers.Add("X-Echo-" + f.name, f.value);
      }
      const std::string basic = req.headers.Get("Authorization");
      const std::string decodedBasic =
          basic.rfind("Basic ", 0) == 0 ? Base64Decode(basic.substr(6)).value_or("?") : std::string();
      if (!decodedBasic.empty()) res.headers.Add("X-Decoded-Basic", decodedBasic);
      res.headers.Add("Set-Cookie", "sid=plain");
      res.headers.Add("Content-Type", "application/json");
      res.body = EncodeJson(Json{{"target", req.target},
                                 {"headers", headers},
                                 {"body", req.body},
                                 {"decodedBasic", decodedBasic},
                                 {"nested", {{"password", "p-in-body"}, {"note", "ok"}}}});
    } else if (path == "/headers") {
      // 299 is a code the standard does not name. The headers come in mixed case and order, with
      // X-A twice (1, then 3), to check canonical names and a stable sort.
      res.status = 299;
      res.headers.Add("x-b", "2");
      res.headers.Add("X-A", "1");
      res.headers.Add("x-a", "3");
      res.headers.Add("set-cookie", "sid=1");
    } else if (startsWith("/size/")) {
      // The body is exactly the requested number of 'z' bytes; the tests ask for the size limit
      // and one byte past it.
      res.body.assign(std::stoul(path.substr(6)), 'z');
    } else if (path == "/utf16") {
      res.headers.Add("Content-Type", "text/plain; charset=UTF-16");
      res.body = std::string(
          "\xFF\xFE"
          "A\0\xE9\0",
          6);
    } else if (path == "/latin1") {
      res.headers.Add("Content-Type", "text/plain; charset=iso-8859-1");
      res.body = "caf\xE9";
    } else if (path == "/invalid-utf8") {
      // These bytes are not valid UTF-8; DecodesByCharacterSet expects each bad sequence to read
      // as U+FFFD.
      res.body = "ok \xFF\xFE bad \xC3";
    } else if (startsWith("/scalar/")) {
      // /scalar/<index>/<json|text>
      const size_t slash = path.find('/', 8);
      res.headers.Add("Content-Type", path.substr(slash + 1) == "json" ? "application/json" : "text/plain");
      // For example, "/scalar/3/json" serves kScalarBodies[3] under application/json.
      res.body = kScalarBodies[std::stoul(path.substr(8, slash - 8))];
    } else if (path == "/deep") {
      res.headers.Add("Content-Type", "application/json");
      res.body = Nested(100000);
    } else if (path == "/slow") {
      // Holds the answer until the client's context ends (at most 20s), so the client's own time
      // limit is what ends the exchange.
      req.context.WaitFor(20s);  // until the client gives up
    } else if (path == "/wait") {
      // Opens the latch before waiting, so the test thread cancels only after the request has
      // arrived.
      waiting.Open();
      req.context.WaitFor(20s);
    } else {
      res.status = 404;
    }
  }

  std::unique_ptr<net::HttpServer> server_;
  const Peer* other_ = nullptr;
};

class ExecuteTest : public ::testing::Test {
 protected:
  ExecuteTest() {
    a_.PointAt(&b_);
    b_.PointAt(&a_);
  }

  // A bare GET with id "req-1"; UnreachableHostIsAResultNotAnError expects that id back as
  // requestId.
  static Request Get(std::string url) {
    Request request;
    request.id = "req-1";
    request.method = "GET";
    request.url = std::move(url);
    return request;
  }

  // Asserts an ok status because transport failures must land in result.error, not in the returned
  // status.
  Result Run(const Request& request, const RunInputs& inputs = {}) {
    Executed run = Execute(Context::Background(), inputs, request);
    EXPECT_TRUE(run.status.ok()) << run.status.error().message();
    return std::move(run.result);
  }

  Peer a_;
  Peer b_;
};

TEST_F(ExecuteTest, FollowsUpToTwentyRedirects) {
  // Twenty hops equal kMaxRedirects, so this request still arrives.
  Result twenty = Run(Get(a_.Url("/redirect/20")));
  EXPECT_EQ(twenty.error, "");
  EXPECT_EQ(twenty.status, 200);
  EXPECT_EQ(twenty.body, "arrived");

  // This asks for one redirect more than allowed: an error with status 0 and no body.
  Result more = Run(Get(a_.Url("/redirect/21")));
  EXPECT_EQ(more.error, kTooManyRedirects);
  EXPECT_EQ(more.status, 0);
  EXPECT_EQ(more.body, "");

  Request stay = Get(a_.Url("/redirect/3"));
  // Without following, the first 302 comes back as the result, with its reason phrase and its
  // Location header intact.
  stay.settings.followRedirects = false;
  Result first = Run(stay);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(first.status, 302);
  EXPECT_EQ(first.statusText, "Found");
  ASSERT_FALSE(first.headers.empty());
  bool sawLocation = false;
  for (const Header& h : first.headers) sawLocation = sawLocation || (h.key == "Location" && h.value == "/redirect/2");
  EXPECT_TRUE(sawLocation);
}

TEST_F(ExecuteTest, RedirectMethodsAndRefusedTargets) {
  const struct {
    const char* name;
    std::string method;
    std::string path;
    std::string seen;  // first line and body of the echo, or the error
  } cases[] = {
      {"303 turns POST into GET without body", "POST", "/hop/303/echo", "GET /echo\n\n"},
      {"302 turns PUT into GET", "PUT", "/hop/302/echo", "GET /echo\n\n"},
      {"307 keeps method and body", "POST", "/hop/307/echo", "POST /echo\n\nsent body"},
      {"308 keeps method and body", "PATCH", "/hop/308/echo", "PATCH /echo\n\nsent body"},
      {"an ftp target is refused", "GET", "/hop/302/ftp:%2F%2Fa.test%2Ff", std::string(kRequestFailed)},
      {"a target with user information is refused", "GET", "/hop/302/http:%2F%2Fu:p@127.0.0.1%2F",
       std::string(kRequestFailed)},
  };
  // 302 and 303 resend as GET without the body, while 307 and 308 keep both the method and the
  // body. Refused targets (a non-HTTP scheme, or user information in the address) end as
  // kRequestFailed with status 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = Get(a_.Url(c.path));
    request.method = c.method;
    if (c.method != "GET") request.body = BodyOf("text", "sent body");
    Result r = Run(request);
    if (!r.error.empty()) {
      EXPECT_EQ(r.error, c.seen);
      EXPECT_EQ(r.status, 0);
      continue;
    }
    const std::string& body = r.privateBody;
    // firstLine keeps its newline. sentBody starts at the second newline of "\n\n", so for a 307
    // the sum is "POST /echo\n" plus "\nsent body".
    const std::string firstLine = body.substr(0, body.find('\n') + 1);
    const std::string sentBody = body.substr(body.find("\n\n") + 1);
    EXPECT_EQ(firstLine + sentBody, c.seen);
    // A Content-Type header was sent only when a body was resent.
    EXPECT_EQ(body.find("Content-Type") != std::string::npos, c.seen.find("sent body") != std::string::npos);
  }
}

TEST_F(ExecuteTest, CredentialsNeverFollowARedirectToAnotherHost) {
  const struct {
    const char* name;
    std::string path;
    bool keepsCredentials;
  } cases[] = {
      {"same host", "/hop/302/echo", true},
      {"other port", "/hop/302/other-echo", false},
      {"other port and back", "/hop/302/other-back", false},
  };
  // Same-host hops keep all three credentials. A port change drops them, and returning to the
  // first peer does not bring them back. X-Keep survives every case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = Get(a_.Url(c.path));
    // A custom API-key header is private to this request; the other two are sensitive by name.
    request.auth = APIKey("X-Custom-Key", "custom-key-2", "header");
    request.headers = {HeaderPair("Authorization", "Bearer bearer-token-1"), HeaderPair("Cookie", "sid=cookie-3"),
                       HeaderPair("X-Keep", "kept")};
    Result r = Run(request);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.status, 200);
    const std::string& seen = r.privateBody;
    EXPECT_NE(seen.find("X-Keep: kept"), std::string::npos);
    for (const char* credential :
         {"Authorization: Bearer bearer-token-1", "X-Custom-Key: custom-key-2", "Cookie: sid=cookie-3"}) {
      EXPECT_EQ(seen.find(credential) != std::string::npos, c.keepsCredentials) << credential;
    }
  }
}

TEST_F(ExecuteTest, ResponseHeadersAreCanonicalSortedAndHidden) {
  Result r = Run(Get(a_.Url("/headers")));
  EXPECT_EQ(r.status, 299);
  EXPECT_EQ(r.statusText, "");  // a code the standard does not name
  std::vector<std::pair<std::string, std::string>> shown, raw;
  for (const Header& h : r.headers) {
    if (h.key.rfind("X-", 0) == 0 || h.key == "Set-Cookie") shown.emplace_back(h.key, h.value);
  }
  for (const Header& h : r.privateHeaders) {
    if (h.key.rfind("X-", 0) == 0 || h.key == "Set-Cookie") raw.emplace_back(h.key, h.value);
  }
  using Lines = std::vector<std::pair<std::string, std::string>>;
  // Names come back canonical ("x-b" becomes "X-B") and sorted by name, with equal names kept in
  // arrival order. Set-Cookie is hidden in headers but kept raw in privateHeaders.
  EXPECT_EQ(shown, (Lines{{"Set-Cookie", "[REDACTED]"}, {"X-A", "1"}, {"X-A", "3"}, {"X-B", "2"}}));
  EXPECT_EQ(raw, (Lines{{"Set-Cookie", "sid=1"}, {"X-A", "1"}, {"X-A", "3"}, {"X-B", "2"}}));
  for (size_t i = 1; i < r.headers.size(); ++i) EXPECT_LE(r.headers[i - 1].key, r.headers[i].key);
  const std::string json = EncodeJson(ToJson(r));
  // A result without checks or extractions still encodes an empty tests array and an empty
  // extracted object.
  EXPECT_NE(json.find("\"tests\":[]"), std::string::npos);
  EXPECT_NE(json.find("\"extracted\":{}"), std::string::npos);
}

TEST_F(ExecuteTest, HostHeaderSetsTheRequestHost) {
  Request request = Get(a_.Url("/echo"));
  // A Host header set on the request replaces the host taken from the address.
  request.headers = {HeaderPair("Host", "virtual.test")};
  Result r = Run(request);
  EXPECT_NE(r.privateBody.find("Host: virtual.test\n"), std::string::npos);
}

// Secrets planted in every place a request carries them, echoed back by the peer in
// headers, text and JSON bodies, never show in the result's JSON, while the private body
// keeps them.
TEST_F(ExecuteTest, EchoedSecretsNeverReachTheResult) {
  const struct {
    const char* name;
    std::function<void(Request&)> plant;
    std::vector<std::string> secrets;
  } cases[] = {
      {"bearer token", [](Request& r) { r.auth = Bearer("bearer-S3CRET-1"); }, {"bearer-S3CRET-1"}},
      {"basic password",
       [](Request& r) { r.auth = Basic("user", "basic S3CRET 2"); },
       {"basic S3CRET 2", Base64Encode("user:basic S3CRET 2")}},
      {"API-key header",
       [](Request& r) { r.headers = {HeaderPair("X-Api-Key", "apikey-S3CRET-3")}; },
       {"apikey-S3CRET-3"}},
      {"API key in the query",
       [](Request& r) { r.auth = APIKey("sig", "query S3CRET/4", "query"); },
       {"query S3CRET/4"}},
      {"private value in path, query and body",
       [](Request& r) {
         r.url += "/{{vault}}?v={{vault}}&plain=1";
         r.method = "POST";
         r.body = BodyOf("text", "body has {{vault}}");
         // The request declares vault as a private variable with an empty value; the run's
         // privateValues then supplies the secret.
         r.variables = {Pair{"vault", "", std::nullopt, true}};
       },
       {"vault-S3CRET-5"}},
  };
  for (const char* route : {"/echo", "/echo-json"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(route) + " " + c.name);
      Request request = Get(a_.Url(route));
      c.plant(request);
      // The text echo matches "/echo" exactly, so the private value may only ride in the query; a
      // path segment would get a 404.
      if (std::string(route) == "/echo" && request.url.find('{') != std::string::npos) {
        request.url = a_.Url("/echo?v={{vault}}");  // the text echo answers only its own path
      }
      RunInputs inputs;
      inputs.privateValues = {{"vault", "vault-S3CRET-5"}};
      Result r = Run(request, inputs);
      ASSERT_EQ(r.error, "");
      ASSERT_EQ(r.status, 200);
      EXPECT_TRUE(r.redacted);
      const std::string json = EncodeJson(ToJson(r));
      const std::string shownBytes = Base64Decode(r.bodyBase64).value_or("");
      for (const std::string& secret : c.secrets) {
        EXPECT_EQ(json.find(secret), std::string::npos) << secret;
        EXPECT_EQ(shownBytes.find(secret), std::string::npos) << secret;
        for (const Header& h : r.headers) EXPECT_EQ(h.value.find(secret), std::string::npos) << h.key;
      }
      EXPECT_EQ(json.find("S3CRET"), std::string::npos);
      // The private body keeps what the peer echoed; only the shown fields are cleaned.
      EXPECT_NE(r.privateBody.find("S3CRET"), std::string::npos);
      if (std::string(route) == "/echo-json") {
        EXPECT_EQ(json.find("p-in-body"), std::string::npos);  // a "password" member of the body
        // JSON with hidden members is re-encoded, indented by two spaces.
        EXPECT_EQ(r.body.substr(0, 4), "{\n  ");               // hidden JSON comes back indented
      }
    }
  }
  // The private value used as a path segment shows as the escaped marker.
  Request request = Get(a_.Url("/echo-json/{{vault}}"));
  RunInputs inputs;
  inputs.privateValues = {{"vault", "vault-S3CRET-5"}};
  Result r = Run(request, inputs);
  // The private path segment is replaced by [REDACTED], percent-escaped as it would be inside a
  // path.
  EXPECT_EQ(r.url, a_.Url("/echo-json/%5BREDACTED%5D"));
}

TEST_F(ExecuteTest, SlowAnswerRunsOutOfTime) {
  Request request = Get(a_.Url("/slow"));
  // The peer holds /slow for up to 20s, so this limit runs out first. startedAt and a positive
  // duration are still recorded.
  request.settings.timeout = 200;
  Result r = Run(request);
  EXPECT_EQ(r.error, kTimedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(r.duration, 0);
  EXPECT_FALSE(r.startedAt.empty());
}

TEST_F(ExecuteTest, CancellingTheCallerStopsTheRequest) {
  const Context ctx = Context::WithCancel(Context::Background());
  Executed run;
  // Execute blocks until cancelled, so it runs on its own thread while this thread waits for the
  // latch and then cancels.
  std::thread caller([&] { run = Execute(ctx, {}, Get(a_.Url("/wait"))); });
  ASSERT_TRUE(a_.waiting.Wait());
  ctx.Cancel();
  caller.join();
  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.result.error, kCancelled);
  EXPECT_EQ(run.result.status, 0);
}

TEST_F(ExecuteTest, BodySizeLimit) {
  const struct {
    int64_t size;
    std::string error;
  } cases[] = {{kMaxResponseBytes, ""}, {kMaxResponseBytes + 1, std::string(kResponseTooLarge)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Result r = Run(Get(a_.Url("/size/" + std::to_string(c.size))));
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.status, 200);
    if (c.error.empty()) {
      EXPECT_EQ(r.bytes, c.size);
      EXPECT_EQ(r.body.size(), static_cast<size_t>(c.size));
    } else {
      EXPECT_GT(r.bytes, kMaxResponseBytes);
      EXPECT_TRUE(r.body.empty());
      EXPECT_TRUE(r.privateBody.empty());
      EXPECT_TRUE(r.bodyBase64.empty());
    }
  }
}

TEST_F(ExecuteTest, ProgressIsReportedPerChunkAndItsFailuresIgnored) {
  std::vector<std::pair<int64_t, int64_t>> reports;
  RunInputs inputs;
  // The callback throws on every call; the run must still finish without an error.
  inputs.progress = [&](int64_t read, int64_t declared) {
    reports.emplace_back(read, declared);
    throw std::runtime_error("a faulty observer");
  };
  Result r = Run(Get(a_.Url("/size/100000")), inputs);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.bytes, 100000);
  ASSERT_FALSE(reports.empty());
  // The last report has both values at 100000, so the peer declared its length. For 100000 bytes
  // read in 32768-byte chunks, each earlier report is at least one more full chunk: 32768, 65536,
  // 98304.
  EXPECT_EQ(reports.back(), std::make_pair(int64_t{100000}, int64_t{100000}));
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_GE(reports[i].first, static_cast<int64_t>((i + 1) * kReadChunkBytes));
    EXPECT_LT(reports[i].first, reports[i + 1].first);
  }
}

// Each body is decoded by its charset, or as UTF-8 with replacements. bodyBase64 and bytes keep
// the raw bytes, and the contains check runs on the decoded text.
TEST_F(ExecuteTest, DecodesByCharacterSet) {
  const struct {
    const char* path;
    std::string text;
    std::string raw;
    std::string contains;
  } cases[] = {
      {"/utf16", "Aé",
       std::string("\xFF\xFE"
                   "A\0\xE9\0",
                   6),
       "é"},
      {"/latin1", "café", "caf\xE9", "fé"},
      {"/invalid-utf8", "ok \uFFFD bad \uFFFD", "ok \xFF\xFE bad \xC3", "\uFFFD bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Request request = Get(a_.Url(c.path));
    request.tests = {{"contains", "", "", Json(c.contains), Json(), std::nullopt}};
    Result r = Run(request);
    EXPECT_EQ(r.body, c.text);
    EXPECT_EQ(r.privateBody, c.text);
    EXPECT_EQ(r.bodyBase64, Base64Encode(c.raw));
    EXPECT_FALSE(r.redacted);
    EXPECT_EQ(r.bytes, static_cast<int64_t>(c.raw.size()));
    ASSERT_EQ(r.tests.size(), 1u);
    EXPECT_TRUE(r.tests[0].passed);
    EXPECT_FALSE(EncodeJson(ToJson(r)).empty());
  }
}

TEST_F(ExecuteTest, HostileNestingIsHandled) {
  Request request = Get(a_.Url("/deep"));
  // $ exists, the body does not equal an empty array, and its text contains "[[[[". "$[0][0][0]"
  // goes three levels down, leaving 99997.
  request.tests = {{"jsonExists", "", "$", Json(), Json(), std::nullopt},
                   {"jsonEquals", "", "$", Json::array(), Json(), std::nullopt},
                   {"contains", "", "", Json("[[[["), Json(), std::nullopt}};
  request.extract = {{"$", "everything", std::nullopt}, {"$[0][0][0]", "inner", std::nullopt}};
  Result r = Run(request);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.tests.size(), 3u);
  EXPECT_TRUE(r.tests[0].passed);
  EXPECT_FALSE(r.tests[1].passed);
  EXPECT_TRUE(r.tests[2].passed);
  EXPECT_EQ(r.extracted.at("everything"), Nested(100000));
  EXPECT_EQ(r.extracted.at("inner"), Nested(99997));
  // The shown body is cut short with the marker, which also marks the result as redacted.
  EXPECT_TRUE(r.redacted);
  EXPECT_NE(r.body.find("[내용 생략]"), std::string::npos);
  EXPECT_FALSE(EncodeJson(ToJson(r)).empty());
}

TEST_F(ExecuteTest, ABodyThatIsOneScalarIsCheckedExtractedAndHidden) {
  // Each scalar body is read as JSON under both content types. $ exists, $.a does not, and every
  // text contains "". "$[0]" finds nothing in a scalar, so only "root" is extracted: strings
  // unquoted, others re-encoded by EncodeBodyJson.
  for (size_t index = 0; index < std::size(kScalarBodies); ++index) {
    const std::string& body = kScalarBodies[index];
    const bool secret = body.find("S3CRET") != std::string::npos;
    for (const char* type : {"json", "text"}) {
      SCOPED_TRACE(body + " as " + type);
      Request request = Get(a_.Url("/scalar/" + std::to_string(index) + "/" + type));
      request.tests = {{"jsonExists", "", "$", Json(), Json(), std::nullopt},
                       {"jsonExists", "", "$.a", Json(), Json(), std::nullopt},
                       {"contains", "", "", Json(""), Json(), std::nullopt}};
      request.extract = {{"$", "root", std::nullopt}, {"$[0]", "first", std::nullopt}};
      RunInputs inputs;
      inputs.privateValues = {{"token", "tok-S3CRET-1"}};
      Executed run = Execute(Context::Background(), inputs, request);
      ASSERT_TRUE(run.status.ok()) << run.status.error().message();
      const Result& r = run.result;
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.privateBody, body);
      ASSERT_EQ(r.tests.size(), 3u);
      EXPECT_TRUE(r.tests[0].passed);
      EXPECT_FALSE(r.tests[1].passed);
      EXPECT_TRUE(r.tests[2].passed);
      ASSERT_EQ(r.extracted.size(), 1u);
      const std::optional<Json> parsed = parseJSON(body);
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(r.extracted.at("root"), parsed->is_string() ? parsed->get<std::string>() : EncodeBodyJson(*parsed));
      // What the core walks for private members afterwards: the root holds nothing.
      ASSERT_TRUE(run.json.has_value());
      // Node 0, the root, has no children, so a later walk for private members finds none.
      EXPECT_EQ(run.json->first(0), run.json->end(0));
      EXPECT_EQ(r.redacted, secret);
      // Only the body equal to the private value is hidden; it becomes a JSON string holding the
      // marker.
      EXPECT_EQ(r.body, secret ? "\"[REDACTED]\"" : body);
      EXPECT_EQ(EncodeJson(ToJson(r)).find("S3CRET"), std::string::npos);
    }
  }
}

TEST_F(ExecuteTest, UnreachableHostIsAResultNotAnError) {
  uint16_t closedPort;
  {
    auto gone = net::HttpServer::Start("127.0.0.1", 0, {}, [](const net::Request&, net::Response&) {});
    ASSERT_TRUE(gone.ok());
    // The server stops at the end of this block, so its port is no longer served by it when the
    // request is sent.
    closedPort = (*gone)->port();
  }
  Result r = Run(Get("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
  EXPECT_EQ(r.error, kRequestFailed);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.id.empty());
  // Even a failed exchange gets its own id and carries the request's id.
  EXPECT_EQ(r.requestId, "req-1");
}

TEST_F(ExecuteTest, RequestProblemsAreErrors) {
  Request bad = Get(a_.Url("/echo"));
  bad.method = "FETCH";
  // An unknown method fails during preparation: an error status and a result without an id.
  Executed run = Execute(Context::Background(), {}, bad);
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error().message(), "HTTP 메서드를 확인하세요");
  EXPECT_TRUE(run.result.id.empty());

  Request badCheck = Get(a_.Url("/echo"));
  // An unknown check kind also fails, during planning, before anything is sent.
  badCheck.tests = {{"regex", "", "", Json(), Json(), std::nullopt}};
  run = Execute(Context::Background(), {}, badCheck);
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error().message(), "검사 종류를 확인하세요");
}

// A TLS peer with a self-signed certificate: the handshake fails, the request (and the
// token it carries) never reaches the peer, whatever the request's settings.
TEST(ExecuteTlsTest, RefusesAnUntrustedCertificate) {
  corvane::testing::UntrustedTlsPeer peer;
  ASSERT_TRUE(peer.ready());
  // Both redirect settings must fail the handshake.
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow);
    bool completed = true;
    // The peer accepts on its own thread while Execute blocks on the handshake. completed starts
    // true, so only AcceptOne reporting no finished request makes it false.
    std::thread answering([&] { completed = peer.AcceptOne(); });
    Request request;
    request.method = "GET";
    request.url = peer.url();
    request.auth = Bearer("never-sent-token");
    request.settings.followRedirects = follow;
    Executed run = Execute(Context::Background(), {}, request);
    answering.join();
    EXPECT_TRUE(run.status.ok());
    EXPECT_EQ(run.result.error, kRequestFailed);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_FALSE(completed);
  }
}

}  // namespace
}  // namespace corvane::httprunner
