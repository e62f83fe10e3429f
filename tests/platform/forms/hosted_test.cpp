/*
 * Tests the forms layer's property bag and the hosting of controls that are created by a
 * registered type name. The first test drives PropertyBag directly: a value equal to its default
 * is not stored, keys match whatever their case, and a read falls back on the default the caller
 * passes. Probe appends each lifecycle call to one static log, and HostScreen's Design adds two
 * Probes: one fresh and one loaded from a bag. The tests then check the creation order, the
 * late-bound members, the ambient properties, the extender's geometry and unloading, all through
 * that shared log and the HostedSite wrappers. The last test covers an unregistered type name and
 * the resolver that find_control_type consults.
 */
#include "platform/forms/Form.h"
#include "platform/forms/Hosted.h"
#include "platform/forms/PropertyBag.h"
#include "platform/forms/Runtime.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace forms;

TEST(PropertyBag, DefaultsAreNotStoredAndKeysIgnoreCase) {
    PropertyBag bag;
    // The value equals its default, so nothing is stored, and the read returns the default passed
    // to ReadProperty.
    bag.WriteProperty("CapAlign", std::int32_t{2}, std::int32_t{2});
    EXPECT_FALSE(bag.Contains("CapAlign"));
    EXPECT_EQ(to_int(bag.ReadProperty("CapAlign", std::int32_t{2})), 2);

    // 0 differs from the default 2, so it is stored, and both lookups below find it with another
    // spelling of the key.
    bag.WriteProperty("CapAlign", std::int32_t{0}, std::int32_t{2});
    EXPECT_TRUE(bag.Contains("capalign"));
    EXPECT_EQ(to_int(bag.ReadProperty("CAPALIGN", std::int32_t{2})), 0);

    // Written as "cBhover", read as "cBHover"; a 16-bit default equals a
    // 32-bit value of the same number.
    bag.WriteProperty("cBhover", std::int32_t{0xFEF3E5}, static_cast<std::int32_t>(0x8000000Fu));
    EXPECT_EQ(to_int(bag.ReadProperty("cBHover", std::int32_t{0})), 0xFEF3E5);
    bag.WriteProperty("ImgSize", std::int16_t{16}, std::int32_t{16});
    EXPECT_FALSE(bag.Contains("ImgSize"));

    // Writing the default again removes a stored value.
    bag.WriteProperty("CAPALIGN", std::int32_t{2}, std::int32_t{2});
    EXPECT_FALSE(bag.Contains("CapAlign"));
    // Keys lists only the stored entries, spelt as they were first written ("cBhover"), not as
    // they were later read.
    EXPECT_EQ(bag.Keys(), std::vector<std::string>{"cBhover"});

    // Each of these differs from its default: an empty string, true, and an empty PropertyValue
    // for the font. All three are stored.
    bag.WriteProperty("Caption", std::string("Next"), std::string());
    bag.WriteProperty("Focus", false, true);
    bag.WriteProperty("Font", Font{"Times New Roman", 9, true}, PropertyValue{});
    EXPECT_EQ(to_text(bag.ReadProperty("caption", std::string())), "Next");
    EXPECT_FALSE(to_bool(bag.ReadProperty("focus", true), true));
    EXPECT_EQ(std::get<Font>(bag.ReadProperty("FONT", {})).Name, "Times New Roman");
    // An absent key with an empty default reads back as std::monostate.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(bag.ReadProperty("Image", {})));
}

