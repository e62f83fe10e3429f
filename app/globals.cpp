/*
 * Starting values of the two mode flags that screens and runners set.
 */
#include "app/globals.h"

std::int16_t conversion_direction = 0;
bool is_direct_mode = false;
