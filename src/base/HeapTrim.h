#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Hands the heap's free pages back to the system. The allocator keeps what
// big work freed (pictures, a web page's engine work) at the highest level it
// ever reached unless asked; walking the heap takes a while, so call it off
// the window's thread.
inline void ReturnFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
