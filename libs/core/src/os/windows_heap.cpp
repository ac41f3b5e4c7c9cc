/*
 * Asks the C runtime to return unused heap memory to the system.
 */
#include <malloc.h>

#include "veilcaster/core/heap_trimmer.hpp"

namespace veilcaster::core {

void release_free_heap_memory() { (void)_heapmin(); }

}  // namespace veilcaster::core
