// The plug-in factory and what the constructor builds around the engine.

#include <gtest/gtest.h>

#include <memory>

#include "Projects/Quorvel_Loudness_Meter/Quorvel_Loudness_Meter.h"
#include "Projects/Quorvel_Loudness_Meter/resource.h"
#include "WDL/IPlug/IGraphics.h"
#include "WDL/IPlug/IPlugGUIResize.h"
#include "WDL/IPlug/IPlug_include_in_plug_hdr.h"

TEST(FactoryTest, MakesTheMeterWithItsIdentityAndAnAttachedInterface) {
  // MakePlug returns a raw pointer, and the unique_ptr deletes that plug-in when the test ends,
  // whichever assertion stops it.
  std::unique_ptr<IPlugAU> plug(MakePlug());
  ASSERT_NE(plug, nullptr);
  EXPECT_STREQ(plug->GetBundleID(), BUNDLE_ID);
  EXPECT_STREQ(plug->GetCocoaViewFactoryClassName(), VIEW_FACTORY_CLASS);
  EXPECT_STREQ(plug->GetEffectName(), "Quorvel Loudness Meter BETA");
  EXPECT_STREQ(plug->GetMfrName(), "Quorvel");
  EXPECT_EQ(plug->GetEffectVersion(false), 0x10500);
  EXPECT_EQ(plug->GetUniqueID(), PLUG_UNIQUE_ID);
  EXPECT_EQ(plug->GetMfrID(), PLUG_MFR_ID);
  EXPECT_EQ(plug->NInChannels(), 6);
  EXPECT_EQ(plug->NChannelIO(), 3);
  // The plug-in saves and loads its state as chunks, not as individual parameter values.
  EXPECT_TRUE(plug->DoesStateChunks());
  EXPECT_EQ(plug->GetLatency(), 0);
  EXPECT_NE(plug->GetHost(), kHostUninit);  // asked once by the constructor

  // Background, the meter's 64 objects, then the resize object's two strips and itself.
  IGraphics* graphics = plug->GetGUI();
  ASSERT_NE(graphics, nullptr);
  ASSERT_NE(plug->GetGUIResize(), nullptr);
  ASSERT_NE(plug->GetCairoBase(), nullptr);
  // The count adds up to 68 controls: 1 + 64 + 3.
  EXPECT_EQ(graphics->GetNControls(), 1 + 64 + 3);
  // The resize object must be attached last: with 68 controls it sits at index 67, and any control
  // added after it would fail this check.
  EXPECT_EQ(graphics->GetControl(graphics->GetNControls() - 1), static_cast<IControl*>(plug->GetGUIResize()));
  // The window size is compared as an exact double, so these values must match exactly.
  EXPECT_EQ(plug->GetGUIResize()->GetWindowWidth(), 1050.0);
  EXPECT_EQ(plug->GetGUIResize()->GetWindowHeight(), 600.0);
}
