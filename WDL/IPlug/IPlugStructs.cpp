/*
 * Implements the out-of-line members of the shared value records: rectangle conversion, colour
 * constants and HSV conversion, text-style construction, MIDI building and decoding, SysEx hex
 * printing, and ByteChunk storage. A ByteChunk holds either owned heap bytes or a borrowed
 * pointer. Its methods that write bytes call OwnBytes first, so the chunk never writes the
 * borrowed memory itself. Readers check bounds before copying and return the next position, so
 * reads chain by passing each result to the next call. Every MIDI builder calls Clear first, so
 * the fields a message kind does not use are zero.
 */
#include "WDL/IPlug/IPlugStructs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// ---- Rectangles -------------------------------------------------------------

IRECT IRECT::Union(const IRECT& other) const {
  // A default (0,0,0,0) rectangle is not skipped: its union with (10,10,20,20) is (0,0,20,20).
  return IRECT(std::min(L, other.L), std::min(T, other.T), std::max(R, other.R), std::max(B, other.B));
}

IRECT::operator DRECT() const { return DRECT(L, T, R, B); }

DRECT::operator IRECT() const {
  // Casting to int truncates toward zero; values outside int are limited first.
  auto toInt = [](double v) {
    // v == v is false only for NaN, which becomes 0. Out-of-range values are clamped before the
    // cast because casting them would be undefined; in-range values truncate, so -1.7 gives -1.
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
  };
  return IRECT(toInt(L), toInt(T), toInt(R), toInt(B));
}

// ---- Colours ----------------------------------------------------------------

const IColor COLOR_TRANSPARENT(0, 0, 0, 0);
const IColor COLOR_BLACK(255, 0, 0, 0);
const IColor COLOR_GRAY(255, 127, 127, 127);
const IColor COLOR_WHITE(255, 255, 255, 255);
const IColor COLOR_RED(255, 255, 0, 0);
const IColor COLOR_GREEN(255, 0, 255, 0);
const IColor COLOR_BLUE(255, 0, 0, 255);
const IColor COLOR_YELLOW(255, 255, 255, 0);
const IColor COLOR_ORANGE(255, 255, 127, 0);
const IColor DEFAULT_TEXT_COLOR(255, 0, 0, 0);
const IColor DEFAULT_TEXT_ENTRY_BGCOLOR(255, 255, 255, 255);
const IColor DEFAULT_TEXT_ENTRY_FGCOLOR(255, 0, 0, 0);

// 0x336699 gives R 0x33, G 0x66, B 0x99.
IColor::IColor(int rgb, int alpha) : A(alpha), R((rgb >> 16) & 0xFF), G((rgb >> 8) & 0xFF), B(rgb & 0xFF) {}

void IColor::SetHSV(double hue, double saturation, double brightness) {
  const double v = brightness / 100.0;
  const double s = saturation / 100.0;
  const int top = static_cast<int>(v * 255.0);
  if (s <= 0.0) {
    R = G = B = top;
    return;
  }
  // The hue picks one of six 60-degree sectors, and f is the position inside that sector; 360 or
  // more counts as 0. For hue 90 at full saturation and brightness, x is 1.5, so sector is 1, f is
  // 0.5, q and t are 127, and p is 0, which gives R 127, G 255, B 0.
  const double x = hue >= 360.0 ? 0.0 : hue / 60.0;
  int sector = static_cast<int>(x);
  double f = x - sector;
  if (hue < 0.0) {
    // A negative hue takes the last sector; its fraction is measured within
    // the sector so that no component falls below zero or above the top.
    sector = 5;
    // For hue -30, x is -0.5 and f becomes 0.5, so sector 5 gives R 255, G 0, B 127.
    f = x - std::floor(x);
  }
  const int p = static_cast<int>((1.0 - s) * v * 255.0);
  const int q = static_cast<int>((1.0 - s * f) * v * 255.0);
  const int t = static_cast<int>((1.0 - s * (1.0 - f)) * v * 255.0);
  switch (sector) {
    case 0: R = top; G = t; B = p; break;
    case 1: R = q; G = top; B = p; break;
    case 2: R = p; G = top; B = t; break;
    case 3: R = p; G = q; B = top; break;
    case 4: R = t; G = p; B = top; break;
    default: R = top; G = p; B = q; break;
  }
}

