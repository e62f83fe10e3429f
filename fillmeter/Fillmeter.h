#pragma once

#include "fillmeter/PictureBox.h"
#include "platform/forms/hosting/ControlHosting.h"

#include <QWidget>

#include <cstdint>
#include <optional>

// A horizontal progress bar that fills from the left and shows the reached percentage
// centred in the bar; the part of the text that the bar covers appears inverted. It
// draws on its picture box PBox, which covers the whole control and keeps the drawing
// in a persistent image.
class Fillmeter : public QWidget, public hosting::HostedControl {
public:
    // Persisted keys and their defaults.
    static constexpr std::int32_t kDefaultBackColor = 0xFFFFFF;
    static constexpr std::int32_t kDefaultColor = 0xFF0000;
    static constexpr double kDefaultValue = 0;
    static constexpr std::int16_t kDefaultMin = 0;
    static constexpr float kDefaultMax = 100;

    // Initialize: the object is created.
    explicit Fillmeter(QWidget* parent);
    ~Fillmeter() override;

    // Instances alive in this library, for its unload check.
    static int LiveInstances();

    std::int32_t BackColor() const { return m_BackColor; }
    void SetBackColor(std::int32_t New_BackColor);
    std::int32_t Color() const { return m_Color; }
    void SetColor(std::int32_t New_Color);
    double Value() const { return m_Value; }
    // Clamps to Min and Max, stores and draws; fails with the caller's error when the
    // value cannot be drawn (too large for the scale), storing nothing then.
    std::optional<hosting::DispatchError> SetValue(double New_Value);
    std::int16_t Min() const { return m_Min; }
    void SetMin(std::int16_t New_Min);
    float Max() const { return m_Max; }
    void SetMax(float New_Max);
    // Shows an empty bar and "0%", whatever Min is.
    void ResetFillmeter();

    // hosting::HostedControl
    QWidget* Widget() override { return this; }
    void SetSite(hosting::ControlSite* site) override { site_ = site; }
    void InitProperties() override;
    void ReadProperties(const hosting::PropertyBag& bag) override;
    void WriteProperties(hosting::PropertyBag& bag) const override;
    std::optional<hosting::DispatchId> GetIDOfName(const QString& name) const override;
    hosting::DispatchResult Invoke(hosting::DispatchId id, hosting::InvokeKind kind,
                                   const QVariantList& args) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Resize: the control's size changed.
    void Resize();
    void DrawFillmeter(PictureBox& pic, std::int16_t v);
    void PropertyChanged(const char* name);

    PictureBox* PBox;
    hosting::ControlSite* site_ = nullptr;
    QSize handled_size_; // the size the last Resize ran for
    std::int32_t m_BackColor = kDefaultBackColor;
    std::int32_t m_Color = kDefaultColor;
    double m_Value = kDefaultValue;
    std::int16_t m_Min = kDefaultMin;
    float m_Max = kDefaultMax;
};
