#include "host_color_scheme.h"

// Placeholder until the portal reader lands.
namespace {
class LightColorScheme final : public HostColorScheme
{
public:
    Brightness brightness() const override { return Brightness::Light; }
};
} // namespace

std::unique_ptr<HostColorScheme> createHostColorScheme()
{
    return std::make_unique<LightColorScheme>();
}
