#pragma once

#include <QString>

// A widget that reads out how things stand by itself, as the meter does: screen readers find it
// as a status bar, with what it reads out as its value and description.
class AccessibleReadout
{
public:
    virtual ~AccessibleReadout() = default;
    virtual QString accessibleValue() const = 0;
};

// Makes every widget that is an AccessibleReadout a real accessible object, and names the
// application for readers by its display name. Safe to call more than once; call it before the
// first accessible object of the application is asked for.
void installMeterAccessibility();
