/*
 * Turns the absolute paths the program opens back into the text a person should read. TidyPath
 * drops "." and ".." steps only when the tidied and typed forms resolve to the same file.
 * ControlsEscaped keeps a name on one line. ShownPaths holds absolute/shown pairs kept longest
 * first, and In walks a message left to right, swapping the first whole-word match at each
 * position for its shown form.
 */
#include "tools/ShownPaths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/Numbers.h"

namespace qlmhost {

namespace {

namespace fs = std::filesystem;

// The file a path names, every link resolved; empty when that cannot be told.
std::string Resolved(const std::string& absolute)
{
  std::error_code failed;
  // weakly_canonical resolves the part of the path that exists and keeps the rest lexically. A
  // failure gives the empty string, which TidyPath takes as "cannot tell" and answers with the
  // typed path.
  const fs::path resolved = fs::weakly_canonical(absolute, failed);
  return failed ? std::string() : resolved.string();
}

bool EndsAWord(const std::string& text, size_t end)
{
  return end == text.size() || std::string(" :;,").find(text[end]) != std::string::npos;
}

bool StartsAWord(const std::string& text, size_t start) { return start == 0 || text[start - 1] == ' '; }

std::string ControlEscape(unsigned char c)
{
  if (c == '\n') return "\\n";
  if (c == '\t') return "\\t";
  if (c == '\r') return "\\r";
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
  return escaped;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string ControlsEscaped(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (IsControl(static_cast<unsigned char>(c)))
      out += ControlEscape(static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

std::string TidyPath(const std::string& typed, const std::string& folder)
{
  if (typed.empty()) return typed;
  std::string tidy = fs::path(typed).lexically_normal().string();
  // An empty normal form still names the folder itself, so it becomes "." rather than an empty
  // path.
  if (tidy.empty()) tidy = ".";
  if (tidy == typed) return typed;
  const std::string before = Resolved(AbsolutePath(typed, folder));
  // Suppose "link" is a symbolic link to /a/b. Then "link/../x" normalises to "x", which resolves
  // to folder/x, while the typed path resolves to /a/x. They differ, so the typed path stays.
  return !before.empty() && before == Resolved(AbsolutePath(tidy, folder)) ? tidy : typed;
}

void ShownPaths::Add(const std::string& absolute, const std::string& shown)
{
  if (absolute.empty() || absolute == shown) return;
  names.emplace_back(absolute, shown);
  // Longest first means the longer path wins when two match at one position, as "/x/a b" does over
  // "/x/a" (a space ends a word). The stable sort lets the earlier of two equal-length entries
  // win.
  std::stable_sort(names.begin(), names.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string ShownPaths::In(const std::string& message) const
{
  std::string out;
  size_t at = 0;
  while (at < message.size()) {
    bool replaced = false;
    for (const auto& [absolute, shown] : names) {
      if (message.compare(at, absolute.size(), absolute) != 0) continue;
      if (!StartsAWord(message, at) || !EndsAWord(message, at + absolute.size())) continue;
      out += shown;
      at += absolute.size();
      replaced = true;
      break;
    }
    // An unmatched character is copied alone, so the next match is tried one character on.
    if (!replaced) out += message[at++];
  }
  return out;
}

}  // namespace qlmhost
