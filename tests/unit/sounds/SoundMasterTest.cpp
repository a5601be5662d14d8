// The sound master: where it finds its files, which requests it plays, drops or
// refuses, and how it behaves on a machine without an audio output. A
// stand-in sound card over the real mixer lets a test decide when a sound has
// finished.

#include "MiscStuff.h"

#include <Sound.h>
#include <SoundMixer.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "MiscStuff.h"
#include "TestEnvironment.h"
#include "classSoundMaster.h"

namespace fs = std::filesystem;
using zplatform::media::SoundMixer;

namespace {

const char* const kFiles[] = {"ZaboOnline.wav",  "ZaboOffline.wav", "ZaboSend.wav",
                              "ZaboReceive.wav", "ZaboNewMsg.wav",  "ZaboLogon.wav",
                              "ZaboLogoff.wav",  "ZaboRibbit.wav",  "ZaboNotify.wav"};
// The numbers have gaps: 6 and 10 belong to no file, and their slots stay empty.
const int32 kEvents[] = {1, 2, 3, 4, 5, 7, 8, 9, 11};

void Put(std::string& out, uint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        // Writes the lowest byte first, as WAV files need on any machine: 8000 is 0x1F40, so four
        // bytes come out as 40 1F 00 00.
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A 16-bit mono WAV file of `frames` frames at `rate`.
void WriteWav(const fs::path& path, uint32 frames, uint32 rate = 8000) {
    // Each 16-bit mono frame takes two bytes.
    std::string data(frames * 2, '\x10');
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes. What remains before the samples is 4 for
    // "WAVE", 24 for the format chunk and 8 for the data header, which makes 36.
    Put(out, static_cast<uint32>(36 + data.size()), 4);
    out += "WAVEfmt ";
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, 1, 2);
    Put(out, rate, 4);
    // Bytes per second: 8000 frames of 2 bytes give 16000. This must agree with the frame size of
    // 2 written next.
    Put(out, rate * 2, 4);
    Put(out, 2, 2);
    Put(out, 16, 2);
    out += "data";
    Put(out, static_cast<uint32>(data.size()), 4);
    out += data;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be loaded at once.
    std::ofstream(path, std::ios::binary) << out;
}

// A folder with the event files, except those named in `without`.
std::string SoundFolder(const std::vector<std::string>& without = {}) {
    const fs::path folder = zabo::test::MakeTempDir("sounds");
    for (const char* file : kFiles) {
        if (std::find(without.begin(), without.end(), file) == without.end()) {
            // 800 frames at 8000 per second last a tenth of a second and take 1600 bytes of
            // samples.
            WriteWav(folder / file, 800);
        }
    }
    return folder.string();
}

// A sound card that plays only when the test pulls samples from it.
struct FakeCard {
    // Null until an output has started. The mixer lives here and not in the output, so a test can
    // reach it after handing the output to the sound master.
    std::unique_ptr<SoundMixer> mixer;
    std::vector<media_raw_audio_format> startedWith;
    bool refuse = false;

    // Lets the card play `bytes` of output.
    void Pull(size_t bytes) {
        std::vector<char> buffer(bytes);
        // Rendering is what moves a sound forward. No thread does it in the background, so a sound
        // keeps playing until a test pulls enough bytes. The mixer must exist, so a sound has to
        // be started first.
        mixer->Render(buffer.data(), buffer.size());
    }
};

class FakeCardOutput : public SoundOutput {
public:
    explicit FakeCardOutput(FakeCard* card) : card(card) {}
    status_t Start(const media_raw_audio_format& format) override {
        // Noted before anything can fail, so startedWith counts attempts to open a player, not
        // only successful ones.
        card->startedWith.push_back(format);
        if (card->refuse) {
            return B_ERROR;
        }
        card->mixer = std::make_unique<SoundMixer>(format);
        return B_OK;
    }
    play_id Play(BSound* sound) override {
        return card->mixer ? card->mixer->Start(*sound) : B_NO_INIT;
    }
    bool IsPlaying(play_id id) override { return card->mixer && card->mixer->IsPlaying(id); }

private:
    // Not owned; the card has to outlive the output.
    FakeCard* card;
};

classSoundMaster::OutputFactory OutputTo(FakeCard* card) {
    // The factory keeps only the pointer. Tests therefore declare the card before the sound
    // master, so that it is destroyed after it.
    return [card] { return std::make_unique<FakeCardOutput>(card); };
}

std::vector<SoundOutcome> Outcomes(classSoundMaster& master) {
    std::vector<SoundOutcome> outcomes;
    for (const SoundRequest& request : master.Requests()) {
        outcomes.push_back(request.outcome);
    }
    return outcomes;
}

} // namespace

