// Calls through the loader and libcorvane_grpc.so against an independent gRPC server
// (@grpc/grpc-js with @grpc/reflection, tests/grpc/peer.js) on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/encoding.h"
#include "grpc/loader.h"
#include "testing/test_folder.h"
#include "testing/tls_peer.h"

// Declared here for the Child constructor, which hands every inherited entry to posix_spawn.
extern char** environ;

namespace corvane::grpcclient {
namespace {

using nlohmann::json;

// The build folder is passed to the peer script and prefixes the corvane executable; when the
// variable is unset, the current folder is used.
std::string BinaryDir() {
  const char* dir = std::getenv("CORVANE_BINARY_DIR");
  return dir != nullptr ? dir : ".";
}

// A file that cannot be opened yields an empty string, because nothing is inserted into the
// stream.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child process whose first line of output is read; standard input stays open until the
// child is stopped (the peer ends when it closes).
class Child {
 public:
  // `env` comes before this process's environment, so its entries win.
  explicit Child(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    // The pointer list is built only after env has stopped growing; a later push could reallocate
    // the strings and leave these pointers dangling.
    std::vector<char*> rawEnv;
    for (std::string& entry : env) rawEnv.push_back(entry.data());
    rawEnv.push_back(nullptr);
    int in[2], out[2];
    // Both pipes are close-on-exec, and the dup2 actions give the child plain copies on
    // descriptors 0 and 1, so it inherits no other pipe end. If a pipe fails, the constructor
    // returns with pid_ still -1 and an empty line.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    // posix_spawn does no PATH search, so raw[0] must be a path; the peer is therefore started
    // through /usr/bin/env. If the spawn fails, pid_ is -1 and the read loop below is skipped.
    if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), rawEnv.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends. Otherwise read on output_ would never see end of file
    // after the child exits, because this process would still hold a writer.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
    // Five minutes at most: the first run installs the peer's packages.
    while (pid_ > 0 && line_.find('\n') == std::string::npos) {
      pollfd fd{output_, POLLIN, 0};
      // Each poll waits the full 300000 ms again, so the bound applies to each chunk rather than
      // to the whole wait. A timeout or an error stops the loop with whatever was read so far.
      if (poll(&fd, 1, 300000) <= 0) break;
      char buffer[4096];
      ssize_t n = read(output_, buffer, sizeof buffer);
      // End of file or a read error: the child closed its output before writing a whole line.
      if (n <= 0) break;
      line_.append(buffer, static_cast<size_t>(n));
    }
    // Keeps the text before the first newline and drops the rest. With no newline, find gives npos
    // and substr keeps everything, so a partial line survives.
    line_ = line_.substr(0, line_.find('\n'));
  }
  // Closes both pipe ends first, then signals the child and waits for it, so the child is reaped
  // and no zombie remains.
  ~Child() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  std::string line_;
};

// Records what the call reports. The token stands for a secret that ScrubText hides.
class RecordingSink : public GrpcSink {
 public:
  // maxMessages sets the message at which ReceivedMessage asks the call to stop. With 2, exactly
  // two messages are recorded.
  explicit RecordingSink(size_t maxMessages = 100) : maxMessages_(maxMessages) {}

  // openedFlag is atomic because the cancellation test polls it from another thread while the call
  // runs; opened is only read after the call returns.
  void Opened(std::string_view method) override {
    opened = method;
    openedFlag = true;
  }
  // Stores the list as headers or trailers depending on the flag, replacing any earlier list.
  void ReceivedMetadata(const HeaderList& metadata, bool trailers) override {
    (trailers ? this->trailers : headers) = metadata;
  }
  // The count is checked after the push. With a limit of 2, the first message gives 1 < 2 and
  // reading continues; the second gives 2 < 2, false, which stops the stream. json::parse throws
  // on text that is not JSON.
  bool ReceivedMessage(std::string_view text) override {
    messages.push_back(json::parse(text));
    return messages.size() < maxMessages_;
  }
  void ReceivedStatus(int code, std::string_view name) override {
    status = code;
    statusName = name;
  }
  void Completed() override { completed = true; }
  std::string ScrubText(std::string_view text) override {
    std::string scrubbed(text);
    // Each pass searches again from the start, which ends because the replacement never contains
    // the 12-character token. For example, "Bearer s3cret-token" becomes "Bearer [REDACTED]".
    for (size_t at; (at = scrubbed.find("s3cret-token")) != std::string::npos;) scrubbed.replace(at, 12, "[REDACTED]");
    return scrubbed;
  }

