#include "Projects/Quorvel_Loudness_Meter/Quorvel_Gating.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kFixedPointBits = 47;
// Scaling by a power of two is exact, as std::ldexp would be, and a multiply
// costs far less than its call on every node of a bulk build.
constexpr double kToFixed = static_cast<double>(int64_t(1) << kFixedPointBits);
constexpr double kFromFixed = 1.0 / kToFixed;
// Keeps 2^31 entries of the largest accepted energy inside the 127-bit sum.
constexpr double kLargestEnergy = 1099511627776.0;  // 2^40, +120 dB

GateFixed ToFixed(double energy) {
  const double e = energy < kLargestEnergy ? energy : kLargestEnergy;
  const double scaled = e * kToFixed;
  // Converting to 128 bits is a library call; every energy below +55 dB fits
  // in 64 bits, which truncate the same way.
  constexpr double kFitsInt64 = 4611686018427387904.0;  // 2^62
  if (scaled < kFitsInt64) return static_cast<GateFixed>(static_cast<int64_t>(scaled));
  return static_cast<GateFixed>(scaled);
}

GateSum SumOfOne(double energy) {
  return GateSum{ToFixed(energy), energy > kLargestEnergy ? energy - kLargestEnergy : 0.0};
}

// Deterministic, well-mixed treap priorities.
uint32_t PriorityOf(uint32_t id) {
  uint32_t x = id * 0x9E3779B9u + 0x7F4A7C15u;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  return x ^ (x >> 16);
}

}  // namespace

double GateSet::ToEnergy(const GateSum& sum) { return static_cast<double>(sum.fixed) * kFromFixed + sum.excess; }

GateSet::~GateSet() {
  const int32_t pages = (mNodeCount + (1 << kNodePageBits) - 1) >> kNodePageBits;
  for (int32_t p = 0; p < pages; ++p) {
    Node* page = mNodePages.Get(p);
    if (!mSlab || !mSlab->Holds(page)) BlockPool::Free(page);
  }
}

void GateSet::UsePool(BlockPool* pool) {
  mPool = pool;
  mNodeOfSlot.UsePool(pool);
  mNodePages.UsePool(pool);
}

void GateSet::Stock(BlockPool& pool, int count) {
  // An engine holds two sets, which grow together.
  pool.Keep(kNodePageBytes, count);
  pool.Keep(SparseCells<ValueCell<int32_t>>::PageBytes(kIndexPageBits), 2);
  pool.Keep(SparseCells<ValueCell<Node*>>::PageBytes(kTablePageBits), 2);
  pool.Keep(SparseCells<ValueCell<Node*>>::LeafBytes(), 2);
}

GateSet::Node& GateSet::Append() {
  const int32_t id = mNodeCount++;
  const int32_t offset = id & ((1 << kNodePageBits) - 1);
  if (offset == 0) {
    mNodePages.Set(id >> kNodePageBits, static_cast<Node*>(NewNodePage()), mOutgrownTables);
  }
  return At(id);
}

void* GateSet::NewNodePage() {
  void* page = mSlab ? mSlab->Take(kNodePageBytes) : nullptr;
  if (page) return page;
  return mPool ? mPool->Take(kNodePageBytes) : BlockPool::Allocate(kNodePageBytes);
}

int32_t GateSet::NewNode(double energy) {
  int32_t id;
  if (mFreeNode >= 0) {
    id = mFreeNode;
    mFreeNode = At(id).left;
  } else {
    id = mNodeCount;
    Append();
  }
  Node& n = At(id);
  n.energy = energy;
  n.left = n.right = -1;
  n.priority = PriorityOf(static_cast<uint32_t>(id));
  n.count = 1;
  SetSum(n, SumOfOne(energy));
  return id;
}

bool GateSet::Less(int32_t a, int32_t b) const {
  const double ea = At(a).energy;
  const double eb = At(b).energy;
  return ea < eb || (ea == eb && a < b);
}

