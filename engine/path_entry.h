#pragma once
// AskDir records: the target directory typed in the field, unless one is
// set already.

void EditTargetDir();
