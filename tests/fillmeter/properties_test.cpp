// Persisted properties, the property store's rules and late-bound errors.

#include "fillmeter_support.h"

#include "fillmeter/Meterlib.h"

#include <cfloat>

using hosting::PropertyStore;

TEST(PropertyStore, KeysIgnoreCaseAndDefaultsAreNotStored) {
    PropertyStore bag;
    bag.WriteProperty("Color", 0xC07020, 0xFF0000);
    EXPECT_EQ(bag.ReadProperty("color", 0xFF0000).toInt(), 0xC07020);
    EXPECT_EQ(bag.ReadProperty("COLOR", 0).toInt(), 0xC07020);
    // A missing key reads as the reader's default.
    EXPECT_EQ(bag.ReadProperty("BackColor", 0xFFFFFF).toInt(), 0xFFFFFF);
    // Rewriting under another spelling replaces the value and keeps the first spelling.
    bag.WriteProperty("COLOR", 0x123456, 0xFF0000);
    EXPECT_EQ(bag.Names(), QStringList{"Color"});
    EXPECT_EQ(bag.ReadProperty("Color", 0).toInt(), 0x123456);
    // Writing the default removes the key, also when the types differ but the number
    // is the same.
    bag.WriteProperty("color", QVariant::fromValue<qint16>(0), 0);
    bag.WriteProperty("Min", QVariant::fromValue<qint16>(0), 0);
    bag.WriteProperty("Max", 100.0f, 100.0f);
    bag.WriteProperty("color", 0xFF0000, 0xFF0000);
    EXPECT_TRUE(bag.IsEmpty()) << bag.Names().join(',').toStdString();
}

TEST_F(FillmeterTest, NewInstanceStoresNothingButItsExtent) {
    auto meter = Create(369, 25);
    ASSERT_TRUE(meter);
    PropertyStore saved = meter->Save();
    EXPECT_EQ(saved.Names(), (QStringList{"_extentx", "_extenty"}));
    EXPECT_EQ(saved.Value("_extentx").toInt(), 9763);
    EXPECT_EQ(saved.Value("_extenty").toInt(), 661);
}

TEST_F(FillmeterTest, StoredInstanceWithOnlyColourTakesDefaultsForTheRest) {
    PropertyStore stored;
    stored.Set("_extentx", 9763);
    stored.Set("_extenty", 661);
    stored.Set("color", 0xC07020);
    QString error;
    auto meter =
        hosting::HostedInstance::Create("Meterlib.Fillmeter", "prog", nullptr, &stored, &error);
    ASSERT_TRUE(meter) << error.toStdString();
    EXPECT_EQ(meter->Widget()->size(), QSize(369, 25));
    EXPECT_EQ(meter->Get("Color").value.toInt(), 0xC07020);
    EXPECT_EQ(meter->Get("BackColor").value.toInt(), 0xFFFFFF);
    EXPECT_EQ(meter->Get("Min").value.toInt(), 0);
    EXPECT_FLOAT_EQ(meter->Get("Max").value.toFloat(), 100);
    EXPECT_DOUBLE_EQ(meter->Get("Value").value.toDouble(), 0);
    EXPECT_TRUE(
        SameImage(Render(*meter), Expected(369, 25, "0%", 0, Rgb(0xC07020), Rgb(0xFFFFFF))));
    // Saved again, it is what it was loaded from (the key under its own spelling).
    const PropertyStore saved = meter->Save();
    EXPECT_EQ(saved.Names(), (QStringList{"_extentx", "_extenty", "Color"}));
    EXPECT_EQ(saved, stored);
}

