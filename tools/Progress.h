#pragma once
// The share of a long input measured so far, on a terminal.
#include <cstddef>

namespace qlmhost {

class Progress {
 public:
  Progress(bool wanted, size_t total, double rate);
  void Update(size_t done);
  void Finish();

 private:
  bool shown;
  size_t frames;
  int lastPercent = -1;
};

}  // namespace qlmhost
