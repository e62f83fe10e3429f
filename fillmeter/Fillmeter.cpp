/*
 * Implements a hosted progress bar. The property setters store a value and notify the site, and
 * SetValue clamps to Min and Max before DrawFillmeter paints the percentage text and a filled box
 * onto the picture box. Hosts reach members by name through GetIDOfName and then Invoke, which
 * converts each argument with ToNumber, ToWhole or ToSingle and returns a DispatchError when a
 * conversion or SetValue fails. Properties load through InitProperties or ReadProperties and save
 * through WriteProperties, and a resize refits the picture box and redraws at zero.
 */
#include "fillmeter/Fillmeter.h"

#include "fillmeter/Meterlib.h"

#include <QResizeEvent>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>

using hosting::DispatchError;
using hosting::DispatchResult;
using hosting::InvokeKind;

namespace {

std::atomic<int> live_instances{0};

DispatchError Overflow() {
    return {6, "Overflow"};
}
DispatchError TypeMismatch() {
    return {13, "Type mismatch"};
}
DispatchError InvalidValue() {
    return {380, "Invalid property value"};
}
DispatchError NoSuchMember() {
    return {438, "Object doesn't support this property or method"};
}
DispatchError WrongArguments() {
    return {450, "Wrong number of arguments or invalid property assignment"};
}

// Conversions of a caller's value into the type of a property: numbers (and text that
// reads as a number) are accepted; whole-number types round halves to the even
// neighbour; a value outside the type's range is an overflow.
std::optional<double> ToNumber(const QVariant& v, DispatchError* error) {
    // An invalid variant, or text that does not read as a number, is a type mismatch; a NaN is
    // refused as an invalid value instead.
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!v.isValid() || !ok) {
        *error = TypeMismatch();
        return std::nullopt;
    }
    if (std::isnan(d)) {
        *error = InvalidValue();
        return std::nullopt;
    }
    return d;
}

template <typename Int> std::optional<Int> ToWhole(const QVariant& v, DispatchError* error) {
    const auto d = ToNumber(v, error);
    if (!d)
        return std::nullopt;
    // nearbyint uses the current rounding mode, which is round-half-even by default: 2.5 gives 2
    // and 3.5 gives 4. The range check is on the rounded value, so 32767.4 fits an int16 while
    // 32767.6 rounds to 32768 and overflows.
    const double r = std::nearbyint(*d);
    if (r < std::numeric_limits<Int>::min() || r > std::numeric_limits<Int>::max()) {
        *error = Overflow();
        return std::nullopt;
    }
    return static_cast<Int>(r);
}

std::optional<float> ToSingle(const QVariant& v, DispatchError* error) {
    const auto d = ToNumber(v, error);
    if (!d)
        return std::nullopt;
    if (std::fabs(*d) > FLT_MAX) {
        *error = Overflow();
        return std::nullopt;
    }
    return static_cast<float>(*d);
}

// The percentage as a whole number without leading zeros, halves rounded away from
// zero as a number pattern rounds them.
QString WholeNumberText(float p) {
    // std::round takes halves away from zero, so 12.5 shows as "13"; precision 0 drops any
    // decimals.
    return QString::number(std::round(double(p)), 'f', 0);
}

} // namespace

// The picture box is a child of the control and starts at its full size; the NotXorPen mode is
// what inverts the text under the filled box.
Fillmeter::Fillmeter(QWidget* parent) : QWidget(parent), PBox(new PictureBox(this)) {
    ++live_instances;
    PBox->setGeometry(0, 0, width(), height());
    PBox->SetDrawMode(PictureBox::DrawMode::NotXorPen);
}

Fillmeter::~Fillmeter() {
    --live_instances;
}

int Fillmeter::LiveInstances() {
    return live_instances.load();
}

void Fillmeter::PropertyChanged(const char* name) {
    if (site_)
        site_->PropertyChanged(QString::fromLatin1(name));
}

void Fillmeter::SetBackColor(std::int32_t New_BackColor) {
    m_BackColor = New_BackColor;
    PBox->SetBackColor(m_BackColor);
    PropertyChanged("BackColor");
}

void Fillmeter::SetColor(std::int32_t New_Color) {
    m_Color = New_Color;
    PBox->SetForeColor(m_Color);
    PropertyChanged("Color");
}

