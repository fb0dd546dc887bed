#pragma once
// Where the decoder's six blocks come from and go back to, for the tests;
// the installer never includes this. Default: malloc and free.

#include <cstddef>

using LzssObtainBlockProc = void* (*)(size_t size);
using LzssGiveBackBlockProc = void (*)(void* block, size_t size);
// Tests swap them to refuse a request and to watch what is given back.
extern LzssObtainBlockProc lzssObtainBlock;
extern LzssGiveBackBlockProc lzssGiveBackBlock;
