#include "platform/files/FolderHandle.h"
#include "platform/files/MountTable.h"
#include "platform/files/StorageWorkers.h"
#include "platform/sound/SoundService.h"
#include "tests/support/AudioCheck.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/StallingVolume.h"
#include "tools/wavgen/WavGen.h"

#include <QtTest>

#include <sndfile.h>

#include <filesystem>
#include <optional>
#include <unistd.h>

using sonabel::sound::SoundService;
namespace files = sonabel::files;
namespace wavgen = sonabel::wavgen;
namespace support = sonabel::testsupport;
using namespace std::chrono_literals;

// Sounds read ahead and sounds streamed from slow volumes, checked in the samples that reached
// the device through SDL's disk driver. One SoundService per process, as in the program.
class SoundReadAheadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsWithoutAGapFromAVolumeThatAnswersSlowly_data();
    void playsWithoutAGapFromAVolumeThatAnswersSlowly();
    void soundReadAheadStartsWhileItsVolumeHoldsEveryCall_data();
    void soundReadAheadStartsWhileItsVolumeHoldsEveryCall();
    void soundReadAheadIsNotPlayedOnceItsFileChanged_data();
    void soundReadAheadIsNotPlayedOnceItsFileChanged();
    void memoryStaysWithinTheBoundWhileSteppingThroughAThousandFiles();

private:
    std::string path(const QString& name) const { return dir_.filePath(name).toStdString(); }
    // Plays `name` of `folder`, waits until the device has taken `after` more than when the
    // sound got under way, and gives the capture from just before the request, mixed to mono.
    std::vector<float> playAndCapture(
        const files::FolderRef& folder, const std::string& name, std::chrono::milliseconds after);
    bool waitForCapture(std::size_t mark, std::chrono::milliseconds after) const;
    // Waits until the service holds a sound read ahead.
    bool WaitForPrepared();

    QTemporaryDir dir_;
    std::string capture_;
    sonabel::sound::DeviceFormat device_;
    // The test's own services, made as the program's start makes them.
    sonabel::files::MountTable mounts_;
    sonabel::files::StorageWorkers workers_ { mounts_ };
    SoundService service_ { workers_ };
};

void SoundReadAheadTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    capture_ = support::UseDiskCapture(dir_.path().toStdString());
    QVERIFY(wavgen::WriteToneWav(path(QStringLiteral("empty.wav")), { 44100, 1, 0, 440, 0, 0.5 }));
    service_.Play(path(QStringLiteral("empty.wav")));
    const auto format = service_.OpenedDeviceFormat();
    QVERIFY2(format.has_value(), "the disk audio driver did not open");
    device_ = *format;
    QVERIFY(support::WaitForCapturedFrames(capture_, device_.channels, 1, 2s));
}

std::vector<float> SoundReadAheadTest::playAndCapture(
    const files::FolderRef& folder, const std::string& name, std::chrono::milliseconds after)
{
    // Whatever played before ends first, so the capture holds only this sound.
    service_.Stop();
    const std::size_t mark = support::CapturedFrames(capture_, device_.channels);
    auto played = service_.PlayIn(folder, name);
    if (!played->WaitFor(60s))
        return {};
    waitForCapture(support::CapturedFrames(capture_, device_.channels), after);
    return support::ReadCapturedMono(capture_, device_.channels, mark);
}

bool SoundReadAheadTest::waitForCapture(std::size_t mark, std::chrono::milliseconds after) const
{
    const auto frames = static_cast<std::size_t>(
        std::chrono::duration<double>(after).count() * device_.sampleRate);
    return support::WaitForCapturedFrames(capture_, device_.channels, mark + frames, 60s);
}