std::optional<DispatchError> Fillmeter::SetValue(double New_Value) {
    if (std::isnan(New_Value))
        return InvalidValue();
    // Clamping to Min happens first, so a very negative value, even minus infinity, becomes Min
    // rather than an overflow.
    if (New_Value < m_Min)
        New_Value = m_Min;
    // Only magnitudes beyond a float are left here, plus infinity among them; Max is a float, so
    // the next comparison needs the value inside its range.
    if (std::fabs(New_Value) > FLT_MAX)
        return Overflow();
    if (static_cast<float>(New_Value) > m_Max)
        New_Value = m_Max;
    // The bar is drawn at the nearest whole value; one that does not fit the drawing's
    // 16-bit range is refused before anything is stored.
    const double drawn = std::nearbyint(New_Value);
    // With Max at 50000, a value of 40000 passes both clamps but would draw at 40000, beyond
    // 32767, so it is refused.
    if (drawn < std::numeric_limits<std::int16_t>::min() ||
        drawn > std::numeric_limits<std::int16_t>::max())
        return Overflow();
    // m_Value keeps the clamped, unrounded value; only the drawing uses the rounded one.
    m_Value = New_Value;
    DrawFillmeter(*PBox, static_cast<std::int16_t>(drawn));
    PropertyChanged("Value");
    return std::nullopt;
}

void Fillmeter::SetMin(std::int16_t New_Min) {
    m_Min = New_Min;
    PropertyChanged("Min");
}

void Fillmeter::SetMax(float New_Max) {
    m_Max = New_Max;
    PropertyChanged("Max");
}

void Fillmeter::ResetFillmeter() {
    // SetValue(0) clamps to Min, so with Min at 10 it stores and draws 10; the second draw then
    // repaints the bar empty while Value stays 10.
    SetValue(0);
    DrawFillmeter(*PBox, 0);
}

// Each step that cannot be done is skipped and the next one runs. With Max at 0 or
// below there is no scale: the bar stays empty and the text is "0%".
void Fillmeter::DrawFillmeter(PictureBox& pic, std::int16_t v) {
    if (!pic.AutoRedraw())
        pic.SetAutoRedraw(true);
    // The scale runs from 0 to Max, so FillBox's right edge at v fills v/Max of the width.
    const bool scaled = pic.SetScaleWidth(m_Max);
    pic.Cls();
    QString text = "0%";
    if (scaled) {
        // For v 37 and Max 100 this is 37, shown as "37%". With Max 200 and v 1 it is 0.5, which
        // nearbyint takes to 0, so the text stays "0%" even though WholeNumberText would give
        // "1%".
        const float p = static_cast<float>(v) / m_Max * 100.0f;
        if (std::isfinite(p) && std::nearbyint(p) != 0)
            text = WholeNumberText(p) + "%";
    }
    const double x = (pic.ScaleWidth() - pic.TextWidth(text)) / 2;
    const double y = (pic.ScaleHeight() - pic.TextHeight(text)) / 2;
    pic.Print(x, y, text);
    if (scaled)
        pic.FillBox(0, 0, v, pic.ScaleHeight());
    pic.update();
}

void Fillmeter::InitProperties() {
    m_Value = kDefaultValue;
    m_BackColor = kDefaultBackColor;
    m_Color = kDefaultColor;
    m_Min = kDefaultMin;
    m_Max = kDefaultMax;
    SetValue(0);
}

// A stored value that cannot be taken (not a number, out of range) leaves the property
// as it was and the next one is read.
void Fillmeter::ReadProperties(const hosting::PropertyBag& bag) {
    // Min and Max are read before Value, so the stored value is clamped against the loaded limits
    // rather than the previous ones.
    DispatchError ignored;
    if (const auto c =
            ToWhole<std::int32_t>(bag.ReadProperty("BackColor", kDefaultBackColor), &ignored))
        SetBackColor(*c);
    if (const auto c = ToWhole<std::int32_t>(bag.ReadProperty("Color", kDefaultColor), &ignored))
        SetColor(*c);
    if (const auto m = ToWhole<std::int16_t>(
            bag.ReadProperty("Min", QVariant::fromValue<std::int16_t>(kDefaultMin)), &ignored))
        SetMin(*m);
    if (const auto m = ToSingle(bag.ReadProperty("Max", kDefaultMax), &ignored))
        SetMax(*m);
    if (const auto v = ToNumber(bag.ReadProperty("Value", kDefaultValue), &ignored))
        SetValue(*v);
}