void IColor::GetHSV(double* hue, double* saturation, double* brightness) const {
  const int maxC = std::max(R, std::max(G, B));
  const int minC = std::min(R, std::min(G, B));
  const double d = maxC - minC;
  double h = 0.0;
  // Equal channels have no hue and report 0.
  if (maxC != 0 && d != 0.0) {
    // The hue is found from the other two channels, offset by 2 or 4 sectors when green or blue is
    // largest. For R 255, G 0, B 128 it is -0.502 times 60, and the wrap below turns that into
    // about 329.9.
    if (maxC == R) h = (G - B) / d;
    else if (maxC == G) h = (B - R) / d + 2.0;
    else h = (R - G) / d + 4.0;
    h *= 60.0;
    if (h < 0.0) h += 360.0;
  }
  if (hue) *hue = h;
  if (saturation) *saturation = maxC == 0 ? 0.0 : d / maxC * 100.0;
  if (brightness) *brightness = maxC / 255.0 * 100.0;
}

// Each setter converts to HSV and back, truncating the channels again. A grey has hue 0, so
// raising its saturation turns it toward red.
void IColor::SetHue(double hue) {
  double h, s, v;
  GetHSV(&h, &s, &v);
  SetHSV(hue, s, v);
}

void IColor::SetSaturation(double saturation) {
  double h, s, v;
  GetHSV(&h, &s, &v);
  SetHSV(h, saturation, v);
}

void IColor::SetBrightness(double brightness) {
  double h, s, v;
  GetHSV(&h, &s, &v);
  SetHSV(h, s, brightness);
}

// ---- Text style -------------------------------------------------------------

IText::IText(int size, const IColor* color, const char* font, EStyle style, EAlign align, int orientation,
             EQuality quality, const IColor* textEntryBGColor, const IColor* textEntryFGColor)
    : mSize(size), mStyle(style), mAlign(align), mOrientation(orientation), mQuality(quality) {
  // Null pointers keep the member defaults.
  if (color) mColor = *color;
  if (font) std::snprintf(mFont, sizeof(mFont), "%s", font);
  if (textEntryBGColor) mTextEntryBGColor = *textEntryBGColor;
  if (textEntryFGColor) mTextEntryFGColor = *textEntryFGColor;
}

IText::IText(const IColor* color) {
  if (color) mColor = *color;
}

// ---- MIDI -------------------------------------------------------------------

void IMidiMsg::Clear() {
  mOffset = 0;
  mStatus = mData1 = mData2 = 0;
}

void IMidiMsg::MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel) {
  Clear();
  // The channel goes in the low four bits of the status byte: channel 3 gives 0x93.
  mStatus = static_cast<uint8_t>(0x90 | channel);
  mData1 = static_cast<uint8_t>(noteNumber);
  mData2 = static_cast<uint8_t>(velocity);
  mOffset = offset;
}

void IMidiMsg::MakeNoteOffMsg(int noteNumber, int offset, int channel) {
  Clear();
  mStatus = static_cast<uint8_t>(0x80 | channel);
  mData1 = static_cast<uint8_t>(noteNumber);
  mOffset = offset;
}

void IMidiMsg::MakePitchWheelMsg(double value, int channel) {
  Clear();
  mStatus = static_cast<uint8_t>(0xE0 | channel);
  // A value from -1 to 1 maps around the centre 8192: 0.5 gives 12288, sent as the low and high
  // seven bits (data1 0, data2 96). 1.0 gives 16384, which is clamped to 16383. NaN becomes the
  // centre, and the ±1e6 limit keeps the int cast in range.
  double scaled = value * 8192.0;
  if (!(scaled == scaled)) scaled = 0.0;
  scaled = std::max(-1e6, std::min(1e6, scaled));
  const int v = std::max(0, std::min(16383, static_cast<int>(scaled) + 8192));
  mData1 = static_cast<uint8_t>(v & 0x7F);
  mData2 = static_cast<uint8_t>((v >> 7) & 0x7F);
}

void IMidiMsg::MakeControlChangeMsg(EControlChangeMsg idx, double value, int channel) {
  Clear();
  mStatus = static_cast<uint8_t>(0xB0 | channel);
  mData1 = static_cast<uint8_t>(idx);
  double scaled = value * 127.0;
  if (!(scaled == scaled)) scaled = 0.0;
  scaled = std::max(-1e6, std::min(1e6, scaled));
  // A value from 0 to 1 maps to 0 to 127 and is truncated: 0.5 gives 63.
  mData2 = static_cast<uint8_t>(static_cast<int>(scaled));
}

