#pragma once
// The decoder written the plain way, one byte at a time. Same state, same
// blocks and the same callback sequence as LzssDecode; the yardstick that
// the fast decoder is checked against.

#include "codec/lzss.h"

void LzssDecodeReference(ReadBlockProc reader, WriteBlockProc writer);
