#include "tools/safe_name.h"

std::string UnsafeNameReason(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.find('\0') != std::string::npos) return "the name contains a zero byte";
  if (name[0] == '/') return "the name is an absolute path";
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return "the name leads out of the directory (\"..\")";
    start = end + 1;
  }
  size_t last = name.find_last_of('/');
  std::string base = last == std::string::npos ? name : name.substr(last + 1);
  if (base.empty() || base == ".") return "the name names a directory, not a file";
  return "";
}
