#include "tools/SoundFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "tools/Names.h"
#include "tools/RegularFile.h"

namespace qlmhost {

namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;  // RF64: the real size is in the "ds64" chunk

uint32_t Le32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool Fail(std::string& error, const std::string& message)
{
  error = message;
  return false;
}

// Format tags whose frames each take the format's bytes per frame: PCM,
// float, A-law, mu-law and the extensible form the first two come in.
bool HoldsPlainFrames(uint16_t formatTag)
{
  return formatTag == 1 || formatTag == 3 || formatTag == 6 || formatTag == 7 || formatTag == 0xFFFE;
}

// The channel count and sample rate of a format chunk whose body starts at
// `offset`: a library refuses a 0, or a rate past its int, with a message
// about itself, not the file. `frameBytes` gets the bytes a frame of the
// data takes where each frame takes the same, else 0.
bool CheckFormatChunk(const ByteReader& read, uint64_t offset, uint64_t& frameBytes, std::string& error)
{
  uint8_t body[14];  // format tag, channels, sample rate, byte rate, bytes per frame
  frameBytes = 0;
  const size_t got = read(offset, sizeof body, body);
  if (got < 8) return true;
  if ((body[2] | body[3]) == 0) return Fail(error, "its format chunk gives 0 channels");
  const uint32_t rate = Le32(body + 4);
  if (rate == 0) return Fail(error, "its format chunk gives a sample rate of 0");
  if (rate > uint32_t(std::numeric_limits<int>::max()))
    return Fail(error, "its format chunk gives a sample rate of " + std::to_string(rate) + " Hz; the meter measures " +
                           MeterSampleRateRange());
  if (got == sizeof body && HoldsPlainFrames(Le16(body))) frameBytes = Le16(body + 12);
  return true;
}

uint32_t Be32(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The frame count an AIFF or AIFF-C file's common chunk gives, or 0 for
// another file. The library counts a cut file's frames from what is there.
uint64_t AiffFrameCount(const ByteReader& read)
{
  uint8_t header[12];
  if (read(0, sizeof header, header) != sizeof header || std::memcmp(header, "FORM", 4) != 0 ||
      (std::memcmp(header + 8, "AIFF", 4) != 0 && std::memcmp(header + 8, "AIFC", 4) != 0))
    return 0;
  uint8_t chunk[8];
  for (uint64_t offset = 12; read(offset, 8, chunk) == 8;) {
    const uint64_t size = Be32(chunk + 4);
    uint8_t common[6];  // channels, frames
    if (std::memcmp(chunk, "COMM", 4) == 0)
      return read(offset + 8, sizeof common, common) == sizeof common ? Be32(common + 2) : 0;
    offset += 8 + size + (size & 1);  // 32-bit sizes: no overflow in 64 bits
  }
  return 0;
}

// A plain WAV's data size of 0 or all ones is left open by a writer that
// streamed and never came back to it.
bool SizeLeftOpen(uint64_t size, bool rf64) { return size == 0 || (!rf64 && size == kUnknownSize); }

}  // namespace

bool CheckRiffChunks(const ByteReader& read, std::string& error, uint64_t* promisedFrames)
{
  if (promisedFrames) *promisedFrames = 0;
  uint8_t header[12];
  if (read(0, sizeof header, header) != sizeof header) return true;
  const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
  if ((!rf64 && std::memcmp(header, "RIFF", 4) != 0) || std::memcmp(header + 8, "WAVE", 4) != 0) return true;
  int formatChunks = 0;
  uint64_t dataSize64 = 0, frameBytes = 0;
  uint64_t offset = 12;
  uint8_t chunk[16];
  while (read(offset, 8, chunk) == 8) {
    uint64_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (++formatChunks > 1) return Fail(error, "more than one format chunk (at byte " + std::to_string(offset) + ")");
      if (!CheckFormatChunk(read, offset + 8, frameBytes, error)) return false;
    }
    if (rf64 && std::memcmp(chunk, "ds64", 4) == 0 && read(offset + 8, 16, chunk) == 16) dataSize64 = Le64(chunk + 8);
    if (rf64 && size == kUnknownSize && dataSize64) size = dataSize64;
    if (promisedFrames && std::memcmp(chunk, "data", 4) == 0 && frameBytes && !SizeLeftOpen(size, rf64))
      *promisedFrames = size / frameBytes;
    // Chunks are padded to even sizes. A 64-bit size can carry the offset
    // past the end of the number range and back to the start: stop there.
    const uint64_t step = 8 + size + (size & 1);
    if (step < size || offset + step < offset) break;
    offset += step;
  }
  return true;
}

