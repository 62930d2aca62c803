/*
 * Reads and writes WAV audio. ParseWav walks the RIFF chunks of a whole file held in memory,
 * checks the format chunk against the three encodings it accepts, and fills a WavImage that points
 * into those bytes. ReadChannel then decodes one channel of that image to floats, with integer
 * samples scaled so that full scale is 1. WavReader::Open loads a file into its own buffer and
 * parses it, so its image stays valid only while that buffer is unchanged. WavWriter writes 32-bit
 * float files: Open writes a 44-byte header with the sizes left at zero, Write appends interleaved
 * frames and Close fills in the sizes.
 */
#include "tools/WavFile.h"

#include <cmath>
#include <cstring>

namespace qlmhost {

namespace {

constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Files with more channels than this are refused by ParseWav.
constexpr int kMaxChannels = 8;

// Little-endian reads and writes, as RIFF stores every number least significant byte first.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void PutLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void PutLe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

bool Fail(std::string& error, const std::string& message)
{
  error = message;
  return false;
}

struct FmtChunk {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
};

bool ReadFmt(const uint8_t* body, uint32_t size, FmtChunk& fmt, std::string& error)
{
  if (size < 16) return Fail(error, "format chunk is shorter than 16 bytes");
  // Offsets follow the format chunk's layout: tag at 0, channels at 2, sample rate at 4, block
  // align at 12 and bits at 14; the byte rate at 8 is not read.
  fmt.tag = Le16(body);
  fmt.channels = Le16(body + 2);
  fmt.sampleRate = Le32(body + 4);
  fmt.blockAlign = Le16(body + 12);
  fmt.bits = Le16(body + 14);
  if (fmt.tag == kFormatExtensible) {
    // The sub-format's first two bytes carry the plain format tag.
    if (size < 40) return Fail(error, "extensible format chunk is shorter than 40 bytes");
    fmt.tag = Le16(body + 24);
  }
  return true;
}

bool EncodingOf(const FmtChunk& fmt, SampleEncoding& encoding, std::string& error)
{
  // Only the tag and the bit depth decide the encoding; any other pairing, such as 8-bit PCM or
  // 64-bit float, is refused.
  if (fmt.tag == kFormatPCM && fmt.bits == 16) encoding = SampleEncoding::Int16;
  else if (fmt.tag == kFormatPCM && fmt.bits == 24) encoding = SampleEncoding::Int24;
  else if (fmt.tag == kFormatFloat && fmt.bits == 32) encoding = SampleEncoding::Float32;
  else
    return Fail(error, "unsupported sample format (tag " + std::to_string(fmt.tag) + ", " +
                           std::to_string(fmt.bits) + " bits); 16-bit, 24-bit integer and 32-bit float are read");
  return true;
}

size_t BytesPerSample(SampleEncoding encoding)
{
  return encoding == SampleEncoding::Int16 ? 2 : encoding == SampleEncoding::Int24 ? 3 : 4;
}

}  // namespace

const char* EncodingName(SampleEncoding encoding)
{
  switch (encoding) {
    case SampleEncoding::Int16: return "16-bit";
    case SampleEncoding::Int24: return "24-bit";
    case SampleEncoding::Float32: return "32-bit float";
  }
  return "?";
}

bool ParseWav(const uint8_t* bytes, size_t size, WavImage& image, std::string& error)
{
  if (!bytes || size < 12) return Fail(error, "not a WAV file (shorter than its 12-byte header)");
  if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
    return Fail(error, "not a WAV file (no RIFF/WAVE header)");

  bool haveFmt = false;
  FmtChunk fmt;
  const uint8_t* dataBody = nullptr;
  size_t dataSize = 0;
  size_t position = 12;
  // Each chunk needs its 8-byte header inside the buffer; trailing bytes shorter than that are
  // ignored.
  while (position + 8 <= size) {
    const uint8_t* header = bytes + position;
    const uint32_t chunkSize = Le32(header + 4);
    const size_t available = size - position - 8;
    // The claimed size is checked against the bytes after the header before the body is used, so
    // every body lies within the buffer.
    if (chunkSize > available) {
      return Fail(error, std::string("chunk \"") + std::string(reinterpret_cast<const char*>(header), 4) +
                             "\" claims " + std::to_string(chunkSize) + " bytes but only " +
                             std::to_string(available) + " follow");
    }
    const uint8_t* body = header + 8;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      if (!ReadFmt(body, chunkSize, fmt, error)) return false;
      haveFmt = true;
    } else if (std::memcmp(header, "data", 4) == 0 && !dataBody) {
      dataBody = body;
      dataSize = chunkSize;
    }
    // A chunk of 3 bytes advances 8 + 3 + 1 = 12; a missing pad byte at the very end is accepted,
    // since the size check leaves it out.
    position += 8 + size_t(chunkSize) + (chunkSize & 1);  // chunks are padded to even sizes
  }
  if (!haveFmt) return Fail(error, "no format chunk");
  if (!dataBody) return Fail(error, "no data chunk");

