// Writes a 32-bit float WAV of a 1 kHz sine at -23 dBFS on every channel,
// for the host program's measure tests.
//   make_test_wav PATH CHANNELS RATE SECONDS

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/SoundFile.h"

// Checks the arguments first and exits with 2 if they are bad: channels must be 1 to 8, and a NaN
// rate or length also fails the negated tests. It then writes rate × seconds frames, truncated, in
// blocks of 4096; 48000 Hz for 2.5 s gives 120000 frames, which is 29 full blocks and one of 1216.
// Each sample's phase comes from its frame index, so blocks join without a jump. Every channel
// pointer shares one buffer, so the channels are identical. A failed open, write or close returns
// 1.
int main(int argc, char** argv)
{
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_test_wav PATH CHANNELS RATE SECONDS\n");
    return 2;
  }
  const int channels = std::atoi(argv[2]);
  const double rate = std::atof(argv[3]);
  const double seconds = std::atof(argv[4]);
  if (channels < 1 || channels > 8 || !(rate >= 1000.0) || !(seconds > 0.0)) {
    std::fprintf(stderr, "make_test_wav: bad arguments\n");
    return 2;
  }
  qlmhost::SoundFileWriter writer;
  std::string error;
  if (!writer.Open(argv[1], channels, rate, error)) {
    std::fprintf(stderr, "make_test_wav: %s\n", error.c_str());
    return 1;
  }
  const double amplitude = std::pow(10.0, -23.0 / 20.0);
  const double step = 2.0 * M_PI * 1000.0 / rate;
  const size_t frames = static_cast<size_t>(rate * seconds);
  std::vector<float> block(4096);
  std::vector<const float*> channelData(static_cast<size_t>(channels), block.data());
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(block.size(), frames - done);
    for (size_t i = 0; i < n; ++i) block[i] = static_cast<float>(amplitude * std::sin(step * static_cast<double>(done + i)));
    if (!writer.Write(channelData.data(), n)) return 1;
    done += n;
  }
  return writer.Close() ? 0 : 1;
}
