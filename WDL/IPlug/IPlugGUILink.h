#pragma once
// IPlugGUILink: everything the plug-in core does with the interface objects
// it holds but cannot see (the graphics object, the cairo drawing context
// and the interface-resize object). The graphics library implements it once;
// the code that creates the graphics installs it on the plug-in with
// IPlugBase::SetGUILink, so the core links without the graphics library.
//
// A graphics object (and a drawing context) is only ever handed to the
// plug-in together with a link: without one the core can neither draw nor
// delete them. Every call below runs under the plug-in's instance lock
// except the two deleters, which run in the plug-in's destructor.

class IGraphics;
class IParam;
class IPlugGUIResize;
class qcairo_base;

class IPlugGUILink {
public:
  virtual ~IPlugGUILink() = default;

  // AttachGraphics, in this order: the back buffer...
  virtual void PrepDraw(IGraphics* graphics) = 0;
  // ...the resize object attaches its strips and is attached as a control...
  virtual void AttachGUIResize(IGraphics* graphics, IPlugGUIResize* guiResize) = 0;
  // ...every parameter's value is pushed into its controls (also used by
  // RedrawParamControls with normalized = false)...
  virtual void SetParameterFromPlug(IGraphics* graphics, int paramIdx, double value, bool normalized) = 0;
  // ...and the cairo surface is bound over the back buffer.
  virtual void BindToLice(qcairo_base* cairoBase, IGraphics* graphics) = 0;

  // After a resize of the back buffer; the link checks that surface and
  // cairo context exist and does nothing otherwise.
  virtual void ResizeCairoSurface(qcairo_base* cairoBase, IGraphics* graphics) = 0;
  // The view was handed to the host.
  virtual void ResizeAtGUIOpen(IPlugGUIResize* guiResize) = 0;

  // The resize object's hidden state parameters, written into and read from
  // the parameter block; the resize object owns them.
  virtual int NHiddenParams(IPlugGUIResize* guiResize) = 0;
  virtual IParam* GetHiddenParam(IPlugGUIResize* guiResize, int index) = 0;

  // Destruction: the graphics with all its controls first, later the context.
  virtual void DeleteGraphics(IGraphics* graphics) = 0;
  virtual void DeleteCairoBase(qcairo_base* cairoBase) = 0;
};
