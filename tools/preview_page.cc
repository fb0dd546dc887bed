/*
 * Builds the whole page as one string, with one figure per shot in the order given. Titles,
 * outcomes, file names, captions and keys pass through EscapeHtml before they enter the markup;
 * numbers go in as they are.
 */
#include "tools/preview_page.h"

#include "tools/screen_picture.h"

// Works byte by byte, which leaves UTF-8 intact, since the bytes of multi-byte characters are 0x80
// or above and match no case. An apostrophe passes unchanged, so attribute values built from the
// result must stand in double quotes.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string PreviewPage(const std::string& title, const std::string& outcome,
                        const std::vector<PreviewShot>& shots) {
  const std::string w = std::to_string(PictureWidth), h = std::to_string(PictureHeight);
  std::string out =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>" +
      EscapeHtml(title) +
      "</title>\n"
      "<style>\n"
      "body { background: #303030; color: #e0e0e0; font-family: sans-serif; margin: 16px; }\n"
      "figure { margin: 0 0 24px 0; }\n"
      "img { display: block; image-rendering: pixelated; }\n"
      "figcaption { margin-top: 6px; }\n"
      "code { color: #ffff55; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<h1>" +
      EscapeHtml(title) +
      "</h1>\n"
      "<p>" +
      std::to_string(shots.size()) + (shots.size() == 1 ? " screen" : " screens") + "; " +
      EscapeHtml(outcome) + "</p>\n";
  for (size_t i = 0; i < shots.size(); ++i) {
    const PreviewShot& s = shots[i];
    // Shown numbers and ids count from 1, as the picture files do.
    std::string n = std::to_string(i + 1);
    // Escaping before the tags are added keeps the code element itself as markup.
    std::string keys =
        s.keys.empty() ? "no keys yet" : "after <code>" + EscapeHtml(s.keys) + "</code>";
    out += "<figure id=\"screen-" + n +
           "\">\n"
           "<img src=\"" +
           EscapeHtml(s.file) + "\" width=\"" + w + "\" height=\"" + h + "\" alt=\"" + "screen " +
           n + ": " + EscapeHtml(s.caption) +
           "\">\n"
           "<figcaption>" +
           n + ". " + EscapeHtml(s.caption) + "; " + keys +
           "</figcaption>\n"
           "</figure>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}
