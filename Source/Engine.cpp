#include "Engine.h"

#include <algorithm>

namespace nimbra
{
void Engine::prepare(double, const Vector&, float) {}
void Engine::reset() {}
void Engine::parameters(const Vector&, float) {}
void Engine::noteOn(int, int, float, int, unsigned long long) {}
void Engine::noteOff(int, int) {}
void Engine::releaseTrigger(int, int, unsigned long long) {}
void Engine::controller(int, int, int) {}
void Engine::bend(int, int) {}
void Engine::pressure(int, float) {}
void Engine::render(float* left, float* right, int samples)
{
    std::fill(left, left + samples, 0.0f);
    std::fill(right, right + samples, 0.0f);
}
discovery::KeySet Engine::soundingKeys() const { return {}; }
int Engine::voicesInUse() const { return 0; }
} // namespace nimbra
