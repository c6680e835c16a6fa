// The private data folder given with --data-dir, end to end: when it cannot be made (it is a
// regular file, or lies below one) `run` and `serve` end with one JSON error and exit code 1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/fs.h"
#include "base/json.h"
#include "base/json_members.h"
#include "model/model.h"
#include "support/run_process.h"
#include "testing/test_folder.h"
#include "workspace/save.h"

namespace corvane::testing {
namespace {

class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVANE_USER_DATA", folder_.at("user-data").c_str(), 1);
    unsetenv("CORVANE_SERVER_TOKEN");
    ASSERT_TRUE(fs::AtomicWrite(plainFile_, "keep").ok());
    workspace::Files files;
    ASSERT_TRUE(workspace::Save(files, workspace_, model::New("데이터 폴더")).ok());
  }
  void TearDown() override { unsetenv("CORVANE_USER_DATA"); }

  // The run ended by itself with exit code 1, nothing on standard output and one JSON object
  // whose error names the folder that could not be made.
  static void ExpectFolderError(const ProcessResult& r) {
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    auto error = DecodeJson(r.err);
    ASSERT_TRUE(error.ok()) << r.err;
    ASSERT_TRUE(error->is_object());
    EXPECT_EQ(error->size(), 1u) << r.err;
    EXPECT_NE(StringMember(*error, "error").find("plain-file"), std::string::npos) << r.err;
  }

  TestFolder folder_;
  std::string plainFile_ = folder_.at("plain-file");
  std::string workspace_ = folder_.at("ws");
};

TEST_F(DataDir, RunAndServeReportAFolderThatCannotBeMade) {
  for (const std::string& dataDir : {plainFile_, plainFile_ + "/below"}) {
    SCOPED_TRACE(dataDir);
    ExpectFolderError(RunProcess({Executable(), "run", "--workspace", workspace_, "--data-dir", dataDir}));
    ExpectFolderError(
        RunProcess({Executable(), "serve", "--port", "0", "--root", folder_.path(), "--data-dir", dataDir}));
  }
  EXPECT_EQ(*fs::ReadLimited(plainFile_, 16), "keep");
}

}  // namespace
}  // namespace corvane::testing