void GateSet::Update(int32_t id) {
  Node& n = At(id);
  n.count = static_cast<int32_t>(1 + CountOf(n.left) + CountOf(n.right));
  GateSum sum = SumOfOne(n.energy);
  sum += SumOf(n.left);
  sum += SumOf(n.right);
  SetSum(n, sum);
}

int32_t GateSet::Merge(int32_t a, int32_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  if (At(a).priority > At(b).priority) {
    At(a).right = Merge(At(a).right, b);
    Update(a);
    return a;
  }
  At(b).left = Merge(a, At(b).left);
  Update(b);
  return b;
}

// Left gets the entries ordered before `key` (and key itself when keyGoesLeft).
void GateSet::Split(int32_t root, int32_t key, bool keyGoesLeft, int32_t* left, int32_t* right) {
  if (root < 0) {
    *left = *right = -1;
    return;
  }
  const bool toLeft = Less(root, key) || (keyGoesLeft && root == key);
  Node& n = At(root);
  if (toLeft) {
    Split(n.right, key, keyGoesLeft, &n.right, right);
    *left = root;
  } else {
    Split(n.left, key, keyGoesLeft, left, &n.left);
    *right = root;
  }
  Update(root);
}

bool GateSet::FixedPointOnly() const { return mRoot < 0 || At(mRoot).sumExcess == 0.0; }

// A treap's shape follows from its keys and priorities alone, so the walks
// below leave the tree that splitting and merging it would. They touch only
// the nodes on the way to the place, where a split and a merge also read
// every node's other child to sum it up again: on a day of history those
// are some thirty lines the cache does not hold. Adding to and taking from
// the sums on the way is exact for the fixed-point part only, so a set with
// any part beyond it (a blown-up signal) is split and merged as before, its
// sums made again from the children in one fixed order.
void GateSet::Insert(int32_t id) {
  const Node& node = At(id);
  if (!FixedPointOnly() || node.sumExcess != 0.0) {
    int32_t before, after;
    Split(mRoot, id, false, &before, &after);
    mRoot = Merge(Merge(before, id), after);
    return;
  }
  int32_t* link = &mRoot;
  while (*link >= 0 && At(*link).priority > node.priority) {
    Node& above = At(*link);
    ++above.count;
    above.sumFixed += node.sumFixed;
    link = Less(id, *link) ? &above.left : &above.right;
  }
  int32_t left, right;
  Split(*link, id, false, &left, &right);
  Node& placed = At(id);
  placed.left = left;
  placed.right = right;
  Update(id);
  *link = id;
}

void GateSet::Remove(int32_t id) {
  if (!FixedPointOnly()) {
    int32_t before, rest, node, after;
    Split(mRoot, id, false, &before, &rest);
    Split(rest, id, true, &node, &after);
    mRoot = Merge(before, after);
    return;
  }
  const GateFixed fixed = SumOfOne(At(id).energy).fixed;
  int32_t* link = &mRoot;
  while (*link != id) {
    Node& above = At(*link);
    --above.count;
    above.sumFixed -= fixed;
    link = Less(id, *link) ? &above.left : &above.right;
  }
  *link = Merge(At(id).left, At(id).right);
}

void GateSet::SetSlot(size_t slot, double energy) {
  const int64_t cell = static_cast<int64_t>(slot) + mShift;
  const int32_t held = mNodeOfSlot.Get(cell);
  if (held >= 0) {
    Remove(held);
    At(held).left = mFreeNode;
    mFreeNode = held;
    mNodeOfSlot.Set(cell, -1, mOutgrownTables);
    ++mChanges;
  }
  if (!PassesAbsoluteGate(energy)) return;
  const int32_t id = NewNode(energy);
  Insert(id);
  mNodeOfSlot.Set(cell, id, mOutgrownTables);
  ++mChanges;
}

void GateSet::Prepend(size_t count) { mShift -= static_cast<int64_t>(count); }

