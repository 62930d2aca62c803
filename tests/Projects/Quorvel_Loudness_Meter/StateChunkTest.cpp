// The meter's saved state: what a written chunk holds and where, that it
// reads back byte for byte, and what a damaged or foreign chunk does.

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MeterFixture.h"
#include "tools/MeterState.h"

using namespace qlm;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An interface that keeps what the saved state carries, as the readouts, the
// history view and the distribution display do.
class KeepingDisplays : public RecordingDisplays {
public:
  KeepingDisplays() { bins.fill(0.0); }
  HeldMaxima GetHeldMaxima() const override { return maxima; }
  void RestoreHeldMaxima(const HeldMaxima& m) override {
    maxima.momentary = std::max(maxima.momentary, m.momentary);
    maxima.shortTerm = std::max(maxima.shortTerm, m.shortTerm);
    maxima.truePeak = std::max(maxima.truePeak, m.truePeak);
  }
  void ResetHeldMaxima() override {
    RecordingDisplays::ResetHeldMaxima();
    maxima = HeldMaxima();
  }
  int GetHistoryScroll() const override { return scroll; }
  void SetHistoryScroll(int slots) override { scroll = slots; }
  void GetDistributionBins(DistributionBins& out) const override { out = bins; }
  void RestoreDistributionBins(const DistributionBins& in) override { bins = in; }
  void ClearDistribution() override {
    RecordingDisplays::ClearDistribution();
    bins.fill(0.0);
  }

  HeldMaxima maxima;
  int scroll = 0;
  DistributionBins bins;
};

std::vector<uint8_t> BytesOf(const ByteChunk& chunk) {
  return std::vector<uint8_t>(chunk.GetBytes(), chunk.GetBytes() + chunk.Size());
}

void Load(ByteChunk& chunk, const std::vector<uint8_t>& bytes) {
  chunk.Clear();
  chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
}

