#pragma once
// `zendrak list --json` and `check --json`: what the walk over an
// installer found, as one JSON document (its schema: docs/tool.md, "JSON").

#include <string>

#include "tools/payload_report.h"

// Schema 1. `carriesPayload` false: the file is no installer, or it could
// not be read (the report then holds the file's size, if known, and the
// problem alone).
std::string FormatPayloadJson(const std::string& file, const PayloadReport& report,
                              bool carriesPayload = true);

// CP437 bytes as the UTF-8 the document gives them in: 0x00-0x7F as the
// ASCII character, 0x80-0xFF as code page 437's, one character each way.
std::string Cp437ToJsonText(const std::string& cp437);
