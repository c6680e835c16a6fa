// One QuickJS engine instance for one script run: a fresh runtime and context with a memory
// limit and a stack budget, an interrupt that another thread can request, a tracker of
// promises rejected without a handler, and evaluation of programs given as build-time
// bytecode or as source, each followed by running every pending promise job. It hides the
// engine's reference counting from the runner: every value it keeps is released before the
// instance goes away.
//
// Thread-safety: an engine is used by the thread that created it; only interrupt() may be
// called from any thread.
#pragma once

#include <quickjs.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::scripting {

// A program evaluated in every engine instance before the user script: bytecode compiled
// at build time or, where none is given, source compiled on the spot.
struct Program {
  std::string name;  // the source name that error traces show
  const unsigned char* bytecode = nullptr;
  size_t bytecodeSize = 0;
  std::string source;
};

struct EngineLimits {
  size_t memoryBytes = 0;  // 0: no limit
  size_t stackBytes = 0;   // the most C stack that nested calls may use
};

class Engine {
 public:
  // A new instance, or null when the engine cannot be created (out of memory).
  static std::unique_ptr<Engine> Create(const EngineLimits& limits);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  JSContext* context() const { return ctx_; }

  // Makes the running script stop at its next check with an uncatchable error.
  void interrupt() { interruptRequested_->store(true); }
  bool interruptRequested() const { return interruptRequested_->load(); }
  // The flag interrupt() sets, for a watchdog that may outlive this engine.
  std::shared_ptr<std::atomic<bool>> interruptFlag() const { return interruptRequested_; }

  // Evaluates the program as global code, then runs every pending job. On success gives
  // the completion value (owned by the caller: release it with free()); on failure gives
  // nothing and error() tells why.
  std::optional<JSValue> evaluate(const Program& program);
  // Runs jobs until none is left; false when one ended with an uncatchable error.
  bool runPendingJobs();
  // The string form of the exception of the last failure.
  const std::string& error() const { return error_; }
  // Whether the last failure was bytecode that could not be loaded (rather than a script
  // that threw).
  bool loadFailed() const { return loadFailed_; }
  // Takes the pending exception of the context as the last failure.
  void takeException();

  // Whether the value is a promise that has not settled (after the job queue ran dry).
  // Checking attaches a handler, so the rejections tracked until now are taken first.
  bool isPendingPromise(JSValue value, std::vector<std::string>* unhandledBefore);
  // The string forms of the reasons of the rejected promises that have no handler.
  std::vector<std::string> unhandledRejections();

  // Sets a global property; takes ownership of the value.
  void setGlobal(const char* name, JSValue value);
  // Reads a global property (owned by the caller).
  JSValue getGlobal(const char* name);
  // The string form of a value; nullopt when converting throws. Texts longer than
  // maxUnits UTF-16 units give nullopt without being copied, with *tooLong set.
  std::optional<std::string> stringForm(JSValue value, size_t maxUnits, bool* tooLong);
  void free(JSValue value) { JS_FreeValue(ctx_, value); }

 private:
  Engine() = default;
  static int OnInterrupt(JSRuntime* rt, void* opaque);
  static void OnRejection(JSContext* ctx, JSValueConst promise, JSValueConst reason, int isHandled, void* opaque);

  JSRuntime* rt_ = nullptr;
  JSContext* ctx_ = nullptr;
  std::shared_ptr<std::atomic<bool>> interruptRequested_ = std::make_shared<std::atomic<bool>>(false);
  // Rejected promises without a handler, with their reasons; both values are owned.
  std::vector<std::pair<JSValue, JSValue>> rejections_;
  // Promise.prototype.then as it was before any script ran.
  JSValue promiseThen_ = JS_UNDEFINED;
  JSValue promiseConstructor_ = JS_UNDEFINED;
  std::string error_;
  bool loadFailed_ = false;
};

// The stack budget for nested script calls on the calling thread: generous for ordinary
// scripts and well inside what the thread has left, so deep recursion ends with a script
// error and never overflows the thread's stack.
size_t ScriptStackBudget();

}  // namespace corvane::scripting