template <class T>
T ValueAt(const std::vector<uint8_t>& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Builds a chunk field by field and remembers where each field lies, so
// tests can cut, stretch or spoil exactly one of them.
class ChunkBuilder {
public:
  struct Field {
    std::string name;
    std::string group;  // fields restored together: a group is applied only when read whole
    size_t offset;
    size_t size;
  };

  template <class T>
  ChunkBuilder& Put(const std::string& name, const std::string& group, T value) {
    fields.push_back({name, group, bytes.size(), sizeof(T)});
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
    return *this;
  }
  template <class T>
  ChunkBuilder& PutArray(const std::string& group, const std::vector<T>& items) {
    Put<int32_t>(group + " count", group, static_cast<int32_t>(items.size()));
    fields.push_back({group + " items", group, bytes.size(), sizeof(T) * items.size()});
    const auto* p = reinterpret_cast<const uint8_t*>(items.data());
    bytes.insert(bytes.end(), p, p + sizeof(T) * items.size());
    return *this;
  }
  ChunkBuilder& PutParameters(Quorvel_Loudness_Meter& meter) {
    ByteChunk params;
    meter.SerializeParams(&params);
    fields.push_back({"parameters", "parameters", bytes.size(), static_cast<size_t>(params.Size())});
    bytes.insert(bytes.end(), params.GetBytes(), params.GetBytes() + params.Size());
    return *this;
  }

  const Field& Find(const std::string& name) const {
    for (const Field& f : fields)
      if (f.name == name) return f;
    ADD_FAILURE() << "no field " << name;
    return fields.front();
  }
  size_t EndOfGroup(const std::string& group) const {
    size_t end = 0;
    for (const Field& f : fields)
      if (f.group == group) end = f.offset + f.size;
    return end;
  }
  template <class T>
  std::vector<uint8_t> With(const std::string& name, T value) const {
    const Field& f = Find(name);
    EXPECT_EQ(f.size, sizeof(T)) << name;
    std::vector<uint8_t> out = bytes;
    std::memcpy(out.data() + f.offset, &value, sizeof(T));
    return out;
  }

  std::vector<uint8_t> bytes;
  std::vector<Field> fields;
};

// The values one hand-built measurement holds; two of them differ in every
// field, so a test can tell which one a target took.
struct Measurement {
  double maximum;         // all three maxima
  double integrated;
  double loudnessRange;
  int32_t position;
  int32_t timeOfDay;
  int32_t scroll;
  double bin;             // every bin
  float level;            // every item of the three level histories
  int32_t pauseFlag;
  int32_t writtenFlag;    // and block flag
  float energy;           // every item of the energy histories
  int32_t slots10;        // items per 10 ms history
  double sampleRate;
};

const Measurement kBefore{-30.0, -30.0, 3.0, 100, 100, 7, 1.0, -30.0f, 1, 1, 0.01f, 3, 48000.0};
const Measurement kStored{-20.0, -20.0, 5.0, 4800, 3600, -40, 2.0, -20.0f, 0, 0, 0.02f, 5, 48000.0};

const char* const kHistoryGroups[] = {"momentary",        "short-term",        "true-peak",
                                      "pause flags",      "written flags",     "momentary energy",
                                      "short-term energy", "sorted energies",  "block flags"};

ChunkBuilder BuildChunk(const Measurement& m, Quorvel_Loudness_Meter& paramsFrom, int32_t version = 10500) {
  ChunkBuilder b;
  b.Put<int32_t>("version", "version", version);
  b.Put("momentary max", "maxima", m.maximum).Put("short-term max", "maxima", m.maximum);
  b.Put("true-peak max", "maxima", m.maximum);
  b.Put("integrated", "results", m.integrated).Put("loudness range", "results", m.loudnessRange);
  b.Put("integrated sum", "results", 0.5).Put("integrated count", "results", 5.0);
  b.Put("range sum", "results", 0.5).Put("range count", "results", 5.0);
  b.Put("position", "position", m.position).Put("time of day", "time of day", m.timeOfDay);
  b.Put("scroll", "scroll", m.scroll);
  b.Put<int32_t>("bin count", "bins", kDistributionBins);
  for (int i = 0; i < kDistributionBins; ++i) b.Put("bin " + std::to_string(i), "bins", m.bin);
  const size_t n10 = static_cast<size_t>(m.slots10);
  const size_t n100 = 2;
  b.PutArray("momentary", std::vector<float>(n10, m.level));
  b.PutArray("short-term", std::vector<float>(n10, m.level));
  b.PutArray("true-peak", std::vector<float>(n10, m.level));
  b.PutArray("pause flags", std::vector<int32_t>(n10, m.pauseFlag));
  b.PutArray("written flags", std::vector<int32_t>(n10, m.writtenFlag));
  b.PutArray("momentary energy", std::vector<float>(n100, m.energy));
  b.PutArray("short-term energy", std::vector<float>(n100, m.energy));
  b.PutArray("sorted energies", std::vector<float>{0.0f, m.energy, m.energy});
  if (version >= 10004) b.PutArray("block flags", std::vector<int32_t>(n100, m.writtenFlag));
  if (version >= 10005) b.Put("sample rate", "sample rate", m.sampleRate);
  b.PutParameters(paramsFrom);
  return b;
}

class StateChunkTest : public MeterTest {
protected:
  StateChunkTest() { meter->SetDisplays(&displays); }

  // Also checks that the walk which decides whether a host's restore is
  // refused ends where the read ends.
  int Restore(const std::vector<uint8_t>& bytes) {
    Load(chunk, bytes);
    const int walked = meter->StateEnd(chunk, 0);
    const int read = meter->UnserializeState(&chunk, 0);
    EXPECT_EQ(walked, read);
    return read;
  }
  std::vector<uint8_t> Save() {
    ByteChunk out;
    EXPECT_TRUE(meter->SerializeState(&out));
    return BytesOf(out);
  }
  void MeasureLoudStereo(double seconds) {
    Play(seconds, 0, false, [](Signal& s, long frame) {
      s.Sine(0, -12.0, 997.0, kRate, frame);
      s.Sine(1, -14.0, 1499.0, kRate, frame);
    });
  }
  // Which of the two hand-built measurements the meter shows in a group.
  void ExpectGroup(const std::string& group, bool stored, const std::string& context) {
    const Measurement& m = stored ? kStored : kBefore;
    const MeasurementState e = meter->GetEngine().CaptureState();
    const TimeInfo& t = meter->GetTimeline();
    const struct {
      const char* group;
      double shown;
      double measured;
    } rows[] = {
        {"maxima", keeping.maxima.truePeak, m.maximum},
        {"results", e.integrated, m.integrated},
        {"position", double(t.mPosition.load()), double(m.position)},
        {"time of day", double(t.mTimeOfDayAtReset.load()), double(m.timeOfDay)},
        {"scroll", double(keeping.scroll), double(m.scroll)},
        {"bins", keeping.bins[kDistributionBins - 1], m.bin},
        {"momentary", e.momentary.at(0), m.level},
        {"short-term", e.shortTerm.at(0), m.level},
        {"true-peak", e.truePeak.at(0), m.level},
        {"pause flags", double(e.pauseFlags.at(0)), double(m.pauseFlag)},
        {"written flags", double(e.writtenFlags.at(0)), double(m.writtenFlag)},
        {"momentary energy", e.momentaryEnergy.at(0), m.energy},
        {"short-term energy", e.shortTermEnergy.at(0), m.energy},
        {"block flags", double(e.blockFlags.at(0)), double(m.writtenFlag)},
    };
    for (const auto& row : rows) {
      if (group == row.group) {
        EXPECT_EQ(row.shown, row.measured) << context << ", group " << group << (stored ? " restored" : " kept");
      }
    }
  }

  KeepingDisplays keeping;
  ByteChunk chunk;
};

class HandBuiltChunkTest : public StateChunkTest {
protected:
  void SetUp() override {
    Open();
    meter->SetDisplays(&keeping);
    before = BuildChunk(kBefore, *meter);
    stored = BuildChunk(kStored, *meter);
  }
  void RestoreBefore() {
    keeping = KeepingDisplays();
    ASSERT_EQ(Restore(before.bytes), static_cast<int>(before.bytes.size()));
  }

  ChunkBuilder before;
  ChunkBuilder stored;
};

}  // namespace

// ---- What is written, and where --------------------------------------------

TEST_F(StateChunkTest, WrittenChunkHoldsTheMeasurementAtItsOffsetsAndTheHostReadsTheSame) {
  Open();
  Start();
  meter->SetDisplays(&keeping);
  MeasureLoudStereo(4.0);
  keeping.maxima = HeldMaxima{-11.5, -12.5, -9.25};
  keeping.scroll = -25;
  keeping.bins[141] = 17.0;
  meter->GetTimeline().mTimeOfDayAtReset = 45296;

  const std::vector<uint8_t> bytes = Save();
  const MeasurementState engine = meter->GetEngine().CaptureState();
  EXPECT_EQ(ValueAt<int32_t>(bytes, 0), 10500);
  EXPECT_EQ(ValueAt<double>(bytes, 4), -11.5);
  EXPECT_EQ(ValueAt<double>(bytes, 12), -12.5);
  EXPECT_EQ(ValueAt<double>(bytes, 20), -9.25);
  EXPECT_EQ(ValueAt<double>(bytes, 28), engine.integrated);
  EXPECT_EQ(ValueAt<double>(bytes, 36), engine.loudnessRange);
  EXPECT_EQ(ValueAt<double>(bytes, 52), engine.integratedCount);
  EXPECT_EQ(ValueAt<int32_t>(bytes, 76), static_cast<int32_t>(meter->GetTimeline().mPosition.load()));
  EXPECT_EQ(ValueAt<int32_t>(bytes, 80), 45296);
  EXPECT_EQ(ValueAt<int32_t>(bytes, 84), -25);
  EXPECT_EQ(ValueAt<int32_t>(bytes, 88), 300);
  EXPECT_EQ(ValueAt<double>(bytes, 92 + 8 * 141), 17.0);

  size_t arrays = 0;
  for (size_t n : {engine.momentary.size(), engine.shortTerm.size(), engine.truePeak.size(), engine.pauseFlags.size(),
                   engine.writtenFlags.size(), engine.momentaryEnergy.size(), engine.shortTermEnergy.size(),
                   engine.sortedShortTermEnergies.size(), engine.blockFlags.size()})
    arrays += 4 + 4 * n;
  const size_t rateAt = 92 + 8 * 300 + arrays;
  EXPECT_EQ(ValueAt<int32_t>(bytes, 92 + 8 * 300), static_cast<int32_t>(engine.momentary.size()));
  EXPECT_EQ(ValueAt<double>(bytes, rateAt), kRate);
  EXPECT_EQ(ValueAt<int32_t>(bytes, rateAt + 8), kNumParams);
  EXPECT_EQ(bytes.size(), rateAt + 8 + 4 + 8 * (3 + kNumParams));

  qlmhost::MeterReadings host;
  ASSERT_TRUE(qlmhost::DecodeMeterState(bytes.data(), bytes.size(), host));
  EXPECT_EQ(host.integrated, engine.integrated);
  EXPECT_EQ(host.loudnessRange, engine.loudnessRange);
  EXPECT_EQ(host.shortTermMax, -12.5);
  EXPECT_EQ(host.sampleRate, kRate);
  EXPECT_EQ(host.parameters.size(), static_cast<size_t>(kNumParams));
}

