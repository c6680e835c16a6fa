// How this process's allocator treats memory it frees.
//
// Thread-safety: call once at start, before other threads allocate.
#pragma once

namespace corvane {

// Keeps freed memory for reuse instead of giving it back to the system at once. A large
// response allocates and frees some 90 MiB (a body of up to 10 MiB, its index, its hidden
// text and the Base64 of that); given back, the next one pays a page fault for every 4 KiB it
// writes, which costs more than the work on the body itself. Up to 128 MiB of freed memory
// stays with the process.
void KeepFreedMemoryForReuse();

}  // namespace corvane
