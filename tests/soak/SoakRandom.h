// The soak's one source of chance: a 64-bit seed drawn out into numbers by SplitMix64, the same on
// every machine and build (the standard library's distributions are not), so that a seed alone
// replays a run. Each part of a run that draws while the run goes on (the peer's connections) takes
// a stream of its own with Fork, so that how often one part draws never shifts another's numbers.
//
// Not thread-safe: one generator belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SoakRandom {
 public:
  explicit SoakRandom(uint64_t seed) : m_state(seed) {}

  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number from low to high, both included (low <= high).
  int Between(int low, int high) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
    return static_cast<int>(low + static_cast<int64_t>(Next() % span));
  }
  // True with the given chance in percent.
  bool Percent(int chance) { return Between(0, 99) < chance; }
  // An index into weights, each index drawn in proportion to its weight (at least one weight > 0).
  size_t Weighted(const std::vector<int>& weights) {
    int total = 0;
    for (int w : weights) {
      total += w;
    }
    int draw = Between(0, total - 1);
    for (size_t i = 0; i < weights.size(); ++i) {
      if (draw < weights[i]) {
        return i;
      }
      draw -= weights[i];
    }
    return weights.size() - 1;
  }
  // A generator of its own for part `stream` of what this seed decides.
  static SoakRandom Fork(uint64_t seed, uint64_t stream) {
    SoakRandom mix(seed ^ (stream * 0xD1B54A32D192ED03ull));
    return SoakRandom(mix.Next());
  }

 private:
  uint64_t m_state;
};
