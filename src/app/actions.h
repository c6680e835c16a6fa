// The core's action table: every action name the core answers, how it is locked, its
// handler, and whether the web service offers it. The table is the one list of actions;
// the web service's allow-list is read from it, and adding an action is one row plus its
// handler. A row without a handler is an action already promised to callers whose handler
// is still to be built; the core answers it as an unsupported action until then, and the
// row names the work that builds it.
//
// Thread-safety: the table is constant.
#pragma once

#include <span>
#include <string_view>

#include "app/reply.h"
#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace corvane::app {

class App;

enum class ActionLock {
  kLockFree,    // answered at once, also after Close
  kSerialized,  // runs holding the action lock, one at a time
};

using ActionHandler = corvane::Result<Reply> (*)(App&, const Context&, const Json& params);

struct ActionRow {
  std::string_view name;
  ActionLock lock;
  ActionHandler handler;          // nullptr: not built yet
  bool web;                       // reachable at the web service's /rpc
  std::string_view builtBy = {};  // for a row without a handler: the work that brings it
};

// Every row, in the table's order.
std::span<const ActionRow> ActionTable();
// The row of an action name (matched exactly), or nullptr.
const ActionRow* FindAction(std::string_view name);

}  // namespace corvane::app
