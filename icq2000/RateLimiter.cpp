/*
 * Reads the server's rate classes and works out when the next SNAC may go. A caller asks
 * earliest() for the time and reports the write through sent(); asking alone changes nothing, so a
 * write that goes unreported leaves the level too high or too low for the next answer. Server
 * changes adjust the same per-class state, and the current time is always passed in by the caller.
 */
#include "icq2000/RateLimiter.h"

#include <algorithm>
#include <cmath>

namespace ICQ2000 {

namespace {

// These bounds limit the work and memory that a count read from the network can cause.
constexpr uint16_t kMaxClasses = 64;
constexpr uint16_t kMaxPairsPerClass = 1024;

// Reads 2 + 7 * 4 = 30 bytes; what follows in a 31 or 35 byte record stays unread in the record's
// own reader.
bool readClass(Reader& rec, RateClass& c) {
    c.id = rec.be16();
    c.window = rec.be32();
    c.clear = rec.be32();
    c.alert = rec.be32();
    c.limit = rec.be32();
    c.disconnect = rec.be32();
    c.current = rec.be32();
    c.max = rec.be32();
    return rec.ok();
}

// The reader is a copy and `out` is written only on success, so a failed attempt leaves nothing
// behind for the next one.
bool parseWithRecordSize(Reader r, uint16_t count, size_t recordSize, RateInfo& out) {
    RateInfo info;
    for (uint16_t i = 0; i < count; ++i) {
        Reader rec = r.sub(recordSize);
        RateClass c;
        if (!r.ok() || !readClass(rec, c))
            return false;
        info.classes.push_back(c);
    }
    // The group section may stop early, which leaves the remaining classes without pairs.
    for (uint16_t i = 0; i < count && !r.atEnd(); ++i) {
        uint16_t id = r.be16();
        uint16_t pairs = r.be16();
        if (!r.ok() || pairs > kMaxPairsPerClass)
            return false;
        for (uint16_t p = 0; p < pairs; ++p) {
            uint16_t family = r.be16();
            uint16_t subtype = r.be16();
            if (!r.ok())
                return false;
            // Family 4, subtype 6 becomes key 0x00040006; a pair listed twice keeps the later
            // class.
            info.pairs[uint32_t(family) << 16 | subtype] = id;
        }
    }
    // Leftover bytes also mean failure: this is how a wrong record size is told from the right
    // one.
    if (!r.ok() || !r.atEnd())
        return false;
    out = std::move(info);
    return true;
}

} // namespace

bool parseRateInfo(Reader& r, RateInfo& out) {
    uint16_t count = r.be16();
    if (!r.ok() || count > kMaxClasses)
        return false;
    std::string_view rest = r.rest();
    return parseWithRecordSize(Reader(rest), count, 35, out) ||
           parseWithRecordSize(Reader(rest), count, 31, out);
}

bool parseRateChange(Reader& r, uint16_t& code, RateClass& out) {
    code = r.be16();
    if (!r.ok() || r.remaining() < 31)
        return false;
    // With a single class the record size follows from what is left, so no second attempt is
    // needed.
    Reader rec = r.sub(std::min<size_t>(r.remaining(), 35));
    return readClass(rec, out);
}

void RateLimiter::configure(const RateInfo& info, TimePoint now) {
    reset();
    for (const RateClass& c : info.classes) {
        if (c.window == 0)
            continue; // a class without a window cannot be computed: not paced
        State s;
        s.params = c;
        // A class announced without a current level starts at its maximum.
        s.level = c.current ? c.current : c.max;
        s.last = now;
        m_classes[c.id] = s;
    }
    m_pairs = info.pairs;
}

void RateLimiter::reset() {
    m_classes.clear();
    m_pairs.clear();
}

void RateLimiter::change(uint16_t code, const RateClass& changed, TimePoint now) {
    // Only classes known from configure() are changed; others are ignored, as is a change without
    // a window.
    auto it = m_classes.find(changed.id);
    if (it == m_classes.end() || changed.window == 0)
        return;
    State& s = it->second;
    s.params = changed;
    // A zero level keeps the one computed here.
    if (changed.current)
        s.level = changed.current;
    s.last = now;
    // Other codes, such as 1, leave the flag as it was.
    if (code == 2 || code == 3)
        s.slowed = true; // warned or limited: keep to the clear level from now on
    else if (code == 4)
        s.slowed = false;
}

const RateLimiter::State* RateLimiter::stateFor(uint16_t family, uint16_t subtype) const {
    auto pair = m_pairs.find(uint32_t(family) << 16 | subtype);
    if (pair == m_pairs.end())
        return nullptr;
    auto it = m_classes.find(pair->second);
    return it == m_classes.end() ? nullptr : &it->second;
}

// With window 20, old level 5000 and 1000 ms elapsed, the result is (19 * 5000 + 1000) / 20 =
// 4800. A time before the last send counts as no time elapsed.
double RateLimiter::nextLevel(const State& s, TimePoint now) {
    double elapsed =
        std::max<double>(0, std::chrono::duration<double, std::milli>(now - s.last).count());
    double w = s.params.window;
    double level = ((w - 1) * s.level + elapsed) / w;
    return s.params.max ? std::min<double>(level, s.params.max) : level;
}

RateLimiter::TimePoint RateLimiter::earliest(uint16_t family, uint16_t subtype,
                                             TimePoint now) const {
    const State* s = stateFor(family, subtype);
    if (!s)
        return now;
    double target = s->slowed ? s->params.clear : s->params.alert;
    // A target above the maximum could never be reached, as the level is capped there.
    if (s->params.max)
        target = std::min<double>(target, s->params.max);
    // new >= target  <=>  elapsed >= window * target - (window - 1) * old
    double w = s->params.window;
    // Window 20, target 5000 and level 4900 need 100000 - 93100 = 6900 ms since the last send.
    double needMs = w * target - (w - 1) * s->level;
    if (needMs <= 0)
        return std::max(now, s->last);
    // Rounded up to a whole microsecond, so that the level does not end just under the target.
    auto at = s->last + std::chrono::microseconds(static_cast<int64_t>(std::ceil(needMs * 1000)));
    return std::max(at, now);
}

void RateLimiter::sent(uint16_t family, uint16_t subtype, TimePoint now) {
    auto pair = m_pairs.find(uint32_t(family) << 16 | subtype);
    if (pair == m_pairs.end())
        return;
    auto it = m_classes.find(pair->second);
    if (it == m_classes.end())
        return;
    State& s = it->second;
    s.level = nextLevel(s, now);
    s.last = now;
}

bool RateLimiter::slowed(uint16_t classId) const {
    auto it = m_classes.find(classId);
    return it != m_classes.end() && it->second.slowed;
}

// A forecast only: the state stays as it is, and the fraction is cut off.
uint32_t RateLimiter::levelAfter(uint16_t family, uint16_t subtype, TimePoint now) const {
    const State* s = stateFor(family, subtype);
    return s ? static_cast<uint32_t>(nextLevel(*s, now)) : 0;
}

} // namespace ICQ2000
