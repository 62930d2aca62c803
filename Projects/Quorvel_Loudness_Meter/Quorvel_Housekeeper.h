#pragma once
// Keeps every engine's block pool stocked and frees its retired storage a
// few times a second, on a thread of its own. A window's timer does the same
// while the window is open; with every window closed and a host that calls
// nothing else, nobody would, and once a pool's stock ran out (some 20 s of
// audio) the audio thread would take its next pages from the allocator.
//
// - An engine joins at the end of its construction and leaves at the start
//   of its destruction; once Leave returns, the housekeeper no longer
//   touches it.
// - The thread and its record live while an engine is joined: the first to
//   join makes them, the last to leave stops and joins the thread and frees
//   the record, so nothing outlives the engines, and a module unloaded after
//   its last engine went leaves nothing behind.
// - A sweep holds the housekeeper's lock, so Join and Leave wait for at most
//   one sweep. A sweep calls only what any thread but the audio thread may
//   call at any time (LoudnessMeter::ReleaseRetired), which waits for nobody.
// - fork: the lock is taken around it, so the child never inherits it held
//   by a sweep. The child has no housekeeping thread: it forgets the parent's
//   (whose handle and wait state it cannot use or destroy) and starts its own
//   when an engine next joins.
// - Without a thread (the system refused one) engines are still swept by
//   their window's timer and their host's calls, as before.
// - Wake asks for a sweep now rather than at the next period: an engine
//   that used up a spare storage wants the next one built before the next
//   block. It never waits, takes no lock and allocates nothing, so the audio
//   thread may call it.
// - A sweep that runs short of memory leaves the stocks short and tries
//   again at the next one; nothing it throws ends the thread.

class LoudnessMeter;

namespace housekeeper {

void Join(const LoudnessMeter& engine);
void Leave(const LoudnessMeter& engine);
void Wake();  // [any thread, the audio thread included]

// While one lives, the thread sweeps no engine (a sweep under way ends
// before the constructor returns), as when the system refused the thread:
// for tests and benchmarks of what the engines do with nobody refilling.
// Engines may join and leave meanwhile. Not for real-time work.
class HoldBack {
 public:
  HoldBack();
  ~HoldBack();
  HoldBack(const HoldBack&) = delete;
  HoldBack& operator=(const HoldBack&) = delete;
};

}  // namespace housekeeper
