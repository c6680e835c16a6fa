// The core's mock-server actions: start one mock server on a copy of the open document, stop
// it, and stop it when the core closes. The server serves the document as it was when it
// started; edits reach it only through a stop and a new start. They run one at a time under
// the action lock and take the field lock only to read and swap the handle.
#include <cmath>

#include "app/app.h"
#include "base/json_members.h"
#include "mockserver/server.h"

namespace corvane::app {

namespace {

constexpr auto kCloseMockWait = std::chrono::seconds(1);

Json startAnswer(const mockserver::Server& server) {
  return Json{{"url", server.URL()}, {"stats", mockserver::ToJson(server.Stats())}};
}

// The parameter truncated to an integer; a value past the port range stays past it, so the
// server refuses it instead of an overflowing conversion picking some other port.
int64_t portParam(const Json& params) {
  const double port = std::trunc(NumberMember(params, "port"));
  if (!(port >= 0)) return -1;
  return port > 65535 ? 65536 : static_cast<int64_t>(port);
}

}  // namespace

corvane::Result<Json> App::startMock(const Context&, const Json& params) {
  model::Document doc;
  {
    std::lock_guard lock(mu_);
    if (mock_) return startAnswer(*mock_);
    doc = doc_;
  }
  auto started = mockserver::Server::Start(doc.ToJson(), portParam(params));
  if (!started.ok()) return started.error();
  Json answer = startAnswer(**started);
  std::lock_guard lock(mu_);
  mock_ = std::move(*started);
  ++generation_;
  return answer;
}

corvane::Result<Reply> App::stopMock(const Context& ctx, const Json&) {
  std::unique_ptr<mockserver::Server> server;
  {
    std::lock_guard lock(mu_);
    server = std::move(mock_);
    ++generation_;
  }
  if (server) {
    if (Status closed = server->Close(&ctx); !closed.ok()) return closed.error();
  }
  return state();
}

void App::closeMock() {
  std::unique_ptr<mockserver::Server> server;
  {
    std::lock_guard lock(mu_);
    server = std::move(mock_);
  }
  if (!server) return;
  const Context limit = Context::WithTimeout(Context::Background(), kCloseMockWait);
  (void)server->Close(&limit);
}

}  // namespace corvane::app