TEST_F(StateChunkTest, WithoutAnInterfaceTheFreshInterfaceValuesAreWritten) {
  Open();
  const std::vector<uint8_t> bytes = Save();
  for (size_t offset : {4u, 12u, 20u}) EXPECT_EQ(ValueAt<double>(bytes, offset), -100.0);
  EXPECT_EQ(ValueAt<int32_t>(bytes, 84), 0);
  EXPECT_EQ(ValueAt<int32_t>(bytes, 88), 300);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(ValueAt<double>(bytes, 92 + 8 * size_t(i)), 0.0);
}

TEST_F(StateChunkTest, TimelinePositionIsWrittenWithinThirtyTwoBits) {
  Open();
  const struct {
    int64_t position;
    int32_t written;
  } rows[] = {{1000, 1000}, {-5, 0}, {int64_t(INT32_MAX) + 5, INT32_MAX}, {int64_t(1) << 40, INT32_MAX}};
  for (const auto& row : rows) {
    meter->GetTimeline().mPosition = row.position;
    EXPECT_EQ(ValueAt<int32_t>(Save(), 76), row.written) << row.position;
  }
}

TEST_F(StateChunkTest, APositionBeyondThirtyTwoBitsIsDerivedFromTheHistoryLength) {
  // At 768 kHz a 10 ms slot holds 7680 samples, so 32 bits of samples fill
  // after 279621 slots: histories long enough to pass them stay small.
  const double rate = 768000.0;
  const struct {
    int32_t stored;
    int32_t slots10;
    int64_t restored;
  } rows[] = {
      {INT32_MAX, 300000, int64_t(300000) * 7680},  // saturated: the end of the last slot
      {INT32_MAX, 1000, INT32_MAX},                 // saturated, shorter history: at least the count
      {5000, 300000, 5000},                         // not saturated: as stored
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    meter = std::make_unique<ScriptedMeter>();
    Open(rate);
    Measurement m = kStored;
    m.position = row.stored;
    m.slots10 = row.slots10;
    m.sampleRate = rate;
    const ChunkBuilder b = BuildChunk(m, *meter);
    ASSERT_EQ(Restore(b.bytes), static_cast<int>(b.bytes.size()));
    EXPECT_EQ(meter->GetTimeline().mPosition.load(), row.restored);
  }
}

// ---- Round trip ------------------------------------------------------------

TEST_F(StateChunkTest, SavedStateReadsBackByteForByteIntoANewInstance) {
  Open();
  Start();
  meter->SetDisplays(&keeping);
  MeasureLoudStereo(6.0);
  SetValue(kZoom, 45);
  keeping.maxima = HeldMaxima{-11.5, -12.5, -9.25};
  keeping.scroll = 123;
  for (int i = 0; i < kDistributionBins; ++i) keeping.bins[size_t(i)] = i % 7;
  const std::vector<uint8_t> saved = Save();
  const MeasurementState measured = meter->GetEngine().CaptureState();

  // A new instance at the same rate, before its first block.
  meter = std::make_unique<ScriptedMeter>();
  KeepingDisplays fresh;
  meter->SetDisplays(&fresh);
  Open();
  ASSERT_EQ(Restore(saved), static_cast<int>(saved.size()));

  const MeasurementState restored = meter->GetEngine().CaptureState();
  EXPECT_EQ(restored.momentary, measured.momentary);
  EXPECT_EQ(restored.shortTermEnergy, measured.shortTermEnergy);
  EXPECT_EQ(restored.integrated, measured.integrated);
  EXPECT_EQ(fresh.maxima.shortTerm, -12.5);
  EXPECT_EQ(fresh.scroll, 123);
  EXPECT_EQ(fresh.bins, keeping.bins);
  EXPECT_EQ(Param(kZoom), 45);

  ByteChunk again;
  ASSERT_TRUE(meter->SerializeState(&again));
  EXPECT_EQ(BytesOf(again), saved);
}

