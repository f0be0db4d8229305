#pragma once

#include <memory>

class CounterSource;

// The counter source of this desktop platform; one implementation per platform, chosen at build
// time.
std::unique_ptr<CounterSource> createDesktopSource();
