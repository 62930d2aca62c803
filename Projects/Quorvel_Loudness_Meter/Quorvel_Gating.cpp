#include "Projects/Quorvel_Loudness_Meter/Quorvel_Gating.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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

double ExcessOfOne(double energy) { return energy > kLargestEnergy ? energy - kLargestEnergy : 0.0; }

GateSum SumOfOne(double energy) { return GateSum{ToFixed(energy), ExcessOfOne(energy)}; }

}  // namespace

double GateSet::ToEnergy(const GateSum& sum) { return static_cast<double>(sum.fixed) * kFromFixed + sum.excess; }

GateSet::~GateSet() {
  FreeTree(mRoot);
  while (Node* root = mSetAside) {
    mSetAside = root->nextSetAside;
    FreeTree(root);
  }
  while (Node* node = TakeFreed()) FreeNode(node);
}

void GateSet::UsePool(BlockPool* pool) {
  mPool = pool;
  mEnergyOfSlot.UsePool(pool);
}

void GateSet::Stock(BlockPool& pool, int count) {
  // An engine holds two sets, which grow together.
  pool.Keep(kNodeBytes, count);
  pool.Keep(SparseCells<ValueCell<double>>::PageBytes(kIndexPageBits), 2);
}

GateSet::Node* GateSet::NewNode(int level) {
  void* block = TakeFreed();
  if (!block) block = TakeSetAside();
  if (!block) {
    block = mSlab ? mSlab->Take(kNodeBytes) : nullptr;
    if (!block) block = mPool ? mPool->Take(kNodeBytes) : BlockPool::Allocate(kNodeBytes);
    ++mNodesHeld;
  }
  Node* node = static_cast<Node*>(block);
  node->size = 0;
  node->level = level;
  return node;
}

void GateSet::KeepFreed(Node* node) {
  std::memcpy(static_cast<void*>(node), &mFreeNodes, sizeof mFreeNodes);
  mFreeNodes = node;
  ++mFreeCount;
}

GateSet::Node* GateSet::TakeFreed() {
  Node* node = mFreeNodes;
  if (node) {
    std::memcpy(&mFreeNodes, static_cast<const void*>(node), sizeof mFreeNodes);
    --mFreeCount;
  }
  return node;
}

// A node of a tree a restart set aside: its children, if any, are set
// aside in its place (bounded work per node taken).
GateSet::Node* GateSet::TakeSetAside() {
  Node* node = mSetAside;
  if (!node) return nullptr;
  mSetAside = node->nextSetAside;
  --mSetAsideCount;
  if (node->level > 0) {
    Branch* b = static_cast<Branch*>(node);
    for (int k = 0; k < b->size; ++k) {
      b->child[k]->nextSetAside = mSetAside;
      mSetAside = b->child[k];
    }
  }
  return node;
}

// Blocks of the bulk build's slab go with the slab; the rest are freed.
void GateSet::FreeNode(Node* node) {
  if (!mSlab || !mSlab->Holds(node)) BlockPool::Free(node);
}

void GateSet::FreeTree(Node* node) {
  if (!node) return;
  if (node->level > 0) {
    const Branch* b = static_cast<const Branch*>(node);
    for (int k = 0; k < b->size; ++k) FreeTree(b->child[k]);
  }
  FreeNode(node);
}

// The last child whose low key is at or below the key: every key counted is
// below the next one's, so the count is that child's index. Counting reads
// all of a branch's keys at once, where a binary search waits on each probe.
int GateSet::ChildFor(const Branch& b, double energy, int64_t cell) {
  int index = 0;
  for (int k = 1; k < b.size; ++k) index += !Less(energy, cell, b.lowEnergy[k], b.lowCell[k]);
  return index;
}

// The number of the leaf's keys below the key: where it is or belongs.
int GateSet::PlaceIn(const Leaf& leaf, double energy, int64_t cell) {
  int place = 0;
  for (int k = 0; k < leaf.size; ++k) place += Less(leaf.energy[k], leaf.cell[k], energy, cell);
  return place;
}

