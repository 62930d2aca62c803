// INI settings files. The file is read whole into lines, looked up or
// changed there, and written back through a temporary file and a rename,
// so a reader in another instance never sees half a file.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standins/SWELL/swell.h"

namespace {

// A settings file is small; anything far larger is not ours and reads as
// if missing rather than filling memory.
constexpr std::streamoff kMaxFileBytes = 4 * 1024 * 1024;

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Case-insensitive compare, byte by byte, through tolower of the C locale.
bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<std::string> readLines(const char* fileName) {
  std::vector<std::string> lines;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return lines;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A file whose size cannot be read, or above kMaxFileBytes, yields no lines, as if it did not
  // exist.
  if (size < 0 || size > kMaxFileBytes) return lines;
  in.seekg(0, std::ios::beg);
  std::string line;
  while (std::getline(in, line)) {
    // Lines written with CRLF endings lose their '\r' so names and values compare the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "[name]" -> name; false for any other line.
bool sectionHeader(const std::string& line, std::string* name) {
  const std::string t = trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = trim(t.substr(1, t.size() - 2));
  return true;
}

// "key = value" -> key, value; false for lines without "=" and comments.
bool keyValue(const std::string& line, std::string* key, std::string* value) {
  const std::string t = trim(line);
  // Lines starting with ';' or '#' are comments, even if they hold '='.
  if (t.empty() || t[0] == ';' || t[0] == '#') return false;
  // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = trim(t.substr(0, eq));
  *value = trim(t.substr(eq + 1));
  return true;
}

struct Location {
  bool sectionFound = false;
  size_t insertAt = 0;  // after the section's last entry
  bool keyFound = false;
  size_t keyLine = 0;
};

// The first section of that name and, inside it, the first entry of that key.
Location locate(const std::vector<std::string>& lines, const std::string& section,
                const std::string& key) {
  Location where;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, v;
    if (sectionHeader(lines[i], &name)) {
      if (inSection) break;
      // Only the first section with that name is searched; a later header of the same name does
      // not reopen it.
      inSection = !where.sectionFound && sameName(name, section);
      if (inSection) {
        where.sectionFound = true;
        where.insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    if (keyValue(lines[i], &k, &v)) {
      where.insertAt = i + 1;
      if (!where.keyFound && sameName(k, key)) {
        where.keyFound = true;
        where.keyLine = i;
      }
    }
  }
  return where;
}

bool lookUp(const char* section, const char* key, const char* fileName, std::string* value) {
  if (!section || !key || !fileName) return false;
  const std::vector<std::string> lines = readLines(fileName);
  const Location where = locate(lines, trim(section), trim(key));
  if (!where.keyFound) return false;
  std::string k;
  return keyValue(lines[where.keyLine], &k, value);
}

bool storable(const std::string& text, const char* forbidden) {
  return text.find_first_of("\r\n") == std::string::npos &&
         text.find_first_of(forbidden) == std::string::npos;
}

bool writeLines(const char* fileName, const std::vector<std::string>& lines) {
  // The temporary name carries the process id, so two processes writing the same file do not share
  // one temporary; the rename then replaces the file whole.
  const std::string temp = std::string(fileName) + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const std::string& line : lines) out << line << '\n';
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), fileName) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* out, int outSize, const char* fileName) {
  // With no buffer nothing is written, not even a terminator.
  if (!out || outSize <= 0) return 0;
  std::string value;
  if (!lookUp(section, key, fileName, &value)) value = defaultValue ? defaultValue : "";
  // Leaves room for the NUL: value "hello" with outSize 4 copies "hel" and returns 3.
  const size_t n = std::min(value.size(), static_cast<size_t>(outSize - 1));
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
  if (!section || !key || !value || !fileName) return false;
  const std::string s = trim(section), k = trim(key), v = trim(value);
  // Names with these characters would read back as headers or split at the wrong '=', and a key
  // led by ';' or '#' would read back as a comment, so they are refused.
  if (s.empty() || k.empty() || !storable(s, "[]") || !storable(k, "=[") || !storable(v, "") ||
      k[0] == ';' || k[0] == '#')
    return false;
  std::vector<std::string> lines = readLines(fileName);
  const Location where = locate(lines, s, k);
  const std::string entry = k + "=" + v;
  if (where.keyFound) {
    // Keep the key as the file spells it; only the value changes.
    std::string storedKey, oldValue;
    keyValue(lines[where.keyLine], &storedKey, &oldValue);
    // Rebuilt as "key=value" without the blanks the old line had around '='.
    lines[where.keyLine] = storedKey + "=" + v;
  } else if (where.sectionFound) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where.insertAt), entry);
  } else {
    lines.push_back("[" + s + "]");
    lines.push_back(entry);
  }
  return writeLines(fileName, lines);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                         const char* fileName) {
  std::string value;
  if (!lookUp(section, key, fileName, &value)) return defaultValue;
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  long long magnitude = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i)
    magnitude = std::min<long long>(magnitude * 10 + (value[i] - '0'), 1LL << 40);
  const long long signedValue = negative ? -magnitude : magnitude;
  return static_cast<int>(std::clamp<long long>(signedValue, INT_MIN, INT_MAX));
}
