#pragma once
// The pre-flight check of the whole installer: one pass over it before the
// first record runs, so that a run that would stop on the way stops before
// it shows, writes, searches or starts anything. It holds what can be known
// of a run up front; with a manifest that is every record's head and stream
// against their checksums (the raw bytes, nothing decoded, so a
// FileIfMissing file that will be kept is checked too), every record ending
// where the manifest says, and every name the run would make (a file
// record's, a directory's or link's of the manifest) kept inside the target
// directory: not absolute, no ".." step. A problem is the corrupt-file stop.
// The checks of each record while it runs stay: the file may change under a
// running installer. Without a manifest there is nothing to check against,
// and the plain format runs as it always did.
//
// The walks that only read (--check, --list, --extract) are such a pass
// themselves: the first walk checks every record, decoded, before they
// report "sound" or write anything, and names each problem as zendrak check
// does; so the check here leaves them alone.

// At start-up: the trailer sound, the manifest loaded (or found absent),
// nothing of the chain run yet.
void PreflightCheck();