GateSet::Leaf* GateSet::Descend(double energy, int64_t cell, Path* path) const {
  Node* node = mRoot;
  path->depth = 0;
  while (node->level > 0) {
    Branch* b = static_cast<Branch*>(node);
    const int k = ChildFor(*b, energy, cell);
    path->branch[path->depth] = b;
    path->index[path->depth] = k;
    ++path->depth;
    node = b->child[k];
  }
  return static_cast<Leaf*>(node);
}

GateSet::Totals GateSet::TotalsOf(const Node* node) {
  Totals totals;
  if (node->level == 0) {
    const Leaf* leaf = static_cast<const Leaf*>(node);
    totals.count = leaf->size;
    for (int k = 0; k < leaf->size; ++k) totals.sum += SumOfOne(leaf->energy[k]);
    return totals;
  }
  const Branch* b = static_cast<const Branch*>(node);
  for (int k = 0; k < b->size; ++k) {
    totals.count += b->count[k];
    totals.sum += GateSum{b->fixed[k], b->excess[k]};
  }
  return totals;
}

double GateSet::ExcessOf(const Node* node) {
  double excess = 0.0;
  if (node->level == 0) {
    const Leaf* leaf = static_cast<const Leaf*>(node);
    for (int k = 0; k < leaf->size; ++k) excess += ExcessOfOne(leaf->energy[k]);
  } else {
    const Branch* b = static_cast<const Branch*>(node);
    for (int k = 0; k < b->size; ++k) excess += b->excess[k];
  }
  return excess;
}

void GateSet::RefreshExcess(const Path& path) {
  for (int level = path.depth - 1; level >= 0; --level) {
    Branch* b = path.branch[level];
    for (int k = 0; k < b->size; ++k) b->excess[k] = ExcessOf(b->child[k]);
  }
}

GateSum GateSet::TotalSum() const { return mRoot ? TotalsOf(mRoot).sum : GateSum{}; }

GateSet::Key GateSet::LowOf(const Node* node) {
  if (node->level == 0) {
    const Leaf* leaf = static_cast<const Leaf*>(node);
    return Key{leaf->energy[0], leaf->cell[0]};
  }
  const Branch* b = static_cast<const Branch*>(node);
  return Key{b->lowEnergy[0], b->lowCell[0]};
}

void GateSet::PutChild(Branch* b, int at, Node* child, const Totals& totals, const Key& low) {
  const int after = b->size - at;
  std::memmove(&b->fixed[at + 1], &b->fixed[at], sizeof b->fixed[0] * after);
  std::memmove(&b->lowEnergy[at + 1], &b->lowEnergy[at], sizeof b->lowEnergy[0] * after);
  std::memmove(&b->lowCell[at + 1], &b->lowCell[at], sizeof b->lowCell[0] * after);
  std::memmove(&b->excess[at + 1], &b->excess[at], sizeof b->excess[0] * after);
  std::memmove(&b->child[at + 1], &b->child[at], sizeof b->child[0] * after);
  std::memmove(&b->count[at + 1], &b->count[at], sizeof b->count[0] * after);
  b->fixed[at] = totals.sum.fixed;
  b->excess[at] = totals.sum.excess;
  b->lowEnergy[at] = low.energy;
  b->lowCell[at] = low.cell;
  b->child[at] = child;
  b->count[at] = totals.count;
  ++b->size;
}

void GateSet::TakeChild(Branch* b, int at) {
  const int after = b->size - at - 1;
  std::memmove(&b->fixed[at], &b->fixed[at + 1], sizeof b->fixed[0] * after);
  std::memmove(&b->lowEnergy[at], &b->lowEnergy[at + 1], sizeof b->lowEnergy[0] * after);
  std::memmove(&b->lowCell[at], &b->lowCell[at + 1], sizeof b->lowCell[0] * after);
  std::memmove(&b->excess[at], &b->excess[at + 1], sizeof b->excess[0] * after);
  std::memmove(&b->child[at], &b->child[at + 1], sizeof b->child[0] * after);
  std::memmove(&b->count[at], &b->count[at + 1], sizeof b->count[0] * after);
  --b->size;
}

