#pragma once

#include <cstdint>
#include <string>

namespace bw::bench {

// Fixtures must be the same bytes on every run and machine, so ratios measured
// today compare with ratios measured later; this is a fixed-seed sequence, not
// a source of secrets.
class FixtureRandom
{
public:
    explicit FixtureRandom(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // In [0, bound).
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }

    std::string hex(std::size_t digits)
    {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out(digits, '0');
        for (char &c : out)
            c = kDigits[below(16)];
        return out;
    }

    std::string word(std::size_t letters)
    {
        std::string out(letters, 'a');
        for (char &c : out)
            c = char('a' + below(26));
        return out;
    }

private:
    std::uint64_t m_state;
};

} // namespace bw::bench
