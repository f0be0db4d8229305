#include "registry_color_scheme.h"

// Windows keeps the preference in the user's registry, which Qt before 6.5 does not read.
std::unique_ptr<HostColorScheme> createHostColorScheme()
{
    return std::make_unique<RegistryColorScheme>();
}
