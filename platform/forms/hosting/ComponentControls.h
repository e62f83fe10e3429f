#pragma once

// Screens create controls of component libraries (such as "Meterlib.Fillmeter") the
// same way as any hosted control, through forms::Form::add_hosted with the control's
// ProgID or class id as the type name. The forms layer's site, property store, ambient
// properties and extender are handed to the control through the library interface of
// ControlHosting.h.

#include "platform/forms/Hosted.h"
#include "platform/forms/hosting/ControlHosting.h"

#include <stdexcept>
#include <vector>

namespace hosting {

// Makes type names that the forms layer does not know itself resolve through the
// component registry ($TABULON_COMPONENTS, else the user's), read at each creation.
// A registered control whose library cannot be loaded or does not create it makes
// add_hosted throw std::runtime_error with the reason.
void install_component_controls();

// A late-bound call the control refused: its error number and text.
class DispatchFailure : public std::runtime_error {
public:
    explicit DispatchFailure(const DispatchError& error);
    int number() const { return number_; }

private:
    int number_;
};

// Calls a member of a control created from a component library by its dispatch
// identifier, as the screens set Value. Throws DispatchFailure when the control refuses,
// std::invalid_argument when the site does not hold such a control.
forms::PropertyValue invoke(forms::HostedSite& site, DispatchId id, InvokeKind kind,
                            const std::vector<forms::PropertyValue>& args = {});
void set_property(forms::HostedSite& site, DispatchId id, const forms::PropertyValue& value);

} // namespace hosting
