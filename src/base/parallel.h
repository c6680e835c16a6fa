// Work started on a thread of its own so that it runs beside the caller's.
//
// Thread-safety: the work must be safe to run beside whatever the caller does meanwhile.
#pragma once

#include <future>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

namespace corvane {

// The work's future, or nullopt when no thread can be started (the system's limit on
// threads is reached); the caller then does the work itself, as running beside is only a
// matter of speed. The future waits for the thread when it is destroyed.
template <typename Work>
std::optional<std::future<std::invoke_result_t<Work>>> RunOnOwnThread(Work work) {
  try {
    return std::async(std::launch::async, std::move(work));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace corvane
