#pragma once
// qcairo_base: the plug-in's cairo drawing context. It owns an RGB24 image
// surface laid over the interface's back buffer and the cairo context on
// it, keeps the background colour, and holds the plug-in's global FreeType
// face that the text helpers share.
//
// Lifetime: made by the graphics factory, deleted by the plug-in after the
// graphics object (and so after every control that points at it).
// [main thread]; bind_to_lice also under the instance lock in AttachGraphics.

#include "QCAIRO/qcairo_handles.h"
#include "WDL/IPlug/IPlugStructs.h"

class IGraphics;
class IPlugBase;

class qcairo_base {
 public:
  explicit qcairo_base(IPlugBase* plug);
  ~qcairo_base();
  qcairo_base(const qcairo_base&) = delete;
  qcairo_base& operator=(const qcairo_base&) = delete;

  // The identifier is borrowed; it must live as long as the process.
  void set_BUNDLE_ID(const char* bundleId) { mBundleId = bundleId; }
  const char* get_BUNDLE_ID() const { return mBundleId; }

  // Takes the graphics size, keeps the colour (alpha dropped) and attaches a
  // qcairo_background covering the window as the next control.
  void attach_background(IGraphics* graphics, IColor colour);

  // Loads the global face from the bundle's resources folder (see
  // qcairo_open_bundle_font: this changes the current directory). The two
  // integers are not read. The old face is released first; on failure the
  // font stays unloaded.
  void create_global_font_from_memory(int unusedA, int unusedB, const char* name);
  void create_global_font_from_path(const char* path);

  // Replaces surface and context with new ones over the back buffer and
  // fills them with the background colour. The surface takes the back
  // buffer's real width, height and row length; without pixels (or a row
  // too short for cairo) it is left unbound.
  void bind_to_lice(IGraphics* graphics);
  // Destroys the context, then the surface.
  void release_surface();

  cairo_surface_t* get_surface() const { return mSurface.get(); }
  cairo_t* get_cr() const { return mContext.get(); }
  int get_width() const { return mWidth; }
  int get_height() const { return mHeight; }
  double get_background_red() const { return mBackgroundRed; }
  double get_background_green() const { return mBackgroundGreen; }
  double get_background_blue() const { return mBackgroundBlue; }

  // Addresses of the live handles: a holder sees a later reload, and null
  // after a failed one.
  FT_Library* get_global_ft_lib() { return &mGlobalLibrary; }
  FT_Face* get_global_ft_face() { return &mGlobalFace; }
  // The slot the text helpers link to.
  const qcairo_ft_font_ref* get_global_font_slot() const { return &mGlobalFont; }
  bool global_font_initialized() const { return mGlobalFont != nullptr; }

  IPlugBase* GetIPlugBase() const { return mPlug; }

  // The part of the window the current draw pass repaints, in design units,
  // as a view's clip during its own redraw: the background sets it at the
  // start of every pass, and every control's clip is cut down to it, so a
  // pass touches no pixel outside what it repaints.
  void set_update_clip(double left, double top, double right, double bottom);
  // Without an update clip every control draws whole.
  void clear_update_clip() { mHasUpdateClip = false; }
  // Intersects the context's clip with the update clip (a new path first).
  void clip_to_update(cairo_t* cr) const;
  // Whether a rectangle (design units) is drawn whole in this pass.
  bool update_clip_covers(const IRECT& rect) const;

  // The next draw pass puts back no kept picture or layer: every control
  // draws as after a resize or an expose with new data.
  void draw_next_pass_afresh() { mNextPassAfresh = true; }
  // Called by the background at the start of every pass.
  void begin_pass() {
    mPassAfresh = mNextPassAfresh;
    mNextPassAfresh = false;
  }
  // Whether controls may put back what they kept in this pass.
  bool pass_keeps_pictures() const { return !mPassAfresh; }

 private:
  void SetGlobalFont(qcairo_ft_font_ref font);

  qcairo_surface_ptr mSurface;
  qcairo_context_ptr mContext;  // declared after the surface: destroyed first
  int mWidth = 0;
  int mHeight = 0;
  double mBackgroundRed = 0.0;
  double mBackgroundGreen = 0.0;
  double mBackgroundBlue = 0.0;
  IPlugBase* mPlug;
  qcairo_ft_font_ref mGlobalFont;
  FT_Library mGlobalLibrary = nullptr;  // mirrors of mGlobalFont's handles
  FT_Face mGlobalFace = nullptr;
  const char* mBundleId = nullptr;
  bool mHasUpdateClip = false;
  bool mNextPassAfresh = false, mPassAfresh = false;
  double mUpdateLeft = 0.0, mUpdateTop = 0.0, mUpdateRight = 0.0, mUpdateBottom = 0.0;
};
