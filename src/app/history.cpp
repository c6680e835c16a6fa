#include "app/history.h"

#include "base/utf8.h"

namespace corvane::app {

namespace {
constexpr size_t kPreviewHeaders = 100;
constexpr size_t kPreviewHeaderValue = 2048;
constexpr size_t kPreviewTests = 200;
constexpr size_t kPreviewTestName = 1000;
constexpr size_t kPreviewTestValue = 2048;
constexpr size_t kPreviewExtracted = 200;
constexpr size_t kPreviewExtractedValue = 2048;

// A check value whose JSON text is too long becomes that text, cut, as a string.
Json PreviewValue(const Json& value) {
  std::string text = EncodeJson(value);
  if (text.size() <= kPreviewTestValue) return value;
  return Json(CutText(text, kPreviewTestValue));
}

void ClearPrivate(httprunner::Result& r) {
  r.privateBody.clear();
  r.privateHeaders.clear();
  r.extracted.clear();
}
}  // namespace

httprunner::Result previewResult(const httprunner::Result& result, size_t bodyLimit) {
  httprunner::Result p = result;
  ClearPrivate(p);
  p.bodyBase64.clear();
  p.body = CutText(p.body, bodyLimit);
  if (p.headers.size() > kPreviewHeaders) p.headers.resize(kPreviewHeaders);
  for (auto& h : p.headers) h.value = CutText(h.value, kPreviewHeaderValue);
  if (p.tests.size() > kPreviewTests) p.tests.resize(kPreviewTests);
  for (auto& t : p.tests) {
    t.name = CutText(t.name, kPreviewTestName);
    t.expected = PreviewValue(t.expected);
    t.actual = PreviewValue(t.actual);
  }
  std::map<std::string, std::string> kept;
  for (const auto& [name, value] : p.extractedPreview) {
    if (kept.size() == kPreviewExtracted) break;
    kept.emplace(name, CutText(value, kPreviewExtractedValue));
  }
  p.extractedPreview = std::move(kept);
  return p;
}

std::vector<httprunner::Result> trimHistory(std::vector<httprunner::Result> history) {
  std::vector<httprunner::Result> kept;
  size_t total = 0;
  for (auto& entry : history) {
    if (kept.size() == kHistoryEntries) break;
    ClearPrivate(entry);
    size_t size = EncodedJsonSize(httprunner::ToJson(entry));
    if (size > kHistoryBytes) {
      entry = previewResult(entry, kHistoryPreviewBody);
      size = EncodedJsonSize(httprunner::ToJson(entry));
    }
    total += size;
    if (total > kHistoryBytes) break;
    kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace corvane::app
