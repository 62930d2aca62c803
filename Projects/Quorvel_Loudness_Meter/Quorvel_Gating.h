#pragma once
// The gated sets of integrated loudness (BS.1770) and loudness range
// (EBU Tech 3342), kept so that a 100 ms step costs O(log n) whatever the
// length of the history, and exact: a set holds one entry per 100 ms slot
// whose stored energy passes the absolute gate, ordered by energy in a treap
// whose nodes carry their subtree's count and energy sum. Sums are fixed
// point (units of 2^-47, exact for every float above the absolute gate), so
// taking a slot's entry out cancels it exactly whatever happened in between.
// The fixed point reaches 2^40 (+120 dB); the part of an energy above that,
// which only a blown-up signal gives, is summed beside it in double
// precision, so such a block still counts with its full energy.
// Nodes live in pages that never move, found through a sparse table of page
// pointers, and freed nodes are chained for reuse, so an installed set takes
// its growth from the engine's BlockPool like the histories do; the slot
// index is sparse, so a jump far ahead adds one page, and a pre-roll only
// moves its origin. A reset replaces the whole set (the old one is retired,
// not emptied).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_History.h"
#include "Projects/Quorvel_Loudness_Meter/Quorvel_StoredValues.h"

__extension__ typedef __int128 GateFixed;

// A sum of energies: the fixed-point part up to 2^40 each, and the rest.
struct GateSum {
  GateFixed fixed = 0;
  double excess = 0.0;
  GateSum& operator+=(const GateSum& other) {
    fixed += other.fixed;
    excess += other.excess;
    return *this;
  }
  bool operator==(const GateSum& other) const { return fixed == other.fixed && excess == other.excess; }
};

class GateSet : public Retirable {
 public:
  // Energies at or below this (-70 LUFS) never enter: the absolute gate.
  static constexpr double kAbsoluteGate = 1e-7;
  static bool PassesAbsoluteGate(double energy) { return energy > kAbsoluteGate; }
  static double ToEnergy(const GateSum& sum);
  // The energies that pass the absolute gate, ascending: what a set of
  // these energies holds, in rank order.
  static LargeVector<float> SortedPassing(StoredValues<float> energies);

  GateSet() : mNodeOfSlot(kIndexPageBits, -1), mNodePages(kTablePageBits, nullptr) {}
  ~GateSet() override;
  // The set of slots 0 .. energies.size() - 1 holding these energies, built
  // in O(n log n) by sorting and one linear tree build (for a restore).
  explicit GateSet(StoredValues<float> energies);
  // The same set holding only the slots that `held` admits: each value in
  // it (a saved set's energies, in any order) admits one slot of that
  // energy, of equal energies the latest slot first. The energies of the
  // slots left out become 0.0, as a block kept out of the set is stored, so
  // the history and the set agree. An empty `held` admits every slot.
  GateSet(LargeVector<float>& energies, StoredValues<float> held);
  GateSet(const GateSet&) = delete;
  GateSet& operator=(const GateSet&) = delete;

  // [writer, once the set is the writer's alone] Growth takes its blocks from `pool`.
  void UsePool(BlockPool* pool);
  // What a pool keeps in stock for a set's growth: `count` of each block size.
  static void Stock(BlockPool& pool, int count);

  // [a set nobody else sees yet] Slots up to `reach` away from the first,
  // either way (a pre-roll), never grow the slot index's directory.
  void ReserveSlots(int64_t reach) { mNodeOfSlot.Reserve(mShift - reach, mShift + reach); }

  // The slot's entry becomes `energy` (none when it fails the absolute gate).
  void SetSlot(size_t slot, double energy);
  // Shifts every slot up by count (pre-roll), in O(1); the new slots hold nothing.
  void Prepend(size_t count);

  int64_t Count() const { return CountOf(mRoot); }
  // A count that moves whenever an entry leaves or enters the set: what was
  // read from the set with the same count is still what it holds.
  uint64_t Changes() const { return mChanges; }
  GateSum TotalSum() const { return SumOf(mRoot); }
  // Count and sum of the entries whose energy is above `threshold`.
  void Above(double threshold, int64_t* count, GateSum* sum) const;
  // Energy of the entry of 0-based rank r in ascending order (r < Count()).
  double EnergyOfRank(int64_t rank) const;

  size_t BytesAllocated() const;

