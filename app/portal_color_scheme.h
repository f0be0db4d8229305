#pragma once
#include "host_color_scheme.h"