bool SoundReadAheadTest::WaitForPrepared()
{
    return QTest::qWaitFor([this] { return service_.PreparedBytes() > 0; }, 60'000);
}

void SoundReadAheadTest::playsWithoutAGapFromAVolumeThatAnswersSlowly_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("readAhead");
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int pcm24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    // A quarter second fits one read; three seconds at 96 kHz take several large ones, each a
    // few of the volume's round trips.
    QTest::newRow("quarter second, 44.1 kHz 16-bit") << 44100 << pcm16 << 0.25 << false;
    QTest::newRow("quarter second, 96 kHz 24-bit") << 96000 << pcm24 << 0.25 << false;
    QTest::newRow("three seconds, 96 kHz 24-bit") << 96000 << pcm24 << 3.0 << false;
    QTest::newRow("three seconds, 96 kHz 24-bit, read ahead") << 96000 << pcm24 << 3.0 << true;
}

// Every call on the volume takes 100 ms, as on a share over a slow link: a sound that starts
// plays to its end without a gap.
void SoundReadAheadTest::playsWithoutAGapFromAVolumeThatAnswersSlowly()
{
    QFETCH(int, rate);
    QFETCH(int, format);
    QFETCH(double, seconds);
    QFETCH(bool, readAhead);
    QTemporaryDir source;
    QVERIFY(source.isValid());
    const std::string name = "tone.wav";
    QVERIFY(wavgen::WriteToneWav(source.filePath(QString::fromStdString(name)).toStdString(),
        { rate, 2, format, 500.0, seconds, 0.5 }));
    support::StallingVolume volume(source.path().toStdString());
    if (!volume.Mounted())
        QSKIP(volume.UnavailableReason().c_str());
    const files::FolderRef folder = files::FolderHandle::Open(volume.MountPoint());
    QVERIFY(folder);
    volume.SetDelay(100);
    if (readAhead) {
        service_.Prepare(folder, { name });
        QVERIFY(WaitForPrepared());
    }

    const std::uint64_t gapsBefore = service_.Underruns();
    const std::vector<float> heard = playAndCapture(
        folder, name, std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 400));
    volume.SetDelay(0);
    const auto tone = support::FindTone(heard, device_.sampleRate);
    QVERIFY2(tone.has_value(), "nothing was heard");
    // A gap of 10 ms or more would end the tone early.
    const double heardSeconds = tone->seconds(device_.sampleRate);
    QVERIFY2(std::fabs(heardSeconds - seconds) < 0.015,
        qPrintable(QStringLiteral("heard for %1 s of %2 s").arg(heardSeconds).arg(seconds)));
    QCOMPARE(service_.Underruns(), gapsBefore);
}

void SoundReadAheadTest::soundReadAheadStartsWhileItsVolumeHoldsEveryCall_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::newRow("a volume that answered slowly when the sound was read ahead") << 30;
    // Judged fast by its timing, but a FUSE volume's stat goes to its daemon, which may be as
    // slow as a network share by the time the sound is asked for.
    QTest::newRow("a FUSE volume that answered at once when the sound was read ahead") << 0;
}

