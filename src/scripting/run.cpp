/*
 * Runs a script in an in-process engine. RunWith checks the caller's secrets and builds the
 * Scrubber. Execute sets a deadline whose end interrupts the engine and links a HookState to the
 * engine through the context's opaque pointer. It then installs the host functions and the input,
 * evaluates the prelude and the user script, and decodes the snapshot. RunWith scrubs logs, tests
 * and the error once more with the final secret set. A PreparedEngine carries an engine on which
 * only the first prelude program has run; Execute takes it, skips that program and hands the
 * engine back afterwards.
 */
#include "scripting/run.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"
#include "scripting/assets.h"
#include "scripting/checks.h"
#include "scripting/hooks.h"
#include "scripting/scrubber.h"

namespace corvane::scripting {
namespace {

// ---- Host functions ---------------------------------------------------------------------

// What the host functions of one engine instance reach through the context's opaque slot.
struct Binding {
  Engine* engine;
  HookState* hooks;
};

// Only valid while Execute's Binding is set as the opaque pointer, which happens before the hooks
// are installed.
Binding& BindingOf(JSContext* ctx) { return *static_cast<Binding*>(JS_GetContextOpaque(ctx)); }

// Missing arguments read as undefined, so a call with too few arguments still reaches the string
// conversion.
JSValueConst Argument(int argc, JSValueConst* argv, int index) { return index < argc ? argv[index] : JS_UNDEFINED; }

JSValue ThrowTypeError(JSContext* ctx, std::string_view message) {
  // The message goes through "%s", so a percent sign in it is not read as a format directive.
  return JS_ThrowTypeError(ctx, "%s", std::string(message).c_str());
}

JSValue NewString(JSContext* ctx, std::string_view text) { return JS_NewStringLen(ctx, text.data(), text.size()); }

JSValue HookSecret(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  Binding& binding = BindingOf(ctx);
  bool tooLong = false;
  std::optional<std::string> value =
      binding.engine->stringForm(Argument(argc, argv, 0), kMaxScriptSecretBytes, &tooLong);
  // A value that is too long throws the same text HookState would give for it.
  if (tooLong) return ThrowTypeError(ctx, kSecretTooLarge);
  // A nullopt without tooLong leaves the engine's exception pending, and returning JS_EXCEPTION
  // propagates it.
  if (!value.has_value()) return JS_EXCEPTION;
  if (std::optional<std::string> refused = binding.hooks->secret(*value)) return ThrowTypeError(ctx, *refused);
  return JS_UNDEFINED;
}

JSValue HookLog(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  Binding& binding = BindingOf(ctx);
  if (binding.hooks->logsFull()) return JS_UNDEFINED;
  bool tooLong = false;
  // The values (argument 1) are converted before the level (argument 0), so a values text that is
  // too large throws before the level is read.
  std::optional<std::string> values = binding.engine->stringForm(Argument(argc, argv, 1), kMaxLogJSONBytes, &tooLong);
  if (tooLong) return ThrowTypeError(ctx, kLogTooLarge);
  if (!values.has_value()) return JS_EXCEPTION;
  std::optional<std::string> level = binding.engine->stringForm(Argument(argc, argv, 0), 0, &tooLong);
  if (!level.has_value()) return JS_EXCEPTION;
  if (std::optional<std::string> refused = binding.hooks->log(std::move(*level), *values)) {
    return ThrowTypeError(ctx, *refused);
  }
  return JS_UNDEFINED;
}

JSValue HookTest(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  Binding& binding = BindingOf(ctx);
  // Thrown before the argument is converted, so the 201st test costs no conversion.
  if (binding.hooks->testsFull()) return ThrowTypeError(ctx, kTooManyTests);
  bool tooLong = false;
  std::optional<std::string> test = binding.engine->stringForm(Argument(argc, argv, 0), kMaxTestJSONBytes, &tooLong);
  if (tooLong) return ThrowTypeError(ctx, kTestTooLarge);
  if (!test.has_value()) return JS_EXCEPTION;
  if (std::optional<std::string> refused = binding.hooks->test(*test)) return ThrowTypeError(ctx, *refused);
  return JS_UNDEFINED;
}

JSValue HookSend(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  Binding& binding = BindingOf(ctx);
  bool tooLong = false;
  std::optional<std::string> request =
      binding.engine->stringForm(Argument(argc, argv, 0), kMaxExtraRequestBytes, &tooLong);
  // Only a pending engine exception is rethrown; a request that is too long still goes to send,
  // which counts it and answers with an error.
  if (!request.has_value() && !tooLong) return JS_EXCEPTION;
  std::string answer = binding.hooks->send(tooLong ? std::nullopt : std::optional<std::string_view>(*request));
  // Every outcome of send reaches the script as a JSON string, never as a thrown error.
  return NewString(ctx, answer);
}

void InstallHooks(Engine& engine, std::string_view inputJSON) {
  JSContext* ctx = engine.context();
  // The run's context, as JSON text.
  engine.setGlobal("__zintInput", NewString(ctx, inputJSON));
  engine.setGlobal("__zintSecret", JS_NewCFunction(ctx, &HookSecret, "__zintSecret", 1));
  engine.setGlobal("__zintLog", JS_NewCFunction(ctx, &HookLog, "__zintLog", 2));
  engine.setGlobal("__zintTest", JS_NewCFunction(ctx, &HookTest, "__zintTest", 1));
  engine.setGlobal("__zintSend", JS_NewCFunction(ctx, &HookSend, "__zintSend", 1));
  // Chai looks for the global object under this name.
  engine.setGlobal("global", JS_GetGlobalObject(ctx));
}

// ---- The run ----------------------------------------------------------------------------

// What the snapshot function gives back besides the changes.
struct Snapshot {
  Changes changes;
  std::optional<std::string> nextRequest;
  bool nextRequestSet = false;
};

// The deadline is tested first, so an interruption by the watchdog reads as cancellation or
// time-out rather than as a plain interruption or the engine's text.
Error ScriptError(const corvane::Context& deadline, const Engine& engine, std::string_view engineText) {
  if (deadline.done()) return Error("스크립트 실행을 취소했거나 제한 시간을 초과했습니다");
  if (engine.interruptRequested()) return Error("스크립트 실행을 중단했습니다");
  return Error("스크립트 오류: " + std::string(engineText));
}

// Evaluates the prelude (from the program `first` on) and the user script and checks how the
// script ended (steps that may fail with a script error).
corvane::Status EvaluateAll(Engine& engine, const corvane::Context& deadline, const std::vector<Program>& prelude,
                            size_t first, std::string_view script) {
  // Programs before `first` have already run on a prepared engine and are skipped.
  for (size_t k = first; k < prelude.size(); ++k) {
    const Program& program = prelude[k];
    std::optional<JSValue> completion = engine.evaluate(program);
    if (!completion.has_value()) {
      // A load failure gets its own message instead of going through the script error path.
      if (engine.loadFailed()) return Error("스크립트 실행기를 준비하지 못했습니다");
      return ScriptError(deadline, engine, engine.error());
    }
    engine.free(*completion);
  }

  // Invalid UTF-8 in the script is repaired before evaluation.
  Program user{kUserScriptSourceName, nullptr, 0, ValidUTF8(script) ? std::string(script) : RepairUTF8(script)};
  std::optional<JSValue> completion = engine.evaluate(user);
  if (!completion.has_value()) return ScriptError(deadline, engine, engine.error());
  std::vector<std::string> unhandled;
  // A completion that is a promise still pending when evaluation ends means an unfinished async
  // script, which is refused.
  const bool pending = engine.isPendingPromise(*completion, &unhandled);
  engine.free(*completion);
  if (pending) {
    return ScriptError(deadline, engine, "CompatibilityError: 완료되지 않은 비동기 스크립트는 지원하지 않습니다");
  }
  // Only the first unhandled rejection is reported.
  if (!unhandled.empty()) return ScriptError(deadline, engine, "처리하지 않은 Promise 오류: " + unhandled.front());
  return corvane::Ok();
}

// Calls the snapshot function that the compatibility script left behind and decodes it.
corvane::Result<Snapshot> TakeSnapshot(Engine& engine, const corvane::Context& deadline) {
  JSContext* ctx = engine.context();
  JSValue function = engine.getGlobal("__zintSnapshot");
  // A throwing lookup leaves an exception to clear; the value is then not a function, and the read
  // fails.
  if (JS_IsException(function)) engine.takeException();
  if (!JS_IsFunction(ctx, function)) {
    engine.free(function);
    return Error("스크립트 결과를 읽지 못했습니다");
  }
  JSValue returned = JS_Call(ctx, function, JS_UNDEFINED, 0, nullptr);
  engine.free(function);
  if (JS_IsException(returned)) {
    engine.takeException();
    return ScriptError(deadline, engine, engine.error());
  }
  bool tooLong = false;
  std::optional<std::string> text = engine.stringForm(returned, kMaxSnapshotBytes, &tooLong);
  engine.free(returned);
  if (tooLong || (text.has_value() && text->size() > kMaxSnapshotBytes)) {
    return Error("스크립트 변경 값은 합계 4MiB까지 지원합니다");
  }
  if (!text.has_value()) {
    engine.takeException();
    return ScriptError(deadline, engine, engine.error());
  }

  const Error unreadable("스크립트 변경 값을 읽지 못했습니다");
  corvane::Result<Json> value = DecodeJson(*text);
  // The snapshot must be a JSON object; anything else gives the same unreadable error as bad
  // changes do.
  if (!value.ok() || !value->is_object()) return unreadable;
  corvane::Result<Changes> changes = DecodeChanges(*value, Decoding::kLenient);
  if (!changes.ok()) return unreadable;
  Snapshot snapshot{std::move(changes).value(), std::nullopt, false};
  const auto& members = value->get_ref<const Json::object_t&>();
  // A missing or null nextRequest leaves it unset; any other non-string value makes the whole
  // snapshot unreadable.
  if (auto next = members.find("nextRequest"); next != members.end() && !next->second.is_null()) {
    if (!next->second.is_string()) return unreadable;
    snapshot.nextRequest = next->second.get<std::string>();
  }
  // The same rule applies to nextRequestSet, which must be a boolean when present.
  if (auto set = members.find("nextRequestSet"); set != members.end() && !set->second.is_null()) {
    if (!set->second.is_boolean()) return unreadable;
    snapshot.nextRequestSet = set->second.get<bool>();
  }
  return snapshot;
}

// Everything between the checks of the caller's secrets and the final scrubbing. A prepared
// engine is used when there is one, and left there afterwards.
corvane::Status Execute(const corvane::Context& cancel, std::string_view script, const Context& context,
                        const corvane::Result<std::vector<Program>>& prelude, PreparedEngine* prepared,
                        Scrubber& secrets, Result& result) {
  if (corvane::Status ok = CheckScript(script); !ok.ok()) return ok;
  corvane::Result<int64_t> timeout = EffectiveTimeout(context.timeoutMS);
  // Script, timeout and input are checked before the deadline starts, and a prelude that failed to
  // load is reported only after them.
  if (!timeout.ok()) return timeout.error();
  corvane::Result<std::string> input = LimitedJSON(ToJson(context), kMaxContextJSONBytes);
  if (!input.ok()) return input.error();
  const corvane::Context deadline = corvane::Context::WithTimeout(cancel, std::chrono::milliseconds(*timeout));
  if (!prelude.ok()) return prelude.error();

  std::unique_ptr<Engine> engine;
  size_t evaluated = 0;
  // A prepared engine is moved out, so the slot is empty during the run; an empty slot falls back
  // to a new engine.
  if (prepared != nullptr && prepared->engine != nullptr) {
    engine = std::move(prepared->engine);
    evaluated = prepared->evaluated;
  } else {
    engine = Engine::Create({kEngineMemoryBytes, ScriptStackBudget()});
  }
  if (engine == nullptr) return Error("스크립트 실행기를 준비하지 못했습니다");
  // The watchdog: the deadline's end interrupts the engine, from whichever thread ends it.
  const auto watchdog = deadline.OnDone([flag = engine->interruptFlag()] { flag->store(true); });
  // Extra requests share the script's deadline, so a slow request ends with the run's time limit.
  HookState hooks(secrets, context.sendRequest, deadline);
  Binding binding{engine.get(), &hooks};
  // The Binding lives on this stack frame, and the host functions reach it only during this call.
  JS_SetContextOpaque(engine->context(), &binding);
  InstallHooks(*engine, *input);

  corvane::Status status = EvaluateAll(*engine, deadline, *prelude, evaluated, script);
  if (status.ok()) {
    corvane::Result<Snapshot> snapshot = TakeSnapshot(*engine, deadline);
    if (snapshot.ok()) {
      result.changes = std::move(snapshot->changes);
      result.nextRequestSet = snapshot->nextRequestSet;
      // The next request text is scrubbed, while changes stay raw and preview gets the scrubbed
      // copy.
      if (snapshot->nextRequest.has_value()) result.nextRequest = secrets.text(*snapshot->nextRequest);
      result.preview = secrets.preview(result.changes);
    } else {
      status = snapshot.error();
    }
  }
  // The watchdog is removed before the engine may be handed back, so a later end of the deadline
  // no longer sets its flag.
  deadline.RemoveCallback(watchdog);
  // Tests and logs are kept even when the run failed.
  result.tests = std::move(hooks.tests());
  result.logs = std::move(hooks.logs());
  if (prepared != nullptr) {
    JS_SetContextOpaque(engine->context(), nullptr);  // the binding ends here
    prepared->engine = std::move(engine);
  }
  return status;
}

RunOutcome RunWith(const corvane::Context& cancel, std::string_view script, const Context& context,
                   const corvane::Result<std::vector<Program>>& prelude, PreparedEngine* prepared = nullptr) {
  RunOutcome outcome;
  if (corvane::Status ok = CheckSecrets(context.secrets); !ok.ok()) {
    outcome.status = ok;
    return outcome;
  }
  // Built from the caller's secrets; hooks may add more during the run.
  Scrubber secrets = NewScrubber(context.secrets);
  // Timing starts before Execute, so engine creation and the checks count toward the duration.
  const auto start = std::chrono::steady_clock::now();
  Result& result = outcome.result;
  corvane::Status status = Execute(cancel, script, context, prelude, prepared, secrets, result);

  // The script may have registered secrets after a line or test was recorded: scrub once
  // more with the final set, also when the run failed.
  for (Log& log : result.logs) log.message = secrets.text(log.message);
  for (TestResult& test : result.tests) {
    test.name = secrets.text(test.name);
    // Cut again because a replacement can be longer than the secret it hides; a six-byte secret,
    // for example, becomes the ten-byte "[REDACTED]".
    if (test.name.size() > kMaxTestNameBytes) test.name.resize(kMaxTestNameBytes);
    test.error = secrets.text(test.error);
    if (test.expected.has_value()) test.expected = secrets.walk(*test.expected, "", 0);
    if (test.actual.has_value()) test.actual = secrets.walk(*test.actual, "", 0);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Microseconds divided by 1000 give milliseconds with a fraction, so 2500 µs becomes 2.5.
  result.duration =
      static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) / 1000.0;
  if (!status.ok()) {
    result.error = secrets.text(status.error().message());
    // The status gets the scrubbed message too, so both carry the same text.
    outcome.status = Error(result.error);
  }
  return outcome;
}

}  // namespace

RunOutcome RunWithPrelude(const corvane::Context& cancel, std::string_view script, const Context& context,
                          const std::vector<Program>& prelude) {
  return RunWith(cancel, script, context, prelude);
}

RunOutcome Run(const corvane::Context& cancel, std::string_view script, const Context& context) {
  return RunWith(cancel, script, context, EmbeddedPrelude());
}

PreparedEngine PrepareEngine() {
  PreparedEngine prepared;
  corvane::Result<std::vector<Program>> prelude = EmbeddedPrelude();
  // Any failure returns an empty PreparedEngine, for which a run creates a fresh engine.
  if (!prelude.ok()) return prepared;
  prepared.engine = Engine::Create({kEngineMemoryBytes, ScriptStackBudget()});
  if (prepared.engine == nullptr) return prepared;
  // Chai needs only the global object under this name; the compatibility script reads the
  // run's input, so it waits for the run.
  prepared.engine->setGlobal("global", JS_GetGlobalObject(prepared.engine->context()));
  // Only the first prelude program runs here; setting `evaluated` to 1 makes the run start at the
  // second.
  std::optional<JSValue> completion = prepared.engine->evaluate(prelude->front());
  if (!completion.has_value()) {
    prepared.engine.reset();
    return prepared;
  }
  prepared.engine->free(*completion);
  prepared.evaluated = 1;
  return prepared;
}

RunOutcome Run(const corvane::Context& cancel, std::string_view script, const Context& context,
               PreparedEngine& prepared) {
  return RunWith(cancel, script, context, EmbeddedPrelude(), &prepared);
}

}  // namespace corvane::scripting
