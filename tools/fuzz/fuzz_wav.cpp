// Feeds arbitrary bytes to the WAV reader; every file it accepts must have
// all its frames readable on every channel.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/WavFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  qlmhost::WavImage image;
  std::string error;
  if (!qlmhost::ParseWav(data, size, image, error)) return 0;
  if (image.frames < data || image.frames + image.frameCount * image.bytesPerFrame > data + size) __builtin_trap();
  std::vector<float> samples(image.frameCount);
  for (int channel = 0; channel < image.format.channels; ++channel)
    qlmhost::ReadChannel(image, channel, 0, image.frameCount, samples.data());
  return 0;
}