  // Matches keys exactly, case included. A missing name gives "(none)" so that the failing
  // EXPECT_EQ prints a readable value.
  std::string Header(const HeaderList& list, const std::string& name) const {
    for (const auto& [key, value] : list) {
      if (key == name) return value;
    }
    return "(none)";
  }

  std::string opened;
  std::atomic<bool> openedFlag{false};
  HeaderList headers, trailers;
  std::vector<json> messages;
  int status = -1;
  std::string statusName;
  bool completed = false;

 private:
  size_t maxMessages_;
};

class GrpcCallTest : public ::testing::Test {
 protected:
  // One peer serves the whole suite. Its first output line is a JSON object of port numbers, which
  // Address reads. If the peer prints nothing, ports_ stays null and every SetUp fails.
  static void SetUpTestSuite() {
    peer_ = new Child({"/usr/bin/env", "node", CORVANE_GRPC_PEER, BinaryDir()});
    if (!peer_->line().empty()) ports_ = json::parse(peer_->line());
  }
  // Deleting the Child closes its pipes and terminates the peer.
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  // Each test gets a fresh workspace with copies of the three fixture protos under protos/demo, so
  // a test can alter its files freely.
  void SetUp() override {
    ASSERT_TRUE(ports_.is_object()) << "the gRPC peer did not start";
    std::string fixtures = std::string(CORVANE_GRPC_PEER);
    // Keeps the script's folder up to the last slash; for example, x/peer.js gives x/protos/demo/.
    fixtures = fixtures.substr(0, fixtures.rfind('/')) + "/protos/demo/";
    for (const char* name : {"v1/greeter.proto", "v1/types.proto", "ping/ping.proto"}) {
      workspace_.write(std::string("protos/demo/") + name, ReadFile(fixtures + name));
    }
  }

  // get<int> throws if the named port is absent from the peer's JSON or is not a number.
  std::string Address(const char* port = "port") const {
    return "grpc://127.0.0.1:" + std::to_string(ports_[port].get<int>());
  }

  // Defaults to the main port and the greeter proto. With withProtos false, protoFiles stays
  // empty, so the service has to be found through reflection.
  GrpcCall Call(std::string method, std::string body = "", bool withProtos = true) const {
    GrpcCall call;
    call.url = Address();
    call.method = std::move(method);
    call.body = std::move(body);
    call.directory = workspace_.path();
    if (withProtos) call.protoFiles = {"protos/demo/v1/greeter.proto"};
    return call;
  }

  // Every run gets a fresh context with its own timeout: 20000 ms unless the test passes less.
  static Status Run(const GrpcCall& call, RecordingSink& sink, int timeoutMs = 20000) {
    Context context = Context::WithTimeout(Context::Background(), std::chrono::milliseconds(timeoutMs));
    return CallGrpc(context, call, sink);
  }

  static Child* peer_;
  static json ports_;
  corvane::testing::TestFolder workspace_;
};

Child* GrpcCallTest::peer_ = nullptr;
json GrpcCallTest::ports_;

TEST_F(GrpcCallTest, UnaryCallFromProtoFilesAndFromReflectionAlike) {
  for (bool withProtos : {true, false}) {
    SCOPED_TRACE(withProtos ? "proto files" : "reflection");
    // The method has a leading slash, yet the reported name below has none.
    GrpcCall call = Call("/demo.v1.Greeter/Hello", R"({"name":"ada"})", withProtos);
    // The Authorization value carries the token that ScrubText replaces; the peer echoes both
    // values back in its headers.
    call.headers = {{"Authorization", "Bearer s3cret-token"}, {"X-Trace-Id", "7"}};
    RecordingSink sink;
    Status status = Run(call, sink);
    ASSERT_TRUE(status.ok()) << status.error().message();
    EXPECT_EQ(sink.opened, "demo.v1.Greeter/Hello");
    // Every field is written, default values included.
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], json::parse(R"({"message":"hello ada","count":0,"done":false,"numbers":[]})"));
    // The server saw the metadata; a binary value is scrubbed before it is shown as Base64.
    EXPECT_EQ(sink.Header(sink.headers, "X-Seen-Authorization"), "Bearer s3cret-token");
    EXPECT_EQ(sink.Header(sink.headers, "X-Seen-Trace"), "7");
    EXPECT_EQ(sink.Header(sink.headers, "Trace-Bin"), Base64Encode("seen Bearer [REDACTED]"));
    EXPECT_EQ(sink.status, 0);
    EXPECT_EQ(sink.statusName, "OK");
    EXPECT_TRUE(sink.completed);
  }
  // By now at least one call in this process must have loaded the gRPC library.
  EXPECT_TRUE(GrpcLibraryLoaded());
}