IMidiMsg::EStatusMsg IMidiMsg::StatusMsg() const {
  const unsigned kind = mStatus >> 4;
  // The high nibble is the kind, so 0x93 is 9, note on. Bytes below 0x80 and kind 15 read as
  // kNone.
  return (mStatus >= 0x80 && kind < 15) ? static_cast<EStatusMsg>(kind) : kNone;
}

int IMidiMsg::NoteNumber() const {
  const EStatusMsg kind = StatusMsg();
  // Each accessor returns -1 (PitchWheel returns 0) when the message is of another kind.
  return (kind == kNoteOff || kind == kNoteOn || kind == kPolyAftertouch) ? mData1 : -1;
}

int IMidiMsg::Velocity() const {
  const EStatusMsg kind = StatusMsg();
  return (kind == kNoteOff || kind == kNoteOn) ? mData2 : -1;
}

int IMidiMsg::PolyAfterTouch() const { return StatusMsg() == kPolyAftertouch ? mData2 : -1; }
int IMidiMsg::ChannelAfterTouch() const { return StatusMsg() == kChannelAftertouch ? mData1 : -1; }
int IMidiMsg::Program() const { return StatusMsg() == kProgramChange ? mData1 : -1; }

double IMidiMsg::PitchWheel() const {
  if (StatusMsg() != kPitchWheel) return 0.0;
  // data2 96 and data1 0 give (12288 - 8192) / 8192 = 0.5.
  return (mData2 * 128 + mData1 - 8192) / 8192.0;
}

double IMidiMsg::ControlChange(EControlChangeMsg idx) const {
  if (StatusMsg() == kControlChange && mData1 == static_cast<int>(idx)) return mData2 / 127.0;
  return -1.0;
}

const char* IMidiMsg::StatusMsgStr(EStatusMsg msg) {
  switch (msg) {
    case kNone: return "none";
    case kNoteOff: return "noteoff";
    case kNoteOn: return "noteon";
    case kPolyAftertouch: return "aftertouch";
    case kControlChange: return "controlchange";
    case kProgramChange: return "programchange";
    case kChannelAftertouch: return "channelaftertouch";
    case kPitchWheel: return "pitchwheel";
  }
  return "unknown";
}

void SysExStr(char* out, int maxLen, const uint8_t* data, int size) {
  if (!out || maxLen < 1) return;
  out[0] = '\0';
  if (!data || size <= 0) return;
  // A pair takes at most 3 characters, so maxLen / 3 pairs fit: maxLen 10 and 5 bytes give "F0 7E
  // 00", which is 8 characters plus the terminator.
  const int fit = std::min(maxLen / 3, size);
  char* cursor = out;
  for (int i = 0; i < fit; ++i) {
    // Each pair takes 3 characters ("XX " or "XX" plus terminator).
    std::snprintf(cursor, 4, i + 1 < fit ? "%02X " : "%02X", data[i]);
    // Each snprintf writes a terminator that the next pair overwrites; the last pair's terminator
    // ends the text.
    cursor += i + 1 < fit ? 3 : 2;
  }
}

// ---- ByteChunk --------------------------------------------------------------

void ByteChunk::Borrow(const void* bytes, int size) {
  // A null pointer or a non-positive size gives size 0.
  mBytes.Resize(0, true);
  mBorrowed = static_cast<const uint8_t*>(bytes);
  mBorrowedSize = bytes && size > 0 ? size : 0;
}

bool ByteChunk::OwnBytes() {
  if (!mBorrowed) return true;
  // On failure the chunk still borrows, unchanged.
  if (!mBytes.ResizeOK(mBorrowedSize, false)) return false;
  if (mBorrowedSize > 0) std::memcpy(mBytes.Get(), mBorrowed, static_cast<size_t>(mBorrowedSize));
  StopBorrowing();
  return true;
}

int ByteChunk::PutBytes(const void* pSrc, int nBytesToCopy) {
  const int oldSize = Size();
  if (nBytesToCopy <= 0 || !pSrc) return oldSize;
  // The limit is checked before the sum so that it cannot overflow. oldSize may be the borrowed
  // size, and OwnBytes copies exactly that many bytes before the append.
  if (nBytesToCopy > INT_MAX - oldSize) return -1;
  if (!OwnBytes()) return -1;
  if (!mBytes.ResizeOK(oldSize + nBytesToCopy, false)) return -1;
  std::memcpy(static_cast<uint8_t*>(mBytes.Get()) + oldSize, pSrc, static_cast<size_t>(nBytesToCopy));
  return Size();
}

