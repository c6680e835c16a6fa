// The bridge's client side: one checked call, and the maintenance marker that holds clients
// back while an installer works.
#include <cerrno>
#include <chrono>

#include "base/fs.h"
#include "bridge/bridge.h"
#include "bridge/info_file.h"
#include "net/http_client.h"

namespace corvane::bridge {

using namespace std::chrono_literals;

namespace {

constexpr int64_t kAnswerLimit = 100663296;  // 96 MiB

}  // namespace

// The info file is read again on each call, so a restarted server with a new address and token is
// found. The call posts {"method", "params"} to the address plus "rpc".
Result<Json> Request(const Context& ctx, const std::string& root, const std::string& method, const Json& params) {
  Result<Info> info = ReadInfoFile(root);
  if (!info.ok()) return info.error();

  net::HttpRequest request;
  request.method = "POST";
  request.url = info->url;
  if (!request.url.ends_with("/")) request.url += "/";
  request.url += "rpc";
  request.headers.Add("Authorization", "Bearer " + info->token);
  request.headers.Add("Content-Type", "application/json");
  request.body = EncodeJson(Json{{"method", method}, {"params", params}});
  // The maintenance preparation call is given 900 s and every other method 90 s.
  request.timeout = method == "__zint_prepare_maintenance" ? 900s : 90s;
  request.freshConnection = true;

  bool tooLarge = false;
  std::string body;
  net::FetchCallbacks callbacks;
  callbacks.onBody = [&](std::string_view piece) {
    // Returning false stops the fetch once the collected body would pass the limit; the flag is
    // checked first, ahead of any status check.
    if (body.size() + piece.size() > static_cast<size_t>(kAnswerLimit)) {
      tooLarge = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  net::HttpResponse answer = net::Send(ctx, request, callbacks);
  if (tooLarge) return Error("앱 응답이 너무 큽니다");
  // A non-zero status other than 200 is reported with its number, while status 0 falls through to
  // the transport error.
  if (answer.status != 0 && answer.status != 200) {
    return Error("앱 연결 실패 (" + std::to_string(answer.status) + ")");
  }
  if (!answer.ok()) return answer.error;

  Result<Json> decoded = DecodeJson(body);
  if (!decoded.ok()) return decoded.error();
  if (!decoded->is_object()) return Error("앱 응답 형식을 확인하세요");
  const Json& error = (*decoded)["error"];
  // Only a non-empty string "error" counts as a failure; otherwise the "result" member is returned
  // as it stands.
  if (error.is_string() && !error.get<std::string>().empty()) return Error(error.get<std::string>());
  return (*decoded)["result"];
}

// A missing info file and a refused connection both mean nothing is listening, which is the case
// where Ensure starts the program.
bool IsNotRunning(const Error& error) { return IsNotExist(error) || error.sysErrno() == ECONNREFUSED; }

// A missing marker lets clients through. A marker that exists but can't be read or parsed blocks
// them. Otherwise "expires" is compared with the Unix time in milliseconds: at now = 5000 and
// expires = 6000 the call is refused.
Status CheckMaintenance(const std::string& root) {
  const Error unreadable("유지관리 상태를 읽을 수 없습니다");
  std::string path = fs::Join(root, kMaintenanceFile);
  Result<fs::FileInfo> seen = fs::Stat(path);
  if (!seen.ok()) {
    if (IsNotExist(seen.error())) return {};
    return unreadable;
  }
  Result<std::string> text = fs::ReadLimited(path, 16384);
  if (!text.ok()) return unreadable;
  Result<Json> json = DecodeJson(*text);
  if (!json.ok() || !json->is_object()) return unreadable;
  const Json& expires = (*json)["expires"];
  // Written as !(x >= 1), the check also rejects NaN.
  if (!expires.is_number() || !(expires.get<double>() >= 1)) return unreadable;
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count();
  if (static_cast<double>(now) < expires.get<double>()) {
    return Error("Corvane 설치·업데이트·제거 중입니다. 완료 후 다시 요청하세요");
  }
  return {};
}

}  // namespace corvane::bridge
