#include "app/history.h"

#include <algorithm>

#include "base/utf8.h"
#include "httprunner/decode.h"

namespace corvane::app {

namespace {
constexpr size_t kPreviewHeaders = 100;
constexpr size_t kPreviewHeaderValue = 2048;
constexpr size_t kPreviewTests = 200;
constexpr size_t kPreviewTestName = 1000;
constexpr size_t kPreviewTestValue = 2048;
constexpr size_t kPreviewExtracted = 200;
constexpr size_t kPreviewExtractedValue = 2048;

// CutText, with the kept part checked a word at a time (most previews are valid UTF-8 and
// need no repair).
std::string Cut(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  const std::string_view kept = text.substr(0, limit);
  std::string out = httprunner::FastValidUTF8(kept) ? std::string(kept) : RepairUTF8(kept);
  out += kPreviewMarker;
  return out;
}

// A check value whose JSON text is too long becomes that text, cut, as a string.
Json PreviewValue(const Json& value) {
  std::string text = EncodeJson(value);
  if (text.size() <= kPreviewTestValue) return value;
  return Json(Cut(text, kPreviewTestValue));
}

void ClearPrivate(httprunner::Result& r) {
  r.privateBody.clear();
  r.privateHeaders.clear();
  r.extracted.clear();
}
}  // namespace

httprunner::Result PreviewResult(const httprunner::Result& result, size_t bodyLimit) {
  // Built field by field: the body and the base64 body of a large result are not copied
  // only to be cut or dropped.
  httprunner::Result p;
  p.id = result.id;
  p.requestId = result.requestId;
  p.method = result.method;
  p.url = result.url;
  p.status = result.status;
  p.statusText = result.statusText;
  p.contentType = result.contentType;
  p.bytes = result.bytes;
  p.duration = result.duration;
  p.startedAt = result.startedAt;
  p.redacted = result.redacted;
  p.error = result.error;
  p.body = Cut(result.body, bodyLimit);
  const size_t headers = std::min(result.headers.size(), kPreviewHeaders);
  p.headers.reserve(headers);
  for (size_t i = 0; i < headers; ++i) {
    p.headers.push_back({result.headers[i].key, Cut(result.headers[i].value, kPreviewHeaderValue)});
  }
  const size_t tests = std::min(result.tests.size(), kPreviewTests);
  p.tests.reserve(tests);
  for (size_t i = 0; i < tests; ++i) {
    const httprunner::TestResult& t = result.tests[i];
    p.tests.push_back({Cut(t.name, kPreviewTestName), t.passed, PreviewValue(t.expected), PreviewValue(t.actual)});
  }
  for (const auto& [name, value] : result.extractedPreview) {
    if (p.extractedPreview.size() == kPreviewExtracted) break;
    p.extractedPreview.emplace_hint(p.extractedPreview.end(), name, Cut(value, kPreviewExtractedValue));
  }
  return p;
}

std::vector<httprunner::Result> TrimHistory(std::vector<httprunner::Result> history) {
  std::vector<httprunner::Result> kept;
  size_t total = 0;
  for (auto& entry : history) {
    if (kept.size() == kHistoryEntries) break;
    ClearPrivate(entry);
    // Encoding never shortens valid UTF-8, so an entry whose body and base64 body alone
    // pass the bound is cut without counting its escapes.
    const bool surelyLarge = entry.body.size() + entry.bodyBase64.size() > kHistoryBytes &&
                             httprunner::FastValidUTF8(entry.body) && httprunner::FastValidUTF8(entry.bodyBase64);
    size_t size = surelyLarge ? kHistoryBytes + 1 : httprunner::EncodedSize(entry);
    if (size > kHistoryBytes) {
      entry = PreviewResult(entry, kHistoryPreviewBody);
      size = httprunner::EncodedSize(entry);
    }
    total += size;
    if (total > kHistoryBytes) break;
    kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace corvane::app
