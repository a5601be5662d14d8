#include "SoundPlayer.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QCoreApplication>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include "Sound.h"
#include "SoundMixer.h"

using zplatform::media::SoundMixer;

namespace {

// The audio sink pulls the mix through this device; it never runs dry, so the
// sink keeps streaming (silence while nothing plays).
class MixerDevice : public QIODevice {
public:
    explicit MixerDevice(SoundMixer& mixer, BSoundPlayer::BufferPlayerFunc playBuffer, void* cookie)
        : mixer(mixer), playBuffer(playBuffer), cookie(cookie) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const media_raw_audio_format& format = mixer.Format();
        const qint64 frame = media_sample_size(format.format) * format.channel_count;
        const qint64 size = maxSize - maxSize % frame;
        mixer.Render(data, static_cast<size_t>(size));
        if (playBuffer) {
            playBuffer(cookie, data, static_cast<size_t>(size), format);
        }
        return size;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    SoundMixer& mixer;
    BSoundPlayer::BufferPlayerFunc playBuffer;
    void* cookie;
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
        if (mixer) {
            return B_OK;
        }
        if (!QCoreApplication::instance()) {
            return B_ERROR;
        }
        thread = std::make_unique<QThread>();
        thread->setObjectName("sound player");
        thread->start();
        context = std::make_unique<QObject>();
        context->moveToThread(thread.get());
        bool opened = false;
        QMetaObject::invokeMethod(
            context.get(), [this, &opened] { opened = OpenSink(); }, Qt::BlockingQueuedConnection);
        if (!opened) {
            Close();
            return B_ERROR;
        }
        return B_OK;
    }

    void Close() {
        if (thread) {
            QMetaObject::invokeMethod(
                context.get(),
                [this] {
                    if (sink) {
                        sink->stop();
                    }
                    sink.reset();
                    device.reset();
                },
                Qt::BlockingQueuedConnection);
            thread->quit();
            thread->wait();
            context.reset();
            thread.reset();
        }
        std::lock_guard guard(mixerLock);
        mixer.reset();
        broken = false;
    }

    play_id Play(BSound* sound, float volume) {
        if (!sound) {
            return B_BAD_VALUE;
        }
        std::lock_guard guard(mixerLock);
        if (!mixer || broken) {
            return B_NO_INIT;
        }
        return mixer->Start(*sound, volume);
    }

    status_t StopSound(play_id id) {
        std::lock_guard guard(mixerLock);
        return mixer ? mixer->Stop(id) : B_NO_INIT;
    }

    bool IsPlaying(play_id id) {
        std::lock_guard guard(mixerLock);
        return mixer && mixer->IsPlaying(id);
    }

    void SetVolume(float value) {
        volume = value;
        std::lock_guard guard(mixerLock);
        if (mixer) {
            mixer->SetVolume(value);
        }
    }

    media_raw_audio_format format;
    status_t initStatus = B_OK;
    float volume = 1.0f;

private:
    // Runs in the media thread.
    bool OpenSink() {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull()) {
            return false;
        }
        QAudioFormat qtFormat;
        qtFormat.setSampleRate(static_cast<int>(format.frame_rate));
        qtFormat.setChannelCount(static_cast<int>(format.channel_count));
        qtFormat.setSampleFormat(QtSampleFormat(format.format));
        if (!output.isFormatSupported(qtFormat)) {
            qtFormat = output.preferredFormat();
        }
        media_raw_audio_format mixFormat;
        mixFormat.frame_rate = static_cast<float>(qtFormat.sampleRate());
        mixFormat.channel_count = static_cast<uint32>(qtFormat.channelCount());
        mixFormat.format = BeSampleFormat(qtFormat.sampleFormat());
        mixFormat.byte_order = B_MEDIA_HOST_ENDIAN;
        if (mixFormat.format == 0 || mixFormat.channel_count == 0 || mixFormat.frame_rate <= 0) {
            return false;
        }
        {
            std::lock_guard guard(mixerLock);
            mixer = std::make_unique<SoundMixer>(mixFormat);
            mixer->SetVolume(volume);
        }
        device = std::make_unique<MixerDevice>(*mixer, playBuffer, cookie);
        device->open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(output, qtFormat);
        QObject::connect(
            sink.get(), &QAudioSink::stateChanged, context.get(), [this](QAudio::State state) {
                // A lost device must not leave sounds "playing" for ever.
                if (state == QAudio::StoppedState && sink->error() != QAudio::NoError) {
                    std::lock_guard guard(mixerLock);
                    broken = true;
                    mixer->Clear();
                }
            });
        sink->start(device.get());
        return sink->error() == QAudio::NoError;
    }

    BufferPlayerFunc playBuffer;
    void* cookie;
    std::mutex mixerLock;
    std::unique_ptr<SoundMixer> mixer;
    bool broken = false;
    std::unique_ptr<QThread> thread;
    std::unique_ptr<QObject> context;
    std::unique_ptr<MixerDevice> device;
    std::unique_ptr<QAudioSink> sink;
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
    return backend->volume;
}

void BSoundPlayer::SetVolume(float volume) {
    backend->SetVolume(volume);
}
