#include "lzss/lzss.h"
#include "lzss/lzss_reference.h"

void LzssDecode(ReadBlockProc reader, WriteBlockProc writer) { LzssDecodeReference(reader, writer); }
