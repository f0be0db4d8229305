#include "host_color_scheme.h"

namespace {

// This Qt cannot ask the host, so the system theme stays light.
class FixedColorScheme final : public HostColorScheme
{
public:
    Brightness brightness() const override { return Brightness::Light; }
};

} // namespace

std::unique_ptr<HostColorScheme> createHostColorScheme()
{
    return std::make_unique<FixedColorScheme>();
}