// The volume holds every call from the moment the sound is read ahead: the play still starts,
// from memory, and its header comes with it once the volume answers again (the file checked).
void SoundReadAheadTest::soundReadAheadStartsWhileItsVolumeHoldsEveryCall()
{
    QFETCH(int, delayMs);
    QTemporaryDir source;
    QVERIFY(source.isValid());
    QVERIFY(wavgen::WriteToneWav(source.filePath(QStringLiteral("next.wav")).toStdString(),
        { 48000, 2, 0, 600.0, 2.0, 0.5 }));
    QVERIFY(wavgen::WriteToneWav(source.filePath(QStringLiteral("after.wav")).toStdString(),
        { 48000, 2, 0, 900.0, 2.0, 0.5 }));
    support::StallingVolume volume(source.path().toStdString());
    if (!volume.Mounted())
        QSKIP(volume.UnavailableReason().c_str());
    const files::FolderRef folder = files::FolderHandle::Open(volume.MountPoint());
    QVERIFY(folder);
    volume.SetDelay(delayMs);
    service_.Prepare(folder, { "next.wav" });
    QVERIFY(WaitForPrepared());
    volume.Stall();

    service_.Stop();
    const std::uint64_t gapsBefore = service_.Underruns();
    const std::size_t mark = support::CapturedFrames(capture_, device_.channels);
    auto played = service_.PlayIn(folder, "next.wav");
    // As the window does: the neighbours of the sound just asked for are named at once, before
    // the service's worker has taken it; the sound must not be let go for them.
    service_.Prepare(folder, { "after.wav" });
    QVERIFY(volume.WaitForStalledCall("/next.wav", 30s));
    QVERIFY(waitForCapture(mark, 400ms));
    const std::vector<float> held = support::ReadCapturedMono(capture_, device_.channels, mark);
    const auto start = support::FindTone(held, device_.sampleRate);
    QVERIFY2(start.has_value(), "nothing was heard while the volume held its calls");
    QVERIFY(std::fabs(support::EstimateFrequency(
                          std::span(held).subspan(start->start, (start->end - start->start) / 2),
                          device_.sampleRate)
                - 600.0)
        < 2.0);
    QVERIFY(!played->WaitFor(0ms));
    // Held for longer than what was read ahead lasts, the sound runs dry: the gap is counted.
    QVERIFY(waitForCapture(mark, 1500ms));
    QVERIFY(service_.Underruns() > gapsBefore);

    volume.Resume();
    volume.SetDelay(0);
    QVERIFY(played->WaitFor(30s));
    QCOMPARE(played->Value().played, SoundService::Played::File);
    QVERIFY(played->Value().head.has_value());
    QCOMPARE(played->Value().head->size(), std::size_t { 44 });
    QVERIFY(std::equal(played->Value().head->begin(), played->Value().head->begin() + 4, "RIFF"));
    service_.Stop();
    service_.DropPrepared();
}

void SoundReadAheadTest::soundReadAheadIsNotPlayedOnceItsFileChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("delayMs"); // -1: the local disk; else a FUSE volume this slow a call
    for (const int delayMs : { -1, 100 }) {
        const char* where = delayMs < 0 ? "local disk" : "FUSE volume, 100 ms a call";
        QTest::addRow("%s: replaced under the same name", where)
            << "replace" << 660.0 << 0.4 << delayMs;
        QTest::addRow("%s: rewritten in place", where) << "rewrite" << 770.0 << 0.3 << delayMs;
        QTest::addRow("%s: deleted: the default sound", where)
            << "delete" << 880.0 << 0.15 << delayMs;
    }
}

// Changed on this machine since it was read ahead, the sound is known to be stale without a
// call on the volume: only the file as it is now is heard, even where a check of the file
// would take a tenth of a second (a sound started first and checked then would be heard).
void SoundReadAheadTest::soundReadAheadIsNotPlayedOnceItsFileChanged()
{
    QFETCH(QString, change);
    QFETCH(double, hz);
    QFETCH(double, seconds);
    QFETCH(int, delayMs);
    QTemporaryDir local;
    QVERIFY(local.isValid());
    QVERIFY(wavgen::WriteToneWav(
        local.filePath(QStringLiteral("b.wav")).toStdString(), { 44100, 1, 0, 440.0, 0.5, 0.5 }));
    std::optional<support::StallingVolume> volume;
    std::string root = local.path().toStdString();
    if (delayMs >= 0) {
        volume.emplace(root);
        if (!volume->Mounted())
            QSKIP(volume->UnavailableReason().c_str());
        root = volume->MountPoint();
    }
    const std::string file = root + "/b.wav";
    const files::FolderRef folder = files::FolderHandle::Open(root);
    QVERIFY(folder);
    service_.Prepare(folder, { "b.wav" });
    QVERIFY(WaitForPrepared());
    if (volume)
        volume->SetDelay(delayMs);

    if (change == QLatin1String("replace")) {
        const std::string other = root + "/new.wav";
        QVERIFY(wavgen::WriteToneWav(other, { 44100, 1, 0, hz, seconds, 0.5 }));
        QVERIFY(std::rename(other.c_str(), file.c_str()) == 0);
    } else if (change == QLatin1String("rewrite")) {
        QVERIFY(wavgen::WriteToneWav(file, { 44100, 1, 0, hz, seconds, 0.5 }));
    } else {
        QVERIFY(::unlink(file.c_str()) == 0);
    }

    const std::vector<float> heard = playAndCapture(folder, "b.wav", 900ms);
    const auto tone = support::FindTone(heard, device_.sampleRate);
    QVERIFY2(tone.has_value(), "nothing was heard");
    const double hzHeard = support::EstimateFrequency(
        std::span(heard).subspan(tone->start, tone->end - tone->start), device_.sampleRate);
    QVERIFY2(std::fabs(hzHeard - hz) < 3.0, qPrintable(QStringLiteral("heard %1 Hz").arg(hzHeard)));
    QVERIFY2(std::fabs(tone->seconds(device_.sampleRate) - seconds) < 0.015,
        qPrintable(QStringLiteral("heard for %1 s").arg(tone->seconds(device_.sampleRate))));
    service_.Stop();
    service_.DropPrepared();
    if (volume)
        volume->SetDelay(0);
}

