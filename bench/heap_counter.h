// Counts the bytes that operator new hands out in the benchmark program, for its memory figures.
#ifndef VERMOLA_BENCH_HEAP_COUNTER_H_
#define VERMOLA_BENCH_HEAP_COUNTER_H_

#include <cstddef>

// Bytes held now through operator new.
size_t HeapBytesNow();

// The most bytes held at once since the last ResetHeapPeak.
size_t HeapBytesPeak();
void ResetHeapPeak();

#endif  // VERMOLA_BENCH_HEAP_COUNTER_H_
