#pragma once
// Independent parts of one long job, such as the stores of a restored
// measurement or the histories copied into a saved chunk, run side by side
// on a few short-lived threads.
//
// Such a job mostly writes memory fresh from the system. A virtual machine
// (and a system that has just freed that much) backs fresh pages several
// times faster for a few threads at once than for one: 188 MB took 275 ms
// on one thread and 90 ms on four.
//
// - The calling thread takes parts too; every thread takes the next part
//   left until none is, and the helpers are joined before Run returns.
// - A helper that cannot be started leaves its share to the others, so the
//   job is done, on one thread if need be.
// - When a part throws, no new part is begun, and the first exception is
//   rethrown on the calling thread once every thread has stopped.
// Never for the audio thread: it starts threads.

#include <cstdint>
#include <functional>
#include <vector>

namespace parallel_tasks {

// At most this many threads, the caller's included.
constexpr int kMaxThreads = 4;

// Fresh memory one thread writes in about the time a helper takes to start
// and end (its stack, its allocator arena, the system calls): a job gains a
// helper for each such share beyond the caller's. A small job, such as a
// short measurement's state, runs on the calling thread alone.
constexpr int64_t kBytesPerHelper = int64_t(4) << 20;

// At most this many while the audio thread runs beside the job: fresh
// memory touched on several threads at once stalls it for longer.
constexpr int kThreadsBesideAudio = 2;

// The threads worth running a job that writes `bytes` on, the caller's
// included: 1 for less than two shares, at most `most`.
int ThreadsForBytes(int64_t bytes, int most = kMaxThreads);

using Task = std::function<void()>;

// Runs every task once, on up to `threads` threads (the caller's included).
// Give the longest tasks first: each thread takes them in order.
void Run(const std::vector<Task>& tasks, int threads = kMaxThreads);

}  // namespace parallel_tasks
