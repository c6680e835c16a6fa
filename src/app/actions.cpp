/*
 * Defines the core's action table as a constant array inside Actions, a struct that App befriends
 * so member-pointer template arguments may name App's private handlers. Each row pairs an exact
 * action name with its lock kind, a handler made by instantiating Handle for one App method, and
 * whether the web service offers it. ActionTable exposes the array as a span, and FindAction
 * searches it linearly. App::registerActions reads the same table to fill its dispatch maps, so a
 * row added here becomes callable without other changes.
 */
#include "app/actions.h"

#include "app/app.h"

namespace corvane::app {

// Names the core's private handlers for the table.
struct Actions {
  // Adapts a handler that answers a plain JSON value or a Reply.
  template <auto Method>
  static corvane::Result<Reply> Handle(App& app, const Context& ctx, const Json& params) {
    // Method may return Result<Json> or Result<Reply>; the value is moved into a Reply, so every
    // instantiation has the single ActionHandler signature.
    auto answer = (app.*Method)(ctx, params);
    // An error passes through unchanged.
    if (!answer.ok()) return answer.error();
    return Reply(std::move(*answer));
  }

  // Short aliases keep the rows below on one line each.
  static constexpr ActionLock kFree = ActionLock::kLockFree;
  static constexpr ActionLock kSerialized = ActionLock::kSerialized;

  // The first nine rows are lock-free; the rest serialized. get_state and get_workspace share one
  // handler, so they answer the same object. discard_changes is the one row the web service does
  // not offer. Every row has a handler, so builtBy stays empty.
  static constexpr ActionRow kRows[] = {
      {"get_state", kFree, &Handle<&App::getState>, true},
      {"get_workspace", kFree, &Handle<&App::getState>, true},
      {"state_revision", kFree, &Handle<&App::stateRevision>, true},
      {"get_job", kFree, &Handle<&App::getJob>, true},
      {"cancel_job", kFree, &Handle<&App::cancelJob>, true},
      {"send_socket", kFree, &Handle<&App::sendSocket>, true},
      {"get_response", kFree, &Handle<&App::getResponse>, true},
      {"start_request", kFree, &Handle<&App::startRequest>, true},
      {"start_collection", kFree, &Handle<&App::startCollection>, true},
      {"dispatch", kSerialized, &Handle<&App::dispatch>, true},
      {"new_workspace", kSerialized, &Handle<&App::newWorkspace>, true},
      {"open_workspace", kSerialized, &Handle<&App::openWorkspace>, true},
      {"save_workspace", kSerialized, &Handle<&App::saveWorkspace>, true},
      {"discard_changes", kSerialized, &Handle<&App::discardChanges>, false},
      {"set_secret", kSerialized, &Handle<&App::setSecret>, true},
      {"start_mock", kSerialized, &Handle<&App::startMock>, true},
      {"stop_mock", kSerialized, &Handle<&App::stopMock>, true},
      {"import_workspace", kSerialized, &Handle<&App::importWorkspace>, true},
      {"import_environments", kSerialized, &Handle<&App::importEnvironments>, true},
      {"import_proto", kSerialized, &Handle<&App::importProto>, true},
      {"export_portable", kSerialized, &Handle<&App::exportPortable>, true},
      {"save_response", kSerialized, &Handle<&App::saveResponse>, true},
      {"export_docs", kSerialized, &Handle<&App::exportDocs>, true},
      {"export_openapi", kSerialized, &Handle<&App::exportOpenAPI>, true},
      {"git_status", kSerialized, &Handle<&App::gitStatus>, true},
      {"git_init", kSerialized, &Handle<&App::gitInit>, true},
      {"git_clone", kSerialized, &Handle<&App::gitClone>, true},
      {"git_sync", kSerialized, &Handle<&App::gitSync>, true},
      {"git_resolve", kSerialized, &Handle<&App::gitResolve>, true},
      {"git_abort", kSerialized, &Handle<&App::gitAbort>, true},
      {"read_conflict", kSerialized, &Handle<&App::readConflict>, true},
      {"set_git_credentials", kSerialized, &Handle<&App::setGitCredentials>, true},
  };
};

// The span views a static array, so it stays valid for the whole program.
std::span<const ActionRow> ActionTable() { return Actions::kRows; }

// A linear scan with exact, case-sensitive comparison; the pointer refers into the static table.
const ActionRow* FindAction(std::string_view name) {
  for (const ActionRow& row : Actions::kRows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace corvane::app
