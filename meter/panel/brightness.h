#pragma once

// The active theme's brightness, all the meter's drawing needs to know of the theme.
enum class Brightness { Light, Dark };
