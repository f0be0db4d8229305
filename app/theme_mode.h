#pragma once

// Which theme the gauge shows: light, dark, or whichever the host prefers. Every start begins
// with System; it is never stored.
enum class ThemeMode { Light, Dark, System };
