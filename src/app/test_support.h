// Shared pieces of the core's tests: a fresh temporary folder and an App on a private data
// folder inside it with an in-memory credential store.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "base/fs.h"
#include "testing/test_folder.h"

namespace corvane::app {

// Reaches into App for what only tests need: the path checks, extra actions and jobs.
class AppTestPeer {
 public:
  explicit AppTestPeer(App& app) : app_(app) {}
  corvane::Result<std::string> checkedDir(const std::string& d) { return app_.checkedDir(d); }
  Status requireClean(const Json& params) { return app_.requireClean(params); }
  void addSerialized(const std::string& name, App::Action action) { app_.serialized_[name] = std::move(action); }
  void addJob(std::shared_ptr<Job> job) { app_.runner_->Add(std::move(job)); }
  void setDirty(bool dirty) {
    std::lock_guard lock(app_.mu_);
    app_.dirty_ = dirty;
  }
  // Hands the recovery files' content over and waits until it is on disk.
  void persist() {
    app_.persist();
    app_.writer_->Flush();
  }
  void setMergeInProgress() {
    std::lock_guard lock(app_.mu_);
    app_.gitState_.mergeInProgress = true;
  }

 private:
  App& app_;
};

inline std::unique_ptr<App> NewApp(const std::string& root, const std::string& serverRoot = "") {
  Options options;
  options.root = root;
  options.vaultBackend = std::make_shared<vault::MemoryBackend>();
  options.serverRoot = serverRoot;
  auto app = App::New(options);
  EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error().message());
  return app.ok() ? std::move(*app) : nullptr;
}

inline Json Call(App& app, const std::string& method, const Json& params = Json::object()) {
  auto r = app.Call(Context::Background(), method, params);
  EXPECT_TRUE(r.ok()) << method << ": " << (r.ok() ? "" : r.error().message());
  return r.ok() ? *r : Json();
}

inline std::string CallError(App& app, const std::string& method, const Json& params = Json::object()) {
  auto r = app.Call(Context::Background(), method, params);
  return r.ok() ? "(no error)" : r.error().message();
}

// Writes a minimal workspace folder holding one request.
inline void WriteWorkspace(const std::string& folder, const std::string& id, const std::string& name) {
  ASSERT_TRUE(fs::MakeDirs(fs::Join(folder, "requests")).ok());
  ASSERT_TRUE(fs::AtomicWrite(fs::Join(folder, "api-workspace.yaml"),
                              "schema: 1\nid: " + id + "\nname: " + name + "\nglobals: []\n")
                  .ok());
}

}  // namespace corvane::app
