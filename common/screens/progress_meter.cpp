/*
 * Builds the Fillmeter bar's stored property bag, and passes a new value to a hosted bar only when
 * the whole percentage it draws moves.
 */
#include "common/screens/progress_meter.h"

#include "fillmeter/Meterlib.h"
#include "platform/forms/hosting/ComponentControls.h"

#include <cmath>

forms::PropertyBag meter_definition() {
    forms::PropertyBag stored;
    stored.Set("_extentx", std::int32_t{9763});
    stored.Set("_extenty", std::int32_t{661});
    stored.Set("color", std::int32_t{0xC07020});
    return stored;
}

void meter_value::set(forms::HostedSite& bar, double percent) {
    // For example, 49.6 and 50.4 both round to 50, so the second call returns without setting the
    // bar.
    const int drawn = static_cast<int>(std::nearbyint(percent));
    if (drawn == drawn_)
        return;
    drawn_ = drawn;
    hosting::set_property(bar, meterlib::kDispValue, percent);
}