// Stepping as a user does, each play naming its neighbours: what is read ahead stays within
// its bound, and nothing accumulates over a thousand files.
void SoundReadAheadTest::memoryStaysWithinTheBoundWhileSteppingThroughAThousandFiles()
{
    QTemporaryDir local;
    QVERIFY(local.isValid());
    // Ten heavy sounds (96 kHz stereo float, larger than a block) behind a thousand names.
    constexpr int kSounds = 10;
    constexpr int kNames = 1000;
    for (int i = 0; i < kSounds; ++i) {
        QVERIFY(wavgen::WriteToneWav(local.filePath(QStringLiteral("s%1.raw").arg(i)).toStdString(),
            { 96000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 300.0 + 50 * i, 1.5, 0.5 }));
    }
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i) {
        names.push_back(QStringLiteral("n%1.wav").arg(i, 4, 10, QLatin1Char('0')).toStdString());
        std::filesystem::create_symlink(QStringLiteral("s%1.raw").arg(i % kSounds).toStdString(),
            local.filePath(QString::fromStdString(names.back())).toStdString());
    }
    const files::FolderRef folder = files::FolderHandle::Open(local.path().toStdString());
    QVERIFY(folder);

    constexpr std::size_t kBound = 4u << 20;
    std::size_t mostHeld = 0;
    double residentAfterWarmUp = 0;
    for (int i = 0; i < kNames; ++i) {
        auto played = service_.PlayIn(folder, names[std::size_t(i)]);
        std::vector<std::string> around;
        for (const int at : { i + 1, i - 1, i + 2 }) {
            if (at >= 0 && at < kNames)
                around.push_back(names[std::size_t(at)]);
        }
        service_.Prepare(folder, around);
        QVERIFY(played->WaitFor(60s));
        QCOMPARE(played->Value().played, SoundService::Played::File);
        mostHeld = std::max(mostHeld, service_.PreparedBytes());
        if (i == 100)
            residentAfterWarmUp = support::ResidentMiB();
    }
    service_.Stop();
    QVERIFY2(mostHeld <= kBound, qPrintable(QStringLiteral("held %1 bytes").arg(mostHeld)));
    QVERIFY2(mostHeld > 0, "nothing was ever read ahead");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers hold freed memory back and shadow what is touched, so only a plain build
    // tells growth from a leak by the resident size.
    const double grown = support::ResidentMiB() - residentAfterWarmUp;
    QVERIFY2(grown < 8.0, qPrintable(QStringLiteral("resident grew %1 MiB").arg(grown)));
#else
    (void)residentAfterWarmUp;
#endif
    service_.DropPrepared();
    QVERIFY(QTest::qWaitFor([this] { return service_.PreparedBytes() == 0; }, 10'000));
}

QTEST_GUILESS_MAIN(SoundReadAheadTest)
#include "SoundReadAheadTest.moc"
