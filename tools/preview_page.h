#pragma once
// The index.html of `zendrak preview`: the pictures in order, each with the
// keys that led there and the record it shows.

#include <string>
#include <vector>

struct PreviewShot {
  std::string file;     // "screen-01.png", beside the page
  std::string caption;  // what the installer does there, UTF-8
  std::string keys;     // the keys before it, in the key notation
};

std::string PreviewPage(const std::string& title, const std::string& outcome,
                        const std::vector<PreviewShot>& shots);

// `text` with & < > " as entities.
std::string EscapeHtml(const std::string& text);
