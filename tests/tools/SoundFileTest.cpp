#include "tools/SoundFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/tools/TestFiles.h"

namespace {

using qlmhost::SoundFileReader;
using qlmhost::SoundFileWriter;

void Put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

struct WavSpec {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 48000;
  uint16_t bits = 16;
  std::vector<uint8_t> samples = std::vector<uint8_t>(8, 0);
  bool extensible = false;
  bool junkFirst = false;
  int formatChunksBeforeData = 1;
  bool formatChunkAfterData = false;
};

void PutFormat(std::vector<uint8_t>& b, const WavSpec& spec)
{
  PutTag(b, "fmt ");
  Put32(b, spec.extensible ? 40 : 16);
  Put16(b, spec.extensible ? 0xFFFE : spec.tag);
  Put16(b, spec.channels);
  Put32(b, spec.rate);
  Put32(b, spec.rate * spec.channels * spec.bits / 8);
  Put16(b, uint16_t(spec.channels * spec.bits / 8));
  Put16(b, spec.bits);
  if (spec.extensible) {
    Put16(b, 22);
    Put16(b, spec.bits);
    Put32(b, 0);
    // The sub-format: the plain tag, then the rest of the standard GUID.
    const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    Put16(b, spec.tag);
    b.insert(b.end(), guidTail, guidTail + 14);
  }
}

std::vector<uint8_t> MakeWav(const WavSpec& spec)
{
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  Put32(b, 0);
  PutTag(b, "WAVE");
  if (spec.junkFirst) {  // an odd-sized chunk before the format: padding must be honoured
    PutTag(b, "JUNK");
    Put32(b, 3);
    b.insert(b.end(), {1, 2, 3, 0});
  }
  for (int i = 0; i < spec.formatChunksBeforeData; ++i) PutFormat(b, spec);
  PutTag(b, "data");
  Put32(b, uint32_t(spec.samples.size()));
  b.insert(b.end(), spec.samples.begin(), spec.samples.end());
  if (spec.formatChunkAfterData) PutFormat(b, spec);
  const uint32_t riffSize = uint32_t(b.size() - 8);
  std::memcpy(&b[4], &riffSize, 4);
  return b;
}

std::string WriteBytes(const std::vector<uint8_t>& bytes, const char* name)
{
  const std::string path = TestFilePath(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A stereo 44.1 kHz file the library writes from interleaved samples.
void WriteSamples(const std::string& path, int format, const std::vector<float>& interleaved)
{
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 44100;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const auto frames = sf_count_t(interleaved.size() / 2);
  ASSERT_EQ(sf_writef_float(file, interleaved.data(), frames), frames);
  sf_close(file);
}

std::vector<float> Sine(size_t frames)
{
  std::vector<float> samples(2 * frames);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(std::sin(double(i / 2) * 0.01) * 0.5);
  return samples;
}

// The first `bytes` of a 16-bit CAF of a second's sine.
std::vector<uint8_t> HeadOfCaf(size_t bytes)
{
  const std::string path = TestFilePath("whole-for-head.caf");
  WriteSamples(path, SF_FORMAT_CAF | SF_FORMAT_PCM_16, Sine(44100));
  std::vector<uint8_t> whole = ReadAll(path);
  whole.resize(std::min(bytes, whole.size()));
  return whole;
}

// Every frame the reader gives, a block at a time as the program reads.
std::vector<float> ReadToTheEnd(SoundFileReader& reader)
{
  constexpr size_t kBlock = 4096;
  std::vector<float> frames, block(kBlock * size_t(reader.Channels()));
  for (size_t first = 0;; first += kBlock) {
    const size_t got = reader.Read(first, kBlock, block.data());
    frames.insert(frames.end(), block.begin(), block.begin() + std::ptrdiff_t(got * size_t(reader.Channels())));
    if (got < kBlock) return frames;
  }
}

TEST(SoundFileReader, ReadsEachEncodingToTheSameScale)
{
  struct Row {
    const char* name;
    WavSpec spec;
    std::vector<float> channel1;  // second channel of each frame
  };
  uint8_t half[4];
  const float halfValue = 0.5f;
  std::memcpy(half, &halfValue, 4);
  const std::vector<uint8_t> floatFrame = {0, 0, 0, 0, half[0], half[1], half[2], half[3]};
  const Row rows[] = {
      {"16-bit", {1, 2, 48000, 16, {0, 0, 0x00, 0x40, 0, 0, 0x00, 0x80}}, {0.5f, -1.0f}},
      {"24-bit", {1, 2, 44100, 24, {0, 0, 0, 0x00, 0x00, 0xC0}}, {-0.5f}},
      {"float", {3, 2, 96000, 32, floatFrame}, {0.5f}},
      {"extensible float", {3, 2, 48000, 32, floatFrame, true}, {0.5f}},
      {"junk before format", {1, 2, 48000, 16, {0, 0, 0x00, 0x40}, false, true}, {0.5f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SoundFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(WriteBytes(MakeWav(row.spec), "encoding.wav"), error)) << error;
    EXPECT_EQ(reader.SampleRate(), row.spec.rate);
    ASSERT_EQ(reader.Frames(), row.channel1.size());
    std::vector<float> frames(2 * reader.Frames());
    reader.Read(0, reader.Frames(), frames.data());
    for (size_t i = 0; i < row.channel1.size(); ++i) EXPECT_EQ(frames[2 * i + 1], row.channel1[i]) << i;
  }
}

// Every kind of path a user may give by mistake gets a message that says
// what is wrong, at once: nothing blocks, aborts or reads without end.
TEST(SoundFileReader, WhatIsNotASoundFileIsRefusedWithAReason)
{
  const std::string folder = TestFilePath("folder");
  mkdir(folder.c_str(), 0700);
  const std::string fifo = TestFilePath("fifo");
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // An RF64 file whose 64-bit chunk size carries the chunk walk's offset past
  // the end of the number range and back to the start (found by fuzzing).
  const std::vector<uint8_t> wrappingSizes = {
      0x52, 0x46, 0x36, 0x34, 0x0a, 0x13, 0x5b, 0x13, 0x57, 0x41, 0x56, 0x45, 0x0d, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x73, 0x36, 0x34, 0xff, 0xff, 0xff, 0xff, 0x64,
      0x73, 0x36, 0x34, 0xff, 0xff, 0xff, 0xff, 0xf7, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0x64, 0x73, 0x36, 0x34, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xcd, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x69, 0xff, 0xcb, 0xff, 0x64, 0x73, 0x36,
      0x34, 0xff, 0xff, 0xff, 0x00};
  WavSpec twoFormats;
  twoFormats.formatChunksBeforeData = 2;
  WavSpec formatAfterData;
  formatAfterData.formatChunkAfterData = true;
  WavSpec noRate;
  noRate.rate = 0;
  WavSpec noChannels;
  noChannels.channels = 0;
  const struct {
    const char* name;
    std::string path;
    const char* reason;
  } rows[] = {
      {"missing", "/nonexistent/file.wav", "cannot open /nonexistent/file.wav: No such file"},
      {"folder", folder, "a folder"},
      {"FIFO", fifo, "a FIFO"},
      {"endless device", "/dev/zero", "a device"},
      {"empty file", WriteBytes({}, "empty.wav"), "empty.wav: "},
      {"text", WriteBytes(std::vector<uint8_t>(100, 'x'), "text.wav"), "text.wav: not a sound file libsndfile reads"},
      {"a CAF cut before its data", WriteBytes(HeadOfCaf(100), "header-only.caf"),
       "header-only.caf: its header is damaged: where its audio lies or how it is laid out cannot be read"},
      {"two format chunks", WriteBytes(MakeWav(twoFormats), "two-formats.wav"), "more than one format chunk"},
      {"a format chunk after the data", WriteBytes(MakeWav(formatAfterData), "format-after.wav"),
       "more than one format chunk"},
      {"chunk sizes that wrap around", WriteBytes(wrappingSizes, "wrapping.wav"), "wrapping.wav: "},
      {"a sample rate of 0", WriteBytes(MakeWav(noRate), "no-rate.wav"),
       "no-rate.wav: its format chunk gives a sample rate of 0"},
      {"no channels", WriteBytes(MakeWav(noChannels), "no-channels.wav"),
       "no-channels.wav: its format chunk gives 0 channels"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SoundFileReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(row.path, error));
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(error.find("Supported file format"), std::string::npos) << error;  // the library's own words
  }
  unlink(fifo.c_str());
}

// Formats other than WAV come through the same reader, past the chunk check
// that only looks at WAV files; the frame count each header promises is read
// alike.
TEST(SoundFileReader, OtherFormatsReadAlike)
{
  const struct {
    const char* name;
    int format;
    double quantum;  // the format's step between sample values
  } rows[] = {
      {"aiff16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.0 / 32768},
      {"flac24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
      {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 0.0},
      {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 0.0},
  };
  std::vector<float> written(2 * 1000);
  for (size_t i = 0; i < written.size(); ++i) written[i] = float(std::sin(double(i) * 0.01) * 0.5);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = TestFilePath(row.name);
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 44100;
    info.format = row.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(file, written.data(), 1000), 1000);
    sf_close(file);

    SoundFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    EXPECT_EQ(reader.Channels(), 2);
    EXPECT_EQ(reader.SampleRate(), 44100);
    ASSERT_EQ(reader.Frames(), 1000u);
    EXPECT_EQ(reader.PromisedFrames(), 1000u);  // each of these headers gives the length exactly
    std::vector<float> read(written.size());
    reader.Read(0, 1000, read.data());
    for (size_t i = 0; i < read.size(); ++i) ASSERT_NEAR(read[i], written[i], row.quantum) << i;
  }
}

// Each format whose header gives its length exactly promises it, whole or
// cut short, and a cut file gives the frames that are there as they were
// written: a cut CAF too, which the library refuses unless it is shown
// the data size the file holds.
TEST(SoundFileReader, ACutFileKeepsItsHeadersPromise)
{
  const struct {
    const char* name;
    int format;
    double quantum;
  } rows[] = {
      {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
      {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.0 / 32768},
      {"cut.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 1.0 / 32768},
      {"cut-float.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0.0},
      {"cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_24, 1.0 / 8388608},
      {"cut-ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 0.02},
      {"cut.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1.0 / 32768},
      {"cut-double.caf", SF_FORMAT_CAF | SF_FORMAT_DOUBLE, 0.0},
      {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
  };
  constexpr size_t kFrames = 20000;
  const std::vector<float> written = Sine(kFrames);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string whole = TestFilePath(std::string("whole-") + row.name), cut = TestFilePath(row.name);
    WriteSamples(whole, row.format, written);
    std::vector<uint8_t> bytes = ReadAll(whole);
    bytes.resize(bytes.size() * 6 / 10);
    WriteBytes(bytes, row.name);
    for (const std::string& path : {whole, cut}) {
      SoundFileReader reader;
      std::string error;
      ASSERT_TRUE(reader.Open(path, error)) << error;
      EXPECT_EQ(reader.PromisedFrames(), kFrames);
      const std::vector<float> read = ReadToTheEnd(reader);
      EXPECT_EQ(reader.Frames(), read.size() / 2);
      EXPECT_FALSE(reader.StoppedAtDamage());
      const size_t frames = reader.Frames();
      EXPECT_TRUE(path == whole ? frames == kFrames : frames > kFrames / 4 && frames < kFrames * 7 / 10) << frames;
      for (size_t i = 0; i < read.size(); ++i) ASSERT_NEAR(read[i], written[i], row.quantum) << i;
    }
  }
}

// A 16-bit stereo file whose header states `statedBytes` of data and that
// holds `heldBytes`: the header as the library writes it, its sizes
// changed, then sparse data that is silent but for its last frame. A size
// its field cannot hold is written as a writer that streams leaves it: all
// ones.
struct LongFile {
  const char* extension;
  int format;
  uint64_t statedBytes, heldBytes;
};

size_t FindTag(const std::vector<uint8_t>& bytes, const char* tag)
{
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], tag, 4) == 0) return i;
  ADD_FAILURE() << "no " << tag;
  return 0;
}

void PutAt(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int length, bool bigEndian)
{
  for (int i = 0; i < length; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * (bigEndian ? length - 1 - i : i)));
}

// The header with its sizes changed; answers where its data begins.
size_t PatchLongHeader(std::vector<uint8_t>& b, const std::string& extension, uint64_t stated)
{
  const uint64_t all32 = 0xFFFFFFFFu, frames = stated / 4;
  auto cap32 = [&](uint64_t size) { return size > all32 ? all32 : size; };
  if (extension == "wav") {
    const size_t data = FindTag(b, "data") + 8;
    PutAt(b, 4, cap32(data - 8 + stated), 4, false);
    PutAt(b, data - 4, cap32(stated), 4, false);
    return data;
  }
  if (extension == "rf64") {
    const size_t data = FindTag(b, "data") + 8, ds64 = FindTag(b, "ds64") + 8;
    PutAt(b, ds64, data - 8 + stated, 8, false);
    PutAt(b, ds64 + 8, stated, 8, false);
    PutAt(b, ds64 + 16, frames, 8, false);
    return data;
  }
  if (extension == "aiff") {
    const size_t data = FindTag(b, "SSND") + 16;
    PutAt(b, 4, cap32(data - 8 + stated), 4, true);
    PutAt(b, data - 12, cap32(8 + stated), 4, true);
    PutAt(b, FindTag(b, "COMM") + 10, frames, 4, true);
    return data;
  }
  if (extension == "w64") {
    const size_t data = FindTag(b, "data") + 24;
    PutAt(b, 16, data + stated, 8, false);
    PutAt(b, data - 8, 24 + stated, 8, false);
    return data;
  }
  if (extension == "au") {
    PutAt(b, 8, cap32(stated), 4, true);
    return size_t(b[4]) << 24 | size_t(b[5]) << 16 | size_t(b[6]) << 8 | b[7];
  }
  const size_t data = FindTag(b, "data") + 16;  // caf: after the size and the edit count
  PutAt(b, data - 12, 4 + stated, 8, true);
  return data;
}

std::string WriteLongFile(const LongFile& file)
{
  const std::string small = TestFilePath(std::string("small.") + file.extension);
  WriteSamples(small, file.format, std::vector<float>(8, 0.0f));
  std::vector<uint8_t> bytes = ReadAll(small);
  const size_t data = PatchLongHeader(bytes, file.extension, file.statedBytes);
  bytes.resize(data);
  const std::string path = TestFilePath(std::string("long.") + file.extension);
  WriteBytes(bytes, (std::string("long.") + file.extension).c_str());
  const uint8_t lastFrame[4] = {0x40, 0x40, 0x40, 0x40};
  EXPECT_EQ(truncate(path.c_str(), off_t(data + file.heldBytes)), 0);
  std::fstream(path, std::ios::in | std::ios::out | std::ios::binary)
      .seekp(std::streamoff(data + file.heldBytes - 4))
      .write(reinterpret_cast<const char*>(lastFrame), 4);
  return path;
}

// Files whose data reaches 2 GiB and 4 GiB are read whole, to the last
// frame their header gives, or refused with the reason where the library
// would read only part of them or never end; never read short unsaid.
// Only the headers and the last frames are read, so the sparse files cost
// nothing.
TEST(SoundFileReader, DataOf2And4GiBIsReadWholeOrRefused)
{
  constexpr uint64_t k2GiB = uint64_t(1) << 31, k4GiB = uint64_t(1) << 32;
  const int pcm16 = SF_FORMAT_PCM_16;
  const struct {
    LongFile file;
    const char* refusal;  // null: read whole
  } rows[] = {
      {{"wav", SF_FORMAT_WAV | pcm16, k2GiB, k2GiB}, nullptr},
      {{"wav", SF_FORMAT_WAV | pcm16, k4GiB - 16, k4GiB - 16}, nullptr},
      {{"wav", SF_FORMAT_WAV | pcm16, k4GiB + 1024, k4GiB + 1024}, "passes the 4 GiB a WAV header can state"},
      {{"rf64", SF_FORMAT_RF64 | pcm16, k4GiB + 1024, k4GiB + 1024}, nullptr},
      {{"aiff", SF_FORMAT_AIFF | pcm16, k2GiB, k2GiB}, nullptr},
      {{"aiff", SF_FORMAT_AIFF | pcm16, k4GiB - 16, k4GiB - 16}, nullptr},
      {{"aiff", SF_FORMAT_AIFF | pcm16, k4GiB + 1024, k4GiB + 1024}, "passes the 4 GiB an AIFF chunk can state"},
      {{"w64", SF_FORMAT_W64 | pcm16, k4GiB + 1024, k4GiB + 1024}, nullptr},
      {{"au", SF_FORMAT_AU | pcm16, k2GiB - 4, k2GiB - 4}, nullptr},  // with its header, past the library's int
      {{"au", SF_FORMAT_AU | pcm16, k2GiB, k2GiB}, nullptr},
      {{"au", SF_FORMAT_AU | pcm16, k4GiB - 16, k4GiB - 16}, nullptr},
      {{"au", SF_FORMAT_AU | pcm16, k4GiB + 1024, k4GiB + 1024}, nullptr},  // size left open
      {{"caf", SF_FORMAT_CAF | pcm16, k2GiB, k2GiB}, nullptr},
      {{"caf", SF_FORMAT_CAF | pcm16, k4GiB + 1024, k4GiB + 1024}, nullptr},
      {{"caf", SF_FORMAT_CAF | pcm16, k4GiB - 16, k4GiB - 16}, "back to the start of the data chunk for ever"},
  };
  for (const auto& row : rows) {
    const LongFile& file = row.file;
    SCOPED_TRACE(std::string(file.extension) + ", " + std::to_string(file.statedBytes) + " bytes of data");
    const std::string path = WriteLongFile(file);
    SoundFileReader reader;
    std::string error;
    const bool opened = reader.Open(path, error);
    unlink(path.c_str());
    if (row.refusal) {
      EXPECT_FALSE(opened);
      EXPECT_NE(error.find(row.refusal), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(opened) << error;
    const size_t frames = size_t(file.heldBytes / 4);
    EXPECT_EQ(reader.Frames(), frames);
    std::vector<float> end(2 * 4);
    EXPECT_EQ(reader.Read(frames - 2, 4, end.data()), 2u);
    EXPECT_EQ(end[0], 0.0f);
    EXPECT_NE(end[2], 0.0f);
    EXPECT_EQ(reader.Frames(), frames);
  }
}

// A FLAC overwritten in its middle is as long as it was: its decoder stops
// at the damage, before the file's last byte, where one cut short stops at
// its last byte.
TEST(SoundFileReader, DataThatCannotBeDecodedIsToldFromAFileCutShort)
{
  constexpr size_t kFrames = 240000;
  std::vector<float> noise(2 * kFrames);
  std::srand(7);
  for (float& sample : noise) sample = (float(std::rand()) / float(RAND_MAX) - 0.5f) * 0.5f;  // hardly compresses
  const std::string whole = TestFilePath("noise.flac");
  WriteSamples(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, noise);
  const std::vector<uint8_t> bytes = ReadAll(whole);
  std::vector<uint8_t> damaged = bytes;
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 20480; ++i) damaged[i] = uint8_t(i * 31);
  const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool damaged;
  } rows[] = {{"whole.flac", bytes, false}, {"damaged.flac", damaged, true}, {"half.flac", cut, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SoundFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(WriteBytes(row.bytes, row.name), error)) << error;
    ReadToTheEnd(reader);
    EXPECT_EQ(reader.StoppedAtDamage(), row.damaged);
    EXPECT_EQ(reader.PromisedFrames(), kFrames);
    const bool whole = row.bytes.size() == bytes.size() && !row.damaged;
    EXPECT_TRUE(whole ? reader.Frames() == kFrames : reader.Frames() < kFrames * 6 / 10) << reader.Frames();
  }
}

// NaN and infinite samples are counted as they are read, each frame once
// however often it is read again; integer samples are always numbers.
TEST(SoundFileReader, SamplesThatAreNotNumbersAreCounted)
{
  std::vector<float> samples = Sine(10000);
  const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
  for (size_t i : {1u, 8191u, 19999u}) samples[i] = nan;
  samples[4096 * 2] = infinity;
  samples[5001] = -infinity;
  const struct {
    const char* name;
    int format;
    uint64_t nan, infinite;
  } rows[] = {
      {"nan.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 2},
      {"nan-double.caf", SF_FORMAT_CAF | SF_FORMAT_DOUBLE, 3, 2},
      {"nan-16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = TestFilePath(row.name);
    WriteSamples(path, row.format, samples);
    SoundFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(path, error)) << error;
    ReadToTheEnd(reader);
    std::vector<float> again(2 * 6000);
    reader.Read(0, 6000, again.data());
    reader.Read(3000, 6000, again.data());
    EXPECT_EQ(reader.NanSamples(), row.nan);
    EXPECT_EQ(reader.InfiniteSamples(), row.infinite);
  }
}

TEST(SoundFileWriter, WrittenFramesReadBackExactlyFromAnyPosition)
{
  const std::string path = TestFilePath("written.wav");
  std::vector<float> channels[6];
  std::vector<const float*> pointers;
  for (int c = 0; c < 6; ++c) {
    for (int i = 0; i < 5000; ++i) channels[c].push_back(float((i % 251) * 0.003 - 0.4 + c * 0.01));
    pointers.push_back(channels[c].data());
  }
  {
    SoundFileWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, 6, 44100, error)) << error;
    ASSERT_TRUE(writer.Write(pointers.data(), 3000));
    for (auto& pointer : pointers) pointer += 3000;
    ASSERT_TRUE(writer.Write(pointers.data(), 2000));
    ASSERT_TRUE(writer.Close());
  }
  // Small enough for a plain WAV header, which every reader knows.
  char magic[4] = {};
  std::ifstream(path, std::ios::binary).read(magic, 4);
  EXPECT_EQ(std::string(magic, 4), "RIFF");
  SoundFileReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, error)) << error;
  ASSERT_EQ(reader.Frames(), 5000u);
  EXPECT_EQ(reader.Channels(), 6);
  EXPECT_EQ(reader.SampleRate(), 44100);
  // Backwards, forwards and across the end: a seek where needed, zeros past the end.
  for (size_t first : {4000u, 10u, 2990u, 4990u}) {
    std::vector<float> frames(6 * 20, -9.0f);
    reader.Read(first, 20, frames.data());
    for (size_t i = 0; i < 20; ++i)
      for (size_t c = 0; c < 6; ++c)
        EXPECT_EQ(frames[6 * i + c], first + i < 5000 ? channels[c][first + i] : 0.0f) << first + i << " " << c;
  }
}

}  // namespace