GateSet::Node* GateSet::SplitLeaf(Leaf* leaf, int keep) {
  Leaf* right = static_cast<Leaf*>(NewNode(0));
  right->size = leaf->size - keep;
  std::memcpy(right->energy, leaf->energy + keep, sizeof leaf->energy[0] * right->size);
  std::memcpy(right->cell, leaf->cell + keep, sizeof leaf->cell[0] * right->size);
  leaf->size = keep;
  return right;
}

GateSet::Node* GateSet::SplitBranch(Branch* branch, int keep) {
  Branch* right = static_cast<Branch*>(NewNode(branch->level));
  const int moved = branch->size - keep;
  std::memcpy(right->fixed, branch->fixed + keep, sizeof branch->fixed[0] * moved);
  std::memcpy(right->lowEnergy, branch->lowEnergy + keep, sizeof branch->lowEnergy[0] * moved);
  std::memcpy(right->lowCell, branch->lowCell + keep, sizeof branch->lowCell[0] * moved);
  std::memcpy(right->excess, branch->excess + keep, sizeof branch->excess[0] * moved);
  std::memcpy(right->child, branch->child + keep, sizeof branch->child[0] * moved);
  std::memcpy(right->count, branch->count + keep, sizeof branch->count[0] * moved);
  right->size = moved;
  branch->size = keep;
  return right;
}

// Down to the leaf, adding the entry to the counts and sums on the way; a
// full node splits, and its new upper part goes into the parent beside it.
// A node split for an entry past its end keeps all it held: entries that
// come in order (a run of equal energies grows at its end, in slot order)
// then fill their nodes, where halving would leave each half empty.
void GateSet::Insert(double energy, int64_t cell) {
  if (!mRoot) mRoot = NewNode(0);
  Path path;
  Leaf* leaf = Descend(energy, cell, &path);
  const GateFixed fixed = ToFixed(energy);
  const bool blownUp = ExcessOfOne(energy) != 0.0;
  const bool watchExcess = blownUp || mBlownUpEntries > 0;  // else every excess sum is 0 and stays so
  for (int level = 0; level < path.depth; ++level) {
    Branch* b = path.branch[level];
    ++b->count[path.index[level]];
    b->fixed[path.index[level]] += fixed;
  }
  Node* risen = nullptr;  // a new node for the level above
  Leaf* target = leaf;
  int place = PlaceIn(*leaf, energy, cell);
  if (leaf->size == kLeafEntries) {
    const bool pastTheEnd = place == leaf->size;
    risen = SplitLeaf(leaf, pastTheEnd ? leaf->size : leaf->size / 2);
    if (pastTheEnd || place > leaf->size) {
      target = static_cast<Leaf*>(risen);
      place -= leaf->size;
    }
  }
  const int after = target->size - place;
  std::memmove(&target->energy[place + 1], &target->energy[place], sizeof target->energy[0] * after);
  std::memmove(&target->cell[place + 1], &target->cell[place], sizeof target->cell[0] * after);
  target->energy[place] = energy;
  target->cell[place] = cell;
  ++target->size;
  for (int level = path.depth - 1; level >= 0 && risen; --level) {
    Branch* b = path.branch[level];
    const int k = path.index[level];
    const Totals moved = TotalsOf(risen);
    b->count[k] -= moved.count;
    b->fixed[k] -= moved.sum.fixed;
    // What stays of the node that split may no longer hold the new entry,
    // so its sum is made again here, not only along the entry's path below.
    if (watchExcess) b->excess[k] = ExcessOf(b->child[k]);
    const Key low = LowOf(risen);
    // The split-off node goes right after the one it came from: a full
    // parent splits first.
    const bool pastTheEnd = k + 1 == b->size;
    Node* next = b->size == kBranchChildren ? SplitBranch(b, pastTheEnd ? b->size : b->size / 2) : nullptr;
    if (next && (pastTheEnd || k + 1 > b->size)) {
      PutChild(static_cast<Branch*>(next), k + 1 - b->size, risen, moved, low);
    } else {
      PutChild(b, k + 1, risen, moved, low);
    }
    risen = next;
  }
  if (risen) {
    Branch* root = static_cast<Branch*>(NewNode(mRoot->level + 1));
    PutChild(root, 0, mRoot, TotalsOf(mRoot), LowOf(mRoot));
    PutChild(root, 1, risen, TotalsOf(risen), LowOf(risen));
    mRoot = root;
  }
  ++mCount;
  if (blownUp) ++mBlownUpEntries;
  if (watchExcess) {
    Descend(energy, cell, &path);
    RefreshExcess(path);
  }
}