TEST_F(FillmeterTest, EveryPropertySurvivesSaveAndLoad) {
    auto first = Create(200, 20);
    ASSERT_TRUE(first);
    Put(*first, "BackColor", 0x00FFFF);
    Put(*first, "Color", 0x008000);
    Put(*first, "Min", 5);
    Put(*first, "Max", 250.5);
    Put(*first, "Value", 42.75);
    EXPECT_TRUE(first->Dirty());
    const PropertyStore saved = first->Save();
    EXPECT_EQ(saved.Names(),
              (QStringList{"_extentx", "_extenty", "BackColor", "Color", "Value", "Min", "Max"}));

    auto second = Create(1, 1, &saved);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Widget()->size(), QSize(200, 20));
    // The resize that follows loading empties the bar, as every resize does.
    EXPECT_DOUBLE_EQ(second->Get("Value").value.toDouble(), 5);
    for (const char* name : {"BackColor", "Color", "Min", "Max"})
        EXPECT_EQ(second->Get(name).value, first->Get(name).value) << name;
    Put(*second, "Value", 42.75);
    EXPECT_EQ(second->Save(), saved);
    EXPECT_TRUE(SameImage(Render(*second), Render(*first)));
}

TEST_F(FillmeterTest, FailedSetsReportTheErrorAndStoreNothing) {
    auto meter = Create(200, 20);
    ASSERT_TRUE(meter);
    Put(*meter, "Value", 30);
    Put(*meter, "Max", 100000);
    const struct {
        const char* member;
        QVariant value;
        int error;
    } cases[] = {
        {"Value", 1e39, 6},             // beyond single precision
        {"Value", 40000, 6},            // beyond the drawing's whole-number range
        {"Value", QString("half"), 13}, // not a number
        {"Value", QVariant(), 13},      // nothing
        {"Value", std::nan(""), 380},   // not a number at all
        {"Max", 1e39, 6},
        {"Min", 40000, 6},
        {"Color", 3e9, 6},
        {"Nonesuch", 1, 438},
    };
    for (const auto& c : cases) {
        const auto r = meter->Set(c.member, c.value);
        ASSERT_FALSE(r.ok()) << c.member;
        EXPECT_EQ(r.error->number, c.error) << c.member << " " << c.value.toString().toStdString();
    }
    EXPECT_DOUBLE_EQ(meter->Get("Value").value.toDouble(), 30);
    EXPECT_FLOAT_EQ(meter->Get("Max").value.toFloat(), 100000);
    EXPECT_EQ(meter->Get("Min").value.toInt(), 0);
    EXPECT_EQ(meter->Get("Color").value.toInt(), 0xFF0000);

    // Wrong kinds of call.
    hosting::HostedControl& ctl = *meter->Control();
    EXPECT_EQ(ctl.Invoke(meterlib::kDispResetFillmeter, hosting::InvokeKind::PropertyPut, {1})
                  .error->number,
              438);
    EXPECT_EQ(ctl.Invoke(meterlib::kDispValue, hosting::InvokeKind::PropertyPut, {}).error->number,
              450);
    EXPECT_EQ(ctl.Invoke(meterlib::kDispValue, hosting::InvokeKind::Method, {}).error->number, 438);
}

TEST_F(FillmeterTest, MembersAnswerToTheirDispatchIdentifiers) {
    auto meter = Create(200, 20);
    ASSERT_TRUE(meter);
    const struct {
        const char* name;
        hosting::DispatchId id;
    } members[] = {{"ResetFillmeter", 0x6003000A}, {"BackColor", 0x68030004}, {"Color", 0x68030003},
                   {"Value", 0x68030002},          {"Min", 0x68030001},       {"Max", 0x68030000}};
    for (const auto& m : members)
        EXPECT_EQ(meter->Control()->GetIDOfName(QString(m.name).toLower()), m.id) << m.name;
    // Value set by number, as the screens do, clamps and draws like any set.
    ASSERT_TRUE(meter->Set(0x68030002, 87.5).ok());
    EXPECT_DOUBLE_EQ(meter->Get("Value").value.toDouble(), 87.5);
    EXPECT_TRUE(
        SameImage(Render(*meter), Expected(200, 20, "88%", 176, Rgb(0xFF0000), Rgb(0xFFFFFF))));
}
