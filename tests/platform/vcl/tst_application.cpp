// The application object: the standard exception display, the guard around event handlers,
// and the message box seam tests answer through.
#include "tests/platform/vcl/VclTestApp.h"

#include "platform/vcl/Exception.h"
#include "platform/vcl/StorageWait.h"
#include "platform/vcl/TBitBtn.h"

#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <stdexcept>
#include <thread>

class TstApplication : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // MakeTestApplication installs a handler that fails the test on any message box without a
    // queued answer, so every test queues its answers before it causes a box.
    void initTestCase() { app_ = MakeTestApplication(); }
    // The application is shared by all tests, so its record of message box calls is emptied before
    // each one and the counts below see only that test's boxes.
    void init() { app_->ClearMessageBoxCalls(); }

    void exceptionDisplayText_data();
    void exceptionDisplayText();
    void exceptionInHandlerIsShownAndLoopGoesOn_data();
    void exceptionInHandlerIsShownAndLoopGoesOn();
    void messageBoxAnswersComeFromQueueInOrder_data();
    void messageBoxAnswersComeFromQueueInOrder();
    void aResultPastTheGraceReachesTheUiThreadOnceAndAStaleOneIsDropped_data();
    void aResultPastTheGraceReachesTheUiThreadOnceAndAStaleOneIsDropped();

private:
    std::unique_ptr<TApplication> app_;
};

void TstApplication::exceptionDisplayText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The rows fence the rule at '.' (0x2E): a last character with a higher code gets a full stop,
    // one at or below it gets none, and an empty text stays empty.
    QTest::newRow("a letter gets a full stop") << u"Disk error"_s << u"Disk error."_s;
    QTest::newRow("a digit gets a full stop") << u"I/O エラー 5"_s << u"I/O エラー 5."_s;
    QTest::newRow("a slash (0x2F, just above '.') gets one") << u"C:/"_s << u"C:/."_s;
    QTest::newRow("a Japanese last character gets one")
        << u"ファイルが見つかりません"_s << u"ファイルが見つかりません."_s;
    QTest::newRow("a closing parenthesis does not")
        << u"I/O エラー (1234)"_s << u"I/O エラー (1234)"_s;
    QTest::newRow("a full stop is not doubled") << u"Done."_s << u"Done."_s;
    QTest::newRow("a comma (0x2C, below '.') does not") << u"a,"_s << u"a,"_s;
    QTest::newRow("a hyphen (0x2D, just below '.') does not") << u"a-"_s << u"a-"_s;
    QTest::newRow("a blank does not") << u"a "_s << u"a "_s;
    QTest::newRow("an empty message stays empty") << QString() << QString();
}

void TstApplication::exceptionDisplayText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // One answer is queued for the single box ShowException shows, so that box never reaches the
    // failing handler.
    app_->QueueMessageBoxAnswer(IDOK);
    // The text goes in as UTF-8 bytes, so the Japanese rows also check that it comes back out as
    // the same characters.
    const QByteArray bytes = message.toUtf8();
    app_->ShowException(Exception(bytes.toStdString()));
    QCOMPARE(app_->MessageBoxCalls().size(), 1u);
    const auto& call = app_->MessageBoxCalls().front();
    QCOMPARE(call.text, shown);
    QCOMPARE(call.caption, u"Sonabel_V1.4"_s);
    // The raw number and the named flags are both compared, tying the names to the value the box
    // receives.
    QCOMPARE(call.flags, 0x10u);
    QCOMPARE(call.flags, MB_OK | MB_ICONSTOP);
}

void TstApplication::exceptionInHandlerIsShownAndLoopGoesOn_data()
{
    QTest::addColumn<bool>("libraryException");
    QTest::newRow("an EInOutError from the component layer") << true;
    QTest::newRow("a standard exception from the handler itself") << false;
}

void TstApplication::exceptionInHandlerIsShownAndLoopGoesOn()
{
    QFETCH(bool, libraryException);
    TestForm form;
    auto* button = new TBitBtn(&form);
    button->setGeometry(10, 10, 80, 25);
    button->setCaption(u"Go"_s);
    form.Finish();
    int clicks = 0;
    bool restOfHandlerRan = false;
    // The first click throws; the second must reach the handler again and set restOfHandlerRan,
    // which shows the exception was caught and the loop ran on.
    button->OnClick = [&](TObject*) {
        ++clicks;
        if (clicks == 1) {
            if (libraryException)
                throw EInOutError(2);
            throw std::runtime_error("broken");
        }
        restOfHandlerRan = true;
    };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    app_->QueueMessageBoxAnswer(IDOK);

    // Both clicks arrive through a running message loop, which must survive the first.
    QEventLoop loop;
    // The clicks are fired from timers so they land inside loop.exec(), the running loop the
    // exception has to pass through.
    QTimer::singleShot(0, &form, [&] { QTest::mouseClick(button, Qt::LeftButton); });
    QTimer::singleShot(10, &form, [&] { QTest::mouseClick(button, Qt::LeftButton); });
    // Quitting at 20 ms returns 0; the five-second timer returns 1 only if the loop never reached
    // its quit, which fails the comparison.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
    QCOMPARE(loop.exec(), 0);

    QCOMPARE(clicks, 2);
    QVERIFY(restOfHandlerRan);
    QCOMPARE(app_->MessageBoxCalls().size(), 1u);
    const auto& call = app_->MessageBoxCalls().front();
    // EInOutError(2) is shown as the Japanese file-not-found text and a standard exception as its
    // own text; both get the full stop.
    QCOMPARE(call.text, libraryException ? u"ファイルが見つかりません."_s : u"broken."_s);
    QCOMPARE(call.caption, u"Sonabel_V1.4"_s);
    QCOMPARE(call.flags, MB_OK | MB_ICONSTOP);
}

