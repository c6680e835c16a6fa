/*
 * Drives Context through its public members only. It checks that an end travels from a cancelled
 * or expired context down to its descendants and never upward, how deadlines are inherited and
 * clamped, how waits and callbacks see the end, and that concurrent cancellation runs each
 * callback once. Several tests wait on a future bounded by kPatience while only the process-wide
 * deadline thread can end the context.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Generous bound for waits that should end promptly; only a hang would reach it.
constexpr auto kPatience = 30s;

TEST(Context, BackgroundNeverEnds) {
  Context background = Context::Background();
  // EndState skips any state whose canEnd is false, so this does nothing, and OnDone below returns
  // an id without storing the callback.
  background.Cancel();
  bool called = false;
  background.OnDone([&] { called = true; });
  EXPECT_FALSE(background.done());
  EXPECT_EQ(background.cause(), DoneCause::kNone);
  EXPECT_EQ(background.err().message(), "");
  EXPECT_FALSE(background.deadline().has_value());
  EXPECT_FALSE(background.WaitFor(1ms));
  EXPECT_FALSE(called);
}

TEST(Context, CancelReachesDescendantsOnly) {
  Context parent = Context::WithCancel(Context::Background());
  Context child = Context::WithCancel(parent);
  // The grandchild has its own one-hour deadline but ends through its ancestor, so its cause is
  // kCancelled.
  Context grandchild = Context::WithTimeout(child, 1h);
  Context sibling = Context::WithCancel(parent);

  child.Cancel();
  EXPECT_TRUE(child.done());
  EXPECT_TRUE(grandchild.done());
  EXPECT_EQ(grandchild.cause(), DoneCause::kCancelled);
  EXPECT_EQ(grandchild.err().message(), "context canceled");
  EXPECT_FALSE(parent.done());
  EXPECT_FALSE(sibling.done());
  EXPECT_EQ(parent.err().message(), "");

  parent.Cancel();
  EXPECT_TRUE(sibling.done());
  // A child of an ended context starts out ended, with the parent's cause.
  Context late = Context::WithTimeout(parent, 1h);
  EXPECT_TRUE(late.done());
  EXPECT_EQ(late.cause(), DoneCause::kCancelled);
}

TEST(Context, DeadlineEndsTheContextAndRunsCallbacksWithoutPolling) {
  // The child inherits this 20ms deadline but gets no timer entry of its own (timerId stays 0), so
  // it ends only as a descendant of parent.
  Context parent = Context::WithTimeout(Context::Background(), 20ms);
  Context child = Context::WithCancel(parent);
  std::promise<void> parentEnded;
  std::promise<void> childEnded;
  parent.OnDone([&] { parentEnded.set_value(); });
  child.OnDone([&] { childEnded.set_value(); });
  // Nothing calls done() before the callbacks have fired: the timer alone must end them.
  ASSERT_EQ(parentEnded.get_future().wait_for(kPatience), std::future_status::ready);
  ASSERT_EQ(childEnded.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(parent.cause(), DoneCause::kDeadlineExceeded);
  EXPECT_EQ(child.cause(), DoneCause::kDeadlineExceeded);
  EXPECT_EQ(child.err().message(), "context deadline exceeded");
  parent.Cancel();  // later calls change nothing
  EXPECT_EQ(parent.cause(), DoneCause::kDeadlineExceeded);
}

TEST(Context, ChildDeadlineIsTheEarlierOfItsOwnAndItsParents) {
  const auto now = Context::Clock::now();
  Context parent = Context::WithDeadline(Context::Background(), now + 1h);
  // Only an earlier deadline of its own replaces the inherited one, so asking for now+2h keeps the
  // parent's now+1h.
  EXPECT_EQ(Context::WithDeadline(parent, now + 2h).deadline(), now + 1h);
  EXPECT_EQ(Context::WithDeadline(parent, now + 30min).deadline(), now + 30min);
  EXPECT_EQ(Context::WithCancel(parent).deadline(), now + 1h);

  // WithDeadline ends a child whose deadline has already passed before the timer is involved, and
  // the parent keeps running.
  Context past = Context::WithDeadline(parent, now - 1s);
  EXPECT_TRUE(past.done());
  EXPECT_EQ(past.cause(), DoneCause::kDeadlineExceeded);
  EXPECT_FALSE(parent.done());
  EXPECT_TRUE(Context::WithTimeout(parent, 0s).done());
  // A huge timeout saturates instead of overflowing into the past.
  EXPECT_FALSE(Context::WithTimeout(parent, Context::Clock::duration::max()).done());
}

TEST(Context, WaitForReturnsWhenEndedOrWhenTheTimeoutPasses) {
  Context ctx = Context::WithCancel(Context::Background());
  EXPECT_FALSE(ctx.WaitFor(5ms));
  // The copy in the lambda shares one State with ctx, so the cancel reaches the waiter.
  std::thread canceller([ctx] { ctx.Cancel(); });
  EXPECT_TRUE(ctx.WaitFor(kPatience));
  ctx.Wait();
  canceller.join();

  Context timed = Context::WithTimeout(Context::Background(), 10ms);
  // Wait wakes at the deadline through wait_until, and CheckEnded then ends the context even if
  // the timer thread has not.
  timed.Wait();
  EXPECT_EQ(timed.cause(), DoneCause::kDeadlineExceeded);
  EXPECT_TRUE(Context::WithTimeout(Context::Background(), 10ms).WaitFor(kPatience));
}

TEST(Context, CallbacksRunOnceOutsideTheLockAndCanBeRemoved) {
  Context ctx = Context::WithCancel(Context::Background());
  int first = 0;
  int removed = 0;
  DoneCause seen = DoneCause::kNone;
  // EndState runs callbacks only after releasing every lock, which lets this one call cause() and
  // create a child that starts out ended.
  ctx.OnDone([&] {
    ++first;
    seen = ctx.cause();  // calling back into the context must not deadlock
    Context::WithCancel(ctx);
  });
  const auto id = ctx.OnDone([&] { ++removed; });
  ctx.RemoveCallback(id);
  ctx.Cancel();
  // The cause is already set, so EndState returns before collecting any callbacks again.
  ctx.Cancel();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(seen, DoneCause::kCancelled);

  // Registered after the end: runs at once, on this thread.
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  ctx.OnDone([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, caller);
}

TEST(Context, ManyThreadsCancellingAtOnceRunEachCallbackOnce) {
  constexpr int kThreads = 8;
  constexpr int kChildren = 200;
  Context root = Context::WithCancel(Context::Background());
  std::vector<Context> children;
  std::atomic<int> calls{0};
  for (int i = 0; i < kChildren; ++i) {
    // Odd i hang directly under root, while even i chain under the previous child, so one end can
    // reach a state along several paths.
    children.push_back(Context::WithCancel(i % 2 ? root : children.empty() ? root : children.back()));
    children.back().OnDone([&] { calls.fetch_add(1); });
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Some threads end children, some the root, while others create and drop contexts.
      for (int i = t; i < kChildren; i += kThreads) {
        // Only threads 0, 3 and 6 cancel children; the others register and drop children with 1ms
        // timers while ends are in flight.
        if (t % 3 == 0) children[static_cast<size_t>(i)].Cancel();
        Context scratch = Context::WithTimeout(children[static_cast<size_t>(i)], 1ms);
        scratch.OnDone([] {});
      }
      root.Cancel();
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(calls.load(), kChildren);
  for (const Context& child : children) EXPECT_TRUE(child.done());
}

}  // namespace
}  // namespace corvane
