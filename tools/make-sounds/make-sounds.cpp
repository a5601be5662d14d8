// Synthesises the program's event sounds as small 16-bit mono WAV files, so a
// fresh install is not silent and no third-party recordings are needed.
//
//   make-sounds OUTPUT_DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Samples per second. Durations are multiplied by it to get sample counts and the WAV header
// states it too, so pitch and length stay right if it changes.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Note {
    double frequency; // Hz; 0 is a rest
    // Time until the next note starts; the sound itself rings on for the overlap given to
    // AppendNotes.
    double seconds;
    double level; // 0..1
};

// A soft bell: a few decaying partials under a short attack.
double Bell(double f, double t, double length) {
    // Climbs from 0 to 1 in 6 ms, about 132 samples, so a note does not start with a click.
    double attack = std::min(1.0, t / 0.006);
    // At t = length this is exp(-4), about 0.018, so little is left to hear when the note is cut
    // off there. A length of 0 would divide by zero.
    double decay = std::exp(-4.0 * t / length);
    double wave = std::sin(2 * kPi * f * t) +
                  0.35 * std::sin(2 * kPi * 2.0 * f * t) * std::exp(-6.0 * t / length) +
                  0.15 * std::sin(2 * kPi * 3.01 * f * t) * std::exp(-9.0 * t / length);
    // The partials' weights add up to 1 + 0.35 + 0.15 = 1.5, so the division keeps the result
    // within -1..1.
    return attack * decay * wave / 1.5;
}

// Mixes the notes in after the samples already in out. The cursor moves by a note's own length
// only, so its tail sounds under the next one: with 0.09 s and an overlap of 0.1 s, the second
// note starts at sample 1984 while the first rings until 4189.
void AppendNotes(std::vector<double>& out, const std::vector<Note>& notes, double overlap = 0.0) {
    size_t cursor = out.size();
    for (const Note& note : notes) {
        size_t length = static_cast<size_t>(note.seconds * kRate);
        size_t tail = static_cast<size_t>(overlap * kRate);
        // Only ever grows the buffer, since an earlier tail may reach past the end of a short
        // note.
        if (out.size() < cursor + length + tail) {
            out.resize(cursor + length + tail, 0.0);
        }
        // A rest adds nothing, yet its time still passes because the buffer and the cursor have
        // moved on.
        if (note.frequency > 0) {
            for (size_t i = 0; i < length + tail; ++i) {
                double t = static_cast<double>(i) / kRate;
                out[cursor + i] += note.level * Bell(note.frequency, t, note.seconds + overlap);
            }
        }
        cursor += length;
    }
}

// A frog-like croak: a low buzzy tone pulsed a few times.
std::vector<double> Ribbit() {
    std::vector<double> out;
    for (int croak = 0; croak < 2; ++croak) {
        double length = croak == 0 ? 0.09 : 0.16;
        size_t n = static_cast<size_t>(length * kRate);
        for (size_t i = 0; i < n; ++i) {
            double t = static_cast<double>(i) / kRate;
            // Swings between 0 and 1 38 times a second, which gives about six pulses in the longer
            // croak.
            double pulse = 0.5 + 0.5 * std::sin(2 * kPi * 38.0 * t);
            double envelope = std::sin(kPi * t / length);
            double f = 310.0 - 60.0 * t / length;
            double buzz = std::sin(2 * kPi * f * t) + 0.5 * std::sin(2 * kPi * 2 * f * t) +
                          0.25 * std::sin(2 * kPi * 3 * f * t);
            // The buzz stays below 1.75, so the factor 0.45 keeps the peak under 0.79, clear of
            // the clipping in WriteWav.
            out.push_back(0.45 * envelope * pulse * buzz);
        }
        out.resize(out.size() + static_cast<size_t>(0.05 * kRate), 0.0);
    }
    return out;
}

