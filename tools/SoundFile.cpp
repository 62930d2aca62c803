/*
 * Reads sound files through libsndfile and writes 32-bit float ones. SoundFileBytes owns the
 * descriptor and serves the library's size, seek, read and tell calls with pread at its own
 * position, optionally patching up to 8 bytes of a header field as they are read. Open checks the
 * header first, then opens the library on those callbacks. Read seeks only when asked for a frame
 * other than the tracked position, zero-fills what the file cannot give, and notes the end, damage
 * and NaN or infinite samples. The writer interleaves per-channel blocks and remembers the first
 * errno.
 */
#include "tools/SoundFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "tools/RegularFile.h"

namespace qlmhost {

// Reads at the library's position, which it sets by seeking; the library
// never writes through a reader.
class SoundFileBytes {
 public:
  // Takes ownership of the descriptor; copying is deleted, so only the destructor closes it, and
  // it does so once.
  SoundFileBytes(int descriptor, uint64_t size) : fd(descriptor), fileSize(size) {}
  SoundFileBytes(const SoundFileBytes&) = delete;
  SoundFileBytes& operator=(const SoundFileBytes&) = delete;
  ~SoundFileBytes() { close(fd); }

  // Reads of the file as it is, for the header checks.
  ByteReader Reader() const
  {
    // The reader captures `this`, so it must not outlive the object.
    return [this](uint64_t offset, size_t size, uint8_t* out) { return ReadAt(offset, size, out); };
  }
  // The library reads the `length` bytes of `replacement` in place of those at `offset`.
  void Rewrite(uint64_t offset, const uint8_t* replacement, size_t length)
  {
    rewriteOffset = offset;
    // At most the 8 bytes the buffer holds are kept. A later call replaces the earlier rewrite.
    rewriteLength = std::min(length, sizeof rewrite);
    std::memcpy(rewrite, replacement, rewriteLength);
  }
  // Whether a read has come to the last byte.
  bool ReachedTheEnd() const { return reachedTheEnd; }

  sf_count_t Size() const { return sf_count_t(fileSize); }
  sf_count_t Tell() const { return sf_count_t(position); }
  sf_count_t Seek(sf_count_t offset, int whence)
  {
    const sf_count_t base = whence == SEEK_CUR ? sf_count_t(position) : whence == SEEK_END ? Size() : 0;
    // A seek before byte 0 or past the largest count fails with -1. A seek past the end is
    // allowed; reads there give 0 bytes. SEEK_END with -4 on a 100-byte file lands at 96.
    if (offset < -base || offset > std::numeric_limits<sf_count_t>::max() - base) return -1;
    position = uint64_t(base + offset);
    return sf_count_t(position);
  }
  sf_count_t Read(void* out, sf_count_t count)
  {
    const size_t wanted = count > 0 ? size_t(count) : 0;
    auto* bytes = static_cast<uint8_t*>(out);
    const size_t got = ReadAt(position, wanted, bytes);
    if (rewriteLength) ApplyRewrite(position, got, bytes);
    position += got;
    // The flag is never cleared: one short read, or a read ending at the file's size, keeps it
    // set.
    if (got < wanted || position >= fileSize) reachedTheEnd = true;
    return sf_count_t(got);
  }

 private:
  size_t ReadAt(uint64_t offset, size_t size, uint8_t* out) const
  {
    size_t got = 0;
    // Reads stop at the size given at construction, retry on EINTR, and end on an error or on 0
    // bytes.
    while (got < size && offset + got < fileSize) {
      const ssize_t step = pread(fd, out + got, size - got, off_t(offset + got));
      if (step < 0 && errno == EINTR) continue;
      if (step <= 0) break;
      got += size_t(step);
    }
    return got;
  }
  void ApplyRewrite(uint64_t offset, size_t got, uint8_t* out) const
  {
    for (size_t i = 0; i < rewriteLength; ++i)
      if (rewriteOffset + i >= offset && rewriteOffset + i < offset + got) out[rewriteOffset + i - offset] = rewrite[i];
  }

  int fd;
  uint64_t fileSize;
  uint64_t position = 0;
  bool reachedTheEnd = false;
  size_t rewriteLength = 0;  // 0: nothing rewritten
  uint64_t rewriteOffset = 0;
  uint8_t rewrite[8] = {};
};

namespace {

bool Fail(std::string& error, const std::string& message)
{
  error = message;
  return false;
}

SoundFileBytes& BytesOf(void* user) { return *static_cast<SoundFileBytes*>(user); }
sf_count_t BytesSize(void* user) { return BytesOf(user).Size(); }
sf_count_t BytesSeek(sf_count_t offset, int whence, void* user) { return BytesOf(user).Seek(offset, whence); }
sf_count_t BytesRead(void* out, sf_count_t count, void* user) { return BytesOf(user).Read(out, count); }
// Writes always report 0 bytes, since the file is opened only for reading.
sf_count_t BytesWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t BytesTell(void* user) { return BytesOf(user).Tell(); }

// Why the library refused a file, said of the file rather than of the library.
std::string RefusalText(int code)
{
  switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT: return "not a sound file libsndfile reads";
    case SF_ERR_MALFORMED_FILE:
      return "its header is damaged: where its audio lies or how it is laid out cannot be read";
    case SF_ERR_UNSUPPORTED_ENCODING: return "its audio is in an encoding libsndfile does not decode";
    default: return sf_error_number(code);
  }
}

bool HoldsFloatSamples(int format)
{
  const int encoding = format & SF_FORMAT_SUBMASK;
  return encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
}

}  // namespace

SoundFileReader::SoundFileReader() = default;

SoundFileReader::~SoundFileReader()
{
  if (file) sf_close(file);
}

