/*
 * Returns free heap memory to the system through malloc_trim, without padding.
 */
#include <malloc.h>

#include "veilcaster/core/heap_trimmer.hpp"

namespace veilcaster::core {

void release_free_heap_memory() { (void)malloc_trim(0); }

}  // namespace veilcaster::core
