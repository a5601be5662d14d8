// Pacing of outgoing SNACs by the rate classes a server announces (01/07).
//
// Each class keeps a running level: with t the milliseconds since the previous
// SNAC of the class, new = ((window - 1) * old + t) / window, capped at max. The
// server limits a sender whose level falls under `limit` and cuts it off under
// `disconnect`. The limiter says when the next SNAC of a pair may go so that the
// level stays at `alert` or above (at `clear` or above after the server warned),
// which keeps a margin for the time the bytes spend on the way.
#pragma once

#include "icq2000/Buffer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace ICQ2000 {

struct RateClass {
    uint16_t id = 0;
    uint32_t window = 0, clear = 0, alert = 0, limit = 0, disconnect = 0, current = 0, max = 0;
};

struct RateInfo {
    std::vector<RateClass> classes;
    std::map<uint32_t, uint16_t> pairs; // (family << 16 | subtype) -> class id
};

// 01/07 with records of 35 or 31 bytes (the size whose group section fits).
bool parseRateInfo(Reader& r, RateInfo& out);
// 01/0A: the change code (1 changed, 2 warning, 3 limit hit, 4 cleared) and the class.
bool parseRateChange(Reader& r, uint16_t& code, RateClass& out);

class RateLimiter {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Classes and pairs of a new session; SNACs of pairs no class names are not paced.
    void configure(const RateInfo& info, TimePoint now);
    void reset();
    // The server changed a class or warned (01/0A).
    void change(uint16_t code, const RateClass& changed, TimePoint now);

    // When a SNAC of this pair may be sent (now or earlier: at once).
    TimePoint earliest(uint16_t family, uint16_t subtype, TimePoint now) const;
    // A SNAC of this pair was written at `now`.
    void sent(uint16_t family, uint16_t subtype, TimePoint now);

    bool slowed(uint16_t classId) const;
    // The level a SNAC sent at `now` would leave the pair's class at (for tests);
    // 0 for a pair without class.
    uint32_t levelAfter(uint16_t family, uint16_t subtype, TimePoint now) const;

private:
    struct State {
        RateClass params;
        double level = 0;
        TimePoint last{};
        bool slowed = false;
    };
    const State* stateFor(uint16_t family, uint16_t subtype) const;
    static double nextLevel(const State& s, TimePoint now);

    std::map<uint16_t, State> m_classes;
    std::map<uint32_t, uint16_t> m_pairs;
};

} // namespace ICQ2000
