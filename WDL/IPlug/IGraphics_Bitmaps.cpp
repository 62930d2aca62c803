// Bitmaps, fonts and the bitmap-library drawing of IGraphics.
//
// Three process-wide caches are shared by every plug-in instance in the
// host: the bitmap cache (bitmaps by resource id; it owns them), the
// loaded-bitmap store (every IBitmap record handed out by
// LoadPointerToBitmap, kept so RescaleBitmaps can redo each one at a new
// interface scale; it owns the records) and the font cache (fonts by text
// style; it owns them). Each has its own mutex, held for one lookup or
// insertion; no two are ever held together. Entries are never removed
// except by ReleaseBitmap, so pointers into them stay valid for the life of
// the process.
//
// The drawing helpers work on the back buffer in pixels; only DrawBitmap
// and DrawRotatedMask clip to the rectangle of the redraw in progress, the
// rest clip to the buffer.

#include "WDL/IPlug/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "standins/LICE/lice.h"
#include "standins/LICE/lice_text.h"
#include "standins/SWELL/swell.h"

namespace {

// ---- the three caches ---------------------------------------------------------

class BitmapStorage {
public:
  // The cached bitmap of a resource id, null when none.
  LICE_IBitmap* Find(int resourceID) {
    // A linear scan that returns the first entry with this id. Run-time bitmaps carry -1, so they
    // never match a real resource id.
    for (const Entry& e : mEntries)
      if (e.resourceID == resourceID) return e.bitmap.get();
    return nullptr;
  }
  bool Holds(const LICE_IBitmap* bitmap) const {
    for (const Entry& e : mEntries)
      if (e.bitmap.get() == bitmap) return true;
    return false;
  }
  // The cache takes ownership. The caller must hold Lock(), as every caller here does.
  void Add(std::unique_ptr<LICE_IBitmap> bitmap, int resourceID) {
    mEntries.push_back(Entry{resourceID, std::move(bitmap)});
  }
  // Deletes the bitmap when cached; false when it was not.
  bool Remove(const LICE_IBitmap* bitmap) {
    // Erasing the entry destroys its unique_ptr and so deletes the bitmap. Every pointer the
    // caller still holds to it dangles from here on.
    for (size_t i = 0; i < mEntries.size(); ++i)
      if (mEntries[i].bitmap.get() == bitmap) {
        mEntries.erase(mEntries.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    return false;
  }
  std::mutex& Lock() { return mLock; }

private:
  struct Entry {
    int resourceID;  // -1 for bitmaps made at run time
    std::unique_ptr<LICE_IBitmap> bitmap;
  };
  std::mutex mLock;
  std::vector<Entry> mEntries;
};

class GUIResizeBitmapStorage {
public:
  struct Record {
    int resourceID;
    const char* name;  // the caller's string; must live as long as the process
    std::unique_ptr<IBitmap> bitmap;
  };

  // Each call appends a new record, even for an id already present. The returned pointer stays
  // owned by the store.
  IBitmap* Add(int resourceID, const char* name, std::unique_ptr<IBitmap> bitmap) {
    std::lock_guard<std::mutex> hold(mLock);
    mRecords.push_back(Record{resourceID, name, std::move(bitmap)});
    return mRecords.back().bitmap.get();
  }
  // The records in load order. Records are never removed, so the pointers
  // stay valid after the lock is let go.
  std::vector<Record*> Snapshot() {
    std::lock_guard<std::mutex> hold(mLock);
    std::vector<Record*> all;
    for (Record& r : mRecords) all.push_back(&r);
    return all;
  }
  int Count() {
    std::lock_guard<std::mutex> hold(mLock);
    return static_cast<int>(mRecords.size());
  }

private:
  std::mutex mLock;
  std::vector<Record> mRecords;
};

class FontStorage {
public:
  // Face names are kept to this many bytes, terminator included.
  static constexpr size_t kFaceNameSize = 36;

  LICE_CachedFont* Find(const IText& style) {
    // A font is reused only when size, orientation, style and face name all match. Colour and
    // alignment play no part, because DrawIText sets the colour on each draw.
    for (const Entry& e : mEntries)
      if (e.size == style.mSize && e.orientation == style.mOrientation && e.style == style.mStyle &&
          std::strncmp(e.faceName, style.mFont, kFaceNameSize) == 0)
        return e.font.get();
    return nullptr;
  }
  LICE_CachedFont* Add(const IText& style, std::unique_ptr<LICE_CachedFont> font) {
    Entry e;
    e.size = style.mSize;
    e.orientation = style.mOrientation;
    e.style = style.mStyle;
    // Copies at most 35 characters and always terminates, so a long face name is kept cut short.
    std::strncpy(e.faceName, style.mFont, kFaceNameSize - 1);
    e.faceName[kFaceNameSize - 1] = '\0';
    e.font = std::move(font);
    mEntries.push_back(std::move(e));
    return mEntries.back().font.get();
  }
  std::mutex& Lock() { return mLock; }

private:
  struct Entry {
    int size = 0;
    int orientation = 0;
    int style = 0;
    char faceName[kFaceNameSize] = {};
    std::unique_ptr<LICE_CachedFont> font;
  };
  std::mutex mLock;
  std::vector<Entry> mEntries;
};

// Made on first use and destroyed at process exit, after every plug-in.
BitmapStorage& BitmapCache() {
  // Function-local statics: each is built on first call, and its construction is thread-safe under
  // C++11.
  static BitmapStorage cache;
  return cache;
}
GUIResizeBitmapStorage& LoadedBitmaps() {
  static GUIResizeBitmapStorage store;
  return store;
}
FontStorage& FontCache() {
  static FontStorage cache;
  return cache;
}

// ---- conversions ----------------------------------------------------------------

LICE_pixel PackColor(const IColor* color) {
  // A null colour packs to 0. Each channel is clamped to 0..255, so an R of 300 is stored as 255
  // and a G of -5 as 0.
  if (!color) return 0;
  auto channel = [](int v) { return static_cast<unsigned>(std::clamp(v, 0, 255)); };
  return LICE_RGBA(channel(color->R), channel(color->G), channel(color->B), channel(color->A));
}

// IColor takes alpha first, so the channels are read in A, R, G, B order.
IColor UnpackColor(LICE_pixel p) {
  return IColor(static_cast<int>(LICE_GETA(p)), static_cast<int>(LICE_GETR(p)),
                static_cast<int>(LICE_GETG(p)), static_cast<int>(LICE_GETB(p)));
}

// With no blend the source's alpha is honoured. Clobber copies the source as it is, alpha
// included, and any method not listed falls back to source alpha.
int BlendMode(const IChannelBlend* blend) {
  if (!blend) return LICE_MODE_USE_SOURCE_ALPHA;
  switch (blend->mMethod) {
    case IChannelBlend::kBlendClobber: return LICE_MODE_COPY;
    case IChannelBlend::kBlendAdd: return LICE_MODE_ADD | LICE_MODE_USE_SOURCE_ALPHA;
    case IChannelBlend::kBlendColorDodge: return LICE_MODE_DODGE | LICE_MODE_USE_SOURCE_ALPHA;
    default: return LICE_MODE_USE_SOURCE_ALPHA;
  }
}

float BlendWeight(const IChannelBlend* blend) { return blend ? blend->mWeight : 1.0f; }

// Coordinates given as floats are truncated toward zero; values no bitmap
// could hold (NaN, infinities, beyond a billion) refuse the drawing instead
// of overflowing the conversion.
bool TruncToInt(double value, int* out) {
  // Examples: 3.7 becomes 3 and -3.7 becomes -3. 2e9 and NaN return false, and the callers then
  // skip the drawing.
  if (!std::isfinite(value) || std::fabs(value) > 1e9) return false;
  *out = static_cast<int>(value);
  return true;
}

IRECT Tame(const IRECT& r);

IRECT Intersect(const IRECT& whole, const IRECT& clip) {
  // An empty rectangle on either side gives an empty result before any clamping takes place.
  if (whole.Empty() || clip.Empty()) return IRECT();
  // Both sides are clamped first, so an absurd coordinate such as INT_MAX cannot overflow the W()
  // and H() computed from the result.
  const IRECT a = Tame(whole), b = Tame(clip);
  const IRECT r(std::max(a.L, b.L), std::max(a.T, b.T), std::min(a.R, b.R), std::min(a.B, b.B));
  if (r.L >= r.R || r.T >= r.B) return IRECT();
  return r;
}

// Pixel offset of a frame along the strip: frames count from 1.
int FrameOffset(int frame, int size, int nFrames) {
  // Frame 1, frame 0 and any single-frame strip start at offset 0. For frame 3 of 5 on a 300-pixel
  // strip, the offset is 2*300/5 = 120.
  if (frame < 2 || nFrames < 2) return 0;
  return static_cast<int>(static_cast<double>(frame - 1) * size / nFrames + 0.5);
}

bool Usable(const IBitmap* bitmap) { return bitmap && bitmap->mData; }

// Rectangles may come from anywhere; their sizes are taken in 64 bits so an
// absurd rectangle cannot overflow, then cut to the pixels a bitmap can
// have (LICE clips the rest).
long long RectWidth(const IRECT& r) { return static_cast<long long>(r.R) - r.L; }
long long RectHeight(const IRECT& r) { return static_cast<long long>(r.B) - r.T; }
// The clamp keeps a 64-bit width, such as INT_MAX minus INT_MIN, inside int before it reaches
// LICE.
int Extent(long long size) { return static_cast<int>(std::clamp(size, -4LL * LICE_MAX_BITMAP_SIDE, 4LL * LICE_MAX_BITMAP_SIDE)); }

// The part of r that can touch a bitmap: corners beyond the largest bitmap
// moved in, so later sums stay small.
IRECT Tame(const IRECT& r) {
  // The limits are twice the largest bitmap side, so a difference of two clamped values fits
  // easily in int.
  const int lo = -2 * LICE_MAX_BITMAP_SIDE, hi = 2 * LICE_MAX_BITMAP_SIDE;
  return IRECT(std::clamp(r.L, lo, hi), std::clamp(r.T, lo, hi), std::clamp(r.R, lo, hi), std::clamp(r.B, lo, hi));
}

}  // namespace

// ---- resampling -------------------------------------------------------------------

void ResizeBilinear(int srcRowSpan, int srcWidth, int dstRowSpan, int dstWidth, int* src, int* dst,
                    int srcW, int srcH, int dstW, int dstH, bool framePart) {
  // Null buffers or non-positive sizes leave dst untouched.
  if (!src || !dst || srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  // These are source pixels per destination pixel. Halving 200 to 100 gives sx = 2, and doubling
  // 100 to 200 gives sx = 0.5.
  const double sx = static_cast<double>(srcW) / dstW;
  const double sy = static_cast<double>(srcH) / dstH;
  // The window covers every source pixel a destination pixel spans.
  const int kx = std::max(static_cast<int>(sx + 0.99999999999), 0);
  const int ky = std::max(static_cast<int>(sy + 0.99999999999), 0);
  // This averages the kx*ky bilinear samples. The max guards against a zero window.
  const double norm = 1.0 / std::max(kx * ky, 1);
  auto sourcePixel = [&](int col, int row) -> unsigned {
    // Pixels past srcWidth or srcH read as 0. ResizeBitmap relies on this to keep horizontal
    // frames from reading the next frame or row. ix and iy are never negative.
    if (col >= srcWidth || row >= srcH) return 0;
    return static_cast<unsigned>(src[static_cast<size_t>(row) * srcRowSpan + static_cast<size_t>(col)]);
  };
  size_t rowStart = 0;
  for (int y = 0; y < dstH; ++y) {
    const double fy = sy * y;
    const int iy = static_cast<int>(fy);
    const double wy = fy - iy;
    for (int x = 0; x < dstW; ++x) {
      const double fx = sx * x;
      const int ix = static_cast<int>(fx);
      const double wx = fx - ix;
      double sums[4] = {0.0, 0.0, 0.0, 0.0};
      // For each window position, the four neighbouring pixels are weighted by the fractional
      // position (wx, wy) inside the source pixel.
      for (int j = 0; j < std::max(ky, 1); ++j)
        for (int i = 0; i < std::max(kx, 1); ++i) {
          const unsigned p00 = sourcePixel(ix + i, iy + j), p10 = sourcePixel(ix + i + 1, iy + j);
          const unsigned p01 = sourcePixel(ix + i, iy + j + 1), p11 = sourcePixel(ix + i + 1, iy + j + 1);
          for (int c = 0; c < 4; ++c) {
            const int shift = 8 * c;
            // Each of the four 8-bit channels is summed on its own, so one channel never carries
            // into another.
            sums[c] += ((p00 >> shift) & 0xffu) * (1 - wx) * (1 - wy) + ((p10 >> shift) & 0xffu) * wx * (1 - wy) +
                       ((p01 >> shift) & 0xffu) * (1 - wx) * wy + ((p11 >> shift) & 0xffu) * wx * wy;
          }
        }
      unsigned packed = 0;
      for (int c = 0; c < 4; ++c)
        packed |= static_cast<unsigned>(std::clamp(static_cast<int>(sums[c] * norm), 0, 255)) << (8 * c);
      dst[rowStart + static_cast<size_t>(x)] = static_cast<int>(packed);
    }
    // A frame part steps a whole destination row. Otherwise the step is the row span less the
    // spare width of dst beyond dstW, and when dstW equals dstWidth that is the plain row span.
    rowStart += framePart ? static_cast<size_t>(dstRowSpan)
                          : static_cast<size_t>(dstRowSpan - dstWidth + dstW);
  }
}

void ResizeBitmap(LICE_IBitmap* src, LICE_IBitmap* dst, int nStates, bool framesAreHorizontal) {
  if (!src || !dst || !src->getBits() || !dst->getBits()) return;
  int* srcBits = reinterpret_cast<int*>(src->getBits());
  int* dstBits = reinterpret_cast<int*>(dst->getBits());
  if (nStates < 2) {
    ResizeBilinear(src->getRowSpan(), src->getWidth(), dst->getRowSpan(), dst->getWidth(), srcBits, dstBits,
                   src->getWidth(), src->getHeight(), dst->getWidth(), dst->getHeight(), false);
    return;
  }
  // Cleared first so the spare pixel after each frame stays transparent.
  LICE_Clear(dst, 0);
  const int srcSize = framesAreHorizontal ? src->getWidth() : src->getHeight();
  const int dstSize = framesAreHorizontal ? dst->getWidth() : dst->getHeight();
  const int srcFrame = srcSize / nStates;
  // dst is one pixel per frame larger than the scaled image, as RescaleBitmaps allocates it. For 3
  // frames and a 93-pixel side, each frame is (93-3)/3 = 30 pixels and frames start at 0, 31 and
  // 62.
  const int dstFrame = (dstSize - nStates) / nStates;  // one spare pixel per frame
  for (int k = 0; k < nStates; ++k) {
    // Frame starts are rounded separately on each side, so rounding errors do not build up from
    // frame to frame.
    const int srcStart = static_cast<int>(static_cast<double>(srcSize) * k / nStates + 0.5);
    const int dstStart = static_cast<int>(static_cast<double>(dstSize) * k / nStates + 0.5);
    if (framesAreHorizontal) {
      // The source width given is what is left of the row from the frame's
      // start, so sampling past the last frame reads 0, not the next row.
      ResizeBilinear(src->getRowSpan(), src->getWidth() - srcStart, dst->getRowSpan(), dst->getWidth(),
                     srcBits + srcStart, dstBits + dstStart, srcFrame, src->getHeight(), dstFrame,
                     dst->getHeight(), true);
    } else {
      // Vertical frames are whole-width bands of rows. The start pointers move by whole rows, and
      // each band is resized as its own image.
      ResizeBilinear(src->getRowSpan(), src->getWidth(), dst->getRowSpan(), dst->getWidth(),
                     srcBits + static_cast<size_t>(srcStart) * src->getRowSpan(),
                     dstBits + static_cast<size_t>(dstStart) * dst->getRowSpan(), src->getWidth(), srcFrame,
                     dst->getWidth(), dstFrame, false);
    }
  }
}

// ---- bitmaps ------------------------------------------------------------------------

IBitmap* IGraphics::LoadPointerToBitmap(int resourceID, const char* name, int nStates, bool framesAreHorizontal) {
  // The returned record is new on every call, but its pixel data is shared through the bitmap
  // cache.
  auto record = std::make_unique<IBitmap>();
  record->N = nStates;
  record->mFramesAreHorizontal = framesAreHorizontal;
  {
    BitmapStorage& cache = BitmapCache();
    // OSLoadBitmap runs while this lock is held, so a resource that loads is read and cached at
    // most once across all plug-in instances.
    std::lock_guard<std::mutex> hold(cache.Lock());
    if (LICE_IBitmap* cached = cache.Find(resourceID)) {
      record->mData = cached;
      record->W = cached->getWidth();
      record->H = cached->getHeight();
    } else if (std::unique_ptr<LICE_IBitmap> loaded{OSLoadBitmap(resourceID, name)}) {
      // With factor 2, a 200x100 resource gives a record of 100x50 that points at a 1x1
      // placeholder. The loaded image is then deleted, and RescaleBitmaps later copies the real
      // pixels into that placeholder.
      const int factor = static_cast<int>(mBitmapResolutionFactor);
      if (factor >= 2) {
        // Stored at the interface's size later, by RescaleBitmaps.
        auto placeholder = std::make_unique<LICE_MemBitmap>(1, 1);
        record->mData = placeholder.get();
        record->W = loaded->getWidth() / factor;
        record->H = loaded->getHeight() / factor;
        cache.Add(std::move(placeholder), resourceID);
      } else {
        record->mData = loaded.get();
        record->W = loaded->getWidth();
        record->H = loaded->getHeight();
        cache.Add(std::move(loaded), resourceID);
      }
    } else {
      // A resource that cannot be loaded draws nothing: an empty stand-in,
      // not cached under the id, so a later load or rescale can still find
      // the real image.
      auto missing = std::make_unique<LICE_MemBitmap>(1, 1);
      record->mData = missing.get();
      cache.Add(std::move(missing), -1);
    }
  }
  // Taken outside the bitmap-cache lock, so the two mutexes are never held at once.
  return LoadedBitmaps().Add(resourceID, name, std::move(record));
}

void IGraphics::RetainBitmap(IBitmap* bitmap) {
  if (!Usable(bitmap)) return;
  BitmapStorage& cache = BitmapCache();
  std::lock_guard<std::mutex> hold(cache.Lock());
  // Cached once only, so it is deleted once only.
  if (!cache.Holds(bitmap->mData)) cache.Add(std::unique_ptr<LICE_IBitmap>(bitmap->mData), -1);
}

void IGraphics::ReleaseBitmap(IBitmap* bitmap) {
  if (!Usable(bitmap)) return;
  LICE_IBitmap* data = bitmap->mData;
  {
    BitmapStorage& cache = BitmapCache();
    std::lock_guard<std::mutex> hold(cache.Lock());
    // A bitmap the cache does not own is left alone, and so are the records that point to it.
    if (!cache.Remove(data)) return;
  }
  // Records of the loaded-bitmap store that shared the bitmap must not be
  // rescaled or drawn through a deleted pointer.
  for (GUIResizeBitmapStorage::Record* r : LoadedBitmaps().Snapshot())
    if (r->bitmap->mData == data) *r->bitmap = IBitmap(nullptr, 0, 0, r->bitmap->N, r->bitmap->mFramesAreHorizontal);
  // Covers a caller's copy that is not one of the store's records. A record has already been
  // cleared by the loop above.
  if (bitmap->mData == data) bitmap->mData = nullptr;
}

IBitmap IGraphics::ScaleBitmap(IBitmap* bitmap, int destW, int destH) {
  if (!Usable(bitmap)) return IBitmap();
  // The whole strip is scaled, every frame included, to destW x destH. The frame count is kept,
  // but the result is always marked as vertical frames.
  auto scaled = std::make_unique<LICE_MemBitmap>();
  if (!scaled->resize(destW, destH)) return IBitmap();
  LICE_ScaledBlit(scaled.get(), bitmap->mData, 0, 0, destW, destH, 0.0f, 0.0f, static_cast<float>(bitmap->W),
                  static_cast<float>(bitmap->H), 1.0f, LICE_MODE_BILINEAR);
  // The result is a value that points into the cache. The cache owns the pixels from here to
  // process exit, or until ReleaseBitmap removes them.
  IBitmap result(scaled.get(), destW, destH, bitmap->N, false);
  BitmapStorage& cache = BitmapCache();
  std::lock_guard<std::mutex> hold(cache.Lock());
  cache.Add(std::move(scaled), -1);
  return result;
}

IBitmap IGraphics::CropBitmap(IBitmap* bitmap, IRECT* r) {
  if (!Usable(bitmap) || !r) return IBitmap();
  const long long w = RectWidth(*r), h = RectHeight(*r);
  // Sizes are checked in 64 bits first. A negative or over-large crop returns an empty bitmap.
  if (w < 0 || h < 0 || w > LICE_MAX_BITMAP_SIDE || h > LICE_MAX_BITMAP_SIDE) return IBitmap();
  auto cropped = std::make_unique<LICE_MemBitmap>();
  if (!cropped->resize(static_cast<int>(w), static_cast<int>(h))) return IBitmap();
  LICE_Blit(cropped.get(), bitmap->mData, 0, 0, r->L, r->T, static_cast<int>(w), static_cast<int>(h), 1.0f,
            LICE_MODE_COPY);
  IBitmap result(cropped.get(), static_cast<int>(w), static_cast<int>(h), bitmap->N, false);
  BitmapStorage& cache = BitmapCache();
  std::lock_guard<std::mutex> hold(cache.Lock());
  cache.Add(std::move(cropped), -1);
  return result;
}

void IGraphics::RescaleBitmaps(double scale) {
  if (!std::isfinite(scale) || scale <= 0.0) return;
  // The image is reloaded from its resource every time and is never scaled from the current
  // pixels, so repeated rescales do not blur.
  const int factor = std::max(1, static_cast<int>(mBitmapResolutionFactor));
  for (GUIResizeBitmapStorage::Record* record : LoadedBitmaps().Snapshot()) {
    IBitmap* target = record->bitmap.get();
    if (!target->mData) continue;  // released
    std::unique_ptr<LICE_IBitmap> loaded(OSLoadBitmap(record->resourceID, record->name));
    if (!loaded) continue;
    // The resolution factor is divided out in integer arithmetic first. A width of 400 with factor
    // 2 at scale 1.5 gives 200*1.5 = 300.
    const double w = std::trunc(static_cast<double>(loaded->getWidth() / factor) * scale);
    const double h = std::trunc(static_cast<double>(loaded->getHeight() / factor) * scale);
    const int n = target->N;
    // Multi-frame strips gain one spare pixel per frame along the frame axis. Three horizontal
    // frames of a 300-pixel strip make 303 pixels, which ResizeBitmap splits into frames of 100.
    const double spareW = (n >= 2 && target->mFramesAreHorizontal) ? n : 0;
    const double spareH = (n >= 2 && !target->mFramesAreHorizontal) ? n : 0;
    if (w < 1.0 || h < 1.0 || w + spareW > LICE_MAX_BITMAP_SIDE || h + spareH > LICE_MAX_BITMAP_SIDE) continue;
    LICE_MemBitmap resized(static_cast<int>(w + spareW), static_cast<int>(h + spareH));
    if (!resized.getBits()) continue;
    ResizeBitmap(loaded.get(), &resized, n, target->mFramesAreHorizontal);
    // The pixels go into the cache-owned bitmap the record already points at. Every IBitmap that
    // shares it, whether a record or a copy, sees the new image.
    LICE_Copy(target->mData, &resized);
    // A copy whose width did not take leaves the old pixels and sizes as they were.
    if (target->mData->getWidth() != resized.getWidth()) continue;  // no memory: keep the old size
    target->W = resized.getWidth();
    target->H = resized.getHeight();
  }
}

// ---- bitmap drawing -----------------------------------------------------------------

bool IGraphics::DrawBitmap(IBitmap* bitmap, IRECT* dest, int srcX, int srcY, const IChannelBlend* blend) {
  if (!Usable(bitmap) || !dest || !mDrawBitmap) return true;
  // Only the part inside the redraw rectangle is drawn.
  const IRECT r = Intersect(*dest, mDrawRECT);
  if (r.Empty() || r.L >= r.R || r.T >= r.B) return true;
  // The source origin moves by the amount clipped off the destination. With dest.L = 10, a clip
  // starting at 30 and srcX = 0, reading starts at x = 20.
  const long long fromX = static_cast<long long>(srcX) + r.L - dest->L;
  const long long fromY = static_cast<long long>(srcY) + r.T - dest->T;
  if (fromX < -LICE_MAX_BITMAP_SIDE * 4LL || fromX > LICE_MAX_BITMAP_SIDE * 4LL ||
      fromY < -LICE_MAX_BITMAP_SIDE * 4LL || fromY > LICE_MAX_BITMAP_SIDE * 4LL)
    return true;
  // Blend weight and mode come from the blend. A null blend draws at full weight with source
  // alpha.
  LICE_Blit(mDrawBitmap.get(), bitmap->mData, r.L, r.T, static_cast<int>(fromX), static_cast<int>(fromY), r.W(),
            r.H(), BlendWeight(blend), BlendMode(blend));
  return true;
}

bool IGraphics::DrawBitmap(IBitmap* bitmap, IRECT* dest, int frame, const IChannelBlend* blend) {
  if (!Usable(bitmap)) return true;
  int srcX = 0, srcY = 0;
  // Picks the frame's strip offset on the axis the frames run along.
  if (bitmap->mFramesAreHorizontal)
    srcX = FrameOffset(frame, bitmap->W, bitmap->N);
  else
    srcY = FrameOffset(frame, bitmap->H, bitmap->N);
  return DrawBitmap(bitmap, dest, srcX, srcY, blend);
}

bool IGraphics::DrawRotatedBitmap(IBitmap* bitmap, int destCtrX, int destCtrY, double angle, int yOffsetZeroDeg,
                                  const IChannelBlend* blend) {
  if (!Usable(bitmap) || !mDrawBitmap || !std::isfinite(angle)) return true;
  if (std::abs(static_cast<long long>(destCtrX)) > 2LL * LICE_MAX_BITMAP_SIDE ||
      std::abs(static_cast<long long>(destCtrY)) > 2LL * LICE_MAX_BITMAP_SIDE)
    return true;
  const int w = bitmap->W, h = bitmap->H;
  // The bitmap is centred on the given point. The angle goes to LICE as given, and yOffsetZeroDeg
  // shifts the rotation centre vertically.
  LICE_RotatedBlit(mDrawBitmap.get(), bitmap->mData, destCtrX - w / 2, destCtrY - h / 2, w, h, 0.0f, 0.0f,
                   static_cast<float>(w), static_cast<float>(h), static_cast<float>(angle), false,
                   BlendWeight(blend), BlendMode(blend) | LICE_MODE_BILINEAR, 0.0f,
                   static_cast<float>(yOffsetZeroDeg));
  return true;
}

bool IGraphics::DrawRotatedMask(IBitmap* base, IBitmap* mask, IBitmap* top, int x, int y, double angle,
                                const IChannelBlend* blend) {
  if (!Usable(base) || !Usable(mask) || !Usable(top) || !mDrawBitmap || !std::isfinite(angle)) return true;
  if (std::abs(static_cast<long long>(x)) > 2LL * LICE_MAX_BITMAP_SIDE ||
      std::abs(static_cast<long long>(y)) > 2LL * LICE_MAX_BITMAP_SIDE)
    return true;
  // One scratch bitmap per IGraphics, made on first use and reused by each later call.
  if (!mTmpBitmap) mTmpBitmap = std::make_unique<LICE_MemBitmap>(0, 0, 4);
  LICE_IBitmap* scratch = mTmpBitmap.get();
  // The scratch takes the base's size and pixels, and the mask 0x00ffffff is then applied to them.
  LICE_Copy(scratch, base->mData);
  const int w = base->W, h = base->H;
  LICE_ClearRect(scratch, 0, 0, w, h, 0x00ffffffu, 0);
  // This method takes its angle in degrees.
  const float radians = static_cast<float>(angle * M_PI / 180.0);
  // Odd widths move the rotation centre half a pixel to the left.
  const float centreX = (w & 1) ? -0.5f : 0.0f;
  // The rotated mask is added onto the base copy, then the rotated top is laid over it with source
  // alpha, all inside the base's w x h area.
  LICE_RotatedBlit(scratch, mask->mData, 0, 0, w, h, 0.0f, 0.0f, static_cast<float>(mask->W),
                   static_cast<float>(mask->H), radians, true, 1.0f,
                   LICE_MODE_ADD | LICE_MODE_USE_SOURCE_ALPHA | LICE_MODE_BILINEAR, centreX, 0.0f);
  LICE_RotatedBlit(scratch, top->mData, 0, 0, w, h, 0.0f, 0.0f, static_cast<float>(top->W),
                   static_cast<float>(top->H), radians, true, 1.0f,
                   LICE_MODE_USE_SOURCE_ALPHA | LICE_MODE_BILINEAR, centreX, 0.0f);
  IRECT dest(x, y, x + w, y + h);
  // Only the finished composite is clipped to the redraw rectangle. The rotations above work on
  // the whole scratch area.
  const IRECT r = Intersect(dest, mDrawRECT);
  if (r.Empty()) return true;
  LICE_Blit(mDrawBitmap.get(), scratch, r.L, r.T, r.L - x, r.T - y, r.W(), r.H(), BlendWeight(blend),
            BlendMode(blend));
  return true;
}

bool IGraphics::BlurBitmap(IBitmap* bitmap, int x, int y, IRECT src) {
  if (!Usable(bitmap) || !mDrawBitmap) return true;
  // The source size is clamped through Extent, so a huge or inverted rectangle cannot overflow
  // int.
  LICE_Blur(mDrawBitmap.get(), bitmap->mData, x, y, src.L, src.T, Extent(RectWidth(src)), Extent(RectHeight(src)));
  return true;
}

// ---- points, lines and shapes -------------------------------------------------------

bool IGraphics::DrawPoint(const IColor* color, float x, float y, const IChannelBlend* blend, bool /*antiAlias*/) {
  int px, py;
  // Adding 0.5 before truncation rounds non-negative coordinates to the nearest pixel, so 2.6
  // lands on pixel 3.
  if (!TruncToInt(x + 0.5, &px) || !TruncToInt(y + 0.5, &py)) return true;
  LICE_PutPixel(mDrawBitmap.get(), px, py, PackColor(color), BlendWeight(blend), BlendMode(blend));
  return true;
}

bool IGraphics::ForcePixel(const IColor* color, int x, int y) {
  // Written straight in, but never outside the buffer.
  if (!mDrawBitmap || x < 0 || y < 0 || x >= mDrawBitmap->getWidth() || y >= mDrawBitmap->getHeight()) return true;
  mDrawBitmap->getBits()[static_cast<size_t>(y) * mDrawBitmap->getRowSpan() + static_cast<size_t>(x)] =
      PackColor(color);
  return true;
}

IColor IGraphics::GetPoint(int x, int y) { return UnpackColor(LICE_GetPixel(mDrawBitmap.get(), x, y)); }

bool IGraphics::DrawLine(const IColor* color, float x1, float y1, float x2, float y2, const IChannelBlend* blend,
                         bool antiAlias) {
  int ix1, iy1, ix2, iy2;
  if (!TruncToInt(x1, &ix1) || !TruncToInt(y1, &iy1) || !TruncToInt(x2, &ix2) || !TruncToInt(y2, &iy2)) return true;
  LICE_Line(mDrawBitmap.get(), ix1, iy1, ix2, iy2, PackColor(color), BlendWeight(blend), BlendMode(blend), antiAlias);
  return true;
}

bool IGraphics::DrawArc(const IColor* color, float cx, float cy, float r, float minAngle, float maxAngle,
                        const IChannelBlend* blend, bool antiAlias) {
  LICE_Arc(mDrawBitmap.get(), cx, cy, r, minAngle, maxAngle, PackColor(color), BlendWeight(blend), BlendMode(blend),
           antiAlias);
  return true;
}

bool IGraphics::DrawCircle(const IColor* color, float cx, float cy, float r, const IChannelBlend* blend,
                           bool antiAlias) {
  LICE_Circle(mDrawBitmap.get(), cx, cy, r, PackColor(color), BlendWeight(blend), BlendMode(blend), antiAlias);
  return true;
}

bool IGraphics::DrawRadialLine(const IColor* color, float cx, float cy, float angle, float rMin, float rMax,
                               const IChannelBlend* blend, bool antiAlias) {
  // Angle 0 points up, positive turns clockwise.
  const double sinA = std::sin(angle), cosA = std::cos(angle);
  // angle = pi/2 gives sin 1 and cos 0, which draws a horizontal line to the right from cx + rMin
  // to cx + rMax.
  return DrawLine(color, static_cast<float>(cx + sinA * rMin), static_cast<float>(cy - cosA * rMin),
                  static_cast<float>(cx + sinA * rMax), static_cast<float>(cy - cosA * rMax), blend, antiAlias);
}

bool IGraphics::RoundRect(const IColor* color, IRECT* r, const IChannelBlend* blend, int cornerRadius,
                          bool antiAlias) {
  if (!r) return true;
  // Widths are taken in 64 bits before the conversion to float, so R - L cannot overflow int.
  LICE_RoundRect(mDrawBitmap.get(), static_cast<float>(r->L), static_cast<float>(r->T),
                 static_cast<float>(RectWidth(*r)), static_cast<float>(RectHeight(*r)), cornerRadius, PackColor(color), BlendWeight(blend), BlendMode(blend),
                 antiAlias);
  return true;
}

bool IGraphics::FillRoundRect(const IColor* color, IRECT* r, const IChannelBlend* blend, int cornerRadius,
                              bool antiAlias) {
  if (!r) return true;
  const IRECT t = Tame(*r);
  const IRECT* box = &t;
  const LICE_pixel c = PackColor(color);
  const float weight = BlendWeight(blend);
  const int mode = BlendMode(blend);
  // The radius is clamped to 0 and above. A negative radius fills the plain rectangle.
  const int cr = std::clamp(cornerRadius, 0, 2 * LICE_MAX_BITMAP_SIDE);
  LICE_IBitmap* bmp = mDrawBitmap.get();
  // A full-height centre band plus left and right strips between the corners. Box 0..100 with cr =
  // 10 gives a band from 10 that is 80 wide, and strips at 0 and 90 that are 10 wide and 80 tall.
  LICE_FillRect(bmp, box->L + cr, box->T, box->W() - 2 * cr, box->H(), c, weight, mode);
  LICE_FillRect(bmp, box->L, box->T + cr, cr, box->H() - 2 * cr, c, weight, mode);
  LICE_FillRect(bmp, box->R - cr, box->T + cr, cr, box->H() - 2 * cr, c, weight, mode);
  const float radius = static_cast<float>(cr);
  // Corner circles sit at L+cr and R-cr-1 (and likewise T and B), because R and B lie one past the
  // last pixel. In the same example the centres are at 10 and 89.
  LICE_FillCircle(bmp, static_cast<float>(box->L + cr), static_cast<float>(box->T + cr), radius, c, weight, mode,
                  antiAlias);
  LICE_FillCircle(bmp, static_cast<float>(box->R - cr - 1), static_cast<float>(box->T + cr), radius, c, weight, mode,
                  antiAlias);
  LICE_FillCircle(bmp, static_cast<float>(box->L + cr), static_cast<float>(box->B - cr - 1), radius, c, weight, mode,
                  antiAlias);
  LICE_FillCircle(bmp, static_cast<float>(box->R - cr - 1), static_cast<float>(box->B - cr - 1), radius, c, weight,
                  mode, antiAlias);
  return true;
}

bool IGraphics::FillIRect(const IColor* color, IRECT* r, const IChannelBlend* blend) {
  if (!r) return true;
  const IRECT t = Tame(*r);
  LICE_FillRect(mDrawBitmap.get(), t.L, t.T, t.W(), t.H(), PackColor(color), BlendWeight(blend), BlendMode(blend));
  return true;
}

bool IGraphics::FillCircle(const IColor* color, int cx, int cy, float r, const IChannelBlend* blend, bool antiAlias) {
  LICE_FillCircle(mDrawBitmap.get(), static_cast<float>(cx), static_cast<float>(cy), r, PackColor(color),
                  BlendWeight(blend), BlendMode(blend), antiAlias);
  return true;
}

bool IGraphics::FillTriangle(const IColor* color, int x1, int y1, int x2, int y2, int x3, int y3,
                             const IChannelBlend* blend) {
  LICE_FillTriangle(mDrawBitmap.get(), x1, y1, x2, y2, x3, y3, PackColor(color), BlendWeight(blend),
                    BlendMode(blend));
  return true;
}

bool IGraphics::FillIConvexPolygon(const IColor* color, int* x, int* y, int nPoints, const IChannelBlend* blend) {
  LICE_FillConvexPolygon(mDrawBitmap.get(), x, y, nPoints, PackColor(color), BlendWeight(blend), BlendMode(blend));
  return true;
}

bool IGraphics::FillCBezier(const IColor* color, float xStart, float yStart, float xCtl1, float yCtl1, float xCtl2,
                            float yCtl2, float xEnd, float yEnd, int yFill, float alpha, int mode, float tolerance) {
  LICE_FillCBezier(mDrawBitmap.get(), xStart, yStart, xCtl1, yCtl1, xCtl2, yCtl2, xEnd, yEnd, yFill,
                   PackColor(color), alpha, mode, tolerance);
  return true;
}

bool IGraphics::DrawVerticalLine(const IColor* color, int xi, int yLo, int yHi) {
  LICE_Line(mDrawBitmap.get(), xi, yLo, xi, yHi, PackColor(color), 1.0f, LICE_MODE_COPY, false);
  return true;
}

bool IGraphics::DrawHorizontalLine(const IColor* color, int yi, int xLo, int xHi) {
  LICE_Line(mDrawBitmap.get(), xLo, yi, xHi, yi, PackColor(color), 1.0f, LICE_MODE_COPY, false);
  return true;
}

bool IGraphics::DrawVerticalLine(const IColor* color, IRECT* r, float x) {
  if (!r) return true;
  // NaN draws at the left edge. The fraction is clamped, so L = 10, W = 100 and x = 0.25 give a
  // line at x = 35.
  const double fraction = std::isnan(x) ? 0.0 : std::clamp(static_cast<double>(x), 0.0, 1.0);
  const IRECT t = Tame(*r);
  const int xi = t.L + static_cast<int>(t.W() * fraction);
  return DrawVerticalLine(color, xi, t.T, t.B);
}

bool IGraphics::DrawHorizontalLine(const IColor* color, IRECT* r, float y) {
  if (!r) return true;
  const double fraction = std::isnan(y) ? 0.0 : std::clamp(static_cast<double>(y), 0.0, 1.0);
  const IRECT t = Tame(*r);
  // Measured up from the bottom edge: B = 200, H = 100 and y = 0.25 give a line at y = 175.
  const int yi = t.B - static_cast<int>(t.H() * fraction);
  return DrawHorizontalLine(color, yi, t.L, t.R);
}

bool IGraphics::DrawRect(const IColor* color, IRECT* r) {
  if (!r) return true;
  const LICE_pixel c = PackColor(color);
  LICE_IBitmap* bmp = mDrawBitmap.get();
  // The edges are drawn at R and B themselves, so the outline covers one pixel more than FillIRect
  // does on the right and at the bottom.
  LICE_Line(bmp, r->L, r->T, r->R, r->T, c, 1.0f, LICE_MODE_COPY, false);
  LICE_Line(bmp, r->L, r->B, r->R, r->B, c, 1.0f, LICE_MODE_COPY, false);
  LICE_Line(bmp, r->L, r->T, r->L, r->B, c, 1.0f, LICE_MODE_COPY, false);
  LICE_Line(bmp, r->R, r->T, r->R, r->B, c, 1.0f, LICE_MODE_COPY, false);
  return true;
}

// ---- text ---------------------------------------------------------------------------

LICE_IFont* IGraphics::CacheFont(IText* text) {
  if (!text) return nullptr;
  FontStorage& cache = FontCache();
  // The lock is held through creation, so two threads asking for one style never both create and
  // store it.
  std::lock_guard<std::mutex> hold(cache.Lock());
  if (LICE_CachedFont* cached = cache.Find(*text)) {
    text->mCached = cached;
    return cached;
  }
  // Orientation is in degrees, and the font API takes tenths. Both escapement and orientation get
  // the same value.
  const int escapement = text->mOrientation * 10;  // tenths of a degree
  const int weight = text->mStyle == IText::kStyleBold ? FW_BOLD : FW_NORMAL;
  const char italic = text->mStyle == IText::kStyleItalic ? 1 : 0;
  // Default quality maps to 0, non-antialiased to 3 and any other setting to 4, following the
  // GDI-style quality values.
  const char quality = text->mQuality == IText::kQualityDefault ? 0 : text->mQuality == IText::kQualityNonAntiAliased ? 3 : 4;
  auto create = [&](int height) {
    return CreateFont(height, 0, escapement, escapement, weight, italic, 0, 0, 0, 0, 0, quality, 0, text->mFont);
  };
  // Sizes below 2 are asked for at height 2.
  const int firstHeight = std::max(text->mSize, 2);
  HFONT handle = create(firstHeight);
  if (!handle) return nullptr;
  auto font = std::make_unique<LICE_CachedFont>();
  font->SetFromHFont(handle, LICE_FONT_FLAG_OWNS_HFONT | LICE_FONT_FLAG_FORCE_NATIVE);
  const int lineHeight = font->GetLineHeight();
  if (lineHeight > 0 && lineHeight != firstHeight) {
    // Ask once more for the height that should give the wanted line height.
    const double squared = text->mSize < 2 ? 4.0 : static_cast<double>(firstHeight) * firstHeight;
    // The first request is scaled by first/actual line height. Asking for 12 and getting a line
    // height of 14 gives 144/14 = 10.3, so 10 is asked for next.
    const int secondHeight = std::max(static_cast<int>(squared / lineHeight + 0.5), 2);
    HFONT second = create(secondHeight);
    if (!second) return nullptr;
    font->SetFromHFont(second, LICE_FONT_FLAG_OWNS_HFONT | LICE_FONT_FLAG_FORCE_NATIVE);
  }
  // Stored under the caller's style, and the text's cached pointer then refers to the cache's
  // font.
  LICE_CachedFont* stored = cache.Add(*text, std::move(font));
  text->mCached = stored;
  return stored;
}

bool IGraphics::DrawIText(IText* text, const char* str, IRECT* r, bool measure) {
  // An empty or null string draws nothing and counts as success, even when text or r is null.
  if (!str || !*str) return true;
  if (!text || !r) return false;
  LICE_IFont* font = text->mCached ? text->mCached : CacheFont(text);
  if (!font) return false;
  font->SetTextColor(PackColor(&text->mColor));
  // No clipping flag is set, so text may draw past r. Alignment maps to LICE's centre or right
  // flags.
  unsigned format = LICE_DT_NOCLIP;
  if (text->mAlign == IText::kAlignCenter) format |= LICE_DT_CENTER;
  else if (text->mAlign == IText::kAlignFar) format |= LICE_DT_RIGHT;
  // The text colour's alpha is honoured only when it is below opaque.
  if (text->mColor.A < 255) format |= LICE_DT_USEFGALPHA;

  if (!measure) {
    RECT rect{r->L, r->T, r->R, r->B};
    font->DrawText(mDrawBitmap.get(), str, -1, &rect, format);
    return true;
  }
  RECT extent{0, 0, 0, 0};
  // Measuring only computes the extent of the text into a zero rectangle.
  font->DrawText(mDrawBitmap.get(), str, -1, &extent, format | LICE_DT_CALCRECT);
  const int w = extent.right, h = extent.bottom;
  switch (text->mAlign) {
    case IText::kAlignNear:
      r->R = w;
      break;
    // Centres the measured width on the old centre: L = 0, R = 100 and a width of 40 give 30..70.
    case IText::kAlignCenter:
      r->L = static_cast<int>(0.5f * static_cast<float>(r->L + r->R)) - w / 2;
      r->R = r->L + w;
      break;
    case IText::kAlignFar:
      r->L = r->R - w;
      break;
  }
  // The height is always measured down from the unchanged top edge.
  r->B = r->T + h;
  return true;
}
