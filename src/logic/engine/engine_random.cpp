/*
 * Implements the engine's seeded generator. The constructor expands one seed into four state words
 * through splitMix64, nextU64 steps that state, and nextInt maps draws onto a bound without bias.
 */
#include "logic/engine/engine_random.h"

#include <cassert>

namespace {
// Needs k in 1 … 63; the callers pass only 7 and 45.
inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

std::uint64_t EngineRandom::splitMix64(std::uint64_t& state)
{
    // Each call advances the caller's state, so successive calls give successive outputs.
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

EngineRandom::EngineRandom(std::uint64_t seed)
{
    std::uint64_t sm = seed;
    for (std::uint64_t& s : m_s)
        s = splitMix64(sm);
}

std::uint64_t EngineRandom::nextU64()
{
    const std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
    const std::uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 45);
    return result;
}

std::uint64_t EngineRandom::nextInt(std::uint64_t bound)
{
    assert(bound >= 1);
    if (bound <= 1)
        return 0;
    // 2^64 mod bound: draws below it would make the low residues more likely.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t r = nextU64();
        if (r >= threshold)
            return r % bound;
    }
}
