/*
 * Holds the cairo surface and context that wrap the graphics' draw bitmap, along with the
 * background colour, the global font and the update clip of the current pass. attach_background
 * records the colour, and bind_to_lice clears newly bound surfaces with it, so the colour must be
 * attached first. Controls clip to the update rectangle with clip_to_update, or test whether it
 * covers a rectangle with update_clip_covers.
 */
#include "QCAIRO/qcairo_base.h"

#include "QCAIRO/qcairo_background.h"
#include "QCAIRO/qcairo_font_loader.h"
#include "WDL/IPlug/IGraphics.h"

qcairo_base::qcairo_base(IPlugBase* plug) : mPlug(plug) {}

qcairo_base::~qcairo_base() { release_surface(); }

void qcairo_base::attach_background(IGraphics* graphics, IColor colour) {
  if (!graphics) return;
  mWidth = graphics->Width();
  mHeight = graphics->Height();
  mBackgroundRed = colour.R / 255.0;
  mBackgroundGreen = colour.G / 255.0;
  mBackgroundBlue = colour.B / 255.0;
  graphics->AttachControl(
      new qcairo_background(mPlug, this, graphics, mBackgroundRed, mBackgroundGreen, mBackgroundBlue));
}

void qcairo_base::SetGlobalFont(qcairo_ft_font_ref font) {
  mGlobalFont = std::move(font);
  // Library and face are raw handles taken from the held font, and they are cleared whenever the
  // font is.
  mGlobalLibrary = mGlobalFont ? mGlobalFont->library() : nullptr;
  mGlobalFace = mGlobalFont ? mGlobalFont->face() : nullptr;
}

void qcairo_base::create_global_font_from_memory(int, int, const char* name) {
  // The old font is released before the new one is opened. The two int arguments are ignored.
  SetGlobalFont(nullptr);
  SetGlobalFont(qcairo_open_bundle_font(mBundleId, name));
}

void qcairo_base::create_global_font_from_path(const char* path) {
  SetGlobalFont(nullptr);
  SetGlobalFont(qcairo_ft_font::open(path));
}

void qcairo_base::release_surface() {
  mContext.reset();
  mSurface.reset();
}

void qcairo_base::bind_to_lice(IGraphics* graphics) {
  release_surface();
  LICE_SysBitmap* bitmap = graphics ? graphics->GetDrawBitmap() : nullptr;
  if (!bitmap || !bitmap->getBits()) return;
  // The bitmap's own size and row length, not the size the graphics asked
  // for: when a resize could not allocate, the old buffer is what exists.
  const int width = bitmap->getWidth();
  const int height = bitmap->getHeight();
  // getRowSpan counts pixels, and RGB24 takes four bytes per pixel in cairo, so the product gives
  // the stride in bytes.
  const int stride = bitmap->getRowSpan() * 4;
  // When the rows are narrower than cairo needs for this width, the base is left with no surface
  // or context, and the background's Draw then returns at once.
  if (width <= 0 || height <= 0 || stride < cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) return;

  qcairo_surface_ptr surface(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(bitmap->getBits()), CAIRO_FORMAT_RGB24, width, height, stride));
  // On any failure the smart pointers free what was created, and since release_surface has already
  // run, the base holds nothing.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;
  qcairo_context_ptr context(cairo_create(surface.get()));
  if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) return;

  // The size and handles are stored only after both creations succeed, so the members never hold a
  // partly built pair.
  mWidth = width;
  mHeight = height;
  mSurface = std::move(surface);
  mContext = std::move(context);
  // A new surface starts as a full fill in the background colour attached earlier, or black if
  // attach_background has not been called.
  cairo_set_source_rgb(mContext.get(), mBackgroundRed, mBackgroundGreen, mBackgroundBlue);
  cairo_rectangle(mContext.get(), 0, 0, width, height);
  cairo_fill(mContext.get());
}

void qcairo_base::set_update_clip(double left, double top, double right, double bottom) {
  mHasUpdateClip = true;
  mUpdateLeft = left;
  mUpdateTop = top;
  mUpdateRight = right;
  mUpdateBottom = bottom;
}

void qcairo_base::clip_to_update(cairo_t* cr) const {
  // With no update clip set, whether it was cleared or no pass has run yet, the context is left
  // unclipped.
  if (!cr || !mHasUpdateClip) return;
  cairo_new_path(cr);
  cairo_rectangle(cr, mUpdateLeft, mUpdateTop, mUpdateRight - mUpdateLeft, mUpdateBottom - mUpdateTop);
  cairo_clip(cr);
}

bool qcairo_base::update_clip_covers(const IRECT& rect) const {
  // With no update clip, every rectangle counts as covered. Otherwise the rectangle must lie
  // wholly inside the clip: a clip of (150, 0, 300, 100) covers (160, 10, 200, 50) but not (100,
  // 10, 200, 50).
  return !mHasUpdateClip || (mUpdateLeft <= rect.L && mUpdateTop <= rect.T && mUpdateRight >= rect.R &&
                             mUpdateBottom >= rect.B);
}
