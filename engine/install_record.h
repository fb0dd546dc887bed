#pragma once
// The install log a run with a manifest keeps in its target directory
// (docs/options.md, "The install log"): DIR/.zendrak/NAME.log, a line per
// file, directory and link the run made (format/install_log.h). Written as
// the install goes, through one fixed buffer, a write per 64 KiB of lines
// (and at once for a directory made, which nothing else would tell a later
// run), to NAME.log.partial, which becomes NAME.log when the chain has run;
// an older NAME.log is replaced only then. A stopped run leaves the partial
// log, which the next run of the installer goes on with and --uninstall
// reads. Nothing is allocated while records run; when an earlier log was
// there, completing merges it into the new one, after the last record.
//
// Without a manifest, and in every mode but the two that install, nothing
// here writes anything.

#include <cstdint>

// Before the first entry of the run goes into its target directory: the
// room checked (engine/space_check.h), and the logs of an earlier run of
// this installer read for the directories it made. Each further call for
// the same target costs a comparison.
void PrepareTarget();
// Whether an earlier run of this installer made the manifest's directory
// of that index, as a log it left says.
bool MadeEarlier(uint32_t directoryIndex);

// An entry put in place, named as the run names it (CP437, behind the
// target directory). A file's bits and checksum are the current record's.
void RecordFile(const uint8_t* name, int length);
void RecordKept(const uint8_t* name, int length);
void RecordDirectory(const uint8_t* name, int length, uint16_t mode);
void RecordLink(const uint8_t* name, int length, const uint8_t* target, int targetLength,
                bool replaced);

// What is gathered written now, the run going on (before a program starts).
void WriteInstallRecord();
// The chain has run: the log made complete.
void CompleteInstallRecord();
// A stop: what is gathered written, so that the partial log says as much
// as it can; a failure here is not reported again.
void FlushInstallRecord();

// The log's name for this installer: NAME in NAME.log (the OS's bytes):
// the script's `log-name` statement, else the installer's own file name.
const char* InstallLogName();