// False (and nothing changed) when the set holds no such entry.
bool GateSet::Remove(double energy, int64_t cell) {
  if (!mRoot) return false;
  Path path;
  Leaf* leaf = Descend(energy, cell, &path);
  const int place = PlaceIn(*leaf, energy, cell);
  if (place == leaf->size || leaf->energy[place] != energy || leaf->cell[place] != cell) return false;
  const GateFixed fixed = ToFixed(energy);
  for (int level = 0; level < path.depth; ++level) {
    Branch* b = path.branch[level];
    --b->count[path.index[level]];
    b->fixed[path.index[level]] -= fixed;
  }
  const int after = leaf->size - place - 1;
  std::memmove(&leaf->energy[place], &leaf->energy[place + 1], sizeof leaf->energy[0] * after);
  std::memmove(&leaf->cell[place], &leaf->cell[place + 1], sizeof leaf->cell[0] * after);
  --leaf->size;
  // An emptied node leaves its parent; nodes are not merged otherwise, so a
  // set never holds more nodes than at its largest. A root branch has two
  // children at least (below, one with a single child hands the root on),
  // and a removal empties at most one child of each, so only a root leaf
  // can empty: it stays, as the empty set.
  int level = path.depth - 1;
  Node* emptied = leaf->size == 0 ? leaf : nullptr;
  for (; level >= 0 && emptied; --level) {
    Branch* b = path.branch[level];
    TakeChild(b, path.index[level]);
    KeepFreed(emptied);
    emptied = b->size == 0 ? b : nullptr;
  }
  path.depth = level + 1;  // the branches whose sums for a child changed
  --mCount;
  const bool blownUp = ExcessOfOne(energy) != 0.0;
  if (blownUp || mBlownUpEntries > 0) RefreshExcess(path);
  if (blownUp) --mBlownUpEntries;
  // A root with one child hands the root on to it.
  while (mRoot->level > 0 && mRoot->size == 1) {
    Node* only = static_cast<Branch*>(mRoot)->child[0];
    KeepFreed(mRoot);
    mRoot = only;
  }
  return true;
}

void GateSet::SetSlot(size_t slot, double energy) {
  const int64_t cell = static_cast<int64_t>(slot) + mShift;
  const double held = mEnergyOfSlot.Get(cell);
  const bool passes = PassesAbsoluteGate(energy);
  if (held > 0.0) {
    Remove(held, cell);
    ++mChanges;
  }
  if (passes) {
    Insert(energy, cell);
    ++mChanges;
  }
  if (held > 0.0 || passes) mEnergyOfSlot.Set(cell, passes ? energy : kNotHeld, mOutgrownTables);
}

void GateSet::Prepend(size_t count) { mShift -= static_cast<int64_t>(count); }

