#include "host_color_scheme.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace {

Brightness brightnessFrom(Qt::ColorScheme scheme)
{
    return scheme == Qt::ColorScheme::Dark ? Brightness::Dark : Brightness::Light;
}

// Qt follows the host's preference itself; Unknown, where the host cannot say, is light.
class StyleHintsColorScheme final : public HostColorScheme
{
public:
    StyleHintsColorScheme()
    {
        QStyleHints *hints = QGuiApplication::styleHints();
        m_brightness = brightnessFrom(hints->colorScheme());
        connect(hints, &QStyleHints::colorSchemeChanged, this, [this](Qt::ColorScheme scheme) {
            const Brightness brightness = brightnessFrom(scheme);
            if (brightness == m_brightness)
                return;
            m_brightness = brightness;
            emit brightnessChanged(m_brightness);
        });
    }

    Brightness brightness() const override { return m_brightness; }

private:
    Brightness m_brightness = Brightness::Light;
};

} // namespace

std::unique_ptr<HostColorScheme> createHostColorScheme()
{
    return std::make_unique<StyleHintsColorScheme>();
}
