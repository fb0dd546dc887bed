#include "tools/nearest_word.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Insertions, deletions, substitutions and swaps of neighbours, ignoring case.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string lower = Lower(word);
  // A word far longer than any candidate is no slip of the hand.
  if (word.empty() || word.size() > 40) return "";
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    size_t d = Distance(lower, Lower(c));
    if (best.empty() || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  // One slip in four letters, at least one.
  size_t allowed = std::max<size_t>(1, word.size() / 4);
  return !best.empty() && bestDistance <= allowed ? best : "";
}