TEST_F(GrpcCallTest, WellKnownTypesComeWithTheLibraryAndABlankBodyIsAnEmptyMessage) {
  // Uses a method without a leading slash and a body of only whitespace; one reply is still
  // expected.
  GrpcCall call = Call("demo.ping.Pinger/Ping", " \n");
  call.protoFiles = {"demo/ping/ping.proto"};
  RecordingSink sink;
  Status status = Run(call, sink);
  ASSERT_TRUE(status.ok()) << status.error().message();
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0]["message"], "pong");
}

TEST_F(GrpcCallTest, ServerStreamingRecordsEachMessageAndTheTrailers) {
  RecordingSink sink;
  // times 3 asks for three messages. The third carries count 3, and the trailers report the total.
  Status status = Run(Call("demo.v1.Greeter/Count", R"({"name":"n","times":3})"), sink);
  ASSERT_TRUE(status.ok()) << status.error().message();
  ASSERT_EQ(sink.messages.size(), 3u);
  EXPECT_EQ(sink.messages[2]["count"], 3);
  EXPECT_EQ(sink.Header(sink.trailers, "X-Total"), "3");
  EXPECT_TRUE(sink.completed);
}

TEST_F(GrpcCallTest, ASinkThatStopsEndsTheStreamWithoutError) {
  // The sink stops after 2 of 50 messages. The status is still OK, but Completed is not reported
  // because the stop came from the sink.
  RecordingSink sink(2);
  Status status = Run(Call("demo.v1.Greeter/Count", R"({"name":"n","times":50})"), sink);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(sink.messages.size(), 2u);
  EXPECT_FALSE(sink.completed);
}

TEST_F(GrpcCallTest, AnErrorStatusGivesItsMessageNameAndTrailers) {
  RecordingSink sink;
  Status status = Run(Call("demo.v1.Greeter/Fail", R"({"name":"x"})"), sink);
  ASSERT_FALSE(status.ok());
  // The error message is the server's status message as it stands, with code 5 named NotFound.
  EXPECT_EQ(status.error().message(), "no such greeting");
  EXPECT_EQ(sink.status, 5);
  EXPECT_EQ(sink.statusName, "NotFound");
  EXPECT_EQ(sink.Header(sink.trailers, "X-Reason"), "missing");
  EXPECT_FALSE(sink.completed);
}

TEST_F(GrpcCallTest, MessagesOutsideTheirTypeOrLimitsEndTheCall) {
  struct Case {
    std::string method;
    std::string body;
    std::string error;  // prefix of the message
    bool opened;
  };
  // 1100000 bytes of name exceed the 1048576-byte send limit once serialized.
  const std::string big(1100000, 'x');
  for (const Case& c : {
           // The server's answer is not a HelloReply.
           Case{"demo.v1.Greeter/Broken", "{}", "gRPC 응답 메시지를 해석하지 못했습니다", true},
           // The request names a field HelloRequest lacks.
           Case{"demo.v1.Greeter/Hello", R"({"name":"a","nope":1})", "gRPC 요청 메시지를 읽지 못했습니다: ", false},
           Case{"demo.v1.Greeter/Hello", "[1]", "gRPC 요청 메시지를 읽지 못했습니다: ", false},
           // Under 1 MiB on the wire, over 1 MiB as JSON.
           Case{"demo.v1.Greeter/Numbers", R"({"times":100000})", "gRPC 응답 메시지는 최대 1MB입니다", true},
           // Over 1 MiB on the wire, received and sent.
           Case{"demo.v1.Greeter/Numbers", R"({"times":250000})", "", true},
           Case{"demo.v1.Greeter/Hello", R"({"name":")" + big + R"("})", "", true},
       }) {
    // Only the first 40 characters of the body go into the trace, so the long case stays readable.
    SCOPED_TRACE(c.method + " " + c.body.substr(0, 40));
    RecordingSink sink;
    Status status = Run(Call(c.method, c.body), sink);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().message().starts_with(c.error)) << status.error().message();
    EXPECT_TRUE(sink.messages.empty());
    // Opened is reported only after the request JSON is read, so the two request-parse cases
    // expect false and the rest expect true.
    EXPECT_EQ(sink.openedFlag.load(), c.opened);
    // An empty prefix matches any message; for these cases the size limit has to show as the
    // status name ResourceExhausted instead.
    if (c.error.empty()) {
      EXPECT_EQ(sink.statusName, "ResourceExhausted");
    }
  }
}

