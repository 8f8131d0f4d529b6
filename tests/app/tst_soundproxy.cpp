// The window's sound while the sound module loads behind the first paint: requests made before
// the load wait and are handed on in order, later ones go straight through, the module shares
// the program's storage workers, and a module that cannot be used leaves a window that plays
// nothing and says so once. The module is the real one, loaded from the build tree; its sound
// is heard through SDL's disk driver.
#include "app/ProgramServices.h"
#include "app/SoundModule.h"
#include "app/SoundProxy.h"
#include "tests/support/AudioCheck.h"
#include "tools/wavgen/WavGen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>

using sonabel::app::LoadSoundModule;
using sonabel::app::ProgramServices;
using sonabel::app::SoundModuleContext;
using sonabel::app::SoundProxy;
namespace support = sonabel::testsupport;
namespace wavgen = sonabel::wavgen;
using namespace std::chrono_literals;

namespace {

// The capture is read sample by sample, whatever the device's channels: these checks ask only
// whether something is heard. A second of the device's sound is at most this many samples.
constexpr std::size_t kSecond = 48000 * 2;

// A proxy whose load waits until the test opens the gate, so requests can be made while the
// load has certainly not finished. The gate opens at the latest when the pair goes, before the
// proxy joins its loader. The module gets services of the proxy's own, which outlive it.
struct GatedProxy {
    explicit GatedProxy(const std::string& modulePath, std::FILE* complaints = stderr)
        : opened(gate.get_future().share())
        , proxy(
              [opened = opened, modulePath, context = SoundModuleContext { services.workers }] {
                  opened.wait();
                  return LoadSoundModule(modulePath, context);
              },
              complaints)
    { }
    ~GatedProxy() { Open(); }
    void Open()
    {
        if (!open) {
            open = true;
            gate.set_value();
        }
    }

    ProgramServices services;
    std::promise<void> gate;
    std::shared_future<void> opened;
    bool open = false;
    SoundProxy proxy;
};

} // namespace

enum class Request { PlayLong, PlayShort, Stop };
Q_DECLARE_METATYPE(Request)

class TstSoundProxy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void theModuleSharesTheProgramsStorageWorkers();
    void onlyAPlayBeginsTheLoad();
    void requestsAreHandedOnInOrder_data();
    void requestsAreHandedOnInOrder();
    void aModuleThatCannotBeUsedPlaysNothingAndSaysSoOnce_data();
    void aModuleThatCannotBeUsedPlaysNothingAndSaysSoOnce();

private:
    std::string path(const QString& name) const { return dir_.filePath(name).toStdString(); }
    // Waits until the device has taken `samples` more than at `mark`.
    bool waitForCapture(std::size_t mark, std::size_t samples) const
    {
        return support::WaitForCapturedFrames(capture_, 1, mark + samples, 120s);
    }

    QTemporaryDir dir_;
    int captures_ = 0;
    std::string capture_;
    std::string long_;
    std::string short_;
};

// Each test makes sound services of its own, whose device starts its capture file afresh:
// each gets a file of its own.
void TstSoundProxy::init()
{
    const QString folder = dir_.filePath(QString::number(++captures_));
    QVERIFY(QDir().mkpath(folder));
    capture_ = support::UseDiskCapture(folder.toStdString());
}

void TstSoundProxy::initTestCase()
{
    QVERIFY(dir_.isValid());
    long_ = path(QStringLiteral("long.wav"));
    short_ = path(QStringLiteral("short.wav"));
    QVERIFY(wavgen::WriteToneWav(long_, { 44100, 1, 0, 440.0, 30.0, 0.5 }));
    QVERIFY(wavgen::WriteToneWav(short_, { 44100, 1, 0, 660.0, 0.1, 0.5 }));
}

