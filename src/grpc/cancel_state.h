// Cancellation inside libcorvane_grpc.so: a flag set when the caller's context ends and the
// client contexts of the calls in flight, which are cancelled with it.
//
// Thread-safety: all members are safe from any thread.
#pragma once

#include <grpcpp/client_context.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace corvane::grpcclient {

class CancelState {
 public:
  void Cancel() {
    std::lock_guard<std::mutex> lock(mu_);
    cancelled_ = true;
    for (grpc::ClientContext* context : active_) context->TryCancel();
  }
  bool cancelled() const {
    std::lock_guard<std::mutex> lock(mu_);
    return cancelled_;
  }
  // Tracks a call's context until Forget; one added after Cancel is cancelled at once.
  void Track(grpc::ClientContext* context) {
    std::lock_guard<std::mutex> lock(mu_);
    active_.push_back(context);
    if (cancelled_) context->TryCancel();
  }
  void Forget(grpc::ClientContext* context) {
    std::lock_guard<std::mutex> lock(mu_);
    active_.erase(std::remove(active_.begin(), active_.end(), context), active_.end());
  }

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::vector<grpc::ClientContext*> active_;
};

}  // namespace corvane::grpcclient