TEST_F(GrpcCallTest, LookupsRefuseMissingServicesMethodsAndClientStreams) {
  struct Case {
    std::string method;
    bool withProtos;
    std::string error;  // prefix of the message
  };
  for (const Case& c : {
           Case{"demo.v1.Greeter/Upload", true, "클라이언트·양방향 gRPC 스트리밍은 아직 지원하지 않습니다"},
           Case{"demo.v1.Greeter/Chat", false, "클라이언트·양방향 gRPC 스트리밍은 아직 지원하지 않습니다"},
           Case{"demo.v1.Greeter/Nope", true, "선택한 gRPC 메서드가 없습니다"},
           Case{"demo.v1.HelloRequest/Get", true, "선택한 gRPC 서비스가 없습니다"},
           Case{"demo.v1.HelloRequest/Get", false, "선택한 gRPC 서비스가 없습니다"},
           Case{"demo.v1.Nobody/Get", true, "gRPC 서비스 정보를 읽지 못했습니다: "},
           Case{"demo.v1.Nobody/Get", false, "gRPC 서비스 정보를 읽지 못했습니다: "},
       }) {
    SCOPED_TRACE(c.method);
    RecordingSink sink;
    // Each lookup fails before Opened, with proto files and through reflection alike.
    Status status = Run(Call(c.method, "{}", c.withProtos), sink);
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(status.error().message().starts_with(c.error)) << status.error().message();
    EXPECT_FALSE(sink.openedFlag.load());
  }
}

TEST_F(GrpcCallTest, AReflectionAnswerNamingUnknownFilesIsALookupError) {
  // This server speaks only the older reflection protocol, so the answer also shows the
  // fallback from the current one.
  GrpcCall call = Call("broken.v1.Svc/Get", "{}", false);
  // This answer names a file the server cannot supply. The error must name that file and carry a
  // cause.
  call.url = Address("legacyPort");
  RecordingSink sink;
  Status status = Run(call, sink);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().message().starts_with("gRPC 서비스 정보를 읽지 못했습니다: ")) << status.error().message();
  EXPECT_NE(status.error().message().find("broken/v1/missing.proto"), std::string::npos) << status.error().message();
  ASSERT_NE(status.error().cause(), nullptr);
  EXPECT_FALSE(sink.openedFlag.load());
}

