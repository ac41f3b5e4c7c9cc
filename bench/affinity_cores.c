// Preloaded into the program by scripts/bench-program.sh: the processor count the C library
// reports becomes the number of cores the process may run on, so a run pinned to four cores of a
// bigger machine sizes its thread pools as it would on a four-core machine. (The C++ library's
// hardware_concurrency asks get_nprocs, which counts every online core whatever the affinity.)
#define _GNU_SOURCE
#include <sched.h>
#include <sys/sysinfo.h>

int get_nprocs(void) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}
