#include "SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Sound.h"
#include "SoundMixer.h"

using zplatform::media::SoundMixer;

namespace {

// What a player and its media thread share: the mix the sink pulls from,
// and the caller's buffer hook, which a stopped player takes away so that
// the thread (which may run a little longer) never calls it again.
struct MixState {
    MixState(const media_raw_audio_format& format, BSoundPlayer::BufferPlayerFunc playBuffer,
             void* cookie)
        : mixer(format), playBuffer(playBuffer), cookie(cookie) {}

    void Detach() {
        std::lock_guard guard(hookLock);
        playBuffer = nullptr;
        cookie = nullptr;
    }

    std::mutex lock;
    SoundMixer mixer;
    // The output failed after it opened: nothing can play any more.
    bool broken = false;

    std::mutex hookLock;
    BSoundPlayer::BufferPlayerFunc playBuffer;
    void* cookie;
};

// The audio sink pulls the mix through this device; it never runs dry, so the
// sink keeps streaming (silence while nothing plays).
class MixerDevice : public QIODevice {
public:
    explicit MixerDevice(MixState& mix) : mix(mix) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const media_raw_audio_format& format = mix.mixer.Format();
        const qint64 frame = media_sample_size(format.format) * format.channel_count;
        const qint64 size = maxSize - maxSize % frame;
        mix.mixer.Render(data, static_cast<size_t>(size));
        std::lock_guard guard(mix.hookLock);
        if (mix.playBuffer) {
            mix.playBuffer(mix.cookie, data, static_cast<size_t>(size), format);
        }
        return size;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    MixState& mix;
};

QAudioFormat::SampleFormat QtSampleFormat(uint32 format) {
    switch (format) {
    case media_raw_audio_format::B_AUDIO_UCHAR:
        return QAudioFormat::UInt8;
    case media_raw_audio_format::B_AUDIO_SHORT:
        return QAudioFormat::Int16;
    case media_raw_audio_format::B_AUDIO_INT:
        return QAudioFormat::Int32;
    case media_raw_audio_format::B_AUDIO_FLOAT:
        return QAudioFormat::Float;
    default:
        return QAudioFormat::Unknown;
    }
}

uint32 BeSampleFormat(QAudioFormat::SampleFormat format) {
    switch (format) {
    case QAudioFormat::UInt8:
        return media_raw_audio_format::B_AUDIO_UCHAR;
    case QAudioFormat::Int16:
        return media_raw_audio_format::B_AUDIO_SHORT;
    case QAudioFormat::Int32:
        return media_raw_audio_format::B_AUDIO_INT;
    case QAudioFormat::Float:
        return media_raw_audio_format::B_AUDIO_FLOAT;
    default:
        return 0;
    }
}

media_raw_audio_format DefaultFormat() {
    media_raw_audio_format format;
    format.frame_rate = 44100;
    format.channel_count = 2;
    format.format = media_raw_audio_format::B_AUDIO_SHORT;
    format.byte_order = B_MEDIA_HOST_ENDIAN;
    return format;
}

// The media thread of one running player. Every Qt event on any thread is
// handled with the interface lock held (the window layer takes it for every
// event), and windows hold that lock while they play sounds, so nobody ever
// waits for an event of this thread: the sink is opened and closed by run()
// itself, outside the event loop, and the opening is reported through a
// plain condition variable. The loop in between only keeps the sink fed.
class MediaThread : public QThread {
public:
    MediaThread(const media_raw_audio_format& wanted, float volume,
                BSoundPlayer::BufferPlayerFunc playBuffer, void* cookie)
        : wanted(wanted), volume(volume), playBuffer(playBuffer), cookie(cookie) {
        setObjectName("sound player");
    }

    // Waits for run() to open the sink (or to find none); the shared mix
    // when it plays, null when there is no output.
    std::shared_ptr<MixState> WaitUntilOpened() {
        std::unique_lock guard(openLock);
        opened.wait(guard, [this] { return openDone; });
        return state;
    }

