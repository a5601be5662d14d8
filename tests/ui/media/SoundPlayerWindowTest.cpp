// The sound player used from windows: every window runs on the GUI thread,
// which holds the interface lock while it handles a window message, so
// making, starting, playing on and destroying a player there must never wait
// for the player's own thread. Each case runs under a watchdog that ends the
// test program when a call hangs. With the PulseAudio daemon installed, the
// same steps are also run against a null sink of a private sound server.

#include <Sound.h>
#include <SoundPlayer.h>
#include <Window.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestEnvironment.h"

extern char** environ;

namespace {

// Ends the whole test program when the scope is not left in time: a hung
// call cannot fail a test any other way.
class Watchdog {
public:
    explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(15))
        : what(std::move(what)), thread([this, limit] { Watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard guard(lock);
            finished = true;
        }
        changed.notify_all();
        thread.join();
    }

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, limit, [this] { return finished; })) {
            std::fprintf(stderr, "hung: %s\n", what.c_str());
            std::abort();
        }
    }

    std::string what;
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::thread thread;
};

// Runs the GUI thread's event loop until `done` holds.
void ProcessUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

media_raw_audio_format MonoShorts(float rate) {
    media_raw_audio_format format;
    format.frame_rate = rate;
    format.channel_count = 1;
    format.format = media_raw_audio_format::B_AUDIO_SHORT;
    format.byte_order = B_MEDIA_HOST_ENDIAN;
    return format;
}

// A tenth of a second of a loud square wave.
BSound* ShortBeep() {
    std::vector<int16> samples(800);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = (i / 8) % 2 ? 12000 : -12000;
    }
    return new BSound(samples.data(), samples.size() * sizeof(int16), MonoShorts(8000));
}

// What became of one play request, as the caller saw it.
struct PlayResult {
    status_t start = B_NO_INIT;
    play_id id = -1;
    bool playingAtOnce = false;
};

// Counts the output buffers that carried sound (not silence).
struct HeardSound {
    std::atomic<int> buffers{0};

    static void Listen(void* cookie, void* buffer, size_t size, const media_raw_audio_format&) {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        for (size_t i = 0; i < size; ++i) {
            if (bytes[i] != 0) {
                static_cast<HeardSound*>(cookie)->buffers.fetch_add(1);
                return;
            }
        }
    }
};

// The first sound of the program, the way the program plays it: a player in
// the sound's format, made on demand, started, given the sound.
PlayResult PlayFirstSound(std::unique_ptr<BSoundPlayer>& player, BSound* sound,
                          HeardSound* heard = nullptr) {
    PlayResult result;
    player = std::make_unique<BSoundPlayer>(&sound->Format(), "Zabo-ICQ",
                                            heard ? &HeardSound::Listen : nullptr, nullptr, heard);
    player->SetVolume(1.0f);
    result.start = player->Start();
    result.id = player->StartPlaying(sound);
    result.playingAtOnce = player->IsPlaying(result.id);
    return result;
}

// A window that plays on 'play' and destroys its player on 'drop', both
// inside MessageReceived like the contact list window does.
class PlayingWindow : public BWindow {
public:
    explicit PlayingWindow(HeardSound* heard = nullptr)
        : BWindow(BRect(100, 100, 199, 149), "sounds", B_TITLED_WINDOW, 0), heard(heard),
          sound(ShortBeep()) {}
    ~PlayingWindow() override {
        player.reset();
        sound->ReleaseRef();
    }

    void MessageReceived(BMessage* message) override {
        switch (message->what) {
        case 'play':
            result = PlayFirstSound(player, sound, heard);
            played = true;
            break;
        case 'drop':
            player.reset();
            dropped = true;
            break;
        case 'chrn':
            // Players made and destroyed at once, before their thread ran.
            for (int i = 0; i < 20; ++i) {
                std::unique_ptr<BSoundPlayer> brief;
                PlayFirstSound(brief, sound);
            }
            churned = true;
            break;
        default:
            BWindow::MessageReceived(message);
        }
    }

    bool IsPlaying() {
        if (!Lock()) {
            return false;
        }
        const bool playing = player && player->IsPlaying(result.id);
        Unlock();
        return playing;
    }

    HeardSound* heard;
    BSound* sound;
    std::unique_ptr<BSoundPlayer> player;
    PlayResult result;
    std::atomic<bool> played{false};
    std::atomic<bool> dropped{false};
    std::atomic<bool> churned{false};
};

// Quits the window when the test ends, however it ends.
struct WindowCloser {
    PlayingWindow* window;
    ~WindowCloser() {
        if (window->Lock()) {
            window->Quit();
        }
        QCoreApplication::processEvents();
    }
};

// Either the output opened and plays the sound, or it did not and nothing
// counts as playing.
void ExpectConsistent(const PlayResult& result) {
    if (result.start == B_OK) {
        EXPECT_GT(result.id, 0);
        EXPECT_TRUE(result.playingAtOnce);
    } else {
        EXPECT_LT(result.id, 0);
        EXPECT_FALSE(result.playingAtOnce);
    }
}

} // namespace

TEST(SoundFromAWindow, FirstSoundInAWindowMessageNeitherHangsNorLies) {
    Watchdog watchdog("first sound from a window message");
    auto* window = new PlayingWindow;
    WindowCloser closer{window};
    window->Show();
    window->PostMessage('play');
    ProcessUntil([&] { return window->played.load(); });
    ExpectConsistent(window->result);
    window->PostMessage('drop');
    ProcessUntil([&] { return window->dropped.load(); });
}