// A measurement longer than one stretch of the restore's and the save's
// parallel parts (some 2 million slots a history), every slot different, so
// that a stretch built or copied from or to the wrong place shows: restored,
// then saved again, every history comes back byte for byte.
TEST_F(StateChunkTest, ALongMeasurementRestoresAndSavesByteForByte) {
  constexpr size_t kSlots10 = (size_t(1) << 21) + 4099;
  constexpr size_t kSlots100 = kSlots10 / 10;
  const auto levels = [](int salt) {
    std::vector<float> v(kSlots10);
    for (size_t i = 0; i < kSlots10; ++i) v[i] = -70.0f + float((i * 7 + size_t(salt) * 13) % 7000) / 100.0f;
    return v;
  };
  const auto flags = [](int32_t values) {
    std::vector<int32_t> v(kSlots10);
    for (size_t i = 0; i < kSlots10; ++i) v[i] = int32_t((i / 3) % size_t(values));
    return v;
  };
  std::vector<float> energies(kSlots100);
  for (size_t i = 0; i < kSlots100; ++i) energies[i] = 1e-5f * float(1 + (i * 31) % 5000);
  std::vector<float> sorted = energies;
  std::sort(sorted.begin(), sorted.end());
  sorted.insert(sorted.begin(), 0.0f);
  std::vector<int32_t> blockFlags(kSlots100);
  for (size_t i = 0; i < kSlots100; ++i) blockFlags[i] = int32_t(i % 3);

  ChunkBuilder b;
  b.Put<int32_t>("version", "version", 10500);
  for (double value : {-20.0, -20.0, -20.0, -20.0, 5.0, 0.5, 5.0, 0.5, 5.0}) b.Put("head", "head", value);
  b.Put<int32_t>("position", "head", int32_t(kSlots10 * 480)).Put<int32_t>("time of day", "head", 0);
  b.Put<int32_t>("scroll", "head", 0).Put<int32_t>("bin count", "head", kDistributionBins);
  for (int i = 0; i < kDistributionBins; ++i) b.Put("bin", "head", 0.0);
  b.PutArray("momentary", levels(1)).PutArray("short-term", levels(2)).PutArray("true-peak", levels(3));
  b.PutArray("pause flags", flags(2)).PutArray("written flags", flags(3));
  b.PutArray("momentary energy", energies).PutArray("short-term energy", energies);
  b.PutArray("sorted energies", sorted).PutArray("block flags", blockFlags);
  b.Put("sample rate", "sample rate", kRate);
  b.PutParameters(*meter);

  Open();
  ASSERT_EQ(Restore(b.bytes), static_cast<int>(b.bytes.size()));
  const std::vector<uint8_t> saved = Save();
  for (const char* group : kHistoryGroups) {
    SCOPED_TRACE(group);
    const ChunkBuilder::Field& items = b.Find(std::string(group) + " items");
    ASSERT_LE(items.offset + items.size, saved.size());
    EXPECT_TRUE(std::equal(b.bytes.begin() + long(items.offset) - 4, b.bytes.begin() + long(items.offset + items.size),
                           saved.begin() + long(items.offset) - 4));
  }
}

TEST_F(StateChunkTest, RestoreKeepsTheMeasurementOnlyBeforeTheFirstBlock) {
  Open();
  Start();
  MeasureLoudStereo(4.0);
  const std::vector<uint8_t> saved = Save();
  for (bool started : {false, true}) {
    meter = std::make_unique<ScriptedMeter>();
    KeepingDisplays target;
    meter->SetDisplays(&target);
    Open();
    if (started) Start();
    ASSERT_GT(Restore(saved), 0);
    // The parameter pass of a started meter resets the measurement.
    EXPECT_EQ(meter->GetEngine().HistoryLength10() > 1, !started) << "started " << started;
  }
}

// ---- Versions and sample rates ---------------------------------------------

TEST_F(HandBuiltChunkTest, OlderVersionsEndTheirMeasurementEarlier) {
  for (int32_t version : {10003, 10004, 10500, 20000}) {
    RestoreBefore();
    meter->GetParam(kZoom)->Set(45);
    const ChunkBuilder older = BuildChunk(kStored, *meter, version);
    meter->GetParam(kZoom)->Set(60);
    EXPECT_EQ(Restore(older.bytes), static_cast<int>(older.bytes.size())) << version;
    EXPECT_EQ(Param(kZoom), 45) << version;  // the parameter block was found where it starts
    const MeasurementState engine = meter->GetEngine().CaptureState();
    EXPECT_EQ(engine.momentary.at(0), kStored.level) << version;
    // Without stored block flags they follow the restored energies.
    EXPECT_EQ(engine.blockFlags.at(0), version < 10004 ? kSlotWritten : kStored.writtenFlag) << version;
  }
}

TEST_F(HandBuiltChunkTest, MeasurementOfAnotherSampleRateIsDiscardedButTheParametersRestored) {
  const struct {
    double stored;
    bool resetBefore;  // false: the instance has had no Reset (44100 counts)
    bool kept;
  } rows[] = {
      {48000.0, true, true},         {48000.0 + 5e-6, true, true}, {48000.0 + 2e-5, true, false},
      {44100.0, true, false},        {48000.0, false, false},      {44100.0, false, true},
      {kNaN, true, false},           {kInf, true, false},          {-48000.0, true, false},
      {0.0, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.stored) + (row.resetBefore ? " after Reset" : " before Reset"));
    meter = std::make_unique<ScriptedMeter>();
    keeping = KeepingDisplays();
    meter->SetDisplays(&keeping);
    if (row.resetBefore) Open();
    meter->GetParam(kZoom)->Set(45);
    ChunkBuilder b = BuildChunk(kStored, *meter);
    meter->GetParam(kZoom)->Set(60);
    EXPECT_EQ(Restore(b.With("sample rate", row.stored)), static_cast<int>(b.bytes.size()));
    EXPECT_EQ(Param(kZoom), 45);
    EXPECT_EQ(meter->GetEngine().HistoryLength10(), row.kept ? kStored.slots10 : 1);
    EXPECT_EQ(keeping.maxima.momentary, row.kept ? kStored.maximum : -100.0);
    EXPECT_EQ(keeping.bins[0], row.kept ? kStored.bin : 0.0);
    EXPECT_EQ(keeping.scroll, kStored.scroll);  // the view's place is not part of the measurement
  }
}

// ---- Damaged chunks --------------------------------------------------------

