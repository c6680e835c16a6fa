// The reader of server-sent event streams: a server's bytes arrive in pieces of any size, so
// the events, the state and the error must not depend on where the pieces are cut. The first
// byte of the input chooses the cut; the rest is the stream.

#include "protocols/event_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "require.h"

namespace {

namespace protocols = corvane::protocols;

struct Reading {
  std::vector<protocols::Event> events;
  protocols::EventStreamReader::State state;
  std::string error;
};

Reading Read(std::string_view stream, size_t piece) {
  Reading reading;
  protocols::EventStreamReader reader([&reading](protocols::Event event) {
    Require(event.data.size() <= protocols::kMaxEventDataBytes, "an event's data passes its limit");
    reading.events.push_back(std::move(event));
    return true;
  });
  for (size_t at = 0; at < stream.size(); at += piece) {
    if (!reader.Feed(stream.substr(at, piece))) break;
  }
  reader.Finish();
  reading.state = reader.state();
  reading.error = reader.error();
  return reading;
}

bool SameEvents(const std::vector<protocols::Event>& a, const std::vector<protocols::Event>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].data != b[i].data || a[i].id != b[i].id || a[i].retry != b[i].retry) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Reading whole = Read(stream, stream.size() + 1);
  const Reading cut = Read(stream, piece);
  Require(whole.state == cut.state, "where the pieces are cut changes how the stream ends", stream);
  Require(whole.error == cut.error, "where the pieces are cut changes the error", stream);
  Require(SameEvents(whole.events, cut.events), "where the pieces are cut changes the events", stream);
  return 0;
}
