#pragma once
// The graphics library's side of IPlugGUILink: what the plug-in core does
// with the graphics object, the cairo drawing context and the
// interface-resize object. Stateless; one instance serves every plug-in.
// The code that creates the graphics installs it with IPlugBase::SetGUILink.

#include "WDL/IPlug/IPlugGUILink.h"

class IGraphicsPlugLink final : public IPlugGUILink {
 public:
  // [any thread, under the instance lock], except ResizeCairoSurface and
  // ResizeAtGUIOpen [main thread] and the deleters [plug-in destructor].
  void PrepDraw(IGraphics* graphics) override;
  void AttachGUIResize(IGraphics* graphics, IPlugGUIResize* guiResize) override;
  void SetParameterFromPlug(IGraphics* graphics, int paramIdx, double value, bool normalized) override;
  void BindToLice(qcairo_base* cairoBase, IGraphics* graphics) override;
  // Only when graphics, surface and cairo context all exist.
  void ResizeCairoSurface(qcairo_base* cairoBase, IGraphics* graphics) override;
  void ResizeAtGUIOpen(IPlugGUIResize* guiResize) override;
  int NHiddenParams(IPlugGUIResize* guiResize) override;
  IParam* GetHiddenParam(IPlugGUIResize* guiResize, int index) override;
  void DeleteGraphics(IGraphics* graphics) override;
  void DeleteCairoBase(qcairo_base* cairoBase) override;
};

// The one link of the process.
IPlugGUILink* GetGraphicsPlugLink();
