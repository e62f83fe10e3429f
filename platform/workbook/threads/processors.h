#pragma once

// How many processors the workbook layer's worker pools may count on.

namespace workbook::detail {

// The processors this process may run on: those its affinity mask allows (a container or a
// taskset may allow fewer than the machine has), else those the machine has; at least one.
// Every pool of worker threads sizes itself by this one count.
unsigned usable_processors();

} // namespace workbook::detail
