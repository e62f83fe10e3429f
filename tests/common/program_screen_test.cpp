#include "common/screens/program_screen.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

class empty_screen final : public forms::Form {
public:
    using forms::Form::Form;

protected:
    void Design() override {}
};

} // namespace

// The registry of shared screens, here in a program that registers none: asking for a screen
// not registered throws naming it; a registered one is made by its registration when first asked
// for, and a later registration replaces it.
TEST(SharedScreens, AMissingScreenThrowsNamingItAndARegisteredOneIsMadeOnFirstUse) {
    try {
        registered_screen(shared_screen::php_script);
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "no screen is registered as frmphp4");
    }

    empty_screen first("first"), second("second");
    int made = 0;
    register_screen(shared_screen::php_script, [&]() -> forms::Form& {
        ++made;
        return first;
    });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(&registered_screen(shared_screen::php_script), &first);
    EXPECT_EQ(made, 1);
    EXPECT_THROW(registered_screen(shared_screen::start), std::logic_error);

    register_screen(shared_screen::php_script, [&]() -> forms::Form& { return second; });
    EXPECT_EQ(&registered_screen(shared_screen::php_script), &second);
    register_screen(shared_screen::php_script, {});
    EXPECT_THROW(registered_screen(shared_screen::php_script), std::logic_error);
}
