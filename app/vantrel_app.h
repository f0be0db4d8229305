#pragma once

#include "brightness.h"
#include "theme_mode.h"

#include <QPalette>
#include <QWidget>

#include <memory>

class Clock;
class CounterSource;
class HostColorScheme;
class VantrelWidget;

// The root view: the transparent main window holding the meter at its top-left corner. It owns
// the theme mode, which starts as System at every start and is never stored.
class VantrelApp : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize WindowSize{440, 100};

    VantrelApp(bool isDesktop, std::unique_ptr<CounterSource> source,
               std::unique_ptr<HostColorScheme> hostScheme, Clock &clock,
               QWidget *parent = nullptr);
    ~VantrelApp() override;

    // Attaches the meter: sampling starts and the first render animates in.
    void start();

    bool isDesktop() const { return m_isDesktop; }
    ThemeMode themeMode() const { return m_themeMode; }
    void setThemeMode(ThemeMode mode);
    Brightness effectiveBrightness() const;

    VantrelWidget *meter() const { return m_meter; }

    // The application palette of a theme, derived from the brand's accent.
    static QPalette themePalette(Brightness brightness);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyTheme();
    void updateInputRegion();
    void updateShape();

    bool m_isDesktop;
    ThemeMode m_themeMode = ThemeMode::System;
    bool m_composited = true;
    std::unique_ptr<HostColorScheme> m_hostScheme;
    VantrelWidget *m_meter;
};
