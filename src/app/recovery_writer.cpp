#include "app/recovery_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <utility>

#include "app/app.h"
#include "app/history.h"
#include "base/fs.h"
#include "base/ids.h"

namespace corvane::app {

namespace {
// Replacing the files atomically keeps old or new content for readers and for a program that
// was killed; flushing each to disk as well would cost a disk round trip per edit and per
// request of a run.
constexpr fs::Durability kDurability = fs::Durability::kReplaced;

// Keeps the file at path alive under a second name beside it and returns that name, or ""
// when there is no regular file to keep. Replacing a file of tens of megabytes costs as much
// as writing it, because the old content is dropped right then; with a second name left, the
// replacement only moves a name, and the old copy is removed later, off the caller's path.
std::string keepOldCopy(const std::string& path) {
  auto info = fs::Lstat(path);
  if (!info.ok() || !info->isRegular) return "";
  std::string kept = path + "." + NewID() + ".tmp";
  return ::link(path.c_str(), kept.c_str()) == 0 ? kept : "";
}

// A program killed between keeping an old copy and removing it, or in the middle of a write,
// leaves "recovery.json.<id>.tmp" or "history.json.<id>.tmp" behind, tens of megabytes each.
// Two programs may share a data folder, so a file changed in the last few minutes may be
// another program's write in flight and is left alone; an old copy keeps the time of the
// content it holds, and removing another program's copy early only drops a second name.
std::vector<std::string> leftOverCopies(const std::string& folder) {
  constexpr time_t kInFlightSeconds = 300;
  std::vector<std::string> found;
  auto names = fs::ListDir(folder);
  if (!names.ok()) return found;
  const time_t now = std::time(nullptr);
  for (const std::string& name : *names) {
    const bool ours =
        name.starts_with(std::string(kRecoveryFile) + ".") || name.starts_with(std::string(kHistoryFile) + ".");
    if (!ours || !name.ends_with(".tmp")) continue;
    const std::string path = fs::Join(folder, name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && now - info.st_mtime > kInFlightSeconds) {
      found.push_back(path);
    }
  }
  return found;
}

}  // namespace

RecoveryWriter::RecoveryWriter(std::string folder, std::function<void(const Error&)> historyFailed)
    : folder_(std::move(folder)),
      historyFailed_(std::move(historyFailed)),
      oldCopies_(leftOverCopies(folder_)),
      thread_([this] { loop(); }) {}

RecoveryWriter::~RecoveryWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

Status RecoveryWriter::WriteRecovery(const Recovery& recovery) {
  // Documents are immutable, so a document that shares every piece with the one on disk
  // has the same content.
  if (onDisk_ && recovery.doc.SameAs(onDisk_->doc) && recovery.directory == onDisk_->directory &&
      recovery.dirty == onDisk_->dirty) {
    return Ok();
  }
  std::string text = "{\"directory\":" + EncodeJson(Json(recovery.directory)) +
                     ",\"dirty\":" + (recovery.dirty ? "true" : "false") + ",\"workspace\":";
  text.reserve(text.size() + recovery.doc.EncodedSize() + 1);
  recovery.doc.AppendEncoded(text);
  text += '}';
  const std::string path = fs::Join(folder_, kRecoveryFile);
  std::string oldCopy = keepOldCopy(path);
  Status written = fs::AtomicWrite(path, text, kDurability);
  if (written.ok()) {
    onDisk_ = recovery;
  } else {
    onDisk_.reset();
  }
  if (!oldCopy.empty()) {
    {
      std::lock_guard lock(mu_);
      oldCopies_.push_back(std::move(oldCopy));
    }
    changed_.notify_all();
  }
  return written;
}

void RecoveryWriter::SubmitHistory(History history) {
  {
    std::lock_guard lock(mu_);
    pendingHistory_ = std::move(history);
    ++submitted_;
  }
  changed_.notify_all();
}

void RecoveryWriter::Flush() {
  std::unique_lock lock(mu_);
  const uint64_t wanted = submitted_;
  changed_.wait(lock, [&] { return written_ >= wanted && oldCopies_.empty() && !busy_; });
}

void RecoveryWriter::loop() {
  std::unique_lock lock(mu_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || written_ < submitted_ || !oldCopies_.empty(); });
    if (written_ == submitted_ && oldCopies_.empty()) return;  // stopping with nothing left
    const uint64_t taking = submitted_;
    std::optional<History> history = std::exchange(pendingHistory_, std::nullopt);
    std::vector<std::string> oldCopies = std::exchange(oldCopies_, {});
    busy_ = true;
    lock.unlock();
    for (const std::string& path : oldCopies) (void)fs::Remove(path);
    if (history) writeHistory(*history);
    lock.lock();
    busy_ = false;
    written_ = taking;
    changed_.notify_all();
  }
}

void RecoveryWriter::writeHistory(const History& history) {
  Json previews = Json::array();
  for (const auto& r : history) previews.push_back(httprunner::ToJson(PreviewResult(r, kHistoryPreviewBody)));
  if (Status written = fs::AtomicWrite(fs::Join(folder_, kHistoryFile), EncodeJson(previews), kDurability);
      !written.ok()) {
    historyFailed_(written.error());
  }
}

}  // namespace corvane::app