  WavFormat format;
  if (!EncodingOf(fmt, format.encoding, error)) return false;
  if (fmt.channels < 1 || fmt.channels > kMaxChannels)
    return Fail(error, "unsupported channel count " + std::to_string(fmt.channels));
  if (fmt.sampleRate == 0) return Fail(error, "sample rate is 0");
  const size_t bytesPerFrame = BytesPerSample(format.encoding) * fmt.channels;
  // The block alignment must equal bytes per sample times channels: stereo 24-bit needs 6.
  if (fmt.blockAlign != bytesPerFrame)
    return Fail(error, "block alignment " + std::to_string(fmt.blockAlign) + " does not match " +
                           std::to_string(fmt.channels) + " channels of " + EncodingName(format.encoding));
  format.channels = fmt.channels;
  format.sampleRate = fmt.sampleRate;

  image.format = format;
  image.frames = dataBody;
  image.bytesPerFrame = bytesPerFrame;
  // 10 data bytes of 16-bit stereo, 4 bytes per frame, give 2 frames.
  image.frameCount = dataSize / bytesPerFrame;  // a partial last frame is ignored
  return true;
}

void ReadChannel(const WavImage& image, int channel, size_t first, size_t count, float* out)
{
  const size_t stride = image.bytesPerFrame;
  const uint8_t* p = image.frames + first * stride;
  switch (image.format.encoding) {
    case SampleEncoding::Int16:
      p += 2 * size_t(channel);
      // Signed 16-bit samples are divided by 32768, so -32768 maps to exactly -1 and 32767 to just
      // under 1.
      for (size_t i = 0; i < count; ++i, p += stride) out[i] = float(int16_t(Le16(p))) * (1.0f / 32768.0f);
      break;
    case SampleEncoding::Int24:
      p += 3 * size_t(channel);
      for (size_t i = 0; i < count; ++i, p += stride) {
        // The three bytes go into the top of a 32-bit word and a shift right by 8 extends the
        // sign: bytes FF FF FF give 0xFFFFFF00, then -1, then -1/8388608.
        const int32_t value = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        out[i] = float(value) * (1.0f / 8388608.0f);
      }
      break;
    case SampleEncoding::Float32:
      p += 4 * size_t(channel);
      for (size_t i = 0; i < count; ++i, p += stride) {
        // The bits are put together little-endian and then copied, so the float reads the same
        // whatever the host's byte order or the sample's alignment.
        const uint32_t bits = Le32(p);
        std::memcpy(&out[i], &bits, sizeof bits);
      }
      break;
  }
}

bool WavReader::Open(const std::string& path, std::string& error)
{
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
  // One read of the whole file: its size is known up front.
  bytes.clear();
  // If seeking fails the buffer stays empty, nothing is read, and ParseWav refuses the file as
  // shorter than its header.
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0) bytes.resize(size_t(size));
    std::rewind(file);
  }
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  // A short read keeps only the bytes actually read.
  bytes.resize(got);
  const bool readError = std::ferror(file) != 0;
  std::fclose(file);
  if (readError) return Fail(error, "cannot read " + path);
  if (!ParseWav(bytes.data(), bytes.size(), image, error)) {
    // The path goes in front so that parse errors name the file.
    error = path + ": " + error;
    return false;
  }
  return true;
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, int channels, double sampleRate, std::string& error)
{
  // A file still open is finished first, with its sizes filled in.
  Close();
  file = std::fopen(path.c_str(), "wb");
  if (!file) return Fail(error, "cannot write " + path + ": " + std::strerror(errno));
  channelCount = channels;
  framesWritten = 0;
  uint8_t header[44] = {};
  std::memcpy(header, "RIFF", 4);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  // Format chunk size 16 and tag 3 for float; the byte rate is rate × 4 × channels, so 48000 Hz
  // stereo gives 384000, with a block align of 8 and 32 bits.
  PutLe32(header + 16, 16);
  PutLe16(header + 20, kFormatFloat);
  PutLe16(header + 22, uint16_t(channels));
  PutLe32(header + 24, uint32_t(std::lround(sampleRate)));
  PutLe32(header + 28, uint32_t(std::lround(sampleRate)) * 4u * uint32_t(channels));
  PutLe16(header + 32, uint16_t(4 * channels));
  PutLe16(header + 34, 32);
  std::memcpy(header + 36, "data", 4);
  // The RIFF size at offset 4 and the data size at 40 stay zero until Close writes them.
  return std::fwrite(header, 1, sizeof header, file) == sizeof header || Fail(error, "cannot write " + path);
}

bool WavWriter::Write(const float* const* channelData, size_t frames)
{
  if (!file) return false;
  // channelData holds one pointer per channel, each with at least `frames` samples; they are
  // interleaved frame by frame, the way WAV stores them.
  interleaved.resize(frames * size_t(channelCount));
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channelCount; ++c) interleaved[i * size_t(channelCount) + size_t(c)] = channelData[c][i];
  framesWritten += frames;
  return std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), file) == interleaved.size();
}

bool WavWriter::Close()
{
  if (!file) return true;
  // 1000 stereo frames give 8000 data bytes and a RIFF size of 8036, which is the 44-byte header
  // less the 8 bytes of the RIFF id and size field.
  const uint64_t dataBytes = framesWritten * 4u * uint64_t(channelCount);
  uint8_t size[4];
  bool ok = true;
  PutLe32(size, uint32_t(dataBytes + 36));
  ok &= std::fseek(file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file) == 4;
  PutLe32(size, uint32_t(dataBytes));
  ok &= std::fseek(file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file) == 4;
  // The file is closed and dropped even when writing a size failed, and the result reports a
  // failure of any of the three steps.
  ok &= std::fclose(file) == 0;
  file = nullptr;
  return ok;
}

}  // namespace qlmhost
