#pragma once
// `zendrak list`: one line per record, in the manner of `unzip -l`.

#include <string>

#include "tools/payload_check.h"

// The records of `report` (those that passed the walk) as a table.
std::string FormatListing(const std::string& file, const PayloadReport& report);

// CP437 text as a quoted UTF-8 string in the script's notation: glyphs for
// the control codes, \" \\ and \x00 escaped. Trailing blanks of a text
// filled to the field width are shown as ` pad`.
std::string QuoteCp437(const std::string& text, bool showPad);