TEST(SoundFromAWindow, ThreadHoldingTheWindowLockPlaysAndDestroysAPlayer) {
    Watchdog watchdog("player used by a thread that holds the window lock");
    auto* window = new PlayingWindow;
    WindowCloser closer{window};
    window->Show();
    PlayResult result;
    std::atomic<bool> done{false};
    std::thread other([&] {
        if (window->Lock()) {
            std::unique_ptr<BSoundPlayer> player;
            result = PlayFirstSound(player, window->sound);
            player.reset();
            window->Unlock();
        }
        done = true;
    });
    ProcessUntil([&] { return done.load(); });
    other.join();
    ExpectConsistent(result);
}

TEST(SoundFromAWindow, PlayersDestroyedRightAfterStartingLeaveNothingBehind) {
    Watchdog watchdog("players made and destroyed in one window message");
    auto* window = new PlayingWindow;
    WindowCloser closer{window};
    window->Show();
    window->PostMessage('chrn');
    ProcessUntil([&] { return window->churned.load(); });
    // Let the players' threads finish what the destroyed players left them.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Run only inside the child program that SoundServer starts, with a sound
// server to talk to.
TEST(SoundServerChild, DISABLED_PlaysToTheEndFromAWindow) {
    Watchdog watchdog("playing through the sound server from a window");
    auto heard = std::make_unique<HeardSound>();
    auto* window = new PlayingWindow(heard.get());
    WindowCloser closer{window};
    window->Show();
    window->PostMessage('play');
    ProcessUntil([&] { return window->played.load(); });
    ASSERT_EQ(window->result.start, B_OK) << "the null sink was not found";
    EXPECT_GT(window->result.id, 0);
    EXPECT_TRUE(window->result.playingAtOnce);
    // The sound reaches the output and ends there while the GUI thread idles.
    ProcessUntil([&] { return !window->IsPlaying(); });
    EXPECT_GT(heard->buffers.load(), 0);
    // The hook's cookie goes with the player, although the player's thread
    // may still be ending.
    window->PostMessage('drop');
    ProcessUntil([&] { return window->dropped.load(); });
    heard.reset();
    window->PostMessage('chrn');
    ProcessUntil([&] { return window->churned.load(); });
}

// The application object goes while a player still plays: its thread is
// ended then, and the player is destroyed afterwards without harm.
TEST(SoundServerChild, DISABLED_PlayerOutlivesTheApplicationObject) {
    Watchdog watchdog("player outliving the application object");
    BSound* sound = ShortBeep();
    std::unique_ptr<BSoundPlayer> player;
    {
        int argc = 1;
        char name[] = "media_window_test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        const PlayResult result = PlayFirstSound(player, sound);
        ASSERT_EQ(result.start, B_OK) << "the null sink was not found";
        EXPECT_TRUE(result.playingAtOnce);
    }
    player.reset();
    sound->ReleaseRef();
}

namespace {

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Runs `argv` with `extraEnvironment` added; its exit status, -1 when it did
// not start or did not exit normally.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
    std::vector<std::string> environment = extra;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> args, env;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    for (const std::string& entry : environment) {
        env.push_back(const_cast<char*>(entry.c_str()));
    }
    env.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), env.data()) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// A PulseAudio daemon with only a null sink, in a folder of its own; stopped
// (by its process id) when the object goes.
class NullSinkServer {
public:
    NullSinkServer() : folder(zabo::test::MakeTempDir("pulse")) {
        const std::vector<std::string> environment = {"HOME=" + folder,
                                                      "XDG_RUNTIME_DIR=" + folder};
        started = RunProgram({"pulseaudio", "--start", "--exit-idle-time=-1", "-n",
                              "--log-target=stderr", "--log-level=0", "-L", "module-null-sink",
                              "-L", "module-native-protocol-unix"},
                             environment) == 0;
    }
    ~NullSinkServer() {
        std::ifstream pidFile(folder + "/pulse/pid");
        pid_t pid = 0;
        if (pidFile >> pid && pid > 0) {
            kill(pid, SIGTERM);
        }
    }

    bool Started() const { return started; }
    std::string Address() const { return "unix:" + folder + "/pulse/native"; }

private:
    std::string folder;
    bool started = false;
};

} // namespace

// Each case runs in a program of its own, so that the sound system is first
// looked at with the server there (the audio layer keeps its first
// connection for the life of the program).
TEST(SoundServer, PlaysThroughANullSink) {
    if (!OnPath("pulseaudio")) {
        GTEST_SKIP() << "the PulseAudio daemon is not installed";
    }
    NullSinkServer server;
    if (!server.Started()) {
        GTEST_SKIP() << "the PulseAudio daemon does not start here";
    }
    for (const char* test :
         {"DISABLED_PlaysToTheEndFromAWindow", "DISABLED_PlayerOutlivesTheApplicationObject"}) {
        SCOPED_TRACE(test);
        const int status = RunProgram({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                       std::string("--gtest_filter=SoundServerChild.") + test},
                                      {"PULSE_SERVER=" + server.Address()});
        EXPECT_EQ(status, 0);
    }
}