    // Ends the thread without waiting for it: quit() is safe before, during
    // and after exec(), and the flag covers the time before exec() starts.
    void RequestStop() {
        stopping = true;
        quit();
    }

protected:
    void run() override {
        std::unique_ptr<MixerDevice> device;
        std::unique_ptr<QAudioSink> sink;
        std::shared_ptr<MixState> mix = OpenSink(device, sink);
        {
            std::lock_guard guard(openLock);
            state = mix;
            openDone = true;
        }
        opened.notify_all();
        if (!mix) {
            return;
        }
        if (!stopping) {
            exec();
        }
        sink->stop();
        sink.reset();
        device.reset();
    }

private:
    std::shared_ptr<MixState> OpenSink(std::unique_ptr<MixerDevice>& device,
                                       std::unique_ptr<QAudioSink>& sink) {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            return nullptr;
        }
        QAudioFormat qtFormat;
        qtFormat.setSampleRate(static_cast<int>(wanted.frame_rate));
        qtFormat.setChannelCount(static_cast<int>(wanted.channel_count));
        qtFormat.setSampleFormat(QtSampleFormat(wanted.format));
        if (!output.isFormatSupported(qtFormat)) {
            qtFormat = output.preferredFormat();
        }
        media_raw_audio_format mixFormat;
        mixFormat.frame_rate = static_cast<float>(qtFormat.sampleRate());
        mixFormat.channel_count = static_cast<uint32>(qtFormat.channelCount());
        mixFormat.format = BeSampleFormat(qtFormat.sampleFormat());
        mixFormat.byte_order = B_MEDIA_HOST_ENDIAN;
        if (mixFormat.format == 0 || mixFormat.channel_count == 0 || mixFormat.frame_rate <= 0) {
            return nullptr;
        }
        auto mix = std::make_shared<MixState>(mixFormat, playBuffer, cookie);
        mix->mixer.SetVolume(volume);
        device = std::make_unique<MixerDevice>(*mix);
        device->open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(output, qtFormat);
        QAudioSink* rawSink = sink.get();
        QObject::connect(
            rawSink, &QAudioSink::stateChanged, rawSink, [mix, rawSink](QAudio::State now) {
                // A lost device must not leave sounds "playing" for ever.
                if (now == QAudio::StoppedState && rawSink->error() != QAudio::NoError) {
                    std::lock_guard guard(mix->lock);
                    mix->broken = true;
                    mix->mixer.Clear();
                }
            });
        sink->start(device.get());
        if (sink->error() != QAudio::NoError) {
            sink.reset();
            device.reset();
            return nullptr;
        }
        return mix;
    }

    const media_raw_audio_format wanted;
    const float volume;
    BSoundPlayer::BufferPlayerFunc playBuffer;
    void* cookie;
    std::atomic<bool> stopping{false};
    std::mutex openLock;
    std::condition_variable opened;
    bool openDone = false;
    std::shared_ptr<MixState> state;
};

// Every media thread of the process. A player never waits for its thread
// (the thread may itself be waiting for the interface lock that the player's
// caller holds): a stopped player hands its thread over here, and finished
// threads are deleted whenever a player starts or stops. When the
// application object goes, every thread is told to end and waited for, with
// a bound, so that a lock still held at that point cannot hang the exit.
class MediaThreads {
public:
    static MediaThreads& Instance() {
        static MediaThreads* threads = new MediaThreads; // outlives every player
        return *threads;
    }

    void Started(MediaThread* thread) {
        std::lock_guard guard(lock);
        running.push_back(thread);
        if (!cleanupRegistered) {
            cleanupRegistered = true;
            qAddPostRoutine(&MediaThreads::AtApplicationEnd);
        }
    }

    void Retire(std::unique_ptr<MediaThread> thread) {
        std::lock_guard guard(lock);
        std::erase(running, thread.get());
        thread->RequestStop();
        ending.push_back(std::move(thread));
        RemoveFinishedLocked();
    }

    void RemoveFinished() {
        std::lock_guard guard(lock);
        RemoveFinishedLocked();
    }

private:
    void RemoveFinishedLocked() {
        std::erase_if(ending, [](const std::unique_ptr<MediaThread>& thread) {
            return thread->isFinished() && thread->wait();
        });
    }

    static void AtApplicationEnd() {
        MediaThreads& self = Instance();
        std::lock_guard guard(self.lock);
        self.cleanupRegistered = false;
        for (MediaThread* thread : self.running) {
            thread->RequestStop(); // its player deletes it later
        }
        for (auto& thread : self.ending) {
            thread->RequestStop();
        }
        for (MediaThread* thread : self.running) {
            thread->wait(QDeadlineTimer(2000));
        }
        for (auto& thread : self.ending) {
            if (!thread->wait(QDeadlineTimer(2000))) {
                (void)thread.release(); // still running: deleting it would abort
            }
        }
        self.ending.clear();
    }

    std::mutex lock;
    std::vector<MediaThread*> running;
    std::vector<std::unique_ptr<MediaThread>> ending;
    bool cleanupRegistered = false;
};

} // namespace