void Fillmeter::WriteProperties(hosting::PropertyBag& bag) const {
    bag.WriteProperty("BackColor", m_BackColor, kDefaultBackColor);
    bag.WriteProperty("Color", m_Color, kDefaultColor);
    bag.WriteProperty("Value", m_Value, kDefaultValue);
    bag.WriteProperty("Min", QVariant::fromValue<std::int16_t>(m_Min),
                      QVariant::fromValue<std::int16_t>(kDefaultMin));
    bag.WriteProperty("Max", m_Max, kDefaultMax);
}

// A size the container reported at once and then again when the window is shown is
// one change, handled once.
void Fillmeter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (size() != handled_size_)
        Resize();
}

void Fillmeter::Resize() {
    handled_size_ = size();
    PBox->setGeometry(0, 0, width(), height());
    // The value is reset to zero (clamped to Min) and redrawn at the new size, so whatever was
    // shown before is lost.
    SetValue(0);
}

std::optional<hosting::DispatchId> Fillmeter::GetIDOfName(const QString& name) const {
    static const std::pair<const char*, hosting::DispatchId> members[] = {
        {"ResetFillmeter", meterlib::kDispResetFillmeter},
        {"BackColor", meterlib::kDispBackColor},
        {"Color", meterlib::kDispColor},
        {"Value", meterlib::kDispValue},
        {"Min", meterlib::kDispMin},
        {"Max", meterlib::kDispMax},
    };
    // Names match without regard to case, so "value" finds Value.
    for (const auto& [member, id] : members)
        if (name.compare(QLatin1String(member), Qt::CaseInsensitive) == 0)
            return id;
    return std::nullopt;
}

DispatchResult Fillmeter::Invoke(hosting::DispatchId id, InvokeKind kind,
                                 const QVariantList& args) {
    DispatchResult result;
    // ResetFillmeter is only a method that takes no arguments; asking for it as a property is
    // reported as an unknown member.
    if (id == meterlib::kDispResetFillmeter) {
        if (kind != InvokeKind::Method)
            result.error = NoSuchMember();
        else if (!args.isEmpty())
            result.error = WrongArguments();
        else
            ResetFillmeter();
        return result;
    }
    if (id != meterlib::kDispBackColor && id != meterlib::kDispColor &&
        id != meterlib::kDispValue && id != meterlib::kDispMin && id != meterlib::kDispMax) {
        result.error = NoSuchMember();
        return result;
    }
    // The five properties cannot be called as methods.
    if (kind == InvokeKind::Method) {
        result.error = NoSuchMember();
        return result;
    }
    // A get takes no arguments and returns the stored field; Min is wrapped as a 16-bit integer
    // variant.
    if (kind == InvokeKind::PropertyGet) {
        if (!args.isEmpty())
            result.error = WrongArguments();
        else if (id == meterlib::kDispBackColor)
            result.value = m_BackColor;
        else if (id == meterlib::kDispColor)
            result.value = m_Color;
        else if (id == meterlib::kDispValue)
            result.value = m_Value;
        else if (id == meterlib::kDispMin)
            result.value = QVariant::fromValue<std::int16_t>(m_Min);
        else
            result.value = m_Max;
        return result;
    }
    if (args.size() != 1) {
        result.error = WrongArguments();
        return result;
    }
    DispatchError error;
    const QVariant& arg = args.front();
    bool done = false;
    // Each branch converts to its property's type first; a failed conversion or a refused SetValue
    // leaves error set and done false.
    if (id == meterlib::kDispBackColor || id == meterlib::kDispColor) {
        if (const auto c = ToWhole<std::int32_t>(arg, &error)) {
            id == meterlib::kDispBackColor ? SetBackColor(*c) : SetColor(*c);
            done = true;
        }
    } else if (id == meterlib::kDispValue) {
        if (const auto v = ToNumber(arg, &error)) {
            if (const auto failed = SetValue(*v))
                error = *failed;
            else
                done = true;
        }
    } else if (id == meterlib::kDispMin) {
        if (const auto m = ToWhole<std::int16_t>(arg, &error)) {
            SetMin(*m);
            done = true;
        }
    } else if (const auto m = ToSingle(arg, &error)) {
        SetMax(*m);
        done = true;
    }
    if (!done)
        result.error = error;
    return result;
}
