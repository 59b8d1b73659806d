#pragma once

#include "Parameters.h"
#include "Theory.h"

namespace nimbra
{

// Placeholder engine: keeps the interface the processor drives and renders silence.
class Engine
{
public:
    void prepare(double sampleRate, const Vector& vector, float trimDb);
    void reset();
    void parameters(const Vector& vector, float trimDb);
    void noteOn(int channel, int key, float velocity, int triggerSlot, unsigned long long triggerId);
    void noteOff(int channel, int key);
    void releaseTrigger(int channel, int triggerSlot, unsigned long long triggerId);
    void controller(int channel, int number, int value);
    void bend(int channel, int value);
    void pressure(int channel, float amount);
    void render(float* left, float* right, int samples);
    discovery::KeySet soundingKeys() const;
    int voicesInUse() const;
};

} // namespace nimbra