bool SoundFileReader::Open(const std::string& path, std::string& error)
{
  uint64_t size = 0;
  // On a negative descriptor, Open returns false with `error` as OpenRegularFile left it.
  const int fd = OpenRegularFile(path, size, error);
  if (fd < 0) return false;
  bytes = std::make_unique<SoundFileBytes>(fd, size);
  const ByteReader readAt = bytes->Reader();
  std::string fault;
  uint64_t promised = 0;
  if (!CheckRiffChunks(readAt, fault, &promised)) return Fail(error, path + ": " + fault);
  // The header lengths are read only when the RIFF check gave no count.
  if (!promised) {
    const HeaderLength length = ReadHeaderLength(readAt, size);
    if (!length.refusal.empty()) return Fail(error, path + ": " + length.refusal);
    promised = length.promisedFrames;
    if (length.sizeRewritten) {
      bytes->Rewrite(length.sizeOffset, length.size, length.sizeLength);
      // The frame limit is set only when a size was rewritten: frames past the header's length are
      // then never asked of the library.
      frameLimit = size_t(promised);
    }
  }
  // The callback table is static, so it outlives every file. bytes.get() is the user pointer each
  // callback casts back.
  static SF_VIRTUAL_IO io = {BytesSize, BytesSeek, BytesRead, BytesWrite, BytesTell};
  SF_INFO info{};
  file = sf_open_virtual(&io, SFM_READ, &info, bytes.get());
  if (!file) return Fail(error, path + ": " + RefusalText(sf_error(nullptr)));
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0)
    return Fail(error, path + ": no audio in the file");
  channelCount = info.channels;
  rate = info.samplerate;
  // Example: the library reports 5000 frames and the limit is 4000, so Frames() starts at 4000.
  frameCount = std::min(size_t(info.frames), frameLimit);
  // FLAC's stream header counts its frames exactly (0 or the library's
  // largest count where it does not); the library gives that count until a
  // read reaches the end.
  if (!promised && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && info.frames < SF_COUNT_MAX)
    promised = uint64_t(info.frames);
  promisedFrameCount = size_t(promised);
  mayHoldNonFinite = HoldsFloatSamples(info.format);
  reachedEnd = false;
  position = 0;
  return true;
}

size_t SoundFileReader::Read(size_t first, size_t count, float* out)
{
  const size_t channels = size_t(channelCount);
  size_t got = 0;
  // With a limit of 1000 frames, first 990 and count 64 give 10 wanted; first 1000 gives 0.
  const size_t wanted = first < frameLimit ? std::min(count, frameLimit - first) : 0;
  if (file && wanted > 0 && !(reachedEnd && first >= frameCount)) {
    // A failed seek leaves the position unknown, so this call reads nothing and the next one seeks
    // again.
    if (first != position) position = sf_seek(file, sf_count_t(first), SEEK_SET) < 0 ? kUnknownPosition : first;
    if (position == first) {
      got = size_t(std::max<sf_count_t>(sf_readf_float(file, out, sf_count_t(wanted)), 0));
      position += got;
      // A short read is the decoder's end, wherever the count said it was;
      // one before the count and before the last byte is data it could not
      // decode.
      if (got < wanted) {
        reachedEnd = true;
        // Example: the count is 1000 and the decoder stops at 600 with bytes left, which marks
        // damage. Stopping at 600 because the bytes ran out marks no damage.
        stoppedAtDamage = position < frameCount && !bytes->ReachedTheEnd();
        frameCount = position;
      }
      CountNonFinite(first, got, out);
    }
  }
  // Reaching the limit counts as the end even when the read was full.
  if (first + got >= frameLimit) reachedEnd = true;
  // `out` must hold count times channels floats; everything past what was read is zeroed.
  std::fill(out + got * channels, out + count * channels, 0.0f);
  return got;
}

void SoundFileReader::CountNonFinite(size_t first, size_t frames, const float* samples)
{
  const size_t end = first + frames;
  // Frames before framesCounted are skipped. After counting to 100, a read of 80 to 120 begins 20
  // frames in.
  if (!mayHoldNonFinite || end <= framesCounted) return;
  const size_t channels = size_t(channelCount);
  const float* sample = samples + (std::max(first, framesCounted) - first) * channels;
  for (; sample < samples + frames * channels; ++sample) {
    if (std::isnan(*sample))
      ++nanSamples;
    else if (std::isinf(*sample))
      ++infiniteSamples;
  }
  framesCounted = end;
}

SoundFileWriter::~SoundFileWriter() { Close(); }

bool SoundFileWriter::Open(const std::string& path, int channels, double sampleRate, std::string& error)
{
  // Closing first lets one writer be reopened, and the failure of the old file is forgotten.
  Close();
  failure = 0;
  SF_INFO info{};
  info.channels = channels;
  // The rate is rounded to whole hertz: 44100.4 becomes 44100.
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
  // The interleave buffer is reused and grows to the largest block written.
  interleaved.resize(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) interleaved[i * channels + c] = channelData[c][i];
  errno = 0;
  if (sf_writef_float(file, interleaved.data(), sf_count_t(frames)) == sf_count_t(frames)) return true;
  // Only the first failure is kept. EIO stands in when the library set no errno, which is why
  // errno was cleared before the call.
  if (failure == 0) failure = errno ? errno : EIO;
  return false;
}

bool SoundFileWriter::Close()
{
  if (!file) return true;
  errno = 0;
  const bool ok = sf_close(file) == 0;
  if (!ok && failure == 0) failure = errno ? errno : EIO;
  // `file` is cleared even when closing failed, so the destructor does not close the file a second
  // time.
  file = nullptr;
  return ok;
}

std::string SoundFileWriter::FailureReason() const { return std::strerror(failure ? failure : EIO); }

}  // namespace qlmhost
