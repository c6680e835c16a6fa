#include "app/recovery_writer.h"

#include <utility>

#include "app/app.h"
#include "app/history.h"
#include "base/fs.h"

namespace corvane::app {

namespace {
// Replacing the files atomically keeps old or new content for readers and after a crash,
// while flushing each to disk would cost a disk round trip per request of a run.
constexpr fs::Durability kDurability = fs::Durability::kReplaced;
}  // namespace

RecoveryWriter::RecoveryWriter(std::string folder, std::function<void(const Error&)> failed)
    : folder_(std::move(folder)), failed_(std::move(failed)), thread_([this] { loop(); }) {}

RecoveryWriter::~RecoveryWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RecoveryWriter::Submit(Recovery recovery, std::optional<History> history) {
  {
    std::lock_guard lock(mu_);
    pendingRecovery_ = std::move(recovery);
    if (history) pendingHistory_ = std::move(history);
    ++submitted_;
  }
  changed_.notify_all();
}

void RecoveryWriter::Flush() {
  std::unique_lock lock(mu_);
  const uint64_t wanted = submitted_;
  changed_.wait(lock, [&] { return written_ >= wanted; });
}

void RecoveryWriter::loop() {
  std::unique_lock lock(mu_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || written_ < submitted_; });
    if (written_ == submitted_) return;  // stopping with nothing left
    const uint64_t taking = submitted_;
    std::optional<Recovery> recovery = std::exchange(pendingRecovery_, std::nullopt);
    std::optional<History> history = std::exchange(pendingHistory_, std::nullopt);
    lock.unlock();
    if (recovery) write(*recovery, history);
    lock.lock();
    written_ = taking;
    changed_.notify_all();
  }
}

void RecoveryWriter::write(const Recovery& recovery, const std::optional<History>& history) {
  // Documents are immutable, so a document that shares every piece with the one on disk
  // has the same content.
  if (!onDisk_ || !recovery.doc.SameAs(onDisk_->doc) || recovery.directory != onDisk_->directory ||
      recovery.dirty != onDisk_->dirty) {
    std::string text = "{\"directory\":" + EncodeJson(Json(recovery.directory)) +
                       ",\"dirty\":" + (recovery.dirty ? "true" : "false") + ",\"workspace\":";
    text.reserve(text.size() + recovery.doc.EncodedSize() + 1);
    recovery.doc.AppendEncoded(text);
    text += '}';
    if (Status written = fs::AtomicWrite(fs::Join(folder_, kRecoveryFile), text, kDurability); !written.ok()) {
      failed_(written.error());
      onDisk_.reset();
    } else {
      onDisk_ = recovery;
    }
  }
  if (!history) return;
  Json previews = Json::array();
  for (const auto& r : *history) previews.push_back(httprunner::ToJson(previewResult(r, kHistoryPreviewBody)));
  if (Status written = fs::AtomicWrite(fs::Join(folder_, kHistoryFile), EncodeJson(previews), kDurability);
      !written.ok()) {
    failed_(written.error());
  }
}

}  // namespace corvane::app
