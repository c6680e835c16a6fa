// Reply: what an action of the core answers. Most answers are a plain JSON value; the state
// object also carries the whole workspace document, which stays a document here, so that a
// caller who sends the answer on (the web service, the desktop bridge) writes it from the
// document's cached item texts instead of first copying a tree of many megabytes.
//
// Thread-safety: a value type; the document inside is immutable and may be shared.
#pragma once

#include <optional>
#include <string>

#include "base/json.h"
#include "model/document.h"

namespace corvane::app {

class Reply {
 public:
  Reply(Json value) : value_(std::move(value)) {}  // NOLINT: every JSON answer is a reply
  // An object answer with the document under the key "workspace".
  Reply(Json object, model::Document workspace);

  // The whole answer as one tree.
  Json ToJson() &&;
  // Compact JSON text of the whole answer, equal to EncodeJson of ToJson().
  std::string Encode() const;

 private:
  Json value_;
  std::optional<model::Document> workspace_;
};

}  // namespace corvane::app