uint8_t* ByteChunk::Extend(int nBytes) {
  const int oldSize = Size();
  if (nBytes <= 0 || nBytes > INT_MAX - oldSize) return nullptr;
  if (!OwnBytes() || !mBytes.ResizeOK(oldSize + nBytes, false)) return nullptr;
  uint8_t* room = static_cast<uint8_t*>(mBytes.Get()) + oldSize;
  AskForLargePages(room, nBytes);
  return room;
}

uint8_t* ByteChunk::Detach() {
  if (Size() == 0 || !OwnBytes()) return nullptr;
  return static_cast<uint8_t*>(mBytes.Detach());
}

void ByteChunk::AskForLargePages(uint8_t* room, int nBytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Fresh room of many megabytes is written once, right away: in pages of
  // 2 MB it faults in a few hundred times instead of tens of thousands.
  constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
  // Rooms under 8 MB are skipped. The start is rounded up and the end rounded down to 2 MB
  // boundaries, so only whole pages inside the room are advised: 10 MB at 0x1000100 advises
  // 0x1200000 to 0x1A00000.
  if (nBytes < static_cast<int>(4 * kLargePage)) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(room) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(room) + static_cast<uintptr_t>(nBytes)) & ~(kLargePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)room;
  (void)nBytes;
#endif
}

int ByteChunk::PutStr(const char* str) {
  const size_t length = str ? std::strlen(str) : 0;
  // The length must fit the int32 prefix. "abc" writes 3 as four native-order bytes and then the
  // characters; a null str writes length 0 only.
  if (length > static_cast<size_t>(INT_MAX - 4)) return -1;
  const int32_t slen = static_cast<int32_t>(length);
  if (Put(&slen) < 0) return -1;
  return PutBytes(str, slen);
}

int ByteChunk::PutBool(bool b) {
  const uint8_t byte = b ? 1 : 0;
  return PutBytes(&byte, 1);
}

int ByteChunk::PutChunk(const ByteChunk* pRHS) {
  if (!pRHS || pRHS == this) {
    // Appending a chunk to itself copies the bytes it had before.
    if (!pRHS) return Size();
    const int n = Size();
    if (n == 0) return 0;
    // PutBytes would read this buffer while resizing it, so this path grows to twice the size
    // first and then copies the first half using the new pointer.
    if (n > INT_MAX - n || !OwnBytes() || !mBytes.ResizeOK(2 * n, false)) return -1;
    uint8_t* bytes = static_cast<uint8_t*>(mBytes.Get());
    std::memcpy(bytes + n, bytes, static_cast<size_t>(n));
    return Size();
  }
  return PutBytes(pRHS->GetBytes(), pRHS->Size());
}

int ByteChunk::GetBytes(void* pDest, int nBytes, int startPos) const {
  // Written so that no sum can overflow: both sides are checked separately.
  if (startPos < 0 || nBytes < 0 || startPos > Size() || nBytes > Size() - startPos) return -1;
  if (nBytes > 0) std::memcpy(pDest, GetBytes() + startPos, static_cast<size_t>(nBytes));
  return startPos + nBytes;
}

int ByteChunk::GetStr(WDL_String* pStr, int startPos) const {
  int32_t length = 0;
  const int textPos = Get(&length, startPos);
  // Comparing against Size() - textPos avoids overflowing textPos + length. A length of 0 returns
  // textPos and leaves pStr as it was.
  if (textPos < 0 || length < 0 || length > Size() - textPos) return -1;
  if (length > 0 && pStr) pStr->Set(reinterpret_cast<const char*>(GetBytes()) + textPos, length);
  return textPos + length;
}

int ByteChunk::GetBool(bool* pB, int startPos) const {
  uint8_t byte = 0;
  const int next = Get(&byte, startPos);
  if (next >= 0 && pB) *pB = byte != 0;
  return next;
}

int ByteChunk::Resize(int newSize) {
  const int oldSize = Size();
  if (newSize < 0 || !OwnBytes() || !mBytes.ResizeOK(newSize)) return oldSize;
  if (newSize > oldSize) std::memset(static_cast<uint8_t*>(mBytes.Get()) + oldSize, 0, static_cast<size_t>(newSize - oldSize));
  return Size();
}

bool ByteChunk::IsEqual(const ByteChunk* pRHS) const {
  if (!pRHS || pRHS->Size() != Size()) return false;
  // The size check keeps memcmp from getting the null that GetBytes returns for an empty chunk. A
  // borrowed chunk equals an owned one with the same bytes.
  return Size() == 0 || std::memcmp(GetBytes(), pRHS->GetBytes(), static_cast<size_t>(Size())) == 0;
}
