#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tools/BundleLoader.h"
#include "tools/HostSession.h"
#include "tools/SoundFile.h"

namespace {

using namespace qlmhost;

const LoadedBundle& FakeBundle()
{
  static LoadedBundle bundle;
  static bool loaded = [] {
    std::string error;
    const bool ok = LoadBundle(FAKE_BUNDLE, bundle, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  EXPECT_TRUE(loaded);
  return bundle;
}

TEST(LoadedBundle, ItsResourcesAreFoundByIdentifier)
{
  ASSERT_NE(FakeBundle().component, nullptr);
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("com.quorvel.test.FakePassThrough"));
  ASSERT_NE(bundle, nullptr);
  CFURLRef resources = CFBundleCopyResourcesDirectoryURL(bundle);
  char path[1024];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(resources, true, reinterpret_cast<UInt8*>(path), sizeof path));
  CFRelease(resources);
  EXPECT_EQ(access((std::string(path) + "/Lato.ttf").c_str(), R_OK), 0) << path;
}

// A ramp per channel, so a swapped or shifted channel shows.
std::string WriteRampFile(int channels, const char* name)
{
  const std::string path = ::testing::TempDir() + name;
  std::vector<std::vector<float>> data(size_t(channels), std::vector<float>(3000));
  std::vector<const float*> pointers;
  for (int c = 0; c < channels; ++c) {
    for (size_t i = 0; i < data[size_t(c)].size(); ++i) data[size_t(c)][i] = float((i % 200) * 0.004 - 0.4 + c * 0.01);
    pointers.push_back(data[size_t(c)].data());
  }
  SoundFileWriter writer;
  std::string error;
  EXPECT_TRUE(writer.Open(path, channels, 48000, error)) << error;
  writer.Write(pointers.data(), 3000);
  writer.Close();
  return path;
}

TEST(HostSession, RendersFilesThroughTheEntryAndFastDispatchAtAnyBlockSize)
{
  struct Row {
    int channels;
    UInt32 block;
    bool fast;
  };
  const Row rows[] = {{1, 1, false}, {2, 64, true}, {6, 512, false}, {2, 4096, true}, {6, 7, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.channels) + " channels, block " + std::to_string(row.block) +
                 (row.fast ? " fast" : " entry"));
    auto reader = std::make_unique<SoundFileReader>();
    std::string error;
    ASSERT_TRUE(reader->Open(WriteRampFile(row.channels, "ramp.wav"), error)) << error;
    FileSource source(std::move(reader));

    HostSession session;
    session.SetSource(&source);
    ASSERT_EQ(session.Open(FakeBundle().component), noErr);
    ASSERT_EQ(session.Negotiate(row.block), noErr) << session.LastError();

    size_t position = 0;
    size_t mismatches = 0;
    std::vector<float> expected;
    auto compare = [&](const float* const* buffers, int channels, size_t frames) {
      expected.resize(frames);
      for (int c = 0; c < channels; ++c) {
        source.Read(c, position, frames, expected.data());
        for (size_t i = 0; i < frames; ++i) mismatches += buffers[c][i] != expected[i];
      }
      position += frames;
    };
    ASSERT_EQ(session.Render(source.Frames(), row.block, row.fast, row.channels, compare), noErr)
        << session.LastError();
    EXPECT_EQ(position, source.Frames());
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(HostSession, StateSavedFromOneInstanceRestoresIntoAnother)
{
  SineSource sine(2, 48000, 0.1, 1000, -23);
  HostSession first, second;
  first.SetSource(&sine);
  ASSERT_EQ(first.Open(FakeBundle().component), noErr);
  ASSERT_EQ(first.SetParameter(0, 4.0f), noErr);
  CFPropertyListRef state = nullptr;
  ASSERT_EQ(first.GetState(state), noErr);
  ASSERT_EQ(second.Open(FakeBundle().component), noErr);
  ASSERT_EQ(second.SetState(state), noErr);
  CFRelease(state);
  float value = 0;
  ASSERT_EQ(second.GetParameter(0, value), noErr);
  EXPECT_EQ(value, 4.0f);
}

TEST(HostSession, RefusalsCarryTheStepAndStatus)
{
  HostSession session;
  ASSERT_EQ(session.Open(FakeBundle().component), noErr);
  EXPECT_EQ(session.SetSampleRate(std::nan("")), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_NE(session.LastError().find("sample rate"), std::string::npos);
  EXPECT_NE(session.Negotiate(512), noErr);  // no signal
  EXPECT_NE(session.Render(10, 0, false, 2, {}), noErr);
}

}  // namespace
