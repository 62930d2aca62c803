#pragma once
// The gated sets of integrated loudness (BS.1770) and loudness range
// (EBU Tech 3342), kept so that a 100 ms step costs O(log n) whatever the
// length of the history, and exact: a set holds one entry per 100 ms slot
// whose stored energy passes the absolute gate, ordered by energy (then by
// slot) in a B+ tree whose branches carry each child's count and energy
// sum. Sums are fixed point (units of 2^-47, exact for every float above
// the absolute gate), so taking a slot's entry out cancels it exactly
// whatever happened in between. The fixed point reaches 2^40 (+120 dB); the
// part of an energy above that, which only a blown-up signal gives, is
// summed beside it in double precision, so such a block still counts with
// its full energy. Those sums are made again from the children along every
// path that changes while the set holds such a block, so they are exactly
// 0 again once the last one left.
// Wide nodes keep a walk from the root to a few dependent fetches: on a long
// measurement, a 100 ms step's walk meets nodes the cache no longer holds,
// and a binary tree's walk waited for one fetch per level. Nodes are blocks
// that never move; freed ones are chained for reuse, and an installed set
// takes its growth from the engine's BlockPool like the histories do. The
// slot index holds each held slot's energy, which with the slot is the key
// of its entry; it is sparse, so a jump far ahead adds one page, and a
// pre-roll only moves its origin. A reset replaces the whole set (the old
// one is retired, not emptied), or, with no empty set at hand, restarts it
// in O(1): the tree is set aside whole, and the slot index moves to a new
// epoch, as the histories' cells do (Quorvel_History.h). The new tree takes
// its nodes from the one set aside before it takes any from the pool, and
// what is left of it is handed over to be freed by the next thread that
// frees (GiveUpSetAside).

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

  GateSet() : mEnergyOfSlot(kIndexPageBits, kNotHeld) {}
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
  void ReserveSlots(int64_t reach) { mEnergyOfSlot.Reserve(mShift - reach, mShift + reach); }

  // The slot's entry becomes `energy` (none when it fails the absolute gate).
  void SetSlot(size_t slot, double energy);
  // Shifts every slot up by count (pre-roll), in O(1); the new slots hold nothing.
  void Prepend(size_t count);
  // Empties the set, allocating and freeing nothing. A set of one leaf
  // (RestartsWhereItBegan) clears the few index entries it holds and keeps
  // its leaf for its next entries: bounded time, and the next slots land on
  // the index pages already there. Else, in O(1): the tree is set aside
  // (its nodes are taken up again, one by one, as the new tree grows), and
  // the slot index moves to a new epoch, in which every earlier entry reads
  // as not held; its pages are taken up again as the new slots reach them.
  void Restart();
  bool RestartsWhereItBegan() const;
  // [turn holder, not in real-time work] What restarts set aside and the
  // new set did not take up again (trees, index pages of earlier epochs),
  // to be freed once retired; null when there is none. Allocates.
  std::unique_ptr<Retirable> GiveUpSetAside();

  int64_t Count() const { return mCount; }
  // A count that moves whenever an entry leaves or enters the set: what was
  // read from the set with the same count is still what it holds.
  uint64_t Changes() const { return mChanges; }
  GateSum TotalSum() const;
  // Count and sum of the entries whose energy is above `threshold`.
  void Above(double threshold, int64_t* count, GateSum* sum) const;
  // Energy of the entry of 0-based rank r in ascending order (r < Count()).
  double EnergyOfRank(int64_t rank) const;

  size_t BytesAllocated() const;

 private:
  // An entry's place: by energy, then by the slot's cell, so that every
  // entry has a key of its own and the one to take out is found directly.
  struct Key {
    double energy;
    int64_t cell;
  };
  static bool Less(double energyA, int64_t cellA, double energyB, int64_t cellB) {
    return energyA < energyB || (energyA == energyB && cellA < cellB);
  }
  // Every node is a block of kNodeBytes; `level` 0 is a leaf.
  struct alignas(16) Node {
    int32_t size;
    int32_t level;
    Node* nextSetAside;  // a root set aside by a restart: the one set aside before it
  };
  static constexpr int kLeafEntries = 63;
  static constexpr int kBranchChildren = 19;
  // A tree grows a level only when its root splits, which takes some nine
  // splits of the level below for each: far more entries than a set ever
  // sees come before this depth.
  static constexpr int kMaxDepth = 32;
  struct Leaf : Node {
    double energy[kLeafEntries];
    int64_t cell[kLeafEntries];
  };
  // Child k holds the keys from (lowEnergy[k], lowCell[k]) up to the next
  // child's; what the first child's low holds is never read.
  struct Branch : Node {
    GateFixed fixed[kBranchChildren];
    double lowEnergy[kBranchChildren];
    int64_t lowCell[kBranchChildren];
    double excess[kBranchChildren];
    Node* child[kBranchChildren];
    int32_t count[kBranchChildren];
  };
  static constexpr size_t kNodeBytes = 1024;
  static_assert(sizeof(Leaf) <= kNodeBytes && sizeof(Branch) <= kNodeBytes, "nodes fit their blocks");
  static_assert(alignof(Branch) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "nodes are plain blocks");
  static constexpr int kIndexPageBits = 11;
  static constexpr double kNotHeld = -1.0;  // the index's fill: no entry (an entry's energy is positive)

  // The count and sum of a subtree, as its parent keeps them.
  struct Totals {
    int32_t count = 0;
    GateSum sum;
  };
  // The branches from the root down to a leaf, and the child taken in each.
  struct Path {
    Branch* branch[kMaxDepth];
    int index[kMaxDepth];
    int depth = 0;
  };

  // What GiveUpSetAside hands over: it frees the nodes and pages when it
  // goes, but not those of the slab, which it keeps alive until then.
  struct GivenUpNodes : Retirable {
    explicit GivenUpNodes(std::shared_ptr<PageSlab> from) : slab(std::move(from)) {}
    ~GivenUpNodes() override;
    void FreeTree(Node* node);
    std::shared_ptr<PageSlab> slab;
    Node* trees = nullptr;  // chained through nextSetAside
    std::vector<void*> indexPages;
  };

  Node* NewNode(int level);
  void FreeNode(Node* node);
  void KeepFreed(Node* node);  // for reuse
  Node* TakeFreed();           // null when none is kept
  Node* TakeSetAside();        // null when no tree is set aside
  void FreeTree(Node* node);
  void ClearRootLeaf();
  // Down to the leaf where the key is or belongs.
  Leaf* Descend(double energy, int64_t cell, Path* path) const;
  static int ChildFor(const Branch& b, double energy, int64_t cell);
  static int PlaceIn(const Leaf& leaf, double energy, int64_t cell);
  static Totals TotalsOf(const Node* node);
  static double ExcessOf(const Node* node);
  // The excess sums on the path, made again from the children, bottom up.
  void RefreshExcess(const Path& path);
  void Insert(double energy, int64_t cell);
  bool Remove(double energy, int64_t cell);
  // A full node's entries from `keep` on into a new node, returned.
  Node* SplitLeaf(Leaf* leaf, int keep);
  Node* SplitBranch(Branch* branch, int keep);
  static Key LowOf(const Node* node);
  static void PutChild(Branch* b, int at, Node* child, const Totals& totals, const Key& low);
  static void TakeChild(Branch* b, int at);

  // Keys of the passing slots, sorted by energy, then by slot.
  static LargeVector<uint64_t> SortedKeys(StoredValues<float> energies);
  // The set of `keys` (a subset of the passing slots of `energies`), whose
  // other slots are not held.
  void BuildFromKeys(const LargeVector<uint64_t>& keys, StoredValues<float> energies);

  std::shared_ptr<PageSlab> mSlab;                 // a bulk build's nodes; before the index, which goes first
  SparseCells<ValueCell<double>> mEnergyOfSlot;  // index slot + mShift
  Node* mRoot = nullptr;
  Node* mFreeNodes = nullptr;  // chained through their first bytes
  Node* mSetAside = nullptr;   // the roots of trees emptied by a restart, or of what is left of them
  size_t mNodesHeld = 0;       // blocks taken, in the tree, freed or set aside
  size_t mFreeCount = 0;       // of them, those freed for reuse
  size_t mSetAsideCount = 0;   // and those in the trees set aside
  bool mEarlierEpochs = false;  // a restart set something aside since the last GiveUpSetAside
  int64_t mCount = 0;
  int64_t mBlownUpEntries = 0;  // entries with a part beyond the fixed point
  BlockPool* mPool = nullptr;   // null: the allocator
  int64_t mShift = 0;
  RetireList mOutgrownTables;  // nobody else reads the index: freed with the set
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
