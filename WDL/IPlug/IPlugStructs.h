#pragma once
// Small value records shared by every layer: rectangles, colours, text
// style, mouse modifiers, host transport, MIDI messages, the byte chunk that
// carries saved state, presets, and the identity enums.
// None of them locks or holds state beyond its own fields.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "standins/WDL/heapbuf.h"
#include "standins/WDL/wdlstring.h"

class LICE_IFont;

// Rectangle in pixels or design units; a point hits it when L <= x < R and
// T <= y < B, and a rectangle whose L, T and R are all 0 is never hit.
struct DRECT;
struct IRECT {
  int L = 0, T = 0, R = 0, B = 0;

  IRECT() = default;
  IRECT(int l, int t, int r, int b) : L(l), T(t), R(r), B(b) {}

  int W() const { return R - L; }
  int H() const { return B - T; }
  float MW() const { return 0.5f * static_cast<float>(L + R); }
  float MH() const { return 0.5f * static_cast<float>(T + B); }
  // All four coordinates 0.
  bool Empty() const { return L == 0 && T == 0 && R == 0 && B == 0; }
  void Clear() { L = T = R = B = 0; }
  bool Contains(int x, int y) const {
    if (L == 0 && T == 0 && R == 0) return false;
    return x >= L && x < R && y >= T && y < B;
  }
  // Smallest rectangle holding both (no special case for empty ones).
  IRECT Union(const IRECT& other) const;
  bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
  bool operator!=(const IRECT& o) const { return !(*this == o); }
  operator DRECT() const;
};

// The same rectangle in doubles, in design units.
struct DRECT {
  double L = 0.0, T = 0.0, R = 0.0, B = 0.0;

  DRECT() = default;
  DRECT(double l, double t, double r, double b) : L(l), T(t), R(r), B(b) {}

  double W() const { return R - L; }
  double H() const { return B - T; }
  bool operator==(const DRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
  bool operator!=(const DRECT& o) const { return !(*this == o); }
  // Each coordinate truncated toward zero.
  operator IRECT() const;
};

struct IColor {
  int A = 255, R = 0, G = 0, B = 0;

  IColor() = default;
  IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
  // From 0xRRGGBB and an alpha.
  IColor(int rgb, int alpha);

  bool operator==(const IColor& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
  bool operator!=(const IColor& o) const { return !(*this == o); }

  // Hue in degrees, saturation and brightness in percent; alpha unchanged.
  void SetHSV(double hue, double saturation, double brightness);
  void GetHSV(double* hue, double* saturation, double* brightness) const;
  void SetHue(double hue);
  void SetSaturation(double saturation);
  void SetBrightness(double brightness);
};

extern const IColor COLOR_TRANSPARENT;
extern const IColor COLOR_BLACK;
extern const IColor COLOR_GRAY;
extern const IColor COLOR_WHITE;
extern const IColor COLOR_RED;
extern const IColor COLOR_GREEN;
extern const IColor COLOR_BLUE;
extern const IColor COLOR_YELLOW;
extern const IColor COLOR_ORANGE;
extern const IColor DEFAULT_TEXT_COLOR;
extern const IColor DEFAULT_TEXT_ENTRY_BGCOLOR;
extern const IColor DEFAULT_TEXT_ENTRY_FGCOLOR;

// Text style of the framework's bitmap-font text.
struct IText {
  enum EStyle { kStyleNormal = 0, kStyleBold = 1, kStyleItalic = 2 };
  enum EAlign { kAlignNear = 0, kAlignCenter = 1, kAlignFar = 2 };
  enum EQuality { kQualityDefault = 0, kQualityNonAntiAliased = 1, kQualityAntiAliased = 2 };
  static constexpr int kFontNameSize = 32;
  static constexpr int kDefaultSize = 10;

  char mFont[kFontNameSize] = "Monaco";
  int mSize = kDefaultSize;
  IColor mColor = IColor(255, 0, 0, 0);
  IColor mTextEntryBGColor = IColor(255, 255, 255, 255);
  IColor mTextEntryFGColor = IColor(255, 0, 0, 0);
  EStyle mStyle = kStyleNormal;
  EAlign mAlign = kAlignCenter;
  int mOrientation = 0;  // degrees, counter-clockwise
  EQuality mQuality = kQualityDefault;
  LICE_IFont* mCached = nullptr;  // borrowed from the font cache