TEST_F(GrpcCallTest, SymbolicLinksAnywhereBelowTheWorkspaceAreRefused) {
  const std::string refused = "proto 정의를 읽지 못했습니다: proto 심볼릭 링크는 허용하지 않습니다";
  const std::string realFolder = "proto 작업 폴더는 실제 폴더여야 합니다";
  struct Case {
    const char* name;
    std::function<void(corvane::testing::TestFolder&)> arrange;
    std::string error;
  };
  const std::string types = "protos/demo/v1/types.proto";
  for (const Case& c : std::vector<Case>{
           {"listed file",
            [&](auto& ws) {
              // Moves greeter.proto elsewhere and links it back by an absolute path.
              ws.write("elsewhere/greeter.proto", ReadFile(ws.at("protos/demo/v1/greeter.proto")));
              std::remove(ws.at("protos/demo/v1/greeter.proto").c_str());
              ws.symlink(ws.at("elsewhere/greeter.proto"), "protos/demo/v1/greeter.proto");
            },
            refused},
           {"imported file",
            [&](auto& ws) {
              ws.write("elsewhere/types.proto", ReadFile(ws.at(types)));
              std::remove(ws.at(types).c_str());
              // A relative link: three levels up from protos/demo/v1 reaches the workspace root.
              ws.symlink("../../../elsewhere/types.proto", types);
            },
            refused},
           {"folder on the way",
            [&](auto& ws) {
              // Here the link replaces a folder in the middle of the path rather than a file.
              std::rename(ws.at("protos/demo").c_str(), ws.at("real-demo").c_str());
              ws.symlink(ws.at("real-demo"), "protos/demo");
            },
            refused},
           {"protos folder",
            [&](auto& ws) {
              // When the protos folder itself is a link, the expected error refuses the workspace
              // folder instead.
              std::rename(ws.at("protos").c_str(), ws.at("real-protos").c_str());
              ws.symlink(ws.at("real-protos"), "protos");
            },
            realFolder},
       }) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder because every arrangement breaks the layout; only greeter and
    // types are copied into it.
    corvane::testing::TestFolder ws;
    ws.write("protos/demo/v1/greeter.proto", ReadFile(workspace_.at("protos/demo/v1/greeter.proto")));
    ws.write(types, ReadFile(workspace_.at(types)));
    c.arrange(ws);
    GrpcCall call = Call("demo.v1.Greeter/Hello", "{}");
    call.directory = ws.path();
    RecordingSink sink;
    Status status = Run(call, sink);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.error);
  }
}

TEST_F(GrpcCallTest, ProtoListsPathsAndSizesAreBounded) {
  corvane::testing::TestFolder ws;
  ws.mkdir("protos");
  // One byte over 1048576.
  ws.sized("protos/huge.proto", 1048577);
  // 1048576 - 19 newlines plus the 19-byte syntax line make exactly 1048576 bytes.
  ws.write("protos/exact.proto", std::string(1048576 - 19, '\n') + "syntax = \"proto3\";\n");
  // 257 files through imports.
  std::string many = "syntax = \"proto3\";\n";
  // many.proto imports 257 files; the test expects the import-limit error for it.
  for (int i = 0; i < 257; ++i) {
    ws.write("protos/many/f" + std::to_string(i) + ".proto", "syntax = \"proto3\";\n");
    many += "import \"many/f" + std::to_string(i) + ".proto\";\n";
  }
  ws.write("protos/many.proto", many);
  // Nine files of almost 1 MiB each: more than 8 MiB in all.
  std::string heavy = "syntax = \"proto3\";\n";
  for (int i = 0; i < 9; ++i) {
    // Nine files of 1000000 bytes make 9000000 bytes, more than 8 × 1048576 = 8388608.
    ws.write("protos/heavy/h" + std::to_string(i) + ".proto", std::string(1000000, '\n'));
    heavy += "import \"heavy/h" + std::to_string(i) + ".proto\";\n";
  }
  ws.write("protos/heavy.proto", heavy);

  const std::string list = "작업 폴더와 proto 파일 목록을 확인하세요";
  struct Case {
    std::vector<std::string> files;
    std::string directory;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {std::vector<std::string>(129, "exact.proto"), ws.path(), list},
           {{"exact.proto"}, "relative/folder", list},
           {{"huge.proto"}, ws.path(), "proto 정의를 읽지 못했습니다: proto 파일은 최대 1MB입니다"},
           {{"many.proto"}, ws.path(), "proto 정의를 읽지 못했습니다: proto 가져오기 용량을 초과했습니다"},
           {{"heavy.proto"}, ws.path(), "proto 정의를 읽지 못했습니다: proto 가져오기 용량을 초과했습니다"},
           {{"../exact.proto"}, ws.path(), "proto 경로는 protos 폴더 내부여야 합니다"},
           {{"exact.txt"}, ws.path(), "proto 경로는 protos 폴더 내부의 .proto 파일이어야 합니다"},
       }) {
    SCOPED_TRACE(c.files[0]);
    GrpcCall call = Call("demo.v1.Greeter/Hello", "{}");
    call.directory = c.directory;
    call.protoFiles = c.files;
    RecordingSink sink;
    Status status = Run(call, sink);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), c.error);
  }
  // A file of exactly 1 MiB is read; it has no Greeter, which the lookup then says.
  GrpcCall call = Call("demo.v1.Greeter/Hello", "{}");
  call.directory = ws.path();
  // exact.proto sits exactly at the size limit, so it is read and the failure comes from the later
  // service lookup.
  call.protoFiles = {"exact.proto"};
  RecordingSink sink;
  Status status = Run(call, sink);
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().message().starts_with("gRPC 서비스 정보를 읽지 못했습니다: ")) << status.error().message();
}

