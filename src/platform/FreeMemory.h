#pragma once

namespace quorix::platform {

// Hands the heap's free memory back to the system. The C library keeps what the program frees for
// its next allocations: glibc returns the top of the main heap only past a threshold, and the pages
// of threads' arenas and of holes inside the heap not at all unless asked. After a burst of
// short-lived allocations (pictures decoded, answers parsed, a window's widgets built) that memory
// stays resident for nothing in a program that then idles for hours. A walk over the free lists:
// call it once after a burst, not per allocation.
void releaseFreeMemory();

// Keeps every thread's allocations in one heap. glibc gives each thread that allocates an arena of
// its own (up to eight per core), each holding its own free pages; a program whose handful of threads
// mostly wait (the keyring, the adapter lists, D-Bus) gains nothing from that but resident memory.
// Call it first thing in main(), before any thread starts.
void useOneHeap();

// releaseFreeMemory() once, a second after the last of a run of calls: the end of a burst is when
// nothing more has come for a while. Call it from the thread of the application object, once it exists.
void releaseFreeMemorySoon();

} // namespace quorix::platform