void GateSet::Restart() {
  if (RestartsWhereItBegan()) {
    ClearRootLeaf();
  } else {
    mRoot->nextSetAside = mSetAside;
    mSetAside = mRoot;
    mRoot = nullptr;
    mSetAsideCount = mNodesHeld - mFreeCount;  // every node not free is in a tree set aside now
    mEnergyOfSlot.Restart();
    mEarlierEpochs = true;
  }
  mCount = 0;
  mBlownUpEntries = 0;
  ++mChanges;
}

bool GateSet::RestartsWhereItBegan() const { return !mRoot || mRoot->level == 0; }

// The index holds an energy only for the slots the tree holds: with those
// of the one leaf cleared, every slot from the first reads as not held again.
void GateSet::ClearRootLeaf() {
  if (!mRoot) return;
  const Leaf* leaf = static_cast<const Leaf*>(mRoot);
  for (int k = 0; k < leaf->size; ++k) mEnergyOfSlot.Set(leaf->cell[k], kNotHeld, mOutgrownTables);
  KeepFreed(mRoot);
  mRoot = nullptr;
}

std::unique_ptr<Retirable> GateSet::GiveUpSetAside() {
  if (!mEarlierEpochs) return nullptr;
  auto given = std::make_unique<GivenUpNodes>(mSlab);  // before anything changes: short of memory, all stays
  mEarlierEpochs = false;
  std::swap(given->trees, mSetAside);
  mNodesHeld -= mSetAsideCount;
  mSetAsideCount = 0;
  // A page of a bulk build's slab stays there, unused, and goes with it.
  // Only the turn holder reads the index: every earlier epoch goes.
  mEnergyOfSlot.Trim(mEnergyOfSlot.Epoch(), [&given](void* page, size_t, bool inSlab) {
    if (!inSlab) {
      // Short of memory, a page that cannot be noted stays allocated,
      // unreached, rather than leaving the trim half done.
      try {
        given->indexPages.push_back(page);
      } catch (const std::bad_alloc&) {
      }
    }
  });
  return given;
}

GateSet::GivenUpNodes::~GivenUpNodes() {
  while (Node* root = trees) {
    trees = root->nextSetAside;
    FreeTree(root);
  }
  for (void* page : indexPages) BlockPool::Free(page);
}

void GateSet::GivenUpNodes::FreeTree(Node* node) {
  if (node->level > 0) {
    const Branch* b = static_cast<const Branch*>(node);
    for (int k = 0; k < b->size; ++k) FreeTree(b->child[k]);
  }
  if (!slab || !slab->Holds(node)) BlockPool::Free(node);
}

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

