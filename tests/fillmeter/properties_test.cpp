// Persisted properties in the forms layer's property store, and late-bound access.

#include "fillmeter_support.h"

#include "fillmeter/Meterlib.h"
#include "platform/forms/hosting/ComponentControls.h"

#include <cmath>

using forms::PropertyBag;
using forms::PropertyValue;

namespace {

// Returns the keys in the bag's own order; the tests compare that order exactly.
std::vector<std::string> Keys(const PropertyBag& bag) {
    return bag.Keys();
}

} // namespace

TEST_F(FillmeterTest, NewInstanceStoresNothing) {
    forms::HostedSite* meter = Create(369, 25);
    // Nothing has been set yet, so a fresh instance saves an empty bag.
    EXPECT_TRUE(meter->SaveProperties().empty());
    // Values equal to their defaults are not stored either when set explicitly.
    Put(*meter, "Max", 100);
    // 0xFF0000 as &HBBGGRR is blue, the same colour the failed-set test expects to find unchanged.
    Put(*meter, "Color", 0xFF0000);
    EXPECT_TRUE(meter->SaveProperties().empty());
}

// The stored bag carries extents and a lower-case "color" key, as a saved form might.
TEST_F(FillmeterTest, StoredInstanceWithOnlyColourTakesDefaultsForTheRest) {
    PropertyBag stored;
    stored.Set("_extentx", std::int32_t{9763});
    stored.Set("_extenty", std::int32_t{661});
    stored.Set("color", std::int32_t{0xC07020});
    forms::HostedSite* meter = Create(369, 25, &stored);
    // The lower-case key was taken as Color, and every property missing from the bag gets its
    // default.
    EXPECT_EQ(Number(*meter, "Color"), 0xC07020);
    EXPECT_EQ(Number(*meter, "BackColor"), 0xFFFFFF);
    EXPECT_EQ(Number(*meter, "Min"), 0);
    EXPECT_EQ(Number(*meter, "Max"), 100);
    EXPECT_EQ(Number(*meter, "Value"), 0);
    EXPECT_TRUE(
        SameImage(Render(*meter), Expected(369, 25, "0%", 0, Rgb(0xC07020), Rgb(0xFFFFFF))));
    // Saved again, the control writes only what differs from its defaults.
    const PropertyBag saved = meter->SaveProperties();
    // Only Color is written back; the stored extents are not among the keys the control saves.
    EXPECT_EQ(Keys(saved), std::vector<std::string>{"Color"});
    // "COLOR" finds the value, so ReadProperty matches keys whatever their case.
    EXPECT_EQ(forms::to_int(saved.ReadProperty("COLOR", {})), 0xC07020);
}

TEST_F(FillmeterTest, EveryPropertySurvivesSaveAndLoad) {
    forms::HostedSite* first = Create(200, 20);
    Put(*first, "BackColor", 0x00FFFF);
    Put(*first, "Color", 0x008000);
    Put(*first, "Min", 5);
    Put(*first, "Max", 250.5);
    Put(*first, "Value", 42.75);
    // Each set tells the host its property changed (placing the instance set Value too).
    const auto& changed = first->changed_properties();
    // Placing the instance also reports Value, so only the last five reports are compared.
    ASSERT_GE(changed.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(changed.end() - 5, changed.end()),
              (std::vector<std::string>{"BackColor", "Color", "Min", "Max", "Value"}));
    const PropertyBag saved = first->SaveProperties();
    // The saved order is the control's own, BackColor, Color, Value, Min, Max, and not the order
    // of the sets.
    EXPECT_EQ(Keys(saved), (std::vector<std::string>{"BackColor", "Color", "Value", "Min", "Max"}));

    // Loaded from the bag the first instance saved.
    forms::HostedSite* second = Create(200, 20, &saved);
    // Placing it on its screen (the resize) empties the bar, clamped to Min.
    EXPECT_EQ(Number(*second, "Value"), 5);
    for (const char* name : {"BackColor", "Color", "Min", "Max"})
        EXPECT_EQ(Number(*second, name), Number(*first, name)) << name;
    // Value is set again so that the second save should match the first key for key.
    Put(*second, "Value", 42.75);
    const PropertyBag again = second->SaveProperties();
    EXPECT_EQ(Keys(again), Keys(saved));
    for (const std::string& key : Keys(saved))
        EXPECT_TRUE(forms::same_value(again.ReadProperty(key, {}), saved.ReadProperty(key, {})))
            << key;
    EXPECT_TRUE(SameImage(Render(*second), Render(*first)));
}

