/*
 * Wraps one QuickJS runtime and context. Create sets the limits, points the interrupt handler at
 * the shared flag and the rejection tracker at the engine, and caches Promise and its then before
 * any script runs. evaluate loads bytecode or parses source, then drains the job queue; every
 * failure ends in error_ through takeException. isPendingPromise attaches a settle marker with the
 * cached then and drains jobs to see whether it fired. The destructor releases every held value
 * before freeing the context and then the runtime.
 */
#include "scripting/engine.h"

#include <pthread.h>

#include <algorithm>

namespace corvane::scripting {
namespace {

// Nested script calls may use this much C stack. A plain JavaScript frame takes about
// 600 bytes here and a call through a library callback a few KiB, so ordinary scripts
// nest far deeper than 512 calls within it; sanitizer builds have much larger frames.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kPreferredStackBudget = size_t{4} << 20;
#else
// Whichever budget applies, ScriptStackBudget caps it at what the calling thread has free.
constexpr size_t kPreferredStackBudget = size_t{1} << 20;
#endif
// Left free below the script's frames for the host code that scripts call into.
constexpr size_t kStackReserve = size_t{256} << 10;

// Marks the object in its data slot as settled; a promise reaction for the pending check.
JSValue MarkSettled(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValue* data) {
  // data[0] is the marker object bound when the reaction was made; one reaction serves both
  // fulfilment and rejection, so settled covers either.
  JS_SetPropertyStr(ctx, data[0], "settled", JS_TRUE);
  return JS_UNDEFINED;
}

}  // namespace

size_t ScriptStackBudget() {
  pthread_attr_t attr;
  // Without stack bounds, it falls back to half the preferred budget.
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return kPreferredStackBudget / 2;
  void* low = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known) return kPreferredStackBudget / 2;
  // The room left is the distance from this frame down to the stack's lowest address.
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const auto bottom = reinterpret_cast<uintptr_t>(low);
  // A frame at or below the low end means the bounds do not describe this stack, so the fallback
  // applies.
  if (here <= bottom) return kPreferredStackBudget / 2;
  const size_t available = here - bottom;
  // With more than 512 KiB free, 256 KiB is held back, otherwise half is used: 8 MiB free gives
  // min(1 MiB, 8 MiB minus 256 KiB) = 1 MiB, and 400 KiB free gives 200 KiB.
  const size_t usable = available > 2 * kStackReserve ? available - kStackReserve : available / 2;
  return std::min(kPreferredStackBudget, usable);
}

std::unique_ptr<Engine> Engine::Create(const EngineLimits& limits) {
  std::unique_ptr<Engine> engine(new Engine());
  engine->rt_ = JS_NewRuntime();
  // Returning null destroys the partial engine; the destructor frees only what exists, since rt_
  // and ctx_ start null.
  if (engine->rt_ == nullptr) return nullptr;
  if (limits.memoryBytes > 0) JS_SetMemoryLimit(engine->rt_, limits.memoryBytes);
  JS_SetMaxStackSize(engine->rt_, limits.stackBytes);
  // The handler receives the raw atomic rather than the engine, and a nonzero return stops the
  // running script.
  JS_SetInterruptHandler(engine->rt_, &Engine::OnInterrupt, engine->interruptRequested_.get());
  JS_SetHostPromiseRejectionTracker(engine->rt_, &Engine::OnRejection, engine.get());
  engine->ctx_ = JS_NewContext(engine->rt_);
  if (engine->ctx_ == nullptr) return nullptr;
  // Cached now, so a script that later replaces Promise.prototype.then cannot change how
  // isPendingPromise tests a value.
  engine->promiseConstructor_ = engine->getGlobal("Promise");
  JSValue prototype = JS_GetPropertyStr(engine->ctx_, engine->promiseConstructor_, "prototype");
  engine->promiseThen_ = JS_GetPropertyStr(engine->ctx_, prototype, "then");
  JS_FreeValue(engine->ctx_, prototype);
  return engine;
}

Engine::~Engine() {
  if (ctx_ != nullptr) {
    // Tracked promises and reasons hold references that must be released while the context still
    // exists.
    for (auto& [promise, reason] : rejections_) {
      JS_FreeValue(ctx_, promise);
      JS_FreeValue(ctx_, reason);
    }
    rejections_.clear();
    JS_FreeValue(ctx_, promiseThen_);
    JS_FreeValue(ctx_, promiseConstructor_);
    JS_FreeContext(ctx_);
  }
  if (rt_ != nullptr) JS_FreeRuntime(rt_);
}

int Engine::OnInterrupt(JSRuntime*, void* opaque) {
  return static_cast<std::atomic<bool>*>(opaque)->load(std::memory_order_relaxed) ? 1 : 0;
}