TEST_F(HandBuiltChunkTest, CutChunkAppliesTheWholeGroupsBeforeTheCutAndNothingAfter) {
  std::vector<size_t> cuts;
  for (const ChunkBuilder::Field& f : stored.fields) {
    cuts.push_back(f.offset);
    if (f.size > 1) cuts.push_back(f.offset + 1);
  }
  cuts.push_back(stored.bytes.size() - 1);
  const std::vector<std::string> groups = {"maxima",      "results", "position", "time of day", "scroll", "bins",
                                           "momentary",   "short-term", "true-peak", "pause flags",
                                           "written flags", "momentary energy", "short-term energy", "block flags"};
  for (size_t cut : cuts) {
    RestoreBefore();
    const std::vector<uint8_t> cutBytes(stored.bytes.begin(), stored.bytes.begin() + long(cut));
    EXPECT_EQ(Restore(cutBytes), -1) << "cut at " << cut;
    for (const std::string& group : groups)
      ExpectGroup(group, cut >= stored.EndOfGroup(group), "cut at " + std::to_string(cut));
  }
}

// A count claiming more than is left loses the layout of what follows it:
// the measurement is dropped, the parameters are read from the block at the
// chunk's end.
TEST_F(HandBuiltChunkTest, CountsBeyondTheBytesLeftDropTheMeasurementAndCountsBelowOneReadNothing) {
  std::vector<std::string> groups = {"bins"};
  groups.insert(groups.end(), std::begin(kHistoryGroups), std::end(kHistoryGroups));
  for (const std::string& group : groups) {
    const bool bins = group == "bins";
    const std::string count = bins ? "bin count" : group + " count";
    const ChunkBuilder::Field& f = stored.Find(count);
    const int32_t bytesLeft = static_cast<int32_t>(stored.bytes.size() - f.offset - 4);
    const int32_t itemSize = bins ? 8 : 4;
    const size_t itemBytes = bins ? 8 * kDistributionBins : stored.Find(group + " items").size;
    const struct {
      int32_t value;
      bool refused;
    } rows[] = {{bytesLeft / itemSize + 1, true}, {INT32_MAX, true}, {0, false}, {-1, false}, {INT32_MIN, false}};
    for (const auto& row : rows) {
      SCOPED_TRACE(count + " = " + std::to_string(row.value));
      RestoreBefore();
      std::vector<uint8_t> bytes = stored.With(count, row.value);
      // No items follow a count below one: take them out, the rest reads on.
      if (!row.refused) bytes.erase(bytes.begin() + long(f.offset + 4), bytes.begin() + long(f.offset + 4 + itemBytes));
      EXPECT_EQ(Restore(bytes), static_cast<int>(bytes.size()));
      if (row.refused) {
        EXPECT_EQ(meter->GetEngine().HistoryLength10(), 1);
        EXPECT_EQ(keeping.maxima.truePeak, -100.0);
        continue;
      }
      ExpectGroup("maxima", true, count);  // read before the count
      ExpectGroup(group, false, count);
      ExpectGroup("block flags", group != "block flags", count);
    }
  }
}

