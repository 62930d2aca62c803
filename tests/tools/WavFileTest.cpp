/*
 * Checks the WAV reader and writer against files built byte by byte in memory. MakeWav assembles a
 * RIFF file from a WavSpec, ParseWav turns those bytes into a WavImage, and ReadChannel copies one
 * channel of the image out as floats. Table-driven tests cover each supported encoding, damaged or
 * unsupported files whose error text must name the reason, and a file ending in half a frame. A
 * last test writes a float file with WavWriter and opens it again with WavReader.
 */
#include "tools/WavFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qlmhost::ParseWav;
using qlmhost::SampleEncoding;
using qlmhost::WavImage;

// Writes v little-endian, low byte first, the byte order of every RIFF field.
void Put16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); }
// Copies exactly four characters; the tag's terminating null is not written.
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// The defaults give 16-bit stereo at 48 kHz with 8 zero bytes, which is two silent frames of 4
// bytes each; tag is the format code, 1 for the integer rows and 3 for the float rows.
struct WavSpec {
  uint16_t tag = 1;
  uint16_t channels = 2;
  uint32_t rate = 48000;
  uint16_t bits = 16;
  std::vector<uint8_t> samples = std::vector<uint8_t>(8, 0);
  // extensible writes a 40-byte format chunk tagged 0xFFFE and carries tag inside it; junkFirst
  // puts a chunk before the format chunk.
  bool extensible = false;
  bool junkFirst = false;
};

std::vector<uint8_t> MakeWav(const WavSpec& spec)
{
  std::vector<uint8_t> b;
  PutTag(b, "RIFF");
  // Placeholder for the RIFF size, patched once the whole file is built.
  Put32(b, 0);
  PutTag(b, "WAVE");
  if (spec.junkFirst) {  // an odd-sized chunk before the format: padding must be honoured
    PutTag(b, "JUNK");
    // Declares 3 bytes but writes 4: the fourth is the pad byte that keeps the next chunk on an
    // even offset.
    Put32(b, 3);
    b.insert(b.end(), {1, 2, 3, 0});
  }
  PutTag(b, "fmt ");
  Put32(b, spec.extensible ? 40 : 16);
  Put16(b, spec.extensible ? 0xFFFE : spec.tag);
  Put16(b, spec.channels);
  Put32(b, spec.rate);
  // Byte rate and block alignment follow from the spec, e.g. 48000 × 2 × 16 / 8 = 192000 bytes per
  // second and 2 × 16 / 8 = 4 bytes per frame, so the reader's checks pass unless a test patches
  // them.
  Put32(b, spec.rate * spec.channels * spec.bits / 8);
  Put16(b, uint16_t(spec.channels * spec.bits / 8));
  Put16(b, spec.bits);
  if (spec.extensible) {
    // Extension: its size 22, the valid bits, a channel mask of 0, then a 16-byte sub-format whose
    // first two bytes hold the real tag and whose other 14 are zero.
    Put16(b, 22);
    Put16(b, spec.bits);
    Put32(b, 0);
    Put16(b, spec.tag);
    b.insert(b.end(), 14, 0);
  }
  PutTag(b, "data");
  Put32(b, uint32_t(spec.samples.size()));
  b.insert(b.end(), spec.samples.begin(), spec.samples.end());
  // The RIFF size counts everything after its 8-byte tag and size, e.g. 52 - 8 = 44 for the
  // default spec.
  const uint32_t riffSize = uint32_t(b.size() - 8);
  std::memcpy(&b[4], &riffSize, 4);
  return b;
}

