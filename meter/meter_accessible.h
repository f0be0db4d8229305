#pragma once

// Makes the meter a real accessible object: screen readers hear what it is and, as its value,
// the two rates as the panel shows them. Safe to call more than once.
void installMeterAccessibility();
