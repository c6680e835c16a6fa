#include "app/reply.h"

#include <utility>

namespace corvane::app {

namespace {
constexpr const char* kWorkspaceKey = "workspace";
}  // namespace

Reply::Reply(Json object, model::Document workspace) : value_(std::move(object)), workspace_(std::move(workspace)) {
  // The key holds its place in the sorted members; its value is written from the document.
  value_[kWorkspaceKey] = nullptr;
}

Json Reply::ToJson() && {
  if (workspace_) value_[kWorkspaceKey] = workspace_->ToJson();
  return std::move(value_);
}

std::string Reply::Encode() const {
  if (!workspace_) return EncodeJson(value_);
  std::string out;
  out.reserve(workspace_->EncodedSize() + 4096);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : value_.get_ref<const Json::object_t&>()) {
    if (!first) out += ',';
    first = false;
    out += EncodeJson(Json(key));
    out += ':';
    if (key == kWorkspaceKey) {
      workspace_->AppendEncoded(out);
    } else {
      out += EncodeJson(value);
    }
  }
  out += '}';
  return out;
}

}  // namespace corvane::app