// A whole state whose parts do not lie where its version and counts say (an
// edited version; a double written over the view's scroll and the bin
// count; a bin count spoiled) is damaged like one holding impossible values:
// its measurement is dropped, its parameters and the view's place, read
// before the damage, are kept.
TEST_F(HandBuiltChunkTest, AStateWhoseLayoutIsLostKeepsItsParametersAndDropsItsMeasurement) {
  SetValue(kZoom, 45);
  const ChunkBuilder b = BuildChunk(kStored, *meter);
  const auto doubleOverViewFields = [&](double value) {
    std::vector<uint8_t> bytes = b.bytes;
    std::memcpy(bytes.data() + b.Find("scroll").offset, &value, sizeof value);
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool scrollKept;
  } rows[] = {
      {"version 0", b.With("version", int32_t(0)), true},
      {"version 10003", b.With("version", int32_t(10003)), true},
      {"version 0xFFFFFFFF", b.With("version", int32_t(-1)), true},
      {"NaN over scroll and bin count", doubleOverViewFields(kNaN), false},
      {"1e300 over scroll and bin count", doubleOverViewFields(1e300), false},
      {"infinity over scroll and bin count", doubleOverViewFields(kInf), false},
      {"bin count INT_MAX", b.With("bin count", int32_t(INT32_MAX)), true},
      {"bin count -1", b.With("bin count", int32_t(-1)), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RestoreBefore();
    SetValue(kZoom, 60);
    ASSERT_EQ(Restore(row.bytes), static_cast<int>(row.bytes.size()));
    EXPECT_EQ(Param(kZoom), 45);
    EXPECT_EQ(meter->GetEngine().HistoryLength10(), 1);
    EXPECT_EQ(keeping.maxima.truePeak, -100.0);
    EXPECT_EQ(keeping.bins[0], 0.0);
    if (row.scrollKept) {
      EXPECT_EQ(keeping.scroll, kStored.scroll);
    }
  }
}

// A state holding a value no measurement produces is damaged as a whole:
// its measurement is dropped, as one taken at another rate is, while the
// parameters and the view's place are restored. Values at the edges of what
// a measurement produces are kept.
TEST_F(HandBuiltChunkTest, ADamagedStateLosesItsMeasurementAndKeepsItsSettings) {
  SetValue(kZoom, 45);
  const ChunkBuilder b = BuildChunk(kStored, *meter);
  const auto head = [&](const char* field, auto value) { return b.With(field, value); };
  const auto item = [&](const char* group, size_t index, auto value) {
    static_assert(sizeof(value) == 4, "history items are 4 bytes");
    std::vector<uint8_t> bytes = b.bytes;
    const ChunkBuilder::Field& items = b.Find(std::string(group) + " items");
    EXPECT_LT(index * 4, items.size) << group;
    std::memcpy(bytes.data() + items.offset + index * 4, &value, 4);
    return bytes;
  };
  const float kFloatInf = std::numeric_limits<float>::infinity();
  const float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool kept;
  } rows[] = {
      {"as built", b.bytes, true},
      {"momentary max 1e300", head("momentary max", 1e300), false},
      {"momentary max at the largest level", head("momentary max", LoudnessMeter::kLargestLevel), true},
      {"momentary max past the largest level", head("momentary max", 800.5), false},
      {"short-term max NaN", head("short-term max", kNaN), false},
      {"true-peak max -inf", head("true-peak max", -kInf), false},
      {"true-peak max below the no-value mark", head("true-peak max", -100.5), false},
      {"integrated inf", head("integrated", kInf), false},
      {"loudness range negative", head("loudness range", -0.1), false},
      {"loudness range at its largest", head("loudness range", LoudnessMeter::kLargestRange), true},
      {"loudness range 1e300", head("loudness range", 1e300), false},
      {"integrated sum negative", head("integrated sum", -1.0), false},
      {"integrated count NaN", head("integrated count", kNaN), false},
      {"range sum inf", head("range sum", kInf), false},
      {"range count more than a history holds", head("range count", 1e12), false},
      {"position negative", head("position", int32_t(-7)), false},
      {"time of day in a leap second", head("time of day", int32_t(86400)), true},
      {"time of day past it", head("time of day", int32_t(86401)), false},
      {"time of day negative", head("time of day", int32_t(-1)), false},
      {"bin negative", head("bin 141", -1.0), false},
      {"bin NaN", head("bin 0", kNaN), false},
      {"momentary level NaN, first item", item("momentary", 0, kFloatNaN), false},
      {"short-term level 1e30, last item", item("short-term", 4, 1e30f), false},
      {"short-term level -inf", item("short-term", 2, -kFloatInf), false},
      {"true-peak level below -140", item("true-peak", 1, -150.0f), false},
      {"true-peak level just above -140", item("true-peak", 1, -139.9f), true},
      {"pause flag 7", item("pause flags", 4, int32_t(7)), false},
      {"written flag -3", item("written flags", 0, int32_t(-3)), false},
      {"momentary energy negative", item("momentary energy", 1, -1e-3f), false},
      {"short-term energy inf", item("short-term energy", 0, kFloatInf), false},
      {"sorted energies not starting with 0", item("sorted energies", 0, kStored.energy), false},
      {"sorted energies descending", item("sorted energies", 1, 2 * kStored.energy), false},
      {"sorted energy below the gate", item("sorted energies", 1, 1e-8f), false},
      {"sorted energy NaN", item("sorted energies", 2, kFloatNaN), false},
      {"block flag 3", item("block flags", 1, int32_t(3)), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RestoreBefore();
    SetValue(kZoom, 60);
    ASSERT_EQ(Restore(row.bytes), static_cast<int>(row.bytes.size()));
    EXPECT_EQ(Param(kZoom), 45);
    EXPECT_EQ(meter->GetEngine().HistoryLength10(), row.kept ? kStored.slots10 : 1);
    EXPECT_EQ(keeping.maxima.truePeak, row.kept ? kStored.maximum : -100.0);
    EXPECT_EQ(keeping.bins[kDistributionBins - 1], row.kept ? kStored.bin : 0.0);
    EXPECT_EQ(keeping.scroll, kStored.scroll);
  }
}

// A writer that keeps its windows as running sums leaves, after loud audio
// and silence, an energy just below zero: within rounding of the largest
// energy of its history it is taken as 0 and the measurement kept; further
// below, or in a history of silence, it is damage.
TEST_F(HandBuiltChunkTest, EnergiesARunningSumLeavesBelowZeroAreTakenAsZero) {
  const float loud = kStored.energy;  // both items of each energy history
  const float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* group;
    float first;  // item 0; item 1 keeps `loud` unless `second` says otherwise
    float second;
    bool kept;
  } rows[] = {
      {"momentary energy", -loud * 2e-5f, loud, true},
      {"short-term energy", -loud * 2e-5f, loud, true},
      {"momentary energy", -loud * 0.9e-3f, loud, true},
      {"short-term energy", -std::numeric_limits<float>::denorm_min(), loud, true},
      {"momentary energy", -0.0f, loud, true},
      {"momentary energy", -loud * 1.1e-3f, loud, false},
      {"short-term energy", -loud * 0.5f, loud, false},
      {"momentary energy", -loud, loud, false},
      {"momentary energy", -1e-30f, 0.0f, false},  // silence has nothing to round
      {"short-term energy", -loud * 2e-5f, kFloatNaN, false},
      {"short-term energy", -std::numeric_limits<float>::infinity(), loud, false},
      {"sorted energies", -loud * 2e-5f, loud, false},  // the range set holds gated energies only
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.group) + " " + std::to_string(row.first) + ", " + std::to_string(row.second));
    std::vector<uint8_t> bytes = stored.bytes;
    const ChunkBuilder::Field& items = stored.Find(std::string(row.group) + " items");
    std::memcpy(bytes.data() + items.offset, &row.first, 4);
    if (std::string(row.group) != "sorted energies") std::memcpy(bytes.data() + items.offset + 4, &row.second, 4);
    RestoreBefore();
    ASSERT_EQ(Restore(bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(meter->GetEngine().HistoryLength10(), row.kept ? kStored.slots10 : 1);
    EXPECT_EQ(keeping.maxima.truePeak, row.kept ? kStored.maximum : -100.0);
    if (!row.kept) continue;
    const MeasurementState e = meter->GetEngine().CaptureState();
    const std::vector<float>& restored =
        std::string(row.group) == "momentary energy" ? e.momentaryEnergy : e.shortTermEnergy;
    ASSERT_GE(restored.size(), 2u);
    EXPECT_EQ(restored[0], 0.0f);
    EXPECT_EQ(restored[1], row.second);
  }
}

