#pragma once
// ProbeFile and SearchDir records: the directory that holds the probe file,
// in the current directory or on the disks.

// ProbeFile: `message` holds the record's file name.
void SetProbeFile();
// SearchDir: `message` holds the record's text; leaves the line to show.
void SearchTarget();
