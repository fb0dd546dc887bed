#pragma once
// The start of every stream, for both decode loops.

#include "codec/lzss.h"

// False when the decoder is not reserved (then nothing may be called).
// Otherwise nothing of an earlier stream carries over: no unread input, no
// waiting output, a zeroed ring; the callbacks are stored.
bool LzssBeginStream(ReadBlockProc reader, WriteBlockProc writer);
