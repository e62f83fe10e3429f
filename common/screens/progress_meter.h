#pragma once

#include "platform/forms/Hosted.h"
#include "platform/forms/PropertyBag.h"

// The progress bars of the conversion screens: the Fillmeter control
// ("Meterlib.Fillmeter"), hosted from the stored definition the screens keep
// for it, whose Value (0 to 100) the screens set.

// The stored definition of a conversion screen's bar: 9763 x 661 hundredths
// of a millimetre (5535 x 375 twips), drawn in &HC07020.
forms::PropertyBag meter_definition();

// What one bar shows. A bar is set again only when the whole percentage it
// draws (its Value rounded half to even) changes: setting it for every row of
// a sheet would redraw it far more often than it changes.
class meter_value {
public:
    void set(forms::HostedSite& bar, double percent);
    // The bar was made afresh (its screen loaded again): the next set draws.
    void forget() { drawn_ = -1; }

private:
    int drawn_ = -1;
};
