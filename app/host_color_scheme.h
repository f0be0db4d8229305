#pragma once

#include "brightness.h"

#include <QObject>

#include <memory>

// The host's light or dark preference, followed live. One implementation per platform,
// chosen at build time. Until the host has answered, and where it cannot say, it is light.
class HostColorScheme : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual Brightness brightness() const = 0;
    // False while the host's first answer is on its way; brightness() is light until then.
    virtual bool hasAnswered() const { return true; }

signals:
    void brightnessChanged(Brightness brightness);
    // The host's first answer arrived (or it turned out there is none).
    void answered();
};

std::unique_ptr<HostColorScheme> createHostColorScheme();