namespace {

// Entries of the set as sortable keys: the energy's bits above the slot. The
// bits of positive floats order as the floats do, so the keys sort by
// energy, then by slot.
uint64_t KeyOf(float energy, size_t slot) {
  uint32_t bits;
  std::memcpy(&bits, &energy, sizeof bits);
  return (static_cast<uint64_t>(bits) << 32) | static_cast<uint64_t>(slot);
}

// Least-significant-digit radix sort on the bits from `lowestBit` up, 11
// bits a pass: its table of digits takes 16 KB, where 16 bits a pass would
// save a pass of a day's set (which costs about as much) for a 512 KB table
// of fresh memory. Passes in which every key has the same digit are
// skipped. Stable: keys equal in those bits keep their order.
template <class Keys>
void RadixSort(Keys& keys, int lowestBit = 0) {
  using Key = typename Keys::value_type;
  constexpr int kDigitBits = 11;
  constexpr Key kDigitMask = (Key(1) << kDigitBits) - 1;
  // A pass over a short set costs more than a comparison sort of it; both
  // are stable on the same bits, so they give one order.
  constexpr size_t kShortSet = 4096;
  if (keys.size() < kShortSet) {
    std::stable_sort(keys.begin(), keys.end(), [lowestBit](Key a, Key b) { return (a >> lowestBit) < (b >> lowestBit); });
    return;
  }
  Keys scratch(keys.size());
  std::vector<size_t> offsets((size_t(1) << kDigitBits) + 1);
  for (int shift = lowestBit; shift < static_cast<int>(8 * sizeof(Key)); shift += kDigitBits) {
    std::fill(offsets.begin(), offsets.end(), 0);
    for (Key k : keys) ++offsets[((k >> shift) & kDigitMask) + 1];
    if (std::any_of(offsets.begin() + 1, offsets.end(), [&](size_t n) { return n == keys.size(); })) continue;
    for (size_t d = 1; d < offsets.size(); ++d) offsets[d] += offsets[d - 1];
    for (Key k : keys) scratch[offsets[(k >> shift) & kDigitMask]++] = k;
    keys.swap(scratch);
  }
}

}  // namespace

LargeVector<float> GateSet::SortedPassing(StoredValues<float> energies) {
  LargeVector<uint32_t> keys;
  keys.reserve(energies.size());
  for (size_t i = 0; i < energies.size(); ++i) {
    const float e = energies[i];
    if (!PassesAbsoluteGate(e)) continue;
    uint32_t bits;
    std::memcpy(&bits, &e, sizeof bits);
    keys.push_back(bits);
  }
  RadixSort(keys);
  LargeVector<float> sorted(keys.size());
  if (!keys.empty()) std::memcpy(sorted.data(), keys.data(), keys.size() * sizeof(float));
  return sorted;
}

LargeVector<uint64_t> GateSet::SortedKeys(StoredValues<float> energies) {
  LargeVector<uint64_t> keys;
  keys.reserve(energies.size());
  for (size_t i = 0; i < energies.size(); ++i)
    if (PassesAbsoluteGate(energies[i])) keys.push_back(KeyOf(energies[i], i));
  // The keys went in by slot, so a stable sort on the energy bits alone
  // leaves equal energies ordered by slot.
  RadixSort(keys, 32);
  return keys;
}

