/*
 * Implements the checks run on script input before anything runs; each returns an error for the
 * first limit the input breaks, or Ok. CheckJSON walks the value for non-finite floats before
 * measuring its encoded size. LimitedJSON runs CheckJSON first and encodes only a value that
 * passed.
 */
#include "scripting/checks.h"

#include <cmath>
#include <vector>

namespace corvane::scripting {
namespace {

// Whether every number in the tree is finite; walks with an explicit stack, since the
// value may come from outside and be nested very deeply.
bool AllNumbersFinite(const Json& root) {
  // Values still to visit; visiting order does not matter, since any one non-finite number fails
  // the whole tree.
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    // Only floats are tested, because the integer kinds are always finite.
    if (value->is_number_float()) {
      if (!std::isfinite(value->get<double>())) return false;
    } else if (value->is_object()) {
      for (const auto& [key, child] : value->get_ref<const Json::object_t&>()) pending.push_back(&child);
    } else if (value->is_array()) {
      for (const Json& child : value->get_ref<const Json::array_t&>()) pending.push_back(&child);
    }
  }
  return true;
}

}  // namespace

corvane::Status CheckSecrets(const std::map<std::string, std::string>& secrets) {
  if (secrets.size() > kMaxCallerSecrets) return Error("개인 비밀값은 최대 2000개입니다");
  size_t total = 0;
  // The running total is checked after each entry, so the loop stops at the first entry that
  // pushes it over; a 4-byte name with 1048572 value bytes totals exactly 1048576 and passes.
  for (const auto& [name, value] : secrets) {
    total += name.size() + value.size();
    if (total > kMaxCallerSecretBytes) return Error("개인 비밀값의 합계는 최대 1MiB입니다");
  }
  return corvane::Ok();
}

corvane::Status CheckScript(std::string_view script) {
  if (script.size() > kMaxScriptBytes) return Error("스크립트는 최대 256KiB입니다");
  return corvane::Ok();
}

corvane::Result<int64_t> EffectiveTimeout(int64_t timeoutMS) {
  // Zero means unset and takes the default; a negative value falls through to the range check and
  // is refused.
  if (timeoutMS == 0) return kDefaultTimeoutMS;
  if (timeoutMS < kMinTimeoutMS || timeoutMS > kMaxTimeoutMS) {
    return Error("스크립트 제한 시간은 10~5000ms입니다");
  }
  return timeoutMS;
}

corvane::Status CheckJSON(const Json& value, size_t limit) {
  // Finiteness is checked first, so a value holding NaN gets the not-JSON message even when it is
  // also too large.
  if (!AllNumbersFinite(value)) return Error("스크립트 입력은 JSON 값이어야 합니다");
  if (EncodedJsonSize(value) > limit) return Error("스크립트 데이터 크기 제한을 초과했습니다");
  return corvane::Ok();
}

corvane::Result<std::string> LimitedJSON(const Json& value, size_t limit) {
  if (corvane::Status ok = CheckJSON(value, limit); !ok.ok()) return ok.error();
  return EncodeJson(value);
}

}  // namespace corvane::scripting
