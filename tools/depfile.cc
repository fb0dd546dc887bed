#include "tools/depfile.h"

#include <unistd.h>

#include <set>

namespace {

// Why `path` cannot stand in a depfile, or null.
const char* Unnameable(const std::string& path) {
  if (path.find_first_of("\n\r") != std::string::npos) return "it holds a line end";
  // CMake's reader ends a name at a tab, escaped or not.
  if (path.find('\t') != std::string::npos) return "it holds a tab";
  // Before the blank that ends the name, a backslash would escape it.
  if (path.back() == '\\') return "it ends in a backslash";
  // Read as the colon that ends the rule's output.
  if (path.back() == ':') return "it ends in a colon";
  return nullptr;
}

void AppendEscaped(const std::string& path, std::string& out) {
  size_t backslashes = 0;  // in a row, just before
  for (char c : path) {
    if (c == ' ') {
      // 2N+1 backslashes before a blank are N backslashes and the blank.
      out.append(backslashes + 1, '\\');
    } else if (c == '#') {
      out += '\\';
    } else if (c == '$') {
      out += '$';
    }
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
}

}  // namespace

bool FormatDepfile(const std::string& output, const std::vector<std::string>& dependencies,
                   std::string& text, std::string& error) {
  std::vector<const std::string*> paths = {&output};
  std::set<std::string> seen = {output};  // the output depends on no older self
  for (const std::string& d : dependencies)
    if (!d.empty() && seen.insert(d).second) paths.push_back(&d);
  text.clear();
  for (const std::string* p : paths) {
    const char* why = p->empty() ? "it is empty" : Unnameable(*p);
    if (why) {
      error = "\"" + *p + "\" cannot be named in a depfile: " + why;
      return false;
    }
    // One name a line, as CMake writes its own.
    text += p == paths.front() ? "" : " \\\n  ";
    AppendEscaped(*p, text);
    if (p == paths.front()) text += ':';
  }
  text += '\n';
  return true;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string rest = path;
  while (rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  if (rest.empty() || rest == ".") return base;
  return (base == "/" ? "" : base) + "/" + rest;
}