void GateSet::BuildFromKeys(const LargeVector<uint64_t>& keys, size_t slots) {
  // The nodes and the index of a set are built in one slab
  // (Quorvel_LargePages.h): one allocation for a short set, large pages for
  // a long one. The index's leaves and directories come from it too, as far
  // as room was kept for them.
  using Index = SparseCells<ValueCell<int32_t>>;
  const size_t nodePages = (keys.size() + (size_t(1) << kNodePageBits) - 1) >> kNodePageBits;
  const size_t indexPages = (slots + (size_t(1) << kIndexPageBits) - 1) >> kIndexPageBits;
  const size_t indexLeaves = static_cast<size_t>(Index::LeavesFor(static_cast<int64_t>(indexPages)));
  const size_t bytes = nodePages * kNodePageBytes + indexPages * Index::PageBytes(kIndexPageBits) +
                       indexLeaves * (Index::LeafBytes() + PageSlab::kAlignment) + Index::FirstDirectoryBytes() +
                       PageSlab::kAlignment;
  if (slots > 0) {
    mSlab = std::make_unique<PageSlab>(bytes);
    mNodeOfSlot.BuildIn(mSlab.get());
  }
  // Node ids in ascending order: ties between equal energies then order by
  // id, as SetSlot's insertions would keep them.
  LargeVector<int32_t> nodeOfSlot(slots, -1);
  mRoot = BuildFromSorted(keys, nodeOfSlot);
  mNodeOfSlot.Generate(
      0, static_cast<int64_t>(nodeOfSlot.size()),
      [&](int64_t first, int64_t count, int32_t* out) {
        std::copy_n(nodeOfSlot.begin() + first, count, out);
      },
      mOutgrownTables);
  if (mSlab) mSlab->Seal();
}

GateSet::GateSet(StoredValues<float> energies) : GateSet() { BuildFromKeys(SortedKeys(energies), energies.size()); }

namespace {

uint32_t EnergyBitsOf(uint64_t key) { return static_cast<uint32_t>(key >> 32); }

// The bits of the passing energies of `held`, ascending. A list written by
// a set is sorted already and is only read then.
LargeVector<uint32_t> SortedPassingBits(StoredValues<float> held) {
  LargeVector<uint32_t> bits;
  bits.reserve(held.size());
  for (size_t i = 0; i < held.size(); ++i) {
    const float e = held[i];
    if (!GateSet::PassesAbsoluteGate(e) || !std::isfinite(e)) continue;
    uint32_t b;
    std::memcpy(&b, &e, sizeof b);
    bits.push_back(b);
  }
  if (!std::is_sorted(bits.begin(), bits.end())) RadixSort(bits);
  return bits;
}

}  // namespace

GateSet::GateSet(LargeVector<float>& energies, StoredValues<float> held) : GateSet() {
  LargeVector<uint64_t> keys = SortedKeys(energies);
  if (!held.empty()) {
    const LargeVector<uint32_t> admitted = SortedPassingBits(held);
    // Both ascending by energy: walk them together, one run of equal
    // energies at a time, keeping the run's last slots.
    size_t kept = 0, h = 0;
    for (size_t first = 0; first < keys.size();) {
      const uint32_t bits = EnergyBitsOf(keys[first]);
      size_t end = first;
      while (end < keys.size() && EnergyBitsOf(keys[end]) == bits) ++end;
      while (h < admitted.size() && admitted[h] < bits) ++h;
      size_t copies = 0;
      for (; h < admitted.size() && admitted[h] == bits; ++h) ++copies;
      const size_t leftOut = end - first - std::min(copies, end - first);
      for (size_t k = first; k < first + leftOut; ++k) energies[keys[k] & 0xFFFFFFFFu] = 0.0f;
      for (size_t k = first + leftOut; k < end; ++k) keys[kept++] = keys[k];
      first = end;
    }
    keys.resize(kept);
  }
  BuildFromKeys(keys, energies.size());
}

