#pragma once
// The command line of `measure` (and the few options `scenario` shares),
// read into Options; the usage text that describes it.
#include <string>
#include <vector>

namespace qlmhost {

extern const char* const kUsage;

// A parameter set from the command line, in the terms a host shows its user.
struct ParameterSetting {
  std::string option;  // as typed, for messages
  std::string name;
  std::string value;
};

// The parameters --zoom and --time-base set, by the names the meter gives them.
constexpr const char* kWindowSizeName = "Window Size";
constexpr const char* kTimeBaseName = "Histogram Mode";

struct Options {
  std::string file;
  std::string fileAsGiven;
  std::string restoreStateAsGiven;
  std::string bundle;
  int standard = -1;
  int configuration = -1;
  long block = 512;
  bool fast = false;
  bool json = false;
  bool progress = true;
  std::string writeAudio;
  std::string saveState;
  std::string restoreState;
  std::string picture;
  double scale = 1.0;
  bool help = false;
  bool version = false;
  bool scaleGiven = false;
  std::vector<ParameterSetting> settings;  // --set, --zoom and --time-base, in the order given
  bool zoomGiven = false;
  bool fitZoom = false;  // the last --zoom was fit
  std::string measureOption;  // the first option only measure takes, for scenario's refusal
};

// Reads argv[first..argc): false with a message in `error` for a usage error.
bool ParseOptions(int argc, char** argv, int first, Options& options, std::string& error);

// Paths as the user meant them, from the folder the program started in;
// messages name them as typed. An output's folder is named too, for the
// message that it is missing.
void MakePathsAbsolute(Options& options);

}  // namespace qlmhost
