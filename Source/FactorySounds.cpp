#include "FactorySounds.h"

namespace nimbra
{
const std::vector<Sound>& bank()
{
    static const std::vector<Sound> sounds{{"Passages", "First Light Beyond Sol", "", defaults(), 0.0f}};
    return sounds;
}
} // namespace nimbra