// The nodes, in key order, are the Cartesian tree of their priorities: built
// in one pass with a stack holding the tree's right spine. A node leaves the
// spine only when its subtree is complete, and its right child is the node
// that left just before it, so its count and sum are taken then from what
// the spine carries. Nodes are appended in order and reached through
// pointers, not through the page table.
int32_t GateSet::BuildFromSorted(const LargeVector<uint64_t>& keys, LargeVector<int32_t>& nodeOfSlot) {
  struct Subtree {
    int32_t root = -1;
    int64_t count = 0;
    GateSum sum;
  };
  struct SpineEntry {
    Node* node;
    int32_t id;
    Subtree left;
  };
  std::vector<SpineEntry> spine;
  // The subtree of a spine entry once its right subtree is known.
  const auto complete = [](const SpineEntry& e, const Subtree& right) {
    e.node->count = static_cast<int32_t>(1 + e.left.count + right.count);
    GateSum sum = SumOfOne(e.node->energy);
    sum += e.left.sum;
    sum += right.sum;
    SetSum(*e.node, sum);
    return Subtree{e.id, e.node->count, sum};
  };
  for (size_t i = 0; i < keys.size(); ++i) {
    const int32_t id = static_cast<int32_t>(i);
    Node* node = &Append();
    const uint32_t bits = static_cast<uint32_t>(keys[i] >> 32);
    float energy;
    std::memcpy(&energy, &bits, sizeof bits);
    node->energy = energy;
    node->priority = PriorityOf(static_cast<uint32_t>(id));
    node->right = -1;
    nodeOfSlot[keys[i] & 0xFFFFFFFFu] = id;
    Subtree popped;
    while (!spine.empty() && spine.back().node->priority < node->priority) {
      popped = complete(spine.back(), popped);
      spine.pop_back();
    }
    node->left = popped.root;
    if (!spine.empty()) spine.back().node->right = id;
    spine.push_back(SpineEntry{node, id, popped});
  }
  Subtree right;
  while (!spine.empty()) {
    right = complete(spine.back(), right);
    spine.pop_back();
  }
  return right.root;
}

void GateSet::Above(double threshold, int64_t* count, GateSum* sum) const {
  int64_t c = 0;
  GateSum s;
  for (int32_t id = mRoot; id >= 0;) {
    const Node& n = At(id);
    if (n.energy > threshold) {
      c += 1 + CountOf(n.right);
      s += SumOfOne(n.energy);
      s += SumOf(n.right);
      id = n.left;
    } else {
      id = n.right;
    }
  }
  *count = c;
  *sum = s;
}

double GateSet::EnergyOfRank(int64_t rank) const {
  for (int32_t id = mRoot; id >= 0;) {
    const Node& n = At(id);
    const int64_t leftCount = CountOf(n.left);
    if (rank < leftCount) {
      id = n.left;
    } else if (rank == leftCount) {
      return n.energy;
    } else {
      rank -= leftCount + 1;
      id = n.right;
    }
  }
  return 0.0f;
}

size_t GateSet::BytesAllocated() const {
  const size_t pages = (static_cast<size_t>(mNodeCount) + (size_t(1) << kNodePageBits) - 1) >> kNodePageBits;
  return pages * kNodePageBytes + mNodePages.BytesAllocated() + mNodeOfSlot.BytesAllocated();
}

GateResult ComputeIntegrated(const GateSet& blocks, double gateFactor) {
  GateResult result;
  if (blocks.Count() == 0) return result;
  const double mean = GateSet::ToEnergy(blocks.TotalSum()) / static_cast<double>(blocks.Count());
  int64_t count = 0;
  GateSum sum;
  blocks.Above(mean * gateFactor, &count, &sum);
  if (count == 0) return result;
  const double gatedMean = GateSet::ToEnergy(sum) / static_cast<double>(count);
  result.empty = false;
  result.value = gatedMean > 1e-10 ? 10.0 * std::log10(gatedMean) : -200.0;
  return result;
}

GateResult ComputeRange(const GateSet& blocks) {
  GateResult result;
  if (blocks.Count() == 0) return result;
  const double mean = GateSet::ToEnergy(blocks.TotalSum()) / static_cast<double>(blocks.Count());
  int64_t above = 0;
  GateSum unused;
  blocks.Above(mean * 0.01, &above, &unused);
  if (above == 0) return result;  // cannot happen in exact arithmetic; never index past the list
  const int64_t first = blocks.Count() - above;
  result.low = blocks.EnergyOfRank(first + static_cast<int64_t>(static_cast<double>(above) * 0.1));
  result.high = blocks.EnergyOfRank(first + static_cast<int64_t>(static_cast<double>(above) * 0.95));
  result.empty = false;
  const double ratio = result.high / result.low;
  result.value = ratio > 1e-10 ? 10.0 * std::log10(ratio) : -200.0;
  return result;
}