 private:
  // The subtree's sum is kept as its two parts, so that a node stays 48 bytes.
  struct Node {
    GateFixed sumFixed;
    double sumExcess;
    double energy;
    int32_t left;  // a freed node: the next freed one
    int32_t right;
    uint32_t priority;
    int32_t count;
  };
  static constexpr int kIndexPageBits = 12;
  static constexpr int kNodePageBits = 6;
  static constexpr int kTablePageBits = 6;
  static constexpr size_t kNodePageBytes = sizeof(Node) << kNodePageBits;
  static_assert(alignof(Node) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "node pages are plain blocks");

  Node& At(int32_t id) { return mNodePages.Get(id >> kNodePageBits)[id & ((1 << kNodePageBits) - 1)]; }
  const Node& At(int32_t id) const { return mNodePages.Get(id >> kNodePageBits)[id & ((1 << kNodePageBits) - 1)]; }
  // A node with the next id, on a new page when the last one is full.
  Node& Append();

  int32_t NewNode(double energy);
  bool Less(int32_t a, int32_t b) const;  // by energy, then by node id
  void Update(int32_t n);
  int32_t Merge(int32_t a, int32_t b);
  void Split(int32_t root, int32_t key, bool keyGoesLeft, int32_t* left, int32_t* right);
  // Node `id` into the tree, or out of it; its count and sum stay its own.
  void Insert(int32_t id);
  void Remove(int32_t id);
  bool FixedPointOnly() const;
  int64_t CountOf(int32_t n) const { return n < 0 ? 0 : At(n).count; }
  GateSum SumOf(int32_t n) const { return n < 0 ? GateSum{} : GateSum{At(n).sumFixed, At(n).sumExcess}; }
  static void SetSum(Node& n, const GateSum& sum) {
    n.sumFixed = sum.fixed;
    n.sumExcess = sum.excess;
  }

  // Keys of the passing slots, sorted by energy, then by slot.
  static LargeVector<uint64_t> SortedKeys(StoredValues<float> energies);
  void BuildFromKeys(const LargeVector<uint64_t>& keys, size_t slots);
  int32_t BuildFromSorted(const LargeVector<uint64_t>& keys, LargeVector<int32_t>& nodeOfSlot);
  void* NewNodePage();

  std::unique_ptr<PageSlab> mSlab;               // a bulk build's pages; before the tables, which go first
  SparseCells<ValueCell<int32_t>> mNodeOfSlot;  // index slot + mShift; -1 = the slot is not in the set
  SparseCells<ValueCell<Node*>> mNodePages;     // index id >> kNodePageBits
  int32_t mNodeCount = 0;                       // ids handed out
  int32_t mFreeNode = -1;                       // the last node freed; -1 = none
  BlockPool* mPool = nullptr;                   // null: the allocator
  int64_t mShift = 0;
  RetireList mOutgrownTables;  // nobody else reads the index: freed with the set
  int32_t mRoot = -1;
  uint64_t mChanges = 0;
};

// What BS.1770 and Tech 3342 give for the entries held.
struct GateResult {
  bool empty = true;
  double value = 0.0;  // LUFS for integrated, LU for range
  double low = 0.0;    // range only: energies at the 10th and 95th percentiles
  double high = 0.0;
};

// Integrated loudness: relative threshold = mean of the held energies times
// gateFactor; result = 10 log10 of the mean of the energies above it.
GateResult ComputeIntegrated(const GateSet& blocks, double gateFactor);
// Loudness range: relative gate -20 LU, 10th to 95th percentile.
GateResult ComputeRange(const GateSet& blocks);

// The last result computed from one set, computed again only once the set,
// its entries or the gate factor changed. A walk of a long measurement's set
// from its root reaches tens of nodes that the cache no longer holds when
// the steps come 100 ms apart; a step that left the set as it was (the
// blocks still warming up after a reset, a jump or a pre-roll, a paused or
// silent block) gives the same result without one.
class GateResultCache {
 public:
  // The result of compute(), which computes it from `set` under `factor`.
  template <class Compute>
  const GateResult& Get(const GateSet& set, double factor, Compute&& compute) {
    if (!mValid || &set != mSet || set.Changes() != mChanges || factor != mFactor) {
      mResult = compute();
      mSet = &set;
      mChanges = set.Changes();
      mFactor = factor;
      mValid = true;
    }
    return mResult;
  }
  // A set installed in place of another may sit at the address of one freed
  // since: the next Get computes in any case.
  void Forget() { mValid = false; }

 private:
  GateResult mResult;
  const GateSet* mSet = nullptr;
  uint64_t mChanges = 0;
  double mFactor = 0.0;
  bool mValid = false;
};