void Engine::OnRejection(JSContext* ctx, JSValueConst promise, JSValueConst reason, int isHandled, void* opaque) {
  auto* engine = static_cast<Engine*>(opaque);
  // Both values are duplicated so they outlive the callback's borrowed arguments.
  if (!isHandled) {
    engine->rejections_.emplace_back(JS_DupValue(ctx, promise), JS_DupValue(ctx, reason));
    return;
  }
  // A handler attached later removes the promise, matched by object identity; every matching entry
  // goes.
  auto& list = engine->rejections_;
  for (auto it = list.begin(); it != list.end();) {
    if (JS_VALUE_GET_PTR(it->first) == JS_VALUE_GET_PTR(promise)) {
      JS_FreeValue(ctx, it->first);
      JS_FreeValue(ctx, it->second);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

void Engine::takeException() {
  JSValue exception = JS_GetException(ctx_);
  // Converting calls the exception's toString, which may itself throw.
  const char* text = JS_ToCString(ctx_, exception);
  if (text != nullptr) {
    error_ = text;
    JS_FreeCString(ctx_, text);
  } else {
    JS_FreeValue(ctx_, JS_GetException(ctx_));  // converting threw in turn
    error_ = "exception";
  }
  JS_FreeValue(ctx_, exception);
  // An interrupt overrides whatever text came out, so an interrupted run always reports the same
  // message.
  if (interruptRequested()) error_ = "InternalError: interrupted";
}

std::optional<JSValue> Engine::evaluate(const Program& program) {
  JSValue result;
  // Reset on every call, so loadFailed() describes only this evaluation.
  loadFailed_ = false;
  if (program.bytecode != nullptr) {
    JSValue function =
        JS_ReadObject(ctx_, program.bytecode, program.bytecodeSize, JS_READ_OBJ_BYTECODE | JS_READ_OBJ_ROM_DATA);
    if (JS_IsException(function)) {
      takeException();
      loadFailed_ = true;
      return std::nullopt;
    }
    // JS_EvalFunction takes over the function reference, so it is not freed here.
    result = JS_EvalFunction(ctx_, function);
  } else {
    // The parser reads a NUL-terminated text, which std::string provides.
    result = JS_Eval(ctx_, program.source.c_str(), program.source.size(), program.name.c_str(), JS_EVAL_TYPE_GLOBAL);
  }
  if (JS_IsException(result)) {
    takeException();
    return std::nullopt;
  }
  // Promise reactions queued by the program run before its value is returned; a failure among them
  // drops the value.
  if (!runPendingJobs()) {
    JS_FreeValue(ctx_, result);
    return std::nullopt;
  }
  return result;
}

bool Engine::runPendingJobs() {
  while (true) {
    // Checked before each job, so an interrupt also ends a long chain of jobs that each finish
    // quickly.
    if (interruptRequested()) {
      error_ = "InternalError: interrupted";
      return false;
    }
    JSContext* jobContext = nullptr;
    // 1 means a job ran, 0 means the queue is empty, and a negative value means a job threw.
    const int ran = JS_ExecutePendingJob(rt_, &jobContext);
    if (ran == 0) return true;
    if (ran < 0) {
      takeException();
      return false;
    }
  }
}

bool Engine::isPendingPromise(JSValue value, std::vector<std::string>* unhandledBefore) {
  *unhandledBefore = unhandledRejections();
  if (!JS_IsObject(value)) return false;
  JSValue marker = JS_NewObject(ctx_);
  JSValue onSettled = JS_NewCFunctionData(ctx_, &MarkSettled, 1, 0, 1, &marker);
  JSValueConst handlers[2] = {onSettled, onSettled};
  // The original `then` refuses anything that is not a real promise.
  JSValue derived = JS_Call(ctx_, promiseThen_, value, 2, handlers);
  bool pending = false;
  // A value that is not a promise makes then throw; the exception is discarded and the value
  // counts as not pending.
  if (JS_IsException(derived)) {
    JS_FreeValue(ctx_, JS_GetException(ctx_));
  } else if (runPendingJobs()) {
    JSValue settled = JS_GetPropertyStr(ctx_, marker, "settled");
    pending = !JS_ToBool(ctx_, settled);
    JS_FreeValue(ctx_, settled);
  }
  JS_FreeValue(ctx_, derived);
  JS_FreeValue(ctx_, onSettled);
  JS_FreeValue(ctx_, marker);
  return pending;
}

std::vector<std::string> Engine::unhandledRejections() {
  // Converting may run script code that rejects further promises, so the reasons are
  // taken out of the tracked list first.
  std::vector<JSValue> reasons;
  for (const auto& entry : rejections_) reasons.push_back(JS_DupValue(ctx_, entry.second));
  std::vector<std::string> texts;
  for (JSValue reason : reasons) {
    bool tooLong = false;
    // maxUnits of 0 places no cap on length.
    std::optional<std::string> text = stringForm(reason, 0, &tooLong);
    if (!text.has_value()) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));
      text = "exception";
    }
    texts.push_back(std::move(*text));
    JS_FreeValue(ctx_, reason);
  }
  return texts;
}

void Engine::setGlobal(const char* name, JSValue value) {
  JSValue global = JS_GetGlobalObject(ctx_);
  JS_SetPropertyStr(ctx_, global, name, value);
  JS_FreeValue(ctx_, global);
}

JSValue Engine::getGlobal(const char* name) {
  JSValue global = JS_GetGlobalObject(ctx_);
  JSValue value = JS_GetPropertyStr(ctx_, global, name);
  JS_FreeValue(ctx_, global);
  return value;
}

std::optional<std::string> Engine::stringForm(JSValue value, size_t maxUnits, bool* tooLong) {
  *tooLong = false;
  JSValue text = JS_ToString(ctx_, value);
  if (JS_IsException(text)) return std::nullopt;
  if (maxUnits > 0) {
    JSValue length = JS_GetPropertyStr(ctx_, text, "length");
    uint32_t units = 0;
    // The length is read in UTF-16 units on the JS string, so an oversized text is refused before
    // any UTF-8 copy is made.
    JS_ToUint32(ctx_, &units, length);
    JS_FreeValue(ctx_, length);
    if (units > maxUnits) {
      *tooLong = true;
      JS_FreeValue(ctx_, text);
      return std::nullopt;
    }
  }
  size_t size = 0;
  const char* bytes = JS_ToCStringLen(ctx_, &size, text);
  JS_FreeValue(ctx_, text);
  if (bytes == nullptr) return std::nullopt;
  std::string out(bytes, size);
  JS_FreeCString(ctx_, bytes);
  return out;
}

}  // namespace corvane::scripting