namespace {

// A small hosted control that records what its host does to it.
class Probe : public HostedControl {
public:
    // The label is parented to the site's container. "Initialize" is the first log entry for each
    // instance.
    explicit Probe(ControlSite& site) : site_(site), label_(new QLabel(site.container())) {
        log.push_back("Initialize");
    }
    // The test counts these "Terminate" entries after the screen is unloaded.
    ~Probe() override { log.push_back("Terminate"); }
    QWidget* widget() override { return label_; }
    void InitProperties() override { log.push_back("InitProperties"); }
    // This is the path for a control created with a bag; Value falls back on 0 when the bag lacks
    // it.
    void ReadProperties(const PropertyBag& bag) override {
        log.push_back("ReadProperties");
        value_ = to_int(bag.ReadProperty("Value", std::int32_t{0}));
    }
    // With default 0, a zero Value leaves the key out of the saved bag, which the Reset check
    // depends on.
    void WriteProperties(PropertyBag& bag) override {
        bag.WriteProperty("Value", value_, std::int32_t{0});
    }
    // Logs the ambient DisplayName, so the log distinguishes "Show probe" from "Show stored".
    void Show() override { log.push_back("Show " + site_.Ambient().DisplayName); }
    void AmbientChanged(std::string_view name) override {
        log.push_back("AmbientChanged " + std::string(name));
    }
    void AccessKeyPress(int key) override { log.push_back("AccessKey " + std::to_string(key)); }
    // Only Value is known; any other name throws MemberNotFound, which is what the site's Get
    // passes on.
    PropertyValue GetProperty(std::string_view name) override {
        if (name == "Value")
            return value_;
        throw MemberNotFound(std::string(name));
    }
    // Stores the value, then tells the site the property changed (this feeds changed_properties),
    // then raises Changed with the new value as the only argument, which HostScreen's handler
    // reads as a[0].
    void SetProperty(std::string_view name, const PropertyValue& v) override {
        if (name != "Value")
            throw MemberNotFound(std::string(name));
        value_ = to_int(v);
        site_.PropertyChanged("Value");
        std::vector<PropertyValue> args{value_};
        site_.RaiseEvent("Changed", args);
    }
    PropertyValue CallMethod(std::string_view name, std::vector<PropertyValue>& args) override {
        if (name == "Reset") {
            value_ = 0;
            return {};
        }
        // Other names go to the base class; the test expects "Nothing" to end in MemberNotFound.
        return HostedControl::CallMethod(name, args);
    }
    ControlSite& site() { return site_; }
    // The log is static and shared by every Probe, so one vector shows how both controls' calls
    // interleave; the tests clear it before relying on it.
    static std::vector<std::string> log;

private:
    ControlSite& site_;
    QLabel* label_;
    std::int32_t value_ = 0;
};
std::vector<std::string> Probe::log;

class HostScreen : public Form {
public:
    HostScreen() : Form("HostScreen") {}
    HostedSite* probe = nullptr;
    HostedSite* stored = nullptr;
    std::int32_t changed_to = -1;

protected:
    void Design() override {
        SetClientSize(6000, 3000);
        SetBackColor(0xCB9654);
        // Added without a bag, so the control gets InitProperties rather than ReadProperties.
        probe = add_hosted("test.Probe", "probe", 120, 120, 1500, 400);
        // The handler is registered as "changed" while Probe raises "Changed"; the test still sees
        // the value, so event names match regardless of case.
        probe->On("changed", [this](std::vector<PropertyValue>& a) { changed_to = to_int(a[0]); });
        PropertyBag bag;
        // The key is written in lower case but read by Probe as "Value".
        bag.Set("value", std::int32_t{42});
        // "TEST.PROBE" finds the factory registered as "test.Probe". The bag makes this control
        // call ReadProperties and load 42.
        stored = add_hosted("TEST.PROBE", "stored", 120, 600, 1500, 400, &bag);
    }
};

} // namespace

