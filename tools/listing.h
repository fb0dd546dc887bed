#pragma once
// `zendrak list`: one line per record, in the manner of `unzip -l`.

#include <string>

#include "format/record_listing.h"
#include "tools/payload_report.h"

// The stub's machine of `report` as the listing's formatters take it.
const char* MachineOrNull(const PayloadReport& report);

// The records of `report` (those that passed the walk) as a table.
std::string FormatListing(const std::string& file, const PayloadReport& report);

// CP437 text as a quoted UTF-8 string in the script's notation: glyphs for
// the control codes, \" \\ and \x00 escaped. Trailing blanks of a text
// filled to the field width are shown as ` pad`.
std::string QuoteCp437(const std::string& text, bool showPad);

// UTF-8 text for a terminal: the control codes (and DEL) as the CP437
// pictures QuoteCp437 gives them, a zero byte as \x00, so that no byte of
// it can move the cursor or retitle the window.
std::string ShowControlCodes(const std::string& utf8);
