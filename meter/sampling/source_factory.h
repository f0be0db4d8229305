#pragma once

#include <memory>

class CounterSource;

// The counter source of this desktop platform: the kernel's counters on Linux, PowerShell on
// Windows. One implementation per platform, chosen at build time.
std::unique_ptr<CounterSource> createDesktopSource();

// What a meter reads: the desktop source, or on mobile hosts the native statistics channel.
std::unique_ptr<CounterSource> createCounterSource(bool isDesktop);