TEST(Hosted, CreationByTypeNameWithStoreAmbientAndExtender) {
    // Registration has to come before Show, which creates the controls by this name.
    register_control_type("test.Probe",
                          [](ControlSite& site) { return std::make_unique<Probe>(site); });
    Probe::log.clear();
    HostScreen s;
    s.Show();
    // Each control is initialised, given its properties and shown before the next one starts.
    EXPECT_EQ(Probe::log,
              (std::vector<std::string>{"Initialize", "InitProperties", "Show probe", "Initialize",
                                        "ReadProperties", "Show stored"}));
    EXPECT_EQ(to_int(s.stored->Get("Value")), 42);
    EXPECT_EQ(to_int(s.probe->Get("Value")), 0);
    // Unknown names are not swallowed: both Get and Call let MemberNotFound escape.
    EXPECT_THROW(s.probe->Get("Nothing"), MemberNotFound);
    EXPECT_THROW(s.probe->Call("Nothing"), MemberNotFound);

    // Late-bound set: the control's notice and event reach the screen.
    s.probe->Set("Value", std::int32_t{7});
    EXPECT_EQ(s.changed_to, 7);
    // Comes from the PropertyChanged call inside Probe::SetProperty.
    EXPECT_EQ(s.probe->changed_properties(), std::vector<std::string>{"Value"});
    EXPECT_TRUE(s.probe->SaveProperties().Contains("value"));
    // Reset sets Value back to 0, the default, so the next save leaves the key out.
    s.probe->Call("Reset");
    EXPECT_FALSE(s.probe->SaveProperties().Contains("value"));

    // Ambient properties come from the screen; a new back colour is announced.
    auto& probe = static_cast<Probe&>(s.probe->object());
    // A copy of the ambient values as they stand now; later changes need a fresh call.
    AmbientProperties a = probe.site().Ambient();
    EXPECT_TRUE(a.UserMode);
    EXPECT_FALSE(a.DisplayAsDefault);
    EXPECT_EQ(a.DisplayName, "probe");
    // The BackColor set in Design, 0xCB9654, reaches the control unchanged.
    EXPECT_EQ(a.BackColor, 0xCB9654u);
    s.SetBackColor(0x123456);
    EXPECT_EQ(probe.site().Ambient().BackColor, 0x123456u);
    s.probe->SetDefault(true);
    EXPECT_TRUE(probe.site().Ambient().DisplayAsDefault);
    // Two entries because both Probes share the log and each is told of the one BackColor change.
    EXPECT_EQ(std::count(Probe::log.begin(), Probe::log.end(), "AmbientChanged BackColor"), 2);
    // SetDefault on probe produces the newest entry, naming DisplayAsDefault.
    EXPECT_EQ(Probe::log.back(), "AmbientChanged DisplayAsDefault");

    // The extender places and shows the control's window.
    s.probe->Move(300, 450, 1500, 600);
    // The form's units are divided by 15 here: 300, 450, 1500 and 600 become 20, 30, 100 and 40
    // pixels.
    EXPECT_EQ(s.probe->widget()->geometry(), QRect(20, 30, 100, 40));
    // The control's own widget takes the extender's size.
    EXPECT_EQ(probe.widget()->size(), QSize(100, 40));
    s.probe->SetVisible(false);
    // Hidden relative to the screen's window, whatever the top-level visibility is.
    EXPECT_FALSE(probe.widget()->isVisibleTo(s.window()));
    // A control without an Enabled property is enabled and disabled as a window.
    s.probe->SetEnabled(false);
    EXPECT_FALSE(s.probe->Enabled());
    EXPECT_FALSE(probe.widget()->isEnabled());

    // Access keys reach the control through Alt and the key.
    s.stored->SetAccessKeys("n");
    // The site keeps the key string exactly as it was set.
    EXPECT_EQ(s.stored->access_keys(), "n");

    Probe::log.clear();
    // Unload returns true when the screen closes.
    EXPECT_TRUE(s.Unload());
    DoEvents();
    // Deferred deletions are flushed so that both controls are destroyed, and log "Terminate",
    // before the count.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(std::count(Probe::log.begin(), Probe::log.end(), "Terminate"), 2);
}

TEST(Hosted, AScreenWithAnUnregisteredTypeNameFails) {
    // The program's button type is no exception: nothing stands in for it.
    class ButtonScreen : public Form {
    public:
        ButtonScreen() : Form("ButtonScreen") {}

    protected:
        // A bag holding a caption, passed with a type name that nobody registered.
        void Design() override {
            PropertyBag button;
            button.Set("caption", std::string("Next"));
            add_hosted("vexo.kxButtons_H", "cmdnext", 2280, 2640, 1575, 405, &button);
        }
    };
    ButtonScreen s;
    try {
        // Show must throw. Reaching the next line means it did not.
        s.Show();
        ADD_FAILURE() << "the screen was shown";
    } catch (const std::runtime_error& e) {
        // The message names the type that could not be found.
        EXPECT_STREQ(e.what(), "no control is registered under the type name vexo.kxButtons_H");
    }
    // The failed creation registers nothing under that name.
    EXPECT_FALSE(find_control_type("vexo.kxButtons_H"));

    // Before a resolver is set, an unregistered name is simply not found.
    EXPECT_FALSE(find_control_type("no.SuchControl"));
    int asked = 0;
    // The resolver is asked for names that are not registered. An empty factory means it does not
    // know the name either.
    set_control_type_resolver([&](std::string_view name) -> HostedControlFactory {
        ++asked;
        if (name == "reg.Probe")
            return [](ControlSite& site) { return std::make_unique<Probe>(site); };
        return {};
    });
    // The resolver's factory counts as found.
    EXPECT_TRUE(find_control_type("reg.Probe"));
    EXPECT_FALSE(find_control_type("no.SuchControl"));
    // One question per lookup: "reg.Probe" and then "no.SuchControl". The lookup at the start of
    // this group ran before the resolver existed.
    EXPECT_EQ(asked, 2);
    // Clearing the resolver keeps it from answering lookups in later tests.
    set_control_type_resolver(nullptr);
}