void GateSet::BuildFromKeys(const LargeVector<uint64_t>& keys, StoredValues<float> energies) {
  // The nodes and the index of a set are built in one slab
  // (Quorvel_LargePages.h): one allocation for a short set, large pages for
  // a long one. The index's leaves and directories come from it too, as far
  // as room was kept for them. Nodes are filled to three quarters, so that
  // the first entries added after a restore do not split every one.
  using Index = SparseCells<ValueCell<double>>;
  constexpr size_t kLeafFill = kLeafEntries * 3 / 4;
  constexpr size_t kBranchFill = kBranchChildren * 3 / 4;
  const size_t slots = energies.size();
  const size_t leaves = (keys.size() + kLeafFill - 1) / kLeafFill;
  size_t nodes = leaves;
  for (size_t row = leaves; row > 1;) {
    row = (row + kBranchFill - 1) / kBranchFill;
    nodes += row;
  }
  const size_t indexPages = (slots + (size_t(1) << kIndexPageBits) - 1) >> kIndexPageBits;
  const size_t indexLeaves = static_cast<size_t>(Index::LeavesFor(static_cast<int64_t>(indexPages)));
  const size_t bytes = nodes * kNodeBytes + indexPages * Index::PageBytes(kIndexPageBits) +
                       indexLeaves * (Index::LeafBytes() + PageSlab::kAlignment) + Index::FirstDirectoryBytes() +
                       PageSlab::kAlignment;
  if (slots > 0) {
    mSlab = std::make_shared<PageSlab>(bytes);
    mEnergyOfSlot.BuildIn(mSlab.get());
  }
  std::vector<Node*> row;
  row.reserve(leaves);
  for (size_t l = 0; l < leaves; ++l) {
    Leaf* leaf = static_cast<Leaf*>(NewNode(0));
    const size_t first = keys.size() * l / leaves;
    const size_t end = keys.size() * (l + 1) / leaves;
    for (size_t i = first; i < end; ++i) {
      const uint32_t bits = static_cast<uint32_t>(keys[i] >> 32);
      float energy;
      std::memcpy(&energy, &bits, sizeof bits);
      leaf->energy[leaf->size] = energy;
      leaf->cell[leaf->size] = static_cast<int64_t>(keys[i] & 0xFFFFFFFFu) + mShift;
      ++leaf->size;
      if (ExcessOfOne(energy) != 0.0) ++mBlownUpEntries;
    }
    row.push_back(leaf);
  }
  for (int level = 1; row.size() > 1; ++level) {
    const size_t branches = (row.size() + kBranchFill - 1) / kBranchFill;
    std::vector<Node*> above;
    above.reserve(branches);
    for (size_t g = 0; g < branches; ++g) {
      Branch* b = static_cast<Branch*>(NewNode(level));
      for (size_t i = row.size() * g / branches; i < row.size() * (g + 1) / branches; ++i)
        PutChild(b, b->size, row[i], TotalsOf(row[i]), LowOf(row[i]));
      above.push_back(b);
    }
    row.swap(above);
  }
  mRoot = row.empty() ? nullptr : row.front();
  mCount = static_cast<int64_t>(keys.size());
  mEnergyOfSlot.Generate(
      0, static_cast<int64_t>(slots),
      [&](int64_t first, int64_t count, double* out) {
        for (int64_t i = 0; i < count; ++i) {
          const float e = energies[static_cast<size_t>(first + i)];
          out[i] = PassesAbsoluteGate(e) ? static_cast<double>(e) : kNotHeld;
        }
      },
      mOutgrownTables);
  if (mSlab) mSlab->Seal();
}

GateSet::GateSet(StoredValues<float> energies) : GateSet() { BuildFromKeys(SortedKeys(energies), energies); }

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
  BuildFromKeys(keys, energies);
}

// The children above the one where the threshold falls count whole; that
// one is looked into.
void GateSet::Above(double threshold, int64_t* count, GateSum* sum) const {
  int64_t c = 0;
  GateSum s;
  const Node* node = mRoot;
  while (node && node->level > 0) {
    const Branch* b = static_cast<const Branch*>(node);
    int k = 0;
    for (int j = 1; j < b->size; ++j) k += !(b->lowEnergy[j] > threshold);
    for (int j = k + 1; j < b->size; ++j) {
      c += b->count[j];
      s += GateSum{b->fixed[j], b->excess[j]};
    }
    node = b->child[k];
  }
  if (node) {
    const Leaf* leaf = static_cast<const Leaf*>(node);
    for (int k = 0; k < leaf->size; ++k) {
      if (leaf->energy[k] > threshold) {
        ++c;
        s += SumOfOne(leaf->energy[k]);
      }
    }
  }
  *count = c;
  *sum = s;
}

double GateSet::EnergyOfRank(int64_t rank) const {
  if (!mRoot || rank < 0 || rank >= mCount) return 0.0;
  const Node* node = mRoot;
  while (node->level > 0) {
    const Branch* b = static_cast<const Branch*>(node);
    int k = 0;
    while (k + 1 < b->size && rank >= b->count[k]) rank -= b->count[k++];
    node = b->child[k];
  }
  const Leaf* leaf = static_cast<const Leaf*>(node);
  return rank < leaf->size ? leaf->energy[rank] : 0.0;
}

size_t GateSet::BytesAllocated() const { return mNodesHeld * kNodeBytes + mEnergyOfSlot.BytesAllocated(); }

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
