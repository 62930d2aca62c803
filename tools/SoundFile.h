#pragma once
// Sound files in and out through libsndfile, streamed a block at a time so
// memory does not grow with the file. Reading takes every format the library
// knows (WAV in its plain, extensible and 64-bit forms, AIFF, FLAC, Ogg, ...)
// but only regular files: a folder, a FIFO or a device gets a message, never
// a read that blocks or never ends. The library reads the file's bytes
// through the reader, which notes whether a read came to their end (a
// decoder that stops short of it met data it cannot decode) and shows the
// library a data size it would misread (a cut CAF's, an AU's of 2 GiB or
// more) as one it reads, keeping to the header's length. Writing makes 32-bit float WAV that turns into RF64
// when the data outgrows the 4 GiB of a plain WAV.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/SoundFileHeaders.h"

typedef struct sf_private_tag SNDFILE;

namespace qlmhost {

class SoundFileBytes;  // a file's bytes as the library reads them

class SoundFileReader {
 public:
  SoundFileReader();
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
  // an exact length (WAV, RF64, W64, AIFF, AU, CAF, FLAC); 0 when it gives none.
  size_t PromisedFrames() const { return promisedFrameCount; }
  // The decoder stopped before the library's count and before the file's
  // bytes ran out: the data after Frames() is damaged, not missing.
  bool StoppedAtDamage() const { return stoppedAtDamage; }
  // Samples read so far that are NaN or infinite, each frame counted once
  // however often it is read.
  uint64_t NanSamples() const { return nanSamples; }
  uint64_t InfiniteSamples() const { return infiniteSamples; }
  // Interleaved frames [first, first + count) into `out`; answers how many
  // the file gave. The rest, past the end or that the file cannot give, are 0.
  size_t Read(size_t first, size_t count, float* out);

 private:
  static constexpr size_t kUnknownPosition = size_t(-1);
  void CountNonFinite(size_t first, size_t frames, const float* samples);

  std::unique_ptr<SoundFileBytes> bytes;  // `file` reads through it
  SNDFILE* file = nullptr;
  int channelCount = 0;
  double rate = 0.0;
  size_t frameCount = 0;
  size_t promisedFrameCount = 0;
  bool reachedEnd = false;
  bool stoppedAtDamage = false;
  bool mayHoldNonFinite = false;  // float samples; integer ones are always numbers
  size_t framesCounted = 0;       // the frames before this were looked at for NaN and infinity
  uint64_t nanSamples = 0, infiniteSamples = 0;
  size_t position = 0;  // the library's read position, in frames
  // Where a size the library reads to the end of the file stands for a
  // shorter one: the frames past this are not read.
  size_t frameLimit = size_t(-1);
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