// Whatever bytes of a saved state are spoiled, the restore stays safe and
// leaves no reading, held maximum, history value or bin that a measurement
// could not have produced, nor does the state saved afterwards hold one.
TEST_F(StateChunkTest, RandomlySpoiledBytesNeverLeaveAValueNoMeasurementProduces) {
  Open();
  Start();
  meter->SetDisplays(&keeping);
  MeasureLoudStereo(4.0);
  keeping.maxima = HeldMaxima{-11.5, -12.5, -9.25};
  for (int i = 0; i < kDistributionBins; ++i) keeping.bins[size_t(i)] = i % 5;
  const std::vector<uint8_t> saved = Save();

  const auto isLoudness = [](double v) { return v >= -100.0 && v <= LoudnessMeter::kLargestLevel; };
  const auto isPeak = [](double v) { return v >= -140.0 && v <= LoudnessMeter::kLargestLevel; };
  const auto isEnergy = [](float v) { return v >= 0.0f && v <= FLT_MAX; };
  std::mt19937 random(20240537);
  int restoredWhole = 0;
  for (int run = 0; run < 90; ++run) {
    const int spoiled = run % 3 == 0 ? 1 : run % 3 == 1 ? 10 : 200;
    SCOPED_TRACE("run " + std::to_string(run) + ", " + std::to_string(spoiled) + " bytes spoiled");
    std::vector<uint8_t> bytes = saved;
    for (int i = 0; i < spoiled; ++i)
      bytes[random() % bytes.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    meter = std::make_unique<ScriptedMeter>();
    keeping = KeepingDisplays();
    meter->SetDisplays(&keeping);
    Open();
    restoredWhole += Restore(bytes) == static_cast<int>(bytes.size());

    const MeasurementState e = meter->GetEngine().CaptureState();
    ASSERT_TRUE(isLoudness(e.integrated)) << e.integrated;
    ASSERT_TRUE(e.loudnessRange >= 0.0 && e.loudnessRange <= LoudnessMeter::kLargestRange) << e.loudnessRange;
    for (double v : {keeping.maxima.momentary, keeping.maxima.shortTerm, keeping.maxima.truePeak})
      ASSERT_TRUE(isLoudness(v)) << v;
    for (double bin : keeping.bins) ASSERT_TRUE(bin >= 0.0 && bin <= double(LoudnessMeter::kMaxSlots10)) << bin;
    ASSERT_TRUE(std::all_of(e.momentary.begin(), e.momentary.end(), isLoudness));
    ASSERT_TRUE(std::all_of(e.shortTerm.begin(), e.shortTerm.end(), isLoudness));
    ASSERT_TRUE(std::all_of(e.truePeak.begin(), e.truePeak.end(), isPeak));
    ASSERT_TRUE(std::all_of(e.momentaryEnergy.begin(), e.momentaryEnergy.end(), isEnergy));
    ASSERT_TRUE(std::all_of(e.shortTermEnergy.begin(), e.shortTermEnergy.end(), isEnergy));
    const MeterReadings now = meter->ReadingsNow();
    for (double v : {now.momentary, now.shortTerm, now.integrated}) ASSERT_TRUE(isLoudness(v)) << v;
    ASSERT_TRUE(isPeak(now.truePeak)) << now.truePeak;

    const std::vector<uint8_t> again = Save();
    qlmhost::MeterReadings host;
    ASSERT_TRUE(qlmhost::DecodeMeterState(again.data(), again.size(), host));
    for (double v : {host.momentaryMax, host.shortTermMax, host.truePeakMax, host.integrated})
      ASSERT_TRUE(isLoudness(v)) << v;
  }
  EXPECT_GT(restoredWhole, 0);  // some runs spoil values, not the layout
}

// The view's place is the view's, not the measurement's: one scrolled
// further than a full history is brought into range.
TEST_F(HandBuiltChunkTest, AScrollBeyondAFullHistoryIsBroughtIntoRange) {
  const struct {
    int32_t stored;
    int64_t applied;
  } rows[] = {{INT32_MIN, -LoudnessMeter::kMaxSlots10}, {INT32_MAX, LoudnessMeter::kMaxSlots10}, {-100, -100}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    RestoreBefore();
    const std::vector<uint8_t> bytes = stored.With("scroll", row.stored);
    ASSERT_EQ(Restore(bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(keeping.scroll, row.applied);
    EXPECT_EQ(meter->GetEngine().HistoryLength10(), kStored.slots10);
  }
}

TEST_F(HandBuiltChunkTest, BinCountsOtherThanTheDisplaysAreFitted) {
  const struct {
    int count;
    double lastBin;  // bin 299 afterwards
  } rows[] = {{1, 0.0}, {299, 0.0}, {300, 2.0}, {400, 2.0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    RestoreBefore();
    std::vector<uint8_t> bytes(stored.bytes.begin(), stored.bytes.begin() + 88);
    const int32_t count = row.count;
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
    for (int i = 0; i < row.count; ++i) {
      const double bin = 2.0;
      bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&bin), reinterpret_cast<const uint8_t*>(&bin) + 8);
    }
    bytes.insert(bytes.end(), stored.bytes.begin() + long(92 + 8 * kDistributionBins), stored.bytes.end());
    ASSERT_EQ(Restore(bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(keeping.bins[0], 2.0);
    EXPECT_EQ(keeping.bins[kDistributionBins - 1], row.lastBin);
    ExpectGroup("momentary", true, "after the bins");
  }
}

// ---- The loudness range set --------------------------------------------------

// 20 s of a steady sine, saved by a meter that keeps a warm-up's short-term
// energies in the energy history but admits to its range set only the
// blocks from the 31st on: the 3 s window fills over 30 blocks, so block k
// holds k / 30 of the steady energy (the 30th already the whole of it).
ChunkBuilder SteadySineWithWarmUpInTheHistory(Quorvel_Loudness_Meter& paramsFrom, float energy) {
  constexpr int kBlocks = 200, kWarmUp = 31;
  std::vector<float> shortTermEnergy(kBlocks, energy);
  for (int k = 0; k < kWarmUp; ++k) shortTermEnergy[size_t(k)] = energy * float(k) / 30.0f;
  std::vector<float> sorted(1, 0.0f);
  sorted.insert(sorted.end(), kBlocks - kWarmUp, energy);
  const double level = 10.0 * std::log10(double(energy));
  ChunkBuilder b;
  b.Put<int32_t>("version", "version", 10500);
  b.Put("momentary max", "maxima", level).Put("short-term max", "maxima", level).Put("true-peak max", "maxima", -6.0);
  b.Put("integrated", "results", level).Put("loudness range", "results", 0.0);
  b.Put("integrated sum", "results", double(energy) * kBlocks).Put("integrated count", "results", double(kBlocks));
  b.Put("range sum", "results", double(energy) * (kBlocks - kWarmUp));
  b.Put("range count", "results", double(kBlocks - kWarmUp));
  b.Put<int32_t>("position", "position", kBlocks * 4800).Put<int32_t>("time of day", "time of day", 0);
  b.Put<int32_t>("scroll", "scroll", 0);
  b.Put<int32_t>("bin count", "bins", kDistributionBins);
  for (int i = 0; i < kDistributionBins; ++i) b.Put("bin " + std::to_string(i), "bins", 0.0);
  const size_t n10 = size_t(kBlocks) * 10;
  b.PutArray("momentary", std::vector<float>(n10, float(level)));
  b.PutArray("short-term", std::vector<float>(n10, float(level)));
  b.PutArray("true-peak", std::vector<float>(n10, -6.0f));
  b.PutArray("pause flags", std::vector<int32_t>(n10, 0));
  b.PutArray("written flags", std::vector<int32_t>(n10, kSlotWritten));
  b.PutArray("momentary energy", std::vector<float>(kBlocks, energy));
  b.PutArray("short-term energy", shortTermEnergy);
  b.PutArray("sorted energies", sorted);
  b.PutArray("block flags", std::vector<int32_t>(kBlocks, kSlotWritten));
  b.Put("sample rate", "sample rate", 48000.0);
  b.PutParameters(paramsFrom);
  return b;
}

TEST_F(StateChunkTest, TheRangeSetTakesOnlyTheBlocksTheSavedSetHeld) {
  Open();
  const float energy = 0.01f;  // -20 LUFS
  const ChunkBuilder built = SteadySineWithWarmUpInTheHistory(*meter, energy);
  ASSERT_EQ(Restore(built.bytes), static_cast<int>(built.bytes.size()));
  EXPECT_EQ(meter->GetEngine().RangeCount(), 169.0);

  // Saved again, the set and the history agree and read back the same.
  std::vector<float> heldBefore(1, 0.0f);
  heldBefore.insert(heldBefore.end(), 169, energy);
  EXPECT_EQ(meter->GetEngine().CaptureState().sortedShortTermEnergies, heldBefore);
  const std::vector<uint8_t> resaved = Save();
  meter = std::make_unique<ScriptedMeter>();
  Open();
  ASSERT_EQ(Restore(resaved), static_cast<int>(resaved.size()));
  EXPECT_EQ(meter->GetEngine().RangeCount(), 169.0);

  // The next 100 ms step recomputes the range over that set: all equal.
  Play(0.1, 0, false, [](Signal& s, long frame) { s.Sine(0, -20.0, 997.0, kRate, frame); });
  EXPECT_EQ(meter->GetEngine().LoudnessRange(), 0.0);
}

// ---- Across threads --------------------------------------------------------

TEST_F(StateChunkTest, SaveAndRestoreWhileTheAudioRoadMeasures) {
  // Without an interface: the audio road's feed of the displays reads the
  // engine's results outside the engine's turn, which is the engine's to settle.
  meter->SetDisplays(nullptr);
  Open();
  Start();
  MeasureLoudStereo(2.0);
  const std::vector<uint8_t> saved = Save();
  std::atomic<bool> audioDone{false};

  // The audio road runs without the instance lock, as fast dispatch renders.
  std::thread audio([&] {
    MeasureLoudStereo(3.0);
    audioDone = true;
  });
  int restores = 0;
  while (!audioDone) {
    ByteChunk current;
    EXPECT_TRUE(meter->SerializeState(&current));
    EXPECT_EQ(Restore(saved), static_cast<int>(saved.size()));
    ++restores;
  }
  audio.join();
  ASSERT_GT(restores, 0);

  // Whatever the interleaving, what is saved reads back whole (the started
  // meter's parameter pass then clears the measurement, so only the length is
  // compared).
  const std::vector<uint8_t> after = Save();
  EXPECT_EQ(Restore(after), static_cast<int>(after.size()));
  EXPECT_EQ(meter->GetEngine().HistoryLength10(), 1);
}

// The host starts its transport again at 0 every 50 ms, so the audio road
// resets a short measurement (cleared where it lies) over and over, while
// the state is saved: every saved state holds one moment's measurement, its
// 10 ms slots written up to the newest, none cleared under the save.
TEST_F(StateChunkTest, SavesRacingResetsOfAShortMeasurementHoldOneMoment) {
  constexpr int kSaves = 50000;
  meter->SetDisplays(nullptr);  // as above: the displays are read outside the engine's turn
  Open();
  SetValue(kHistogramMode, kElapsed);
  SetValue(kAutoReset, 1);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    while (!stop) {
      Play(0.05, 0, true, [](Signal& s, long frame) {
        s.Sine(0, -12.0, 1000.0, kRate, frame);
        s.Sine(1, -12.0, 1000.0, kRate, frame);
      });
    }
  });
  int mixed = 0;
  std::string firstMix;
  for (int save = 0; save < kSaves; ++save) {
    ByteChunk saved;
    qlmhost::MeterReadings readings;
    const bool read = meter->SerializeState(&saved) &&
                      qlmhost::DecodeMeterState(saved.GetBytes(), static_cast<size_t>(saved.Size()), readings);
    EXPECT_TRUE(read) << "save " << save;
    if (!read) break;
    if (readings.writtenSlots + 1 >= readings.historySlots) continue;
    if (mixed++ == 0)
      firstMix = std::to_string(readings.historySlots) + " slots, " + std::to_string(readings.writtenSlots) + " written";
  }
  stop = true;
  audio.join();
  EXPECT_EQ(mixed, 0) << "of " << kSaves << " saves; the first: " << firstMix;
}
