#pragma once
// RenderClaim: one render of a unit at a time, each known by its own number.
//
// A render of a unit writes the unit's input scratch, its last pull time and
// the plug-in's state, none of which could be shared by two renders running
// at once on different threads. So a render claims the unit before it reads
// anything, and a second render that finds the unit claimed is refused at
// once (the audio thread never waits for another).
//
// One word holds it all: odd while a render holds the claim, and moved on by
// each claim and each release, so no two renders ever see the same odd
// value. A thread that must outlast the render running now (a closing
// upstream unit that has already ended its connection to this one) reads the
// word and waits until it changes: that is the end of exactly that render,
// however many other renders are tried meanwhile. Claims, releases and reads
// are sequentially consistent: a render claims before it loads its
// connection records, and a closing upstream stores the end of a connection
// before it reads the word, so one of the two always sees the other.

#include <atomic>
#include <cstdint>
#include <thread>

class RenderClaim {
public:
  // [audio thread] True when no other render held the unit; Release() follows.
  bool TryClaim() {
    uint64_t word = mWord.load();
    do {
      if (word & 1u) return false;
    } while (!mWord.compare_exchange_weak(word, word + 1));
    return true;
  }
  void Release() { mWord.fetch_add(1); }

  // [any thread but the one that holds the claim] Returns once the render
  // that held the claim when it was called, if any, has released it.
  void WaitForRelease() const {
    const uint64_t held = mWord.load();
    if (!(held & 1u)) return;
    while (mWord.load() == held) std::this_thread::yield();
  }

private:
  std::atomic<uint64_t> mWord{0};
};
