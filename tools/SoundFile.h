#pragma once
// Sound files in and out through libsndfile, streamed a block at a time so
// memory does not grow with the file. Reading takes every format the library
// knows (WAV in its plain, extensible and 64-bit forms, AIFF, FLAC, Ogg, ...)
// but only regular files: a folder, a FIFO or a device gets a message, never
// a read that blocks or never ends. Writing makes 32-bit float WAV that turns
// into RF64 when the data outgrows the 4 GiB of a plain WAV.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace qlmhost {

// Walks the chunks of a RIFF/WAVE or RF64 file and refuses one that holds
// more than one format chunk, which readers disagree on, or whose format
// gives 0 channels, a sample rate of 0 or one too large for the library's
// number. `read` fills `size` bytes at `offset` and answers how many it
// could; other files pass (empty error). Only chunk headers are read, so a
// large file costs a few reads. `promisedFrames`, when given, gets the frames
// the header says the data chunk holds, where it says so exactly (plain
// samples, a size that is not left open), and 0 otherwise.
using ByteReader = std::function<size_t(uint64_t offset, size_t size, uint8_t* out)>;
bool CheckRiffChunks(const ByteReader& read, std::string& error, uint64_t* promisedFrames = nullptr);

class SoundFileReader {
 public:
  SoundFileReader() = default;
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;
  ~SoundFileReader();

  bool Open(const std::string& path, std::string& error);
  int Channels() const { return channelCount; }
  double SampleRate() const { return rate; }
  // The library's count until a read reaches the end of the decoded audio,
  // then the frames that were there. A compressed file's count is only the
  // library's estimate from its header or its size.
  size_t Frames() const { return frameCount; }
  bool ReachedEnd() const { return reachedEnd; }
  // The frames the file's header promises, for a format whose header gives
  // an exact length (WAV, RF64, AIFF, FLAC); 0 when it gives none.
  size_t PromisedFrames() const { return promisedFrameCount; }
  // Interleaved frames [first, first + count) into `out`; answers how many
  // the file gave. The rest, past the end or that the file cannot give, are 0.
  size_t Read(size_t first, size_t count, float* out);

 private:
  static constexpr size_t kUnknownPosition = size_t(-1);
  SNDFILE* file = nullptr;
  int channelCount = 0;
  double rate = 0.0;
  size_t frameCount = 0;
  size_t promisedFrameCount = 0;
  bool reachedEnd = false;
  size_t position = 0;  // the library's read position, in frames
};

class SoundFileWriter {
 public:
  SoundFileWriter() = default;
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;
  ~SoundFileWriter();

  bool Open(const std::string& path, int channels, double sampleRate, std::string& error);
  // channelData[c] holds `frames` samples of channel c.
  bool Write(const float* const* channelData, size_t frames);
  bool Close();
  // Why the first write or close that failed did: the system's reason.
  std::string FailureReason() const;

 private:
  SNDFILE* file = nullptr;
  int channelCount = 0;
  int failure = 0;  // errno of the first write or close that failed
  std::vector<float> interleaved;
};

}  // namespace qlmhost
