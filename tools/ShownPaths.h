#pragma once
// Paths as messages name them. The program opens every file by its absolute
// path (the plug-in moves the working folder while it loads), but a person
// reads best the path they typed: messages name each file that way, tidied,
// and so does the text report.

#include <string>
#include <utility>
#include <vector>

namespace qlmhost {

// `typed` without "." steps and "folder/.." pairs, where that still names the
// same file from `folder` (the folder relative paths start from): a pair
// whose folder is a link stays, since ".." then leads elsewhere.
std::string TidyPath(const std::string& typed, const std::string& folder);

// `text` with each control character shown as an escape ("\n", "\t", "\r",
// else "\x1b"): a file name may hold a newline, and a message or a report
// line that names it stays one line.
std::string ControlsEscaped(const std::string& text);

class ShownPaths {
 public:
  // `absolute` is how the program opens the file, `shown` how messages name it.
  void Add(const std::string& absolute, const std::string& shown);
  // The message with each absolute path it names, as a whole word (after a
  // space or at the start, before a space, ':', ';', ',' or the end),
  // replaced by its shown form.
  std::string In(const std::string& message) const;

 private:
  std::vector<std::pair<std::string, std::string>> names;  // longest absolute path first
};

}  // namespace qlmhost