SoundFileReader::~SoundFileReader()
{
  if (file) sf_close(file);
}

bool SoundFileReader::Open(const std::string& path, std::string& error)
{
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, size, error);
  if (fd < 0) return false;
  const ByteReader readAt = [fd](uint64_t offset, size_t size, uint8_t* out) {
    const ssize_t got = pread(fd, out, size, off_t(offset));
    return got > 0 ? size_t(got) : size_t(0);
  };
  std::string fault;
  uint64_t promised = 0;
  if (!CheckRiffChunks(readAt, fault, &promised)) {
    close(fd);
    return Fail(error, path + ": " + fault);
  }
  SF_INFO info{};
  file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!file) return Fail(error, path + ": " + sf_strerror(nullptr));
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
    return Fail(error, path + ": no audio in the file");
  channelCount = info.channels;
  rate = info.samplerate;
  frameCount = size_t(info.frames);
  // FLAC's stream header counts its frames exactly (0 or the library's
  // largest count where it does not); the library gives that count until a
  // read reaches the end.
  if (!promised) promised = AiffFrameCount(readAt);
  if (!promised && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && info.frames < SF_COUNT_MAX)
    promised = uint64_t(info.frames);
  promisedFrameCount = size_t(promised);
  reachedEnd = false;
  position = 0;
  return true;
}

size_t SoundFileReader::Read(size_t first, size_t count, float* out)
{
  const size_t channels = size_t(channelCount);
  size_t got = 0;
  if (file && !(reachedEnd && first >= frameCount)) {
    if (first != position) position = sf_seek(file, sf_count_t(first), SEEK_SET) < 0 ? kUnknownPosition : first;
    if (position == first) {
      got = size_t(std::max<sf_count_t>(sf_readf_float(file, out, sf_count_t(count)), 0));
      position += got;
      // A short read is the decoder's end, wherever the count said it was.
      if (got < count) {
        reachedEnd = true;
        frameCount = position;
      }
    }
  }
  std::fill(out + got * channels, out + count * channels, 0.0f);
  return got;
}

SoundFileWriter::~SoundFileWriter() { Close(); }

bool SoundFileWriter::Open(const std::string& path, int channels, double sampleRate, std::string& error)
{
  Close();
  failure = 0;
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = int(std::lround(sampleRate));
  info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
  file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return Fail(error, "cannot write " + path + ": " + sf_strerror(nullptr));
  // A plain WAV header unless the data passes the 4 GiB a plain WAV can say.
  sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  channelCount = channels;
  return true;
}

bool SoundFileWriter::Write(const float* const* channelData, size_t frames)
{
  if (!file) return false;
  const size_t channels = size_t(channelCount);
  interleaved.resize(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) interleaved[i * channels + c] = channelData[c][i];
  errno = 0;
  if (sf_writef_float(file, interleaved.data(), sf_count_t(frames)) == sf_count_t(frames)) return true;
  if (failure == 0) failure = errno ? errno : EIO;
  return false;
}

bool SoundFileWriter::Close()
{
  if (!file) return true;
  errno = 0;
  const bool ok = sf_close(file) == 0;
  if (!ok && failure == 0) failure = errno ? errno : EIO;
  file = nullptr;
  return ok;
}

std::string SoundFileWriter::FailureReason() const { return std::strerror(failure ? failure : EIO); }

}  // namespace qlmhost