// The program's workers are new here, so a worker that the module's play starts must show up
// in their count: the module makes none of its own.
void TstSoundProxy::theModuleSharesTheProgramsStorageWorkers()
{
    ProgramServices services;
    QCOMPARE(services.workers.ThreadCount(), std::size_t { 0 });
    SoundProxy proxy([context = SoundModuleContext { services.workers }] {
        return LoadSoundModule(SONABEL_SOUND_MODULE_FILE, context);
    });
    proxy.StartLoading();
    QCOMPARE(proxy.WaitForLoad(), SoundProxy::State::Loaded);
    const auto started = proxy.Play(nullptr, short_);
    QVERIFY(started->WaitFor(60s));
    QVERIFY2(started->Value().started, "the disk audio driver did not play");
    QVERIFY(services.workers.ThreadCount() >= 1);
    QVERIFY(support::WaitForCapturedFrames(capture_, 1, 1, 60s));
}

// The window stops and forgets read-ahead while it builds its list, before its first paint;
// those must not pull the sound stack's loading in front of the paint.
void TstSoundProxy::onlyAPlayBeginsTheLoad()
{
    std::atomic<int> loads { 0 };
    ProgramServices services;
    SoundProxy proxy([&loads, context = SoundModuleContext { services.workers }] {
        ++loads;
        return LoadSoundModule(SONABEL_SOUND_MODULE_FILE, context);
    });
    proxy.Stop();
    proxy.DropPrepared();
    proxy.Prepare(nullptr, { short_ });
    proxy.DropPrepared();
    QCOMPARE(proxy.WaitForLoad(), SoundProxy::State::NotStarted);
    QCOMPARE(loads.load(), 0);

    const std::size_t mark = support::CapturedFrames(capture_, 1);
    const auto started = proxy.Play(nullptr, short_);
    QCOMPARE(proxy.WaitForLoad(), SoundProxy::State::Loaded);
    QCOMPARE(loads.load(), 1);
    QVERIFY(started->WaitFor(60s));
    QVERIFY2(started->Value().started, "the play that began the load did not start");
    QVERIFY(waitForCapture(mark, 1));
}

void TstSoundProxy::requestsAreHandedOnInOrder_data()
{
    QTest::addColumn<bool>("loadFirst");
    QTest::addColumn<QList<Request>>("requests");
    QTest::addColumn<bool>("heard");
    QTest::addColumn<bool>("heardAtTheEnd");
    using R = Request;
    QTest::newRow("a play made during the load is heard")
        << false << QList<R> { R::PlayLong } << true << true;
    QTest::newRow("a stop after a play made during the load silences it")
        << false << QList<R> { R::PlayLong, R::Stop } << false << false;
    QTest::newRow("a play after a stop made during the load is heard")
        << false << QList<R> { R::Stop, R::PlayLong } << true << true;
    QTest::newRow("a short play after a long one made during the load cuts it off")
        << false << QList<R> { R::PlayLong, R::PlayShort } << true << false;
    QTest::newRow("after the load, a play is heard")
        << true << QList<R> { R::PlayLong } << true << true;
    QTest::newRow("after the load, a stop after a play silences it")
        << true << QList<R> { R::PlayLong, R::Stop } << false << false;
}