  IText() = default;
  // A null font keeps "Monaco"; longer names are cut to 31 characters.
  IText(int size, const IColor* color = nullptr, const char* font = nullptr, EStyle style = kStyleNormal,
        EAlign align = kAlignCenter, int orientation = 0, EQuality quality = kQualityDefault,
        const IColor* textEntryBGColor = nullptr, const IColor* textEntryFGColor = nullptr);
  explicit IText(const IColor* color);
};

// Mouse buttons and keyboard modifiers at an input event.
struct IMouseMod {
  bool L = false;  // left button
  bool R = false;  // right button, or Command with the left button
  bool S = false;  // Shift
  bool C = false;  // Control
  bool A = false;  // Option

  IMouseMod() = default;
  IMouseMod(bool left, bool right = false, bool shift = false, bool control = false, bool option = false)
      : L(left), R(right), S(shift), C(control), A(option) {}
};

// The host transport as GetTime reports it. Positions stay -1 until the
// host gives them.
struct ITimeInfo {
  double mTempo = 120.0;
  double mSamplePos = -1.0;
  double mPPQPos = -1.0;
  double mLastBar = -1.0;
  double mCycleStart = -1.0;
  double mCycleEnd = -1.0;
  int mNumerator = 4;
  int mDenominator = 4;
  bool mTransportIsRunning = false;
  bool mTransportLoopEnabled = false;
};

struct IMidiMsg {
  enum EStatusMsg {
    kNone = 0,
    kNoteOff = 8,
    kNoteOn = 9,
    kPolyAftertouch = 10,
    kControlChange = 11,
    kProgramChange = 12,
    kChannelAftertouch = 13,
    kPitchWheel = 14
  };
  // A controller number 0 to 127, carried in data1.
  enum EControlChangeMsg { kModWheel = 1, kBreathController = 2, kChannelVolume = 7, kPan = 10, kExpressionController = 11, kSustainOnOff = 64, kAllNotesOff = 123 };

  int mOffset = 0;
  uint8_t mStatus = 0;
  uint8_t mData1 = 0;
  uint8_t mData2 = 0;

  IMidiMsg() = default;
  IMidiMsg(int offset, uint8_t status, uint8_t data1, uint8_t data2)
      : mOffset(offset), mStatus(status), mData1(data1), mData2(data2) {}

  void MakeNoteOnMsg(int noteNumber, int velocity, int offset, int channel = 0);
  void MakeNoteOffMsg(int noteNumber, int offset, int channel = 0);
  void MakePitchWheelMsg(double value, int channel = 0);
  void MakeControlChangeMsg(EControlChangeMsg idx, double value, int channel = 0);
  void Clear();

  int Channel() const { return mStatus & 0x0F; }
  EStatusMsg StatusMsg() const;
  int NoteNumber() const;
  int Velocity() const;
  int PolyAfterTouch() const;
  int ChannelAfterTouch() const;
  int Program() const;
  double PitchWheel() const;
  int ControlChangeIdx() const { return mData1; }
  double ControlChange(EControlChangeMsg idx) const;
  void LogMsg() const {}

  static const char* StatusMsgStr(EStatusMsg msg);
};

struct ISysEx {
  int mOffset = 0;
  int mSize = 0;
  const uint8_t* mData = nullptr;  // not owned

  ISysEx() = default;
  ISysEx(int offset, const uint8_t* data, int size) : mOffset(offset), mSize(size), mData(data) {}
  void Clear() {
    mOffset = mSize = 0;
    mData = nullptr;
  }
  void LogMsg() const {}
};

// Writes the bytes as upper-case hex pairs separated by spaces ("F0 7E 00"),
// as many as fit in maxLen characters including the terminator.
void SysExStr(char* out, int maxLen, const uint8_t* data, int size);

// Growable byte buffer for saved state. Values are stored as their native
// bytes with no gaps, tags or terminators. Readers take a position (a byte
// offset) and return the position after what they read, or -1 when the
// value does not fit; every read checks the bounds first, so a chunk from
// outside can be read safely at any position.
class ByteChunk {
public:
  static constexpr int kGranularity = 4096;

  ByteChunk() : mBytes(kGranularity) {}
  ByteChunk(const ByteChunk&) = delete;
  ByteChunk& operator=(const ByteChunk&) = delete;

  // Appends pValue's bytes; the new size, or -1 when growth failed.
  template <class T>
  int Put(const T* pValue) {
    static_assert(std::is_trivially_copyable<T>::value, "only plain values travel in a chunk");
    return PutBytes(pValue, static_cast<int>(sizeof(T)));
  }
  // int32 length, then the characters without terminator (null writes "").
  int PutStr(const char* str);
  int PutBool(bool b);
  int PutBytes(const void* pSrc, int nBytesToCopy);
  int PutChunk(const ByteChunk* pRHS);
  // Grows the chunk by nBytes (> 0) that the caller writes at once, in place: a
  // large value needs no copy of its own first. Where they start, or null
  // (nothing changed) when the chunk cannot grow by that much.
  uint8_t* Extend(int nBytes);
  // Hands the bytes over to the caller, who frees them with free(), and
  // leaves the chunk empty: a large chunk goes on without a copy. Null when
  // the chunk is empty (or a borrowed one could not be copied).
  uint8_t* Detach();