// The choice is made for the whole folder, not for each file. When the user folder lacks
// ZaboSend.wav and ZaboNotify.wav, events 3 and 11 stay silent although the program folder has
// both.
TEST(SoundFolders, UserFolderWinsEvenWhenIncompleteAndTheProgramFolderIsTheFallback) {
    const std::string missingFolder = zabo::test::TestHome() + "/no-such-folder";
    struct Case {
        const char* name;
        std::string user;
        std::string app;
        std::vector<int32> loaded;
        std::vector<int32> registeredButSilent;
    };
    const std::vector<Case> cases = {
        {"complete user folder", SoundFolder(), SoundFolder(), {1, 2, 3, 4, 5, 7, 8, 9, 11}, {}},
        {"user folder lacking two files",
         SoundFolder({"ZaboSend.wav", "ZaboNotify.wav"}),
         SoundFolder(),
         {1, 2, 4, 5, 7, 8, 9},
         {3, 11}},
        {"no user folder", missingFolder, SoundFolder(), {1, 2, 3, 4, 5, 7, 8, 9, 11}, {}},
        {"neither folder", missingFolder, missingFolder, {}, {}},
        {"no program folder known", missingFolder, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCard card;
        classSoundMaster master(true, c.user, c.app, OutputTo(&card));
        // Goes through every slot, not only the expected ones, so a sound loaded into a wrong slot
        // is found too.
        for (int32 event = 0; event < classSoundMaster::kSlotCount; ++event) {
            const bool loaded =
                std::find(c.loaded.begin(), c.loaded.end(), event) != c.loaded.end();
            EXPECT_EQ(master.IsLoaded(event), loaded) << "event " << event;
        }
        for (int32 event : c.registeredButSilent) {
            EXPECT_EQ(master.PlaySound(event), -1);
            // NotLoaded means that the slot has an entry whose file gave no sound. NoSound,
            // expected below when neither folder exists, means that the slot has no entry at all.
            EXPECT_EQ(master.Requests().back().outcome, SoundOutcome::NotLoaded);
        }
        if (c.loaded.empty()) {
            for (int32 event : kEvents) {
                EXPECT_EQ(master.PlaySound(event), -1);
                EXPECT_EQ(master.Requests().back().outcome, SoundOutcome::NoSound);
            }
            // Requests that cannot play anything must not open a player.
            EXPECT_TRUE(card.startedWith.empty());
        }
    }
}

TEST(SoundFolders, UserFolderIsTheDataHomeSoundsFolder) {
    const char* dataHome = getenv("XDG_DATA_HOME");
    // Stops the test here when the variable is unset, because building a std::string from a null
    // pointer below is undefined.
    ASSERT_NE(dataHome, nullptr);
    EXPECT_EQ(classSoundMaster::UserSoundsFolder(), std::string(dataHome) + "/sounds/Zabo-ICQ");
    // Run from the build folder, the program's own sounds lie beside it.
    EXPECT_EQ(classSoundMaster::ApplicationSoundsFolder(), ProgramDataFolder() + "/Sounds");
}

TEST(SoundPlaying, OneSoundAtATimeAndLaterRequestsAreDroppedNotQueued) {
    FakeCard card;
    classSoundMaster master(true, SoundFolder(), "", OutputTo(&card));
    EXPECT_FALSE(master.IsPlaying()) << "no player yet";

    // The first playable request also creates the player, which is why IsPlaying was false before
    // it.
    EXPECT_GT(master.PlaySound(SOUND_MESSAGE_RECEIVED), 0);
    EXPECT_TRUE(master.IsPlaying());
    EXPECT_EQ(master.PlaySound(SOUND_MESSAGE_RECEIVED), -1) << "second message while playing";
    EXPECT_EQ(master.PlaySound(SOUND_LOGGED_ON), -1) << "another event while playing";

    // 1 << 20 is 1,048,576 bytes, far more than the 1600 bytes of samples in the file.
    card.Pull(1 << 20); // the card plays the sound to its end
    EXPECT_FALSE(master.IsPlaying());
    card.Pull(1 << 20); // nothing was queued
    EXPECT_GT(master.PlaySound(SOUND_LOGGED_ON), 0);

    EXPECT_EQ(Outcomes(master),
              (std::vector<SoundOutcome>{SoundOutcome::Started, SoundOutcome::Busy,
                                         SoundOutcome::Busy, SoundOutcome::Started}));
    EXPECT_EQ(card.startedWith.size(), 1u) << "one player for every sound";
}

TEST(SoundPlaying, MasterSwitchAndPerSoundSwitchKeepTheFilesLoaded) {
    FakeCard card;
    const std::string folder = SoundFolder();
    // Built with sounds off: the files are loaded all the same, so switching on later needs no
    // reload.
    classSoundMaster master(false, folder, "", OutputTo(&card));
    EXPECT_FALSE(master.IsEnabled());
    EXPECT_EQ(master.PlaySound(SOUND_CONTACT_ONLINE), -1);
    EXPECT_TRUE(master.IsLoaded(SOUND_CONTACT_ONLINE));
    EXPECT_TRUE(card.startedWith.empty()) << "no player while sounds are off";

    master.SetEnabled(true);
    EXPECT_GT(master.PlaySound(SOUND_CONTACT_ONLINE), 0) << "plays at once when switched on";
    // Ends the sound, so the refusals that follow cannot come from a busy player.
    card.Pull(1 << 20);

    // Adding to a slot in use replaces its entry; the false switches off this one sound. The log
    // calls that Disabled, as it does for the master switch, while a deleted entry gives NoSound.
    master.AddSound(SOUND_CONTACT_ONLINE, (folder + "/ZaboOnline.wav").c_str(), false);
    EXPECT_EQ(master.PlaySound(SOUND_CONTACT_ONLINE), -1);
    master.DelSound(SOUND_CONTACT_OFFLINE);
    EXPECT_EQ(master.PlaySound(SOUND_CONTACT_OFFLINE), -1);
    EXPECT_FALSE(master.IsLoaded(SOUND_CONTACT_OFFLINE));

    EXPECT_EQ(Outcomes(master),
              (std::vector<SoundOutcome>{SoundOutcome::Disabled, SoundOutcome::Started,
                                         SoundOutcome::Disabled, SoundOutcome::NoSound}));
}

TEST(SoundPlaying, EventsOutsideTheSlotsAreIgnored) {
    FakeCard card;
    const std::string folder = SoundFolder();
    classSoundMaster master(true, folder, "", OutputTo(&card));
    // -1 and 15 lie just outside the slots 0 to 14. Adding, playing and asking must all check the
    // range before they use the number as an index.
    for (int32 event : {-1, 15, 1000}) {
        SCOPED_TRACE(event);
        master.AddSound(event, (folder + "/ZaboSend.wav").c_str(), true);
        EXPECT_EQ(master.PlaySound(event), -1);
        EXPECT_FALSE(master.IsLoaded(event));
    }
    for (int32 empty : {0, 6, 10, 12, 13, 14}) {
        EXPECT_FALSE(master.IsLoaded(empty));
    }
}

TEST(SoundPlaying, DamagedFileIsSilentAndDoesNotChooseThePlayerFormat) {
    FakeCard card;
    const std::string folder = SoundFolder();
    std::ofstream(folder + "/ZaboLogon.wav", std::ios::binary) << "RIFF\x04\0\0\0WAVE";
    // The other files run at 8000, so a player opened at 11025 can only have taken its format from
    // this one.
    WriteWav(folder + "/ZaboSend.wav", 400, 11025);
    classSoundMaster master(true, folder, "", OutputTo(&card));

    EXPECT_EQ(master.PlaySound(SOUND_LOGGED_ON), -1);
    EXPECT_EQ(master.Requests().back().outcome, SoundOutcome::NotLoaded);
    EXPECT_FALSE(master.IsPlaying()) << "a sound that did not load does not count as playing";
    EXPECT_TRUE(card.startedWith.empty());

    EXPECT_GT(master.PlaySound(SOUND_MESSAGE_SENT), 0);
    ASSERT_EQ(card.startedWith.size(), 1u);
    EXPECT_EQ(card.startedWith[0].frame_rate, 11025.0f) << "the first sound played sets the format";
}

TEST(SoundPlaying, PlayerIsMadeOnceWhenThreadsPlayTogether) {
    FakeCard card;
    // Atomic because any of the threads may be the one that calls the factory.
    std::atomic<int> made{0};
    classSoundMaster master(true, SoundFolder(), "", [&card, &made] {
        ++made;
        return std::make_unique<FakeCardOutput>(&card);
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // No one pulls from the card, so the first sound never ends. Exactly one of the eight
        // requests starts and the other seven find the player busy, whatever order the threads run
        // in.
        threads.emplace_back([&master] { master.PlaySound(SOUND_MESSAGE_RECEIVED); });
    }
    for (std::thread& thread : threads) {
        // Every thread must be finished before the log is read, or requests could still be missing
        // from the counts.
        thread.join();
    }
    EXPECT_EQ(made.load(), 1);
    const std::vector<SoundOutcome> outcomes = Outcomes(master);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), SoundOutcome::Started), 1);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), SoundOutcome::Busy), 7);
}