void TstSoundProxy::requestsAreHandedOnInOrder()
{
    QFETCH(bool, loadFirst);
    QFETCH(QList<Request>, requests);
    QFETCH(bool, heard);
    QFETCH(bool, heardAtTheEnd);

    GatedProxy gated(SONABEL_SOUND_MODULE_FILE);
    if (loadFirst) {
        gated.Open();
        gated.proxy.StartLoading();
        QCOMPARE(gated.proxy.WaitForLoad(), SoundProxy::State::Loaded);
    }
    const std::size_t mark = support::CapturedFrames(capture_, 1);
    std::vector<sonabel::files::PendingRef<sonabel::forms::PlayStart>> plays;
    for (const Request request : requests) {
        switch (request) {
        case Request::PlayLong:
            plays.push_back(gated.proxy.Play(nullptr, long_));
            break;
        case Request::PlayShort:
            plays.push_back(gated.proxy.Play(nullptr, short_));
            break;
        case Request::Stop:
            gated.proxy.Stop();
            break;
        }
    }
    if (!loadFirst) {
        // Every request returned while the load could not end, and none was answered yet.
        for (const auto& play : plays)
            QVERIFY(!play->WaitFor(0ms));
        gated.Open();
        QCOMPARE(gated.proxy.WaitForLoad(), SoundProxy::State::Loaded);
    }
    // A play that a later request superseded while it waited may never be answered; the last
    // request, when it is a play, always is.
    if (requests.back() != Request::Stop) {
        QVERIFY2(plays.back()->WaitFor(60s), "the last play was never answered");
        QVERIFY(plays.back()->Value().started);
    }

    // Long enough for a stopped or cut-off sound to have ended, far shorter than the long one.
    const std::size_t now = support::CapturedFrames(capture_, 1);
    constexpr std::size_t kSpan = 3 * kSecond / 2;
    QVERIFY(waitForCapture(now, kSpan));
    const std::vector<float> captured = support::ReadCapturedMono(capture_, 1, mark);
    QVERIFY(captured.size() >= now - mark + kSpan);
    const std::size_t end = now - mark + kSpan;
    const std::span<const float> span(captured.data(), end);
    const std::span<const float> last = span.subspan(end - kSecond / 2);
    // A stop made right after its play may or may not let the play's first moment through.
    if (heard)
        QVERIFY2(support::FirstAudibleFrame(span).has_value(), "nothing was heard");
    QCOMPARE(support::FirstAudibleFrame(last).has_value(), heardAtTheEnd);

    // Silence again for the next row.
    gated.proxy.Stop();
    const std::size_t stopped = support::CapturedFrames(capture_, 1);
    QVERIFY(waitForCapture(stopped, kSecond));
    const std::vector<float> after = support::ReadCapturedMono(capture_, 1, stopped + kSecond / 2);
    QVERIFY(!support::FirstAudibleFrame(after).has_value());
}

void TstSoundProxy::aModuleThatCannotBeUsedPlaysNothingAndSaysSoOnce_data()
{
    QTest::addColumn<QString>("module");
    QTest::newRow("no file at the module's place") << dir_.filePath(QStringLiteral("gone.so"));
    QTest::newRow("a file that is no library") << dir_.filePath(QStringLiteral("text.so"));
    QTest::newRow("a library without the module's factory")
        << QStringLiteral(SONABEL_NOT_A_SOUND_MODULE);
}

void TstSoundProxy::aModuleThatCannotBeUsedPlaysNothingAndSaysSoOnce()
{
    QFETCH(QString, module);
    QFile text(dir_.filePath(QStringLiteral("text.so")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    QVERIFY(text.write("not a library\n") > 0);
    text.close();

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> complaints(std::tmpfile(), &std::fclose);
    QVERIFY(complaints);
    {
        GatedProxy gated(module.toStdString(), complaints.get());
        const auto waiting = gated.proxy.Play(nullptr, long_);
        gated.proxy.Prepare(nullptr, { short_ });
        gated.proxy.Stop();
        gated.Open();
        QCOMPARE(gated.proxy.WaitForLoad(), SoundProxy::State::Failed);
        QVERIFY(waiting->WaitFor(60s));
        QVERIFY(!waiting->Value().started);
        const auto later = gated.proxy.Play(nullptr, long_);
        QVERIFY(later->WaitFor(0ms));
        QVERIFY(!later->Value().started);
        gated.proxy.DropPrepared();
        gated.proxy.Stop();
    }
    std::rewind(complaints.get());
    QString said;
    char line[4096];
    while (std::fgets(line, sizeof line, complaints.get()))
        said += QString::fromUtf8(line);
    QCOMPARE(said.count(u'\n'), 1);
    QVERIFY2(said.startsWith(QStringLiteral("sonabel: no sound: ")), qPrintable(said));
    QVERIFY2(said.contains(module), qPrintable(said));
}

QTEST_GUILESS_MAIN(TstSoundProxy)
#include "tst_soundproxy.moc"
