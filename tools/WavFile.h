#pragma once
// WAV files in and out. The reader parses outside data: every chunk size is
// checked against the bytes that are really there before anything is read,
// and only the formats the host program feeds to a unit are accepted
// (integer PCM of 16 or 24 bits, 32-bit float; 1 to 8 channels).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qlmhost {

enum class SampleEncoding { Int16, Int24, Float32 };

struct WavFormat {
  SampleEncoding encoding = SampleEncoding::Float32;
  int channels = 0;
  double sampleRate = 0.0;
};

// A parsed file held in memory: the format and where the sample frames are.
struct WavImage {
  WavFormat format;
  const uint8_t* frames = nullptr;  // points into the parsed buffer
  size_t frameCount = 0;
  size_t bytesPerFrame = 0;
};

// Parses a whole file's bytes. On failure returns false with a message that
// names the fault; `image` is then unspecified.
bool ParseWav(const uint8_t* bytes, size_t size, WavImage& image, std::string& error);

// Converts frames [first, first + count) of channel `channel` to floats in
// [-1, 1). The range must lie inside the image.
void ReadChannel(const WavImage& image, int channel, size_t first, size_t count, float* out);

// A file read from disk and parsed; owns its bytes.
class WavReader {
 public:
  bool Open(const std::string& path, std::string& error);
  const WavImage& Image() const { return image; }

 private:
  std::vector<uint8_t> bytes;
  WavImage image;
};

// Writes 32-bit float WAV files, one block at a time; the sizes in the header
// are filled in by Close.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();
  bool Open(const std::string& path, int channels, double sampleRate, std::string& error);
  // channelData[c] holds `frames` samples of channel c.
  bool Write(const float* const* channelData, size_t frames);
  bool Close();

 private:
  std::FILE* file = nullptr;
  int channelCount = 0;
  uint64_t framesWritten = 0;
  std::vector<float> interleaved;
};

const char* EncodingName(SampleEncoding encoding);

}  // namespace qlmhost
