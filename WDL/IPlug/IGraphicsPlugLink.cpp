/*
 * Forwards each request from the plug-in core to the graphics object, the cairo context or the
 * interface-resize object, and does nothing, or returns 0 or null, when an object it needs is
 * null. ResizeCairoSurface acts only when a surface and a context already exist; it drops the
 * current surface and then binds the context to the graphics again. The deleters simply destroy
 * what they are given. GetGraphicsPlugLink hands out one function-local static, made on first use
 * and shared by every caller.
 */
#include "WDL/IPlug/IGraphicsPlugLink.h"

#include "QCAIRO/qcairo_base.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugGUIResize.h"

void IGraphicsPlugLink::PrepDraw(IGraphics* graphics) {
  if (graphics) graphics->PrepDraw();
}

void IGraphicsPlugLink::AttachGUIResize(IGraphics* graphics, IPlugGUIResize* guiResize) {
  if (!graphics || !guiResize) return;
  graphics->AttachControl(guiResize->AttachGUIResize());
}

void IGraphicsPlugLink::SetParameterFromPlug(IGraphics* graphics, int paramIdx, double value, bool normalized) {
  if (graphics) graphics->SetParameterFromPlug(paramIdx, value, normalized);
}

void IGraphicsPlugLink::BindToLice(qcairo_base* cairoBase, IGraphics* graphics) {
  if (cairoBase && graphics) cairoBase->bind_to_lice(graphics);
}

void IGraphicsPlugLink::ResizeCairoSurface(qcairo_base* cairoBase, IGraphics* graphics) {
  if (!cairoBase || !graphics || !cairoBase->get_surface() || !cairoBase->get_cr()) return;
  // The old surface goes before the new binding, so the context never holds two surfaces at once.
  cairoBase->release_surface();
  cairoBase->bind_to_lice(graphics);
}

void IGraphicsPlugLink::ResizeAtGUIOpen(IPlugGUIResize* guiResize) {
  if (guiResize) guiResize->ResizeAtGUIOpen();
}

int IGraphicsPlugLink::NHiddenParams(IPlugGUIResize* guiResize) {
  return guiResize ? guiResize->GetGUIResizeParameterSize() : 0;
}

IParam* IGraphicsPlugLink::GetHiddenParam(IPlugGUIResize* guiResize, int index) {
  return guiResize ? guiResize->GetGUIResizeParameter(index) : nullptr;
}

void IGraphicsPlugLink::DeleteGraphics(IGraphics* graphics) { delete graphics; }

void IGraphicsPlugLink::DeleteCairoBase(qcairo_base* cairoBase) { delete cairoBase; }

IPlugGUILink* GetGraphicsPlugLink() {
  static IGraphicsPlugLink link;
  return &link;
}