// A short rising sweep, for a message leaving.
std::vector<double> Swoosh() {
    std::vector<double> out;
    const double length = 0.16;
    size_t n = static_cast<size_t>(length * kRate);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kRate;
        double f = 500.0 + 1300.0 * (t / length) * (t / length);
        // Adds up the phase step by step because the frequency changes with each sample; this
        // keeps the wave continuous and the pitch equal to f, from 500 Hz up towards 1800 Hz.
        phase += 2 * kPi * f / kRate;
        double envelope = std::sin(kPi * t / length);
        out.push_back(0.5 * envelope * envelope * std::sin(phase));
    }
    return out;
}

bool WriteWav(const std::string& path, const std::vector<double>& samples) {
    std::ofstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    // WAV numbers are little-endian; writing byte by byte gives that order on any host.
    auto put16 = [&](uint16_t v) {
        char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        file.write(b, 2);
    };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            char c = static_cast<char>((v >> (8 * i)) & 0xFF);
            file.write(&c, 1);
        }
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    file.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header make 36.
    put32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(kRate);
    put32(kRate * 2);
    put16(2);
    put16(16);
    file.write("data", 4);
    put32(dataBytes);
    for (double s : samples) {
        // Overlapping notes can add up beyond 1, and the cast to 16 bits needs a value in range.
        // Full level becomes 30000, a little below the limit of 32767.
        double clipped = std::max(-1.0, std::min(1.0, s));
        put16(static_cast<uint16_t>(static_cast<int16_t>(clipped * 30000.0)));
    }
    return static_cast<bool>(file);
}

// Note frequencies (equal temperament).
constexpr double C5 = 523.25, D5 = 587.33, E5 = 659.25, G5 = 783.99, A5 = 880.00, B5 = 987.77,
                 C6 = 1046.50, E6 = 1318.51, G4 = 392.00, E4 = 329.63, C4 = 261.63, A4 = 440.0;

} // namespace

// Returns 2 for wrong usage and 1 at the first file that fails, leaving those already written. The
// output directory must exist, as opening a file does not create it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-sounds OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct Output {
        const char* name;
        std::vector<double> samples;
    };
    std::vector<Output> outputs;
    auto notes = [](const std::vector<Note>& list, double overlap) {
        std::vector<double> out;
        AppendNotes(out, list, overlap);
        return out;
    };
    outputs.push_back({"ZaboOnline.wav", notes({{E5, 0.09, 0.5}, {A5, 0.22, 0.6}}, 0.1)});
    outputs.push_back({"ZaboOffline.wav", notes({{A4, 0.09, 0.5}, {E4, 0.24, 0.55}}, 0.1)});
    outputs.push_back({"ZaboSend.wav", Swoosh()});
    outputs.push_back({"ZaboReceive.wav", notes({{B5, 0.07, 0.45}, {E6, 0.20, 0.5}}, 0.08)});
    outputs.push_back(
        {"ZaboNewMsg.wav", notes({{G5, 0.07, 0.45}, {C6, 0.07, 0.5}, {E6, 0.25, 0.55}}, 0.1)});
    outputs.push_back(
        {"ZaboLogon.wav",
         notes({{C5, 0.08, 0.45}, {E5, 0.08, 0.5}, {G5, 0.08, 0.5}, {C6, 0.3, 0.6}}, 0.12)});
    outputs.push_back(
        {"ZaboLogoff.wav", notes({{G4, 0.1, 0.5}, {E4, 0.1, 0.5}, {C4, 0.32, 0.55}}, 0.12)});
    outputs.push_back({"ZaboRibbit.wav", Ribbit()});
    outputs.push_back(
        {"ZaboNotify.wav",
         notes({{D5, 0.06, 0.45}, {A5, 0.06, 0.5}, {D5, 0.06, 0.45}, {A5, 0.26, 0.55}}, 0.1)});

    for (const Output& out : outputs) {
        if (!WriteWav(dir + "/" + out.name, out.samples)) {
            std::fprintf(stderr, "make-sounds: cannot write %s/%s\n", dir.c_str(), out.name);
            return 1;
        }
    }
    return 0;
}