void TstApplication::messageBoxAnswersComeFromQueueInOrder_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::newRow("OK then cancel") << QList<int> { IDOK, IDCANCEL };
    QTest::newRow("cancel then OK then cancel") << QList<int> { IDCANCEL, IDOK, IDCANCEL };
    QTest::newRow("a single OK") << QList<int> { IDOK };
}

void TstApplication::messageBoxAnswersComeFromQueueInOrder()
{
    QFETCH(QList<int>, answers);
    for (int answer : answers)
        app_->QueueMessageBoxAnswer(answer);
    QCOMPARE(app_->QueuedMessageBoxAnswers(), static_cast<std::size_t>(answers.size()));
    for (int i = 0; i < answers.size(); ++i) {
        // Flags alternate by index, OK and cancel on even boxes and OK alone on odd ones, so each
        // recorded call can be matched to its own flags.
        const unsigned flags = i % 2 == 0 ? MB_OKCANCEL : MB_OK;
        QCOMPARE(app_->MessageBox(u"question %1"_s.arg(i), u"確認"_s, flags), answers[i]);
    }
    QCOMPARE(app_->QueuedMessageBoxAnswers(), 0u);
    QCOMPARE(app_->MessageBoxCalls().size(), static_cast<std::size_t>(answers.size()));
    for (int i = 0; i < answers.size(); ++i) {
        const auto& call = app_->MessageBoxCalls()[static_cast<std::size_t>(i)];
        QCOMPARE(call.text, u"question %1"_s.arg(i));
        QCOMPARE(call.caption, u"確認"_s);
        QCOMPARE(call.flags, i % 2 == 0 ? MB_OKCANCEL : MB_OK);
    }

    // With the queue empty, the next box reaches the handler a test installs, never the screen.
    int seen = 0;
    // This handler replaces the failing one for a moment: the text "extra" gets 7 and anything
    // else gets 0.
    app_->setUnansweredMessageBoxHandler([&](const TApplication::MessageBoxCall& call) {
        ++seen;
        return call.text == u"extra"_s ? 7 : 0;
    });
    QCOMPARE(app_->MessageBox(u"extra"_s, u"c"_s, MB_OK), 7);
    QCOMPARE(seen, 1);
    QCOMPARE(app_->MessageBoxCalls().back().text, u"extra"_s);
    // It is put back because app_ is shared: if left in place, the counting handler would answer
    // unqueued boxes in later tests instead of failing them.
    FailOnUnexpectedMessageBox(*app_);
}

void TstApplication::aResultPastTheGraceReachesTheUiThreadOnceAndAStaleOneIsDropped_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("stale");
    QTest::newRow("answered: handed to the UI thread") << true << false;
    QTest::newRow("answered after a later request: dropped") << true << true;
    // A job whose ticket went stale is dropped by its worker and never answers: nothing may
    // keep its result, or what waits for it, alive after that.
    QTest::newRow("never answered: let go") << false << true;
}

void TstApplication::aResultPastTheGraceReachesTheUiThreadOnceAndAStaleOneIsDropped()
{
    QFETCH(bool, answered);
    QFETCH(bool, stale);
    const auto grace = StorageGrace();
    // With the grace at zero, WhenReady cannot wait for the result in place: it must call the
    // waiting callback and hand the result on later. The old grace is put back at the end.
    SetStorageGrace(std::chrono::milliseconds::zero());
    sonabel::files::RequestClock clock;
    auto pending = sonabel::files::MakePending<int>();
    const std::weak_ptr<sonabel::files::Pending<int>> watched = pending;
    int waited = 0;
    std::vector<int> handed;
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id handedOn;
    WhenReady<int>(
        pending, clock.Next(),
        [&](const int& value) {
            handed.push_back(value);
            handedOn = std::this_thread::get_id();
        },
        [&] { ++waited; });
    QCOMPARE(waited, 1);
    // Drawing a second ticket makes the first one stale, as a later request would.
    if (stale)
        (void)clock.Next();
    if (answered) {
        // The worker takes the test's reference, so once it ends the test itself no longer holds
        // the result.
        std::thread worker([job = std::move(pending)] { job->Set(7); });
        worker.join();
        // This waits until no handler is counted as waiting on storage; then processEvents runs
        // what was posted to the UI thread.
        QTRY_VERIFY(HandlersAwaitingStorage() == 0);
        QCoreApplication::processEvents();
        QCOMPARE(handed, stale ? std::vector<int> {} : std::vector<int> { 7 });
        if (!stale)
            QCOMPARE(handedOn, ui);
    } else {
        pending.reset();
        // Letting go of a result that nothing answered must leave no handler counted as waiting.
        QCOMPARE(HandlersAwaitingStorage(), std::size_t { 0 });
        QVERIFY(handed.empty());
    }
    // In every row, nothing may still hold the result once the test is done with it.
    QVERIFY2(watched.expired(), "the result is kept alive after it was handed on or dropped");
    SetStorageGrace(grace);
}

QTEST_MAIN(TstApplication)
#include "tst_application.moc"