  // Copies sizeof(T) bytes at startPos into *pValue; the next position, or
  // -1 (value untouched) when startPos < 0 or the value does not fit.
  template <class T>
  int Get(T* pValue, int startPos) const {
    static_assert(std::is_trivially_copyable<T>::value, "only plain values travel in a chunk");
    return GetBytes(pValue, static_cast<int>(sizeof(T)), startPos);
  }
  // Reads the int32 length L, then L characters (cut at the first NUL).
  // Returns the position after the text; -1 when the length cannot be read,
  // is negative, or the text runs past the end; the text is then unchanged.
  int GetStr(WDL_String* pStr, int startPos) const;
  int GetBool(bool* pB, int startPos) const;
  // Copies n bytes at startPos; the next position or -1.
  int GetBytes(void* pDest, int nBytes, int startPos) const;

  int Size() const { return mBorrowed ? mBorrowedSize : mBytes.GetSize(); }
  // New bytes are zero; the new size, or the old one when growth failed.
  int Resize(int newSize);
  void Clear() {
    StopBorrowing();
    mBytes.Resize(0, false);
  }
  // Null when empty. Not to be written through while the chunk borrows.
  uint8_t* GetBytes() const {
    if (Size() == 0) return nullptr;
    return mBorrowed ? const_cast<uint8_t*>(mBorrowed) : static_cast<uint8_t*>(mBytes.Get());
  }
  bool IsEqual(const ByteChunk* pRHS) const;

  // The chunk reads `size` bytes that the caller keeps alive and unchanged
  // for as long as it borrows them, without copying them: a large saved
  // state is read where the host holds it. The first change copies them.
  void Borrow(const void* bytes, int size);

private:
  void StopBorrowing() { mBorrowed = nullptr; }
  // Where the system allows, backs a large fresh room with large pages.
  static void AskForLargePages(uint8_t* room, int nBytes);
  // Copies borrowed bytes into storage of its own; false when that failed.
  bool OwnBytes();

  WDL_HeapBuf mBytes;
  const uint8_t* mBorrowed = nullptr;
  int mBorrowedSize = 0;
};

// One preset slot: its name and the state it restores.
struct IPreset {
  static constexpr int kNameSize = 256;
  bool mInitialized = false;
  char mName[kNameSize] = "empty";
  ByteChunk mChunk;
};

// What the plug-in factory hands the API layer's constructor.
struct IPlugInstanceInfo {
  WDL_String mBundleID;
  WDL_String mCocoaViewFactoryClassName;

  IPlugInstanceInfo() = default;
  IPlugInstanceInfo(const IPlugInstanceInfo& o) = default;
  IPlugInstanceInfo& operator=(const IPlugInstanceInfo& o) = default;
};

// Host identity: -1 until identified, 0 for a host the table does not know.
enum EHost {
  kHostUninit = -1,
  kHostUnknown = 0,
  kHostReaper = 1,
  kHostProTools = 2,
  kHostCubase = 3,
  kHostNuendo = 4,
  kHostSonar = 5,
  kHostVegas = 6,
  kHostFL = 7,
  kHostSamplitude = 8,
  kHostAbletonLive = 9,
  kHostTracktion = 10,
  kHostNTracks = 11,
  kHostMelodyneStudio = 12,
  kHostVSTScanner = 13,
  kHostAULab = 14,
  kHostForte = 15,
  kHostChainer = 16,
  kHostAudition = 17,
  kHostOrion = 18,
  kHostBias = 19,
  kHostSAWStudio = 20,
  kHostLogic = 21,
  kHostGarageBand = 22,
  kHostDigitalPerformer = 23,
  kHostStandalone = 24,
  kHostAudioMulch = 25,
  kHostStudioOne = 26,
  kHostVST3TestHost = 27,
  kHostArdour = 28,
  kHostRenoise = 29,
  kHostOpenMPT = 30,
  kHostWaveLab = 31
};

enum EAPI { kAPIVST2 = 0, kAPIVST3 = 1, kAPIAU = 2, kAPIRTAS = 3, kAPIAAX = 4, kAPISA = 5 };
