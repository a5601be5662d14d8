// Frame decode rate: a stream of typical server frames (messages and presence
// notifications) cut into frames and parsed, in MB/s, beside memcpy of the same
// bytes.
#include "icq2000/Wire.h"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace ICQ2000;
using namespace ICQ2000::wire;

namespace {

// The 3 is the number of TLVs that follow, so a TLV added or removed here has to change it too.
Bytes userInfo(uint32_t uin) {
    Writer w;
    w.bstr(std::to_string(uin)).be16(0).be16(3).tlv16(0x0001, 0x0050).tlv32(0x0006, 0x00020001);
    w.tlv32(0x0003, 0x3B9ACA00);
    return w.take();
}

// Adds a message frame and a presence frame per pass until the stream reaches 1 MiB (1,048,576
// bytes). The size is checked before a pass, so the result ends slightly above that. The sequence
// number goes up with each frame, not with each pass.
Bytes stream() {
    Bytes out;
    uint16_t seq = 0;
    for (uint32_t i = 0; out.size() < (1u << 20); ++i) {
        Writer frags;
        std::string text = "Message number " + std::to_string(i) + " with some text in it.";
        // The length covers the four bytes of be32(0) as well as the text: for i = 0 the text has
        // 38 characters and the field holds 42.
        frags.u8(5).u8(1).be16(1).u8(1).u8(1).u8(1).be16(uint16_t(text.size() + 4)).be32(0);
        frags.bytes(text);
        Writer msg;
        msg.bytes("cookie!!").be16(1).bytes(userInfo(100000 + i)).tlv(0x0002, frags.data());
        out += flap(kSnac, seq++, snac(4, 7, 0, 0x80000000 | i, msg.data()));
        out += flap(kSnac, seq++, snac(3, 0x0B, 0, 0x80000000 | i, userInfo(200000 + i)));
    }
    return out;
}

// Built on the first call and shared afterwards. Both benchmarks call it before their timed loop,
// so building the stream is not measured.
const Bytes& data() {
    static const Bytes s = stream();
    return s;
}

// Feeds the stream in 16 KiB pieces, as reads from a socket might deliver it. Frames can straddle
// two pieces, so the reader's joining of partial frames is part of the measured work. A fresh
// reader per iteration starts without leftover bytes.
void BM_DecodeFrames(benchmark::State& state) {
    const Bytes& bytes = data();
    for (auto _ : state) {
        FrameReader reader(0xFFFF);
        size_t messages = 0;
        for (size_t pos = 0; pos < bytes.size(); pos += 16384) {
            reader.append(std::string_view(bytes).substr(pos, 16384));
            Frame f;
            std::string error;
            // Takes out the complete frames before the next piece is appended. Any result other
            // than GotFrame ends the loop, an incomplete frame included.
            while (reader.next(f, error) == FrameReader::GotFrame) {
                Reader r(f.data);
                SnacHeader h;
                // The same Reader goes on to the body parsers below, so the header has to be
                // parsed first.
                if (!parseSnac(r, h))
                    continue;
                // stream() makes only families 4 and 3, so the other branch gets the presence
                // frames.
                if (h.family == 4) {
                    IncomingMessage m;
                    messages += parseIncomingMessage(r, m);
                } else {
                    UserInfo u;
                    messages += parseUserInfo(r, u);
                }
            }
        }
        // The count of parsed frames is handed over so that the compiler cannot drop the decoding
        // as unused.
        benchmark::DoNotOptimize(messages);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeFrames);

// Copies the same bytes into a buffer allocated beforehand. ClobberMemory() makes the compiler
// treat the copied bytes as read, so the copy has to take place in each iteration.
void BM_Memcpy(benchmark::State& state) {
    const Bytes& bytes = data();
    Bytes copy(bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_Memcpy);

} // namespace

BENCHMARK_MAIN();
