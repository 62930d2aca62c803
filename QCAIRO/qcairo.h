#pragma once
// The cairo drawing layer: the plug-in's drawing context and background,
// and the per-control drawing and text helpers.

#include "QCAIRO/qcairo_background.h"
#include "QCAIRO/qcairo_base.h"
#include "QCAIRO/qcairo_gui.h"
#include "QCAIRO/qcairo_handles.h"
#include "QCAIRO/qcairo_picture_cache.h"
#include "QCAIRO/qcairo_text.h"