TEST_F(GrpcCallTest, CancellingTheContextStopsAWaitingCall) {
  for (const char* port : {"port", "silentPort"}) {
    SCOPED_TRACE(port);
    GrpcCall call = Call("demo.v1.Greeter/Silent", "{}");
    call.url = Address(port);
    Context context = Context::WithCancel(Context::Background());
    RecordingSink sink;
    Status status;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
      status = CallGrpc(context, call, sink);
      returned = true;
    });
    // The server's method never answers, the silent peer never finishes connecting: cancel
    // once the call waits on either.
    if (std::string(port) == "port") {
      while (!sink.openedFlag.load() && !returned.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      // Nothing signals that a connection is still pending, so a fixed 200 ms gives the call time
      // to reach its connect wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Cancelling from this thread must end the call running on the other thread, which reports the
    // cancellation rather than a gRPC status.
    context.Cancel();
    caller.join();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "context canceled");
    EXPECT_FALSE(sink.completed);
  }
}

TEST_F(GrpcCallTest, APeerThatNeverAnswersEndsAtTheDeadline) {
  for (const char* port : {"port", "silentPort"}) {
    SCOPED_TRACE(port);
    GrpcCall call = Call("demo.v1.Greeter/Silent", "{}", false);
    call.url = Address(port);
    RecordingSink sink;
    // With a 500 ms deadline, both the connect wait and the unanswered call must end with the
    // deadline message.
    Status status = Run(call, sink, 500);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), "context deadline exceeded");
  }
}

TEST_F(GrpcCallTest, TlsRefusesACertificateNobodyVouchesFor) {
  corvane::testing::UntrustedTlsPeer tls;
  ASSERT_TRUE(tls.ready());
  std::atomic<bool> accepted{true}, served{false};
  std::thread server([&] {
    // AcceptOne must report false, because the client refuses the certificate.
    accepted = tls.AcceptOne();
    served = true;
  });
  GrpcCall call = Call("demo.v1.Greeter/Hello", "{}");
  call.url = "grpcs://127.0.0.1:" + std::to_string(tls.port());
  RecordingSink sink;
  Status status = Run(call, sink, 5000);
  // If the client gave up before connecting, the peer thread is still blocked in accept. One
  // throwaway connection unblocks it so that join can return.
  if (!served.load()) {
    // The client never reached the peer: a connection of our own lets the peer's accept end.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(tls.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
  }
  server.join();
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(sink.openedFlag.load());
}

// The web service (like a run) that sends no gRPC request never maps the gRPC library.
TEST(GrpcLoading, ServeWithoutGrpcRequestsDoesNotMapTheLibrary) {
  corvane::testing::TestFolder folder;
  folder.mkdir("root");
  Child serve({BinaryDir() + "/corvane", "serve", "--port", "0", "--root", folder.at("root")},
              {"CORVANE_USER_DATA=" + folder.at("data")});
  // An empty first line means serve never started, and its memory map would prove nothing.
  ASSERT_FALSE(serve.line().empty()) << "serve did not start";
  // /proc/<pid>/maps lists every file mapped into the process. The main library must appear there,
  // and neither gRPC library may.
  std::string maps = ReadFile("/proc/" + std::to_string(serve.pid()) + "/maps");
  EXPECT_NE(maps.find("/libcorvane.so"), std::string::npos);
  EXPECT_EQ(maps.find("libcorvane_grpc.so"), std::string::npos);
  EXPECT_EQ(maps.find("libgrpc"), std::string::npos);
}

}  // namespace
}  // namespace corvane::grpcclient
