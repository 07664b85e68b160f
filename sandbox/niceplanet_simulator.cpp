#include "sandbox/niceplanet_simulator.h"

#include <stdexcept>

namespace molvanta::sandbox {

struct NicePlanetSimulator::Server {};

NicePlanetSimulator::NicePlanetSimulator(const TlsFiles& tls, int) : tls_(tls) {
    throw std::logic_error("NicePlanetSimulator: not built yet");
}
NicePlanetSimulator::~NicePlanetSimulator() = default;

}  // namespace molvanta::sandbox