TEST(WavReader, ReadsEachSupportedEncodingToTheSameScale)
{
  struct Row {
    const char* name;
    WavSpec spec;
    SampleEncoding encoding;
    std::vector<float> channel1;  // second channel of each frame
  };
  // The float rows store the bytes of 0.5f as this machine lays them out.
  const float half = 0.5f;
  uint8_t halfBytes[4];
  std::memcpy(halfBytes, &half, 4);
  // The expected values fix the scale: 16-bit 0x4000 reads as 0.5 and 0x8000 as -1.0, and the
  // 24-bit 0xC00000 (-4194304) reads as -0.5. Channel 0 is zero throughout and only channel 1 is
  // compared.
  const Row rows[] = {
      {"16-bit", {1, 2, 48000, 16, {0, 0, 0x00, 0x40, 0, 0, 0x00, 0x80}}, SampleEncoding::Int16, {0.5f, -1.0f}},
      {"24-bit", {1, 2, 44100, 24, {0, 0, 0, 0x00, 0x00, 0xC0}}, SampleEncoding::Int24, {-0.5f}},
      {"float", {3, 2, 96000, 32, {0, 0, 0, 0, halfBytes[0], halfBytes[1], halfBytes[2], halfBytes[3]}},
       SampleEncoding::Float32, {0.5f}},
      {"extensible float", {3, 2, 48000, 32, {0, 0, 0, 0, halfBytes[0], halfBytes[1], halfBytes[2], halfBytes[3]}, true},
       SampleEncoding::Float32, {0.5f}},
      {"junk before format", {1, 2, 48000, 16, {0, 0, 0x00, 0x40}, false, true}, SampleEncoding::Int16, {0.5f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> file = MakeWav(row.spec);
    WavImage image;
    std::string error;
    ASSERT_TRUE(ParseWav(file.data(), file.size(), image, error)) << error;
    EXPECT_EQ(image.format.encoding, row.encoding);
    EXPECT_EQ(image.format.sampleRate, row.spec.rate);
    // One expected value per frame: 8 data bytes at 4 per frame give 2 in the 16-bit row, 6 bytes
    // at 6 per frame give 1 in the 24-bit row.
    ASSERT_EQ(image.frameCount, row.channel1.size());
    std::vector<float> samples(image.frameCount);
    // Reads channel 1 from frame 0 through the last frame.
    qlmhost::ReadChannel(image, 1, 0, image.frameCount, samples.data());
    EXPECT_EQ(samples, row.channel1);
  }
}

// Each row must fail to parse and leave an error containing its reason. The patches index into the
// default 52-byte file: format size at 16, block alignment at 32, data tag at 36, data size at 40.
TEST(WavReader, DamagedOrUnsupportedFilesAreRefusedWithAReason)
{
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  WavSpec eightBit;
  eightBit.bits = 8;
  WavSpec nineChannels;
  nineChannels.channels = 9;
  WavSpec zeroRate;
  zeroRate.rate = 0;
  WavSpec floatSixteen;
  floatSixteen.tag = 3;

  // size - 12 is byte 40, the low byte of the data size, so 8 becomes 255.
  std::vector<uint8_t> dataTooLong = MakeWav(WavSpec{});
  dataTooLong[dataTooLong.size() - 12] = 0xFF;  // data size claims 255 bytes
  std::vector<uint8_t> noData = MakeWav(WavSpec{});
  // Renaming the tag at bytes 36 to 39 leaves the file with no data chunk.
  std::memcpy(&noData[noData.size() - 16], "list", 4);
  std::vector<uint8_t> badAlign = MakeWav(WavSpec{});
  // Block alignment 3 cannot match 2 channels of 2 bytes.
  badAlign[32] = 3;
  std::vector<uint8_t> shortFmt = MakeWav(WavSpec{});
  shortFmt[16] = 8;  // a format chunk of 8 bytes
  std::vector<uint8_t> hugeChunk = MakeWav(WavSpec{});
  // Format chunk size 0xFFFFFFFF, which the reason must spell out in full.
  std::memset(&hugeChunk[16], 0xFF, 4);

  // The 11-byte row ends before the 12-byte RIFF and WAVE header does.
  const std::vector<uint8_t> whole = MakeWav(WavSpec{});
  const Row rows[] = {
      {"empty", {}, "not a WAV file"},
      {"not RIFF", std::vector<uint8_t>(64, 'x'), "not a WAV file"},
      {"cut inside the header", std::vector<uint8_t>(whole.begin(), whole.begin() + 11), "not a WAV file"},
      {"data size beyond the file", dataTooLong, "claims 255 bytes"},
      {"chunk size near 4 GiB", hugeChunk, "claims 4294967295 bytes"},
      {"no data chunk", noData, "no data chunk"},
      {"format chunk too short", shortFmt, "shorter than 16 bytes"},
      {"8-bit samples", MakeWav(eightBit), "unsupported sample format"},
      {"16-bit float", MakeWav(floatSixteen), "unsupported sample format"},
      {"nine channels", MakeWav(nineChannels), "unsupported channel count 9"},
      {"sample rate 0", MakeWav(zeroRate), "sample rate is 0"},
      {"block alignment wrong", badAlign, "block alignment 3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WavImage image;
    std::string error;
    EXPECT_FALSE(ParseWav(row.bytes.data(), row.bytes.size(), image, error));
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
  }
}

TEST(WavReader, APartialLastFrameIsIgnored)
{
  WavSpec spec;
  spec.samples = std::vector<uint8_t>(4 * 3 + 2, 0);  // three frames and half of one
  const std::vector<uint8_t> file = MakeWav(spec);
  WavImage image;
  std::string error;
  ASSERT_TRUE(ParseWav(file.data(), file.size(), image, error)) << error;
  // 14 bytes at 4 per frame give 3 frames; the 2 bytes left over are dropped rather than refused.
  EXPECT_EQ(image.frameCount, 3u);
}

TEST(WavWriter, WrittenFloatFileReadsBackExactly)
{
  const std::string path = ::testing::TempDir() + "written.wav";
  const float left[] = {0.25f, -0.5f, 1.0f};
  const float right[] = {0.0f, 0.125f, -1.0f};
  const float* channels[] = {left, right};
  {
    qlmhost::WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(path, 2, 44100, error)) << error;
    ASSERT_TRUE(writer.Write(channels, 2));
    // Passes the same pointers again, so the third frame repeats the first one: left 0.25, right
    // 0.0.
    ASSERT_TRUE(writer.Write(channels, 1));
    ASSERT_TRUE(writer.Close());
  }
  qlmhost::WavReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(path, error)) << error;
  ASSERT_EQ(reader.Image().frameCount, 3u);
  EXPECT_EQ(reader.Image().format.sampleRate, 44100);
  std::vector<float> read(3);
  qlmhost::ReadChannel(reader.Image(), 1, 0, 3, read.data());
  // EXPECT_EQ compares floats exactly; every value is zero or a power of two and is exactly
  // representable as a float.
  EXPECT_EQ(read, (std::vector<float>{0.0f, 0.125f, 0.0f}));
}

}  // namespace
