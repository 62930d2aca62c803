#include "tools/SoundFileHeaders.h"

#include <cstring>
#include <limits>

#include "tools/Names.h"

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

// A plain WAV's data size of 0 or all ones is left open by a writer that
// streamed and never came back to it.
bool SizeLeftOpen(uint64_t size, bool rf64) { return size == 0 || (!rf64 && size == kUnknownSize); }

uint64_t Be64(const uint8_t* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

bool HoldsByteAt(const ByteReader& read, uint64_t offset)
{
  uint8_t byte;
  return read(offset, 1, &byte) == 1;
}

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
    if (!rf64 && std::memcmp(chunk, "data", 4) == 0 && size == kUnknownSize && HoldsByteAt(read, offset + 8 + size))
      return Fail(error, "its data passes the 4 GiB a WAV header can state (its size is left open), and only "
                         "the first 4 GiB would be read; as RF64 or W64 it is read whole");
    // Chunks are padded to even sizes. A 64-bit size can carry the offset
    // past the end of the number range and back to the start: stop there.
    const uint64_t step = 8 + size + (size & 1);
    if (step < size || offset + step < offset) break;
    offset += step;
  }
  return true;
}

namespace {

constexpr uint64_t kLargest32BitSize = 0xFFFFFFFFu;

// The bytes a frame of AIFF sound data takes: whole bytes per sample.
uint64_t AiffFrameBytes(const uint8_t* common)
{
  const uint64_t channels = uint64_t(common[0]) << 8 | common[1];
  const uint64_t bits = uint64_t(common[6]) << 8 | common[7];
  return channels * ((bits + 7) / 8);
}

// The frame count an AIFF or AIFF-C file's common chunk gives (0 for
// another file), and a refusal when the sound data it gives passes what the
// sound chunk's size can state and the file holds more than that.
HeaderLength AiffLength(const ByteReader& read)
{
  HeaderLength length;
  uint8_t header[12];
  if (read(0, sizeof header, header) != sizeof header || std::memcmp(header, "FORM", 4) != 0 ||
      (std::memcmp(header + 8, "AIFF", 4) != 0 && std::memcmp(header + 8, "AIFC", 4) != 0))
    return length;
  uint8_t chunk[8];
  uint64_t frameBytes = 0;
  for (uint64_t offset = 12; read(offset, 8, chunk) == 8;) {
    const uint64_t size = Be32(chunk + 4);
    uint8_t common[8];  // channels, frames, bits per sample
    if (std::memcmp(chunk, "COMM", 4) == 0 && read(offset + 8, sizeof common, common) == sizeof common) {
      length.promisedFrames = Be32(common + 2);
      frameBytes = AiffFrameBytes(common);
    }
    constexpr uint64_t kSoundHeader = 8;  // offset and block size, before the samples
    if (std::memcmp(chunk, "SSND", 4) == 0 && frameBytes) {
      if (kSoundHeader + length.promisedFrames * frameBytes > kLargest32BitSize &&
          HoldsByteAt(read, offset + 8 + kLargest32BitSize))
        length.refusal = "its sound data passes the 4 GiB an AIFF chunk can state, and only the first 4 GiB would "
                         "be read; as W64 or CAF it is read whole";
      break;  // past a sound chunk too large for its size lie samples, not chunks
    }
    offset += 8 + size + (size & 1);  // 32-bit sizes: no overflow in 64 bits
  }
  return length;
}

// A W64 file names its chunks by GUIDs: the four letters of the RIFF tag,
// then the same twelve bytes for every chunk but the outer one.
constexpr uint8_t kW64RiffTail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kW64ChunkTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr uint64_t kW64ChunkHeader = 24;  // GUID and 64-bit size, which counts the header too

bool IsW64Guid(const uint8_t* guid, const char* tag, const uint8_t (&tail)[12])
{
  return std::memcmp(guid, tag, 4) == 0 && std::memcmp(guid + 4, tail, sizeof tail) == 0;
}

// The bytes a frame takes in a WAV-style format chunk whose body starts at
// `offset`, where every frame takes the same; 0 otherwise.
uint64_t PlainFrameBytes(const ByteReader& read, uint64_t offset)
{
  uint8_t body[14];  // format tag, channels, sample rate, byte rate, bytes per frame
  return read(offset, sizeof body, body) == sizeof body && HoldsPlainFrames(Le16(body)) ? Le16(body + 12) : 0;
}

uint64_t W64FrameCount(const ByteReader& read)
{
  uint8_t header[40];
  if (read(0, sizeof header, header) != sizeof header || !IsW64Guid(header, "riff", kW64RiffTail) ||
      !IsW64Guid(header + kW64ChunkHeader, "wave", kW64ChunkTail))
    return 0;
  uint64_t frameBytes = 0;
  uint8_t chunk[kW64ChunkHeader];
  for (uint64_t offset = sizeof header; read(offset, sizeof chunk, chunk) == sizeof chunk;) {
    const uint64_t size = Le64(chunk + 16);
    if (size < kW64ChunkHeader) return 0;
    if (IsW64Guid(chunk, "fmt ", kW64ChunkTail)) frameBytes = PlainFrameBytes(read, offset + kW64ChunkHeader);
    if (IsW64Guid(chunk, "data", kW64ChunkTail)) return frameBytes ? (size - kW64ChunkHeader) / frameBytes : 0;
    const uint64_t step = size + (-size & 7);  // chunks are padded to 8 bytes
    if (step < size || offset + step < offset) return 0;
    offset += step;
  }
  return 0;
}

// The bytes one sample of an AU encoding takes: the plain ones, and A-law
// and mu-law; 0 for the others.
uint64_t AuSampleBytes(uint32_t encoding)
{
  switch (encoding) {
    case 1: case 2: case 27: return 1;  // mu-law, 8-bit, A-law
    case 3: return 2;
    case 4: return 3;
    case 5: case 6: return 4;           // 32-bit, float
    case 7: return 8;                   // double
    default: return 0;
  }
}

// An AU header, big-endian (".snd") or little-endian ("dns."): data offset,
// data size (all ones when left open), encoding, sample rate, channels. The
// library reads none of a data size that passes its int with the offset.
HeaderLength AuLength(const ByteReader& read)
{
  constexpr uint32_t kSizeLeftOpen = 0xFFFFFFFFu;
  constexpr uint64_t kLibraryLimit = 0x7FFFFFFFu;
  HeaderLength length;
  uint8_t header[24];
  if (read(0, sizeof header, header) != sizeof header) return length;
  const bool bigEndian = std::memcmp(header, ".snd", 4) == 0;
  if (!bigEndian && std::memcmp(header, "dns.", 4) != 0) return length;
  auto field = [&](int index) { return bigEndian ? Be32(header + 4 * index) : Le32(header + 4 * index); };
  const uint32_t dataSize = field(2);
  const uint64_t frameBytes = AuSampleBytes(field(3)) * field(5);
  if (dataSize == kSizeLeftOpen || !frameBytes) return length;
  length.promisedFrames = dataSize / frameBytes;
  if (uint64_t(field(1)) + dataSize > kLibraryLimit) {
    length.sizeRewritten = true;
    length.sizeOffset = 8;
    length.sizeLength = 4;
    std::memset(length.size, 0xFF, 4);
  }
  return length;
}

// A CAF's packets, from its description chunk: the bytes and frames of
// each, 0 where they vary.
struct CafPackets {
  uint64_t bytes = 0, frames = 0;
};

CafPackets ReadCafDescription(const ByteReader& read, uint64_t offset)
{
  uint8_t body[24];  // sample rate, format, flags, bytes per packet, frames per packet
  if (read(offset, sizeof body, body) != sizeof body) return {};
  return {Be32(body + 16), Be32(body + 20)};
}

// The data chunk at `offset` of a CAF: its size counts a 4-byte edit count
// before the packets, or is all ones where the data runs to the file's end.
HeaderLength CafDataLength(uint64_t offset, uint64_t size, const CafPackets& packets, uint64_t fileSize)
{
  constexpr uint64_t kChunkHeader = 12, kEditCount = 4, kSizeToTheEnd = ~uint64_t(0);
  HeaderLength length;
  if (size == kSizeToTheEnd || size < kEditCount || !packets.bytes || !packets.frames) return length;
  const uint64_t wholePackets = (size - kEditCount) / packets.bytes;
  if (wholePackets > ~uint64_t(0) / packets.frames) return length;
  length.promisedFrames = wholePackets * packets.frames;
  const uint64_t body = offset + kChunkHeader;
  const bool cut = body + kEditCount <= fileSize && size > fileSize - body;
  const uint64_t shown = cut ? kEditCount + (fileSize - body - kEditCount) / packets.bytes * packets.bytes : size;
  // The library takes the low half of a size for a signed step from the
  // chunk's end: -12 leads back to the chunk's own start, for ever.
  constexpr uint32_t kStepToItsStart = 0xFFFFFFF4u;
  if (uint32_t(shown) == kStepToItsStart) {
    length.refusal = "its data size of " + std::to_string(shown) + " bytes sends libsndfile back to the start of "
                     "the data chunk for ever";
    return length;
  }
  if (!cut) return length;
  length.sizeRewritten = true;
  length.sizeOffset = offset + 4;
  length.sizeLength = 8;
  for (int i = 0; i < 8; ++i) length.size[i] = uint8_t(shown >> (56 - 8 * i));
  return length;
}

HeaderLength CafLength(const ByteReader& read, uint64_t fileSize)
{
  uint8_t header[8];  // "caff", version, flags
  if (read(0, sizeof header, header) != sizeof header || std::memcmp(header, "caff", 4) != 0) return {};
  CafPackets packets;
  uint8_t chunk[12];  // type, 64-bit size
  for (uint64_t offset = sizeof header; read(offset, sizeof chunk, chunk) == sizeof chunk;) {
    const uint64_t size = Be64(chunk + 4);
    if (std::memcmp(chunk, "desc", 4) == 0) packets = ReadCafDescription(read, offset + sizeof chunk);
    if (std::memcmp(chunk, "data", 4) == 0) return CafDataLength(offset, size, packets, fileSize);
    if (size > fileSize) return {};  // also a size left open before the data
    offset += sizeof chunk + size;
  }
  return {};
}

}  // namespace

HeaderLength ReadHeaderLength(const ByteReader& read, uint64_t fileSize)
{
  HeaderLength length = AiffLength(read);
  if (length.promisedFrames || !length.refusal.empty()) return length;
  length.promisedFrames = W64FrameCount(read);
  if (!length.promisedFrames) length = AuLength(read);
  if (!length.promisedFrames) length = CafLength(read, fileSize);
  return length;
}

}  // namespace qlmhost