TEST(SoundPlaying, RequestLogKeepsOnlyTheRecentRequests) {
    FakeCard card;
    // With no folders nothing can play, but refused requests are logged too, which is all this
    // test needs.
    classSoundMaster master(true, "", "", OutputTo(&card));
    for (int i = 0; i < 200; ++i) {
        master.PlaySound(i % 20);
    }
    const std::vector<SoundRequest> requests = master.Requests();
    ASSERT_EQ(requests.size(), classSoundMaster::kRequestLogSize);
    // The newest request is at the end. The last one asks for event 19, so even a number outside
    // the slots is logged.
    EXPECT_EQ(requests.back().event, 199 % 20);
    master.ForgetRequests();
    EXPECT_TRUE(master.Requests().empty());
}

// The real player on this machine: without an audio output every request that
// passes the rules is recorded as handed over but unplayable, nothing counts
// as playing, and no request is ever dropped as busy.
TEST(SoundWithoutDevice, RequestsAreRecordedAndNothingBlocks) {
    // Static because the application object keeps references to these and stays alive until the
    // program ends. It is created only if there is none yet, since Qt allows one at a time.
    static int argc = 1;
    static char name[] = "test_unit_sounds";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    if (!QMediaDevices::defaultAudioOutput().isNull()) {
        GTEST_SKIP() << "an audio output exists here";
    }
    // Without a factory argument the master uses its real output.
    classSoundMaster master(true, SoundFolder(), "");
    // The same event comes twice in a row: if the failed first request counted as playing, the
    // second would be logged as Busy instead of NoDevice.
    for (int32 event : {SOUND_LOGGED_ON, SOUND_MESSAGE_RECEIVED, SOUND_MESSAGE_RECEIVED}) {
        EXPECT_EQ(master.PlaySound(event), -1);
        EXPECT_FALSE(master.IsPlaying());
    }
    const std::vector<SoundRequest> requests = master.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].event, SOUND_LOGGED_ON);
    for (const SoundRequest& request : requests) {
        EXPECT_EQ(request.outcome, SoundOutcome::NoDevice);
    }
}
