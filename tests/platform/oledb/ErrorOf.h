#pragma once

#include "platform/oledb/OledbError.h"

#include <cstdint>

// The error number f raises, or 0 when it raises none.
template <typename F> std::int32_t error_of(F&& f) {
    try {
        f();
    } catch (const oledb::OledbError& e) {
        return e.number();
    }
    return 0;
}