class BSoundPlayer::Backend {
public:
    Backend(const media_raw_audio_format* wanted, BufferPlayerFunc playBuffer, void* cookie)
        : format(wanted ? *wanted : DefaultFormat()), playBuffer(playBuffer), cookie(cookie) {
        if (format.frame_rate <= 0 || format.channel_count == 0 ||
            QtSampleFormat(format.format) == QAudioFormat::Unknown) {
            initStatus = B_BAD_VALUE;
        }
    }

    ~Backend() { Close(); }

    status_t Open() {
        if (initStatus != B_OK) {
            return initStatus;
        }
        std::lock_guard guard(playerLock);
        if (mix) {
            return B_OK;
        }
        if (!QCoreApplication::instance()) {
            return B_ERROR;
        }
        MediaThreads& threads = MediaThreads::Instance();
        threads.RemoveFinished();
        auto started = std::make_unique<MediaThread>(format, volume, playBuffer, cookie);
        threads.Started(started.get());
        started->start();
        mix = started->WaitUntilOpened();
        if (!mix) {
            threads.Retire(std::move(started));
            return B_ERROR;
        }
        thread = std::move(started);
        return B_OK;
    }

    void Close() {
        std::lock_guard guard(playerLock);
        if (mix) {
            // Waits at most for a buffer hook already running.
            mix->Detach();
            mix->mixer.Clear();
        }
        mix.reset();
        if (thread) {
            MediaThreads::Instance().Retire(std::move(thread));
        }
    }

    play_id Play(BSound* sound, float volume) {
        if (!sound) {
            return B_BAD_VALUE;
        }
        std::shared_ptr<MixState> current = Current();
        if (!current) {
            return B_NO_INIT;
        }
        std::lock_guard guard(current->lock);
        if (current->broken) {
            return B_NO_INIT;
        }
        return current->mixer.Start(*sound, volume);
    }

    status_t StopSound(play_id id) {
        std::shared_ptr<MixState> current = Current();
        return current ? current->mixer.Stop(id) : B_NO_INIT;
    }

    bool IsPlaying(play_id id) {
        std::shared_ptr<MixState> current = Current();
        return current && current->mixer.IsPlaying(id);
    }

    void SetVolume(float value) {
        std::shared_ptr<MixState> current;
        {
            std::lock_guard guard(playerLock);
            volume = value;
            current = mix;
        }
        if (current) {
            current->mixer.SetVolume(value);
        }
    }

    float Volume() {
        std::lock_guard guard(playerLock);
        return volume;
    }

    media_raw_audio_format format;
    status_t initStatus = B_OK;

private:
    std::shared_ptr<MixState> Current() {
        std::lock_guard guard(playerLock);
        return mix;
    }

    BufferPlayerFunc playBuffer;
    void* cookie;
    std::mutex playerLock;
    float volume = 1.0f;
    std::shared_ptr<MixState> mix;
    std::unique_ptr<MediaThread> thread;
};

BSoundPlayer::BSoundPlayer(const char* name, BufferPlayerFunc playBuffer,
                           EventNotifierFunc notifier, void* cookie)
    : BSoundPlayer(nullptr, name, playBuffer, notifier, cookie) {}

BSoundPlayer::BSoundPlayer(const media_raw_audio_format* format, const char* /*name*/,
                           BufferPlayerFunc playBuffer, EventNotifierFunc /*notifier*/,
                           void* cookie)
    : backend(std::make_unique<Backend>(format, playBuffer, cookie)) {}

BSoundPlayer::~BSoundPlayer() = default;

status_t BSoundPlayer::InitCheck() const {
    return backend->initStatus;
}

const media_raw_audio_format& BSoundPlayer::Format() const {
    return backend->format;
}

status_t BSoundPlayer::Start() {
    return backend->Open();
}

void BSoundPlayer::Stop(bool, bool) {
    backend->Close();
}

play_id BSoundPlayer::StartPlaying(BSound* sound, bigtime_t atTime) {
    return StartPlaying(sound, atTime, 1.0f);
}

play_id BSoundPlayer::StartPlaying(BSound* sound, bigtime_t, float withVolume) {
    return backend->Play(sound, withVolume);
}

status_t BSoundPlayer::StopPlaying(play_id id) {
    return backend->StopSound(id);
}

bool BSoundPlayer::IsPlaying(play_id id) {
    return backend->IsPlaying(id);
}

float BSoundPlayer::Volume() {
    return backend->Volume();
}

void BSoundPlayer::SetVolume(float volume) {
    backend->SetVolume(volume);
}
