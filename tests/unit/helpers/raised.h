// The error code an action raises, 0 when it raises none.
#pragma once

#include <cstdint>

#include "support/runtime.h"

namespace testing_support {

template <class F>
uint16_t raised_by(F&& action) {
    try {
        action();
    } catch (const support::Raised& raised) {
        return raised.code;
    }
    return 0;
}

}  // namespace testing_support
