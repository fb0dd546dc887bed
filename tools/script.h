#pragma once
// The installer script: one record per line. Parsing checks everything that
// can be checked without the files the script names (docs/script.md).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/codec_choice.h"
#include "tools/dos_stamp.h"

enum class StatementKind {
  Screen,         // screen "FILE" [attr=N]
  Text,           // text X Y ATTR "TEXT" [pad]
  Wait,           // wait
  Mark,           // mark
  Probe,          // probe "NAME"
  Search,         // search X Y ATTR "TEXT" [pad]
  Confirm,        // confirm X Y ATTR "TEXT" [pad]
  Ask,            // ask X Y ATTR [default="PATH"]
  File,           // file "SOURCE" "NAME" [kind=L] [stamp="..."]
  FileIfMissing,  // file-if-missing "SOURCE" "NAME" [stamp="..."]
  Run,            // run "COMMAND"
  Tree,           // tree "SOURCE-DIR" ["DEST/"] [stamp="..."]
  TreeIfMissing,  // tree-if-missing "SOURCE-DIR" ["DEST/"] [stamp="..."]
  License,        // license "FILE"
  Progress,       // progress X Y ATTR WIDTH
  Codec,          // codec CODEC: no record, the codec of every file (at most once)
  LogName,        // log-name "NAME": no record, the install log's name (at most once)
};

// A place in the script, 1-based; columns count characters.
struct ScriptPos {
  int line = 0;
  int column = 0;
};

struct ScriptStatement {
  StatementKind kind = StatementKind::Wait;
  ScriptPos pos;     // the keyword
  std::string path;  // Screen, File*, Tree*, License: UTF-8, as written
  ScriptPos pathPos;
  bool hasScreenAttr = false;
  uint8_t screenAttr = 0x07;
  uint8_t x = 0, y = 0, attr = 0;
  uint8_t width = 0;  // Progress: the bar's cells
  std::string text;   // CP437 bytes: the text, name, command or log name; Tree*: DEST, "" or
                      // ending in '/'
  ScriptPos textPos;
  uint8_t fileKind = 'F';
  bool hasStamp = false;
  DosStamp stamp;
  std::string defaultDir;  // Ask: CP437, what the path editor opens with; "" for none
  CodecChoice codec;       // Codec
};

struct ScriptMessage {
  ScriptPos pos;
  std::string text;
};

struct ParsedScript {
  std::vector<ScriptStatement> statements;
  std::vector<ScriptMessage> warnings;
};

// False on the first error, which `error` then holds.
bool ParseScript(const std::string& source, ParsedScript& script, ScriptMessage& error);

// "FILE:LINE:COL: text"
std::string FormatScriptMessage(const std::string& file, const ScriptMessage& m);
