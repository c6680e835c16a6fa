/*
 * Sits between the page and the app core: Call tries shellCall for the desktop-only methods
 * (clipboard, file pickers, import, export, showing the window, status, the quit handshake and
 * test hooks) and sends everything else to the core. The page answers through calls back into Call
 * that fill a Slot found by a random id, which is kept under mu_ only while someone waits.
 * Quitting runs on a background thread started by requestQuit: it flushes the editor through a
 * script, checks for unsaved changes, asks save, discard or cancel, and only on success sets
 * quitting_ and asks the shell to quit. The destructor sets shutdown_ and joins those threads.
 */
#include "desktop/frontend.h"

#include <unistd.h>

#include <thread>

#include "base/fs.h"
#include "base/ids.h"

namespace corvane::desktop {

using namespace std::chrono_literals;

namespace {

// Returned for every test hook outside test mode and for test methods that are not known.
constexpr std::string_view kUnsupported = "지원하지 않는 작업입니다";
// Import size is checked against the file's stat size and then bounds the read itself.
constexpr size_t kImportLimit = 33554432;  // 32 MiB
constexpr size_t kExportLimit = 41943040;  // 40 MiB

// A missing key or a non-string value both give "", so callers treat an empty string as absent.
std::string stringParam(const Json& params, const char* key) {
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : "";
}

// A JSON string literal is also a JavaScript string literal, so ids and method names go into
// scripts quoted.
std::string jsText(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

// The page's side of a call back into the shell, as a script fragment.
std::string callBack(std::string_view method, std::string_view paramsExpression) {
  // paramsExpression is script text evaluated in the page, not a value built here.
  return "window.corvaneDesktop.Call(" + jsText(method) + ", JSON.stringify(" + std::string(paramsExpression) + "))";
}

}  // namespace

Frontend::Frontend(app::App& app, Shell& shell, std::string executable, bool testMode)
    : app_(app), shell_(shell), executable_(std::move(executable)), testMode_(testMode) {}

Frontend::~Frontend() {
  // shutdown_ must be set before joining, because a quit thread waiting in chooseQuit returns only
  // once it sees it.
  Shutdown();
  for (std::thread& thread : threads_) thread.join();
}

void Frontend::Shutdown() {
  std::lock_guard lock(mu_);
  shutdown_ = true;
}

Json Frontend::StatusObject() {
  Result<Json> state = app_.Call(Context::Background(), "get_state", Json::object());
  // A failed or odd get_state answer is reported as not dirty.
  bool dirty = state.ok() && state->is_object() && (*state)["dirty"] == true;
  return Json{{"product", "corvane"}, {"name", "Corvane"},   {"version", "1.2.2"}, {"executable", executable_},
              {"pid", getpid()},      {"platform", "linux"}, {"dirty", dirty},     {"visible", true},
              {"ready", true}};
}

Result<Json> Frontend::Call(const Context& ctx, const std::string& method, const Json& params) {
  bool handled = false;
  // Shell methods always receive an object; the core receives the params unchanged.
  Result<Json> answer = shellCall(ctx, method, params.is_object() ? params : Json::object(), handled);
  if (handled) return answer;
  return app_.Call(ctx, method, params);
}

Result<Json> Frontend::shellCall(const Context& ctx, const std::string& method, const Json& params, bool& handled) {
  // handled stays true for every branch below and is cleared only when no shell method matches.
  handled = true;
  if (method == "copy_text") {
    if (Status copied = shell_.SetClipboard(stringParam(params, "text")); !copied.ok()) return copied.error();
    return Json(true);
  }
  if (method == "pick_directory") {
    Result<std::string> folder = shell_.PickFolder("작업 폴더 선택");
    if (!folder.ok()) return folder.error();
    return Json(*folder);
  }
  if (method == "pick_import") return pickImport();
  if (method == "pick_export") {
    Result<std::string> path = shell_.PickSave("내보내기", stringParam(params, "name"));
    if (!path.ok()) return path.error();
    return Json(*path);
  }
  if (method == "write_export") return writeExport(params);
  if (method == "__zint_show") {
    shell_.Show();
    return Json(true);
  }
  if (method == "__zint_status") return StatusObject();
  if (method == "__flush_ack") {
    std::shared_ptr<FlushAttempt> flush;
    {
      std::lock_guard lock(mu_);
      flush = flush_;
    }
    // The attempt is copied under the lock and answered outside it; an ack with another id, from
    // an older attempt, is dropped. An empty error means the flush succeeded.
    if (flush && flush->id == stringParam(params, "id")) flush->answer.Put(stringParam(params, "error"));
    return Json(true);
  }
  if (method == "__quit_choice") {
    std::string choice = stringParam(params, "choice");
    // Anything but the three choices is refused before looking for a pending question.
    if (choice != "save" && choice != "discard" && choice != "cancel") return Error("종료 선택을 확인하세요");
    std::shared_ptr<QuitChoice> pending;
    {
      std::lock_guard lock(mu_);
      pending = quitChoice_;
    }
    if (pending && pending->id == stringParam(params, "id")) pending->answer.Put(choice);
    return Json(true);
  }
  if (method == "__zint_prepare_maintenance") {
    // Joins the attempt already running, if any, rather than starting a second one.
    std::shared_ptr<QuitAttempt> attempt = requestQuit();
    std::unique_lock lock(attempt->mu);
    while (!attempt->done) {
      // Polling every 100 ms lets a cancelled caller return its context error while the quit
      // attempt itself goes on.
      if (ctx.done()) return ctx.err();
      attempt->cv.wait_for(lock, 100ms);
    }
    return Json{{"accepted", attempt->accepted}};
  }
  if (method.starts_with("__zint_test_")) return testCall(ctx, method, params);
  handled = false;
  return Json();
}

Result<Json> Frontend::testCall(const Context& ctx, const std::string& method, const Json& params) {
  if (!testMode_) return Error(std::string(kUnsupported));
  if (method == "__zint_test_eval") {
    const std::string id = NewID();
    auto slot = std::make_shared<Slot<Json>>();
    {
      std::lock_guard lock(mu_);
      // The slot is registered before the script runs, so a fast answer cannot arrive before it
      // can be found.
      testResults_[id] = slot;
    }
    shell_.EvalScript("(async () => { const id = " + jsText(id) + "; let answer; try { const value = await (" +
                      stringParam(params, "expression") +
                      "\n); answer = { id, value: value === undefined ? null : value }; } catch (e) { answer = { id, "
                      "error: String((e && e.message) || e) || 'error' }; } await " +
                      callBack("__zint_test_result", "answer") + "; })();");
    // Waits at most 12 seconds, or less if the caller's context ends; the slot is removed either
    // way, so a late answer finds nothing.
    std::optional<Json> answer = slot->Take(12000ms, [&] { return ctx.done(); });
    {
      std::lock_guard lock(mu_);
      testResults_.erase(id);
    }
    if (!answer) return Error("화면 검사 응답 지연");
    std::string error = stringParam(*answer, "error");
    if (!error.empty()) return Error(error);
    // A script that returns undefined is sent back as null by the page code, so value is normally
    // present.
    return answer->contains("value") ? (*answer)["value"] : Json();
  }
  if (method == "__zint_test_result") {
    std::shared_ptr<Slot<Json>> slot;
    {
      std::lock_guard lock(mu_);
      auto it = testResults_.find(stringParam(params, "id"));
      if (it != testResults_.end()) slot = it->second;
    }
    // An answer whose id is no longer registered is ignored.
    if (slot) slot->Put(params);
    return Json(true);
  }
  if (method == "__zint_test_quit_answer") {
    std::lock_guard lock(mu_);
    testAnswer_ = stringParam(params, "answer");
    return Json(true);
  }
  if (method == "__zint_test_quit_status") {
    std::lock_guard lock(mu_);
    // pending means an attempt exists but has not been approved yet.
    return Json{{"pending", quitAttempt_ != nullptr && !quitting_},
                {"approved", quitting_},
                {"attempts", testQuitAttempts_},
                {"warnings", testWarnings_}};
  }
  if (method == "__zint_test_request_close") return Error("Windows 종료 메시지 검사 전용입니다");
  return Error(std::string(kUnsupported));
}

Result<Json> Frontend::pickImport() {
  Result<std::string> path =
      shell_.PickFile("요청·명세 가져오기", "API 자료", "*.json;*.yaml;*.yml;*.proto;*.curl;*.txt");
  if (!path.ok()) return path.error();
  // An empty path from the picker means the user cancelled, answered as null.
  if (path->empty()) return Json();
  Result<fs::FileInfo> info = fs::Stat(*path);
  if (!info.ok()) return info.error();
  // The stat size gives a clear message before reading; ReadLimited still caps the read if the
  // file grows meanwhile.
  if (info->size > kImportLimit) return Error("가져오기 파일은 최대 32MiB입니다");
  Result<std::string> text = fs::ReadLimited(*path, kImportLimit);
  if (!text.ok()) return text.error();
  return Json{{"name", fs::Base(*path)}, {"text", *text}};
}

Result<Json> Frontend::writeExport(const Json& params) {
  std::string content = stringParam(params, "content");
  // Oversized content is refused before any save dialog opens.
  if (content.size() > kExportLimit) return Error("내보내기 크기를 확인하세요");
  Result<std::string> path = shell_.PickSave("파일 내보내기", stringParam(params, "name"));
  if (!path.ok()) return path.error();
  if (path->empty()) return Json();
  if (Status written = fs::AtomicWrite(*path, content); !written.ok()) return written.error();
  return Json{{"path", *path}};
}

bool Frontend::BeforeClose() {
  {
    std::lock_guard lock(mu_);
    if (quitting_) return false;
  }
  requestQuit();
  return true;
}

std::shared_ptr<Frontend::QuitAttempt> Frontend::requestQuit() {
  std::lock_guard lock(mu_);
  // One attempt at a time: later requests get the same object until it is refused.
  if (quitAttempt_) return quitAttempt_;
  auto attempt = std::make_shared<QuitAttempt>();
  quitAttempt_ = attempt;
  ++testQuitAttempts_;
  // The thread is kept in threads_ and joined by the destructor, not detached.
  threads_.emplace_back([this, attempt] {
    bool accepted = prepareQuit();
    {
      std::lock_guard guard(mu_);
      if (accepted) {
        quitting_ = true;
      } else if (quitAttempt_ == attempt) {
        quitAttempt_.reset();
      }
    }
    {
      std::lock_guard guard(attempt->mu);
      attempt->accepted = accepted;
      // done and accepted are published under the attempt's own mutex before Quit is called, so
      // waiters learn the outcome first.
      attempt->done = true;
      attempt->cv.notify_all();
    }
    if (accepted) {
      std::this_thread::sleep_for(200ms);
      shell_.Quit();
    }
  });
  return attempt;
}

bool Frontend::prepareQuit() {
  auto flush = std::make_shared<FlushAttempt>();
  flush->id = NewID();
  {
    std::lock_guard lock(mu_);
    flush_ = flush;
  }
  auto clearFlush = [&] {
    std::lock_guard lock(mu_);
    if (flush_ == flush) flush_.reset();
  };
  // The script blurs the focused field and flushes twice with a zero-delay pause between, then
  // acknowledges with no error or with the error text; a page without __apiFlush reports an error.
  shell_.EvalScript("(async () => { const id = " + jsText(flush->id) +
                    "; try { if (typeof window.__apiFlush !== 'function') throw new Error("
                    "'편집 화면을 불러오는 중입니다. 잠시 후 다시 종료하세요.'); if (document.activeElement && "
                    "document.activeElement.blur) document.activeElement.blur(); await window.__apiFlush(); await new "
                    "Promise((resolve) => setTimeout(resolve, 0)); await window.__apiFlush(); await " +
                    callBack("__flush_ack", "{ id }") + "; } catch (e) { await " +
                    callBack("__flush_ack", "{ id, error: String((e && e.message) || e) || 'error' }") + "; } })();");
  // Waits up to 10 seconds, with no early exit, even during shutdown.
  std::optional<std::string> flushed = flush->answer.Take(10000ms, [] { return false; });
  // Cleared before any branch returns, so a late ack is ignored.
  clearFlush();
  if (!flushed) {
    quitError("입력 반영이 아직 완료되지 않아 종료를 취소했어요. 작업을 확인한 뒤 다시 종료하세요.");
    return false;
  }
  if (!flushed->empty()) {
    quitError("입력을 반영하지 못해 종료를 취소했어요. 작업은 열린 상태로 유지됩니다.\n\n" + *flushed);
    return false;
  }

  Result<Json> state = app_.Call(Context::Background(), "get_state", Json::object());
  if (!state.ok()) {
    quitError(state.error().message());
    return false;
  }
  // A clean workspace quits without asking.
  if ((*state)["dirty"] != true) return true;

  std::string choice;
  {
    std::lock_guard lock(mu_);
    // In test mode a preset answer is used once and then cleared; with none the real question is
    // asked.
    choice = testMode_ ? testAnswer_ : "";
    testAnswer_.clear();
  }
  if (choice.empty()) choice = chooseQuit();
  if (choice == "save") {
    std::string directory = stringParam(*state, "directory");
    if (directory.empty()) {
      Result<std::string> picked = shell_.PickFolder("작업공간 저장 폴더");
      // A picker that fails or is cancelled aborts the quit without a warning.
      if (!picked.ok() || picked->empty()) return false;
      directory = *picked;
    }
    Result<Json> saved = app_.Call(Context::Background(), "save_workspace", Json{{"directory", directory}});
    if (!saved.ok()) {
      quitError(saved.error().message());
      return false;
    }
    return true;
  }
  if (choice == "discard") {
    Result<Json> discarded = app_.Call(Context::Background(), "discard_changes", Json{{"confirmed", true}});
    if (!discarded.ok()) {
      quitError(discarded.error().message());
      return false;
    }
    return true;
  }
  // "cancel", or anything else, keeps the app open.
  return false;
}

std::string Frontend::chooseQuit() {
  auto pending = std::make_shared<QuitChoice>();
  pending->id = NewID();
  {
    std::lock_guard lock(mu_);
    quitChoice_ = pending;
  }
  shell_.EvalScript("(() => { const id = " + jsText(pending->id) +
                    "; if (typeof window.__apiChooseClose === 'function') window.__apiChooseClose(id); else " +
                    callBack("__quit_choice", "{ id, choice: 'cancel' }") + "; })();");
  // Effectively no time limit: the wait ends on an answer or once shutdown_ is set, and no answer
  // counts as "cancel".
  std::optional<std::string> choice = pending->answer.Take(std::chrono::hours(24 * 365), [this] {
    std::lock_guard lock(mu_);
    return shutdown_;
  });
  std::lock_guard lock(mu_);
  if (quitChoice_ == pending) quitChoice_.reset();
  return choice.value_or("cancel");
}

void Frontend::quitError(const std::string& message) {
  // In test mode warnings are recorded for __zint_test_quit_status instead of opening a dialog.
  if (testMode_) {
    std::lock_guard lock(mu_);
    testWarnings_.push_back(message);
    return;
  }
  shell_.Warn(message);
}

}  // namespace corvane::desktop
