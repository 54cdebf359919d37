#pragma once

#include <QList>

#include <cstdint>
#include <utility>

// The engine's seeded generator: xoshiro256** seeded through SplitMix64, with an unbiased bounded
// draw and a Fisher-Yates shuffle written here, so that one seed gives the same draws with every
// compiler and standard library.
class EngineRandom {
public:
    explicit EngineRandom(std::uint64_t seed);

    std::uint64_t nextU64();

    // A uniform integer in 0 … bound − 1 (bound ≥ 1), by rejection of the biased low range.
    std::uint64_t nextInt(std::uint64_t bound);

    // Fisher-Yates from the back: for i = n … 2, swap element i − 1 with a draw below i.
    template <typename T>
    void shuffle(QList<T>& list)
    {
        for (qsizetype i = list.size(); i > 1; --i) {
            const auto j = static_cast<qsizetype>(nextInt(static_cast<std::uint64_t>(i)));
            if (j != i - 1)
                std::swap(list[i - 1], list[j]);
        }
    }

    static std::uint64_t splitMix64(std::uint64_t& state);

private:
    std::uint64_t m_s[4];
};