TEST_F(FillmeterTest, FailedSetsReportTheErrorAndStoreNothing) {
    forms::HostedSite* meter = Create(200, 20);
    Put(*meter, "Value", 30);
    // Max is raised first so that Value 40000 fails on the drawing's range; under the default Max
    // of 100 it would simply be clamped.
    Put(*meter, "Max", 100000);
    const struct {
        const char* member;
        PropertyValue value;
        int error;
    } cases[] = {
        {"Value", 1e39, 6},                 // beyond single precision
        {"Value", 40000, 6},                // beyond the drawing's whole-number range
        {"Value", std::string("half"), 13}, // not a number
        {"Value", std::monostate{}, 13},    // nothing
        {"Value", std::nan(""), 380},       // not a number at all
        {"Max", 1e39, 6},
        {"Min", 40000, 6},
        {"Color", 3e9, 6},
        {"Nonesuch", 1, 438},
    };
    for (const auto& c : cases) {
        // Stays 0 when Set throws nothing, so a set that wrongly succeeds fails the expectation. A
        // MemberNotFound counts as 438.
        int number = 0;
        try {
            meter->Set(c.member, c.value);
        } catch (const hosting::DispatchFailure& e) {
            number = e.number();
        } catch (const forms::MemberNotFound&) {
            number = 438;
        }
        EXPECT_EQ(number, c.error) << c.member << " " << forms::to_text(c.value);
    }
    // After every failure the earlier values remain: Value 30, Max 100000, Min 0 and the default
    // colour.
    EXPECT_EQ(Number(*meter, "Value"), 30);
    EXPECT_EQ(Number(*meter, "Max"), 100000);
    EXPECT_EQ(Number(*meter, "Min"), 0);
    EXPECT_EQ(Number(*meter, "Color"), 0xFF0000);

    // Wrong kinds of call.
    using hosting::InvokeKind;
    // A property set aimed at a method, or a method call aimed at a property, is taken as no
    // member at all.
    EXPECT_THROW(hosting::invoke(*meter, meterlib::kDispResetFillmeter, InvokeKind::PropertyPut,
                                 {std::int32_t{1}}),
                 forms::MemberNotFound);
    EXPECT_THROW(hosting::invoke(*meter, meterlib::kDispValue, InvokeKind::Method),
                 forms::MemberNotFound);
    try {
        // A property set with no argument fails with its own number, 450.
        hosting::invoke(*meter, meterlib::kDispValue, InvokeKind::PropertyPut);
        ADD_FAILURE() << "a set without a value";
    } catch (const hosting::DispatchFailure& e) {
        EXPECT_EQ(e.number(), 450);
    }
}

TEST_F(FillmeterTest, MembersAnswerToTheirDispatchIdentifiers) {
    forms::HostedSite* meter = Create(200, 20);
    Put(*meter, "BackColor", 0x00FFFF);
    Put(*meter, "Color", 0x008000);
    Put(*meter, "Min", 5);
    Put(*meter, "Max", 250.5);
    Put(*meter, "Value", 42.75);
    const struct {
        const char* name;
        hosting::DispatchId id;
    } members[] = {{"BackColor", 0x68030004},
                   {"Color", 0x68030003},
                   {"Value", 0x68030002},
                   {"Min", 0x68030001},
                   {"Max", 0x68030000}};
    // Each identifier read as a property gives what the late-bound read by name gives.
    for (const auto& m : members)
        EXPECT_EQ(forms::to_double(hosting::invoke(*meter, m.id, hosting::InvokeKind::PropertyGet)),
                  Number(*meter, m.name))
            << m.name;
    // With the range put back to 0..100, the percentage equals the value.
    Put(*meter, "Max", 100);
    Put(*meter, "Min", 0);
    // Value set by number, as the screens do, clamps and draws like any set; 87.5 is
    // drawn as 88, halves going to the even neighbour.
    hosting::set_property(*meter, meterlib::kDispValue, 87.5);
    // The value is stored unrounded; only the drawing rounds it.
    EXPECT_EQ(Number(*meter, "Value"), 87.5);
    Put(*meter, "BackColor", 0xFFFFFF);
    Put(*meter, "Color", 0xFF0000);
    // Value is set again after the colour sets, because those sets change nothing drawn until the
    // next Value. 87.5 is drawn as 88%, and 88% of 200 columns is 176.
    hosting::set_property(*meter, 0x68030002, 87.5);
    EXPECT_TRUE(
        SameImage(Render(*meter), Expected(200, 20, "88%", 176, Rgb(0xFF0000), Rgb(0xFFFFFF))));
    // Calling the method with this identifier leaves an empty bar: "0%" and no columns inverted.
    hosting::invoke(*meter, 0x6003000A, hosting::InvokeKind::Method);
    EXPECT_TRUE(
        SameImage(Render(*meter), Expected(200, 20, "0%", 0, Rgb(0xFF0000), Rgb(0xFFFFFF))));
}
