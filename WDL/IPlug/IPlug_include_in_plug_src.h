#pragma once
// Defines the two exported entries of a plug-in module: the component entry
// and the view entry. Include it in exactly one source file of the module,
// after resource.h (which names the entries PLUG_ENTRY and PLUG_VIEW_ENTRY).
// They have C linkage and default visibility; the module is built with
// hidden visibility so nothing else is exported.

#include "WDL/IPlug/IPlugAU.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"

#ifndef PLUG_ENTRY
#error "resource.h must name the entries before this file is included"
#endif

#define QLM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
IPlugAU* MakePlugForEntry() { return MakePlug(); }
}  // namespace

QLM_EXPORT ComponentResult PLUG_ENTRY(ComponentParameters* params, void* storage)
{
  return IPlugAU::IPlugAUEntry(params, storage, &MakePlugForEntry);
}

QLM_EXPORT ComponentResult PLUG_VIEW_ENTRY(ComponentParameters* params, void* storage)
{
  return IPlugAU::IPlugAUCarbonViewEntry(params, storage);
}
