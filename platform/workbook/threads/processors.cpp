/*
 * Counts the processors this process may use: its affinity mask's CPUs, else the machine's
 * hardware threads.
 */
#include "platform/workbook/threads/processors.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace workbook::detail {

unsigned usable_processors() {
    cpu_set_t allowed;
    const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                               ? CPU_COUNT(&allowed)
                               : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may report 0 when unknown, so the floor keeps every count at least one.
    return static_cast<unsigned>(std::max(processors, 1));
}

} // namespace workbook::detail
