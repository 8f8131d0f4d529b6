// Forms: modal showing and its result, modality, centring at the first showing only, OnShow
// before the first paint, a single border that keeps the client size, and the wait on storage
// the window shows while its controls' requests are out.
#include "tests/platform/vcl/VclTestApp.h"

#include "platform/vcl/TBitBtn.h"

#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>
#include <thread>

class TstForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { app_ = MakeTestApplication(); }

    void showModalReturnsModalResult_data();
    void showModalReturnsModalResult();
    void otherWindowsTakeNoInputWhileModal();
    void centredAtFirstShowingOnly_data();
    void centredAtFirstShowingOnly();
    void onShowFiresBeforeFirstPaint();
    void singleBorderKeepsClientSize_data();
    void singleBorderKeepsClientSize();
    void showsItsWaitUntilEveryWaitThatCountsIsAnswered_data();
    void showsItsWaitUntilEveryWaitThatCountsIsAnswered();

private:
    std::unique_ptr<TApplication> app_;
};

using FormAction = std::function<void(TForm&)>;
Q_DECLARE_METATYPE(FormAction)

void TstForm::showModalReturnsModalResult_data()
{
    QTest::addColumn<FormAction>("action");
    QTest::addColumn<int>("expected");
    QTest::newRow("a modal result of 1 ends the loop with 1")
        << FormAction([](TForm& f) { f.setModalResult(IDOK); }) << 1;
    QTest::newRow("a modal result of 6 is returned as given")
        << FormAction([](TForm& f) { f.setModalResult(6); }) << 6;
    QTest::newRow("Close() on a modal form gives the cancel result 2")
        << FormAction([](TForm& f) { f.Close(); }) << 2;
    QTest::newRow("the close box of a modal form gives 2")
        << FormAction([](TForm& f) { f.QWidget::close(); }) << 2;
}

void TstForm::showModalReturnsModalResult()
{
    QFETCH(FormAction, action);
    QFETCH(int, expected);
    TestForm form;
    form.Finish();
    bool sawModal = false;
    QTimer::singleShot(0, &form, [&] {
        sawModal = form.isVisible() && form.IsModal() && QApplication::activeModalWidget() == &form;
        action(form);
    });
    QCOMPARE(form.ShowModal(), expected);
    QVERIFY(sawModal);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.IsModal());
    QCOMPARE(form.ModalResult(), expected);

    // Shown again, it starts from no result and waits again.
    QTimer::singleShot(0, &form, [&] { form.setModalResult(3); });
    QCOMPARE(form.ShowModal(), 3);
}

void TstForm::otherWindowsTakeNoInputWhileModal()
{
    TestForm main({ 300, 200 }, TForm::bsSingle, TForm::poDesigned);
    auto* button = new TBitBtn(&main);
    button->setGeometry(10, 10, 80, 25);
    button->setCaption(u"Count"_s);
    main.Finish();
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    TestForm dialog({ 200, 100 });
    dialog.Finish();
    bool mainBlocked = false;
    // Clicks and keys go in through the window system, as a user's do, not straight to the
    // widget, which would skip the modality check.
    const QPoint centre = button->mapTo(&main, button->rect().center());
    QTimer::singleShot(0, &dialog, [&] {
        button->setFocus();
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, centre);
        QTest::keyClick(main.windowHandle(), Qt::Key_Space);
        mainBlocked = clicks == 0;
        dialog.setModalResult(IDOK);
    });
    QCOMPARE(dialog.ShowModal(), IDOK);
    QVERIFY(mainBlocked);
    QCOMPARE(clicks, 0);

    // Once the modal form is gone the window takes clicks again.
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, centre);
    QCOMPARE(clicks, 1);
}

void TstForm::centredAtFirstShowingOnly_data()
{
    QTest::addColumn<int>("position");
    QTest::newRow("centred on the screen") << int(TForm::poScreenCenter);
    QTest::newRow("centred on the desktop") << int(TForm::poDesktopCenter);
}

void TstForm::centredAtFirstShowingOnly()
{
    QFETCH(int, position);
    TestForm form({ 349, 102 }, TForm::bsSingle, static_cast<TForm::TPosition>(position));
    form.Finish();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect available = form.screen()->availableGeometry();
    const QPoint centre = form.frameGeometry().center();
    QVERIFY2(qAbs(centre.x() - available.center().x()) <= 1
            && qAbs(centre.y() - available.center().y()) <= 1,
        qPrintable(u"form centre %1,%2, screen centre %3,%4"_s.arg(centre.x())
                       .arg(centre.y())
                       .arg(available.center().x())
                       .arg(available.center().y())));

    // Moved by the user, hidden and shown again, it stays where it was left.
    const QPoint moved(17, 23);
    form.move(moved);
    QTRY_COMPARE(form.pos(), moved);
    form.hide();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.pos(), moved);

    // So does a modal showing.
    QTimer::singleShot(0, &form, [&] { form.setModalResult(IDOK); });
    form.hide();
    QCOMPARE(form.ShowModal(), IDOK);
    QCOMPARE(form.pos(), moved);
}

void TstForm::onShowFiresBeforeFirstPaint()
{
    TestForm form;
    form.Finish();
    QStringList events;
    form.OnShow = [&](TObject* sender) {
        QCOMPARE(sender, &form);
        events << u"show"_s;
    };
    form.OnPaint = [&](TObject*) { events << u"paint"_s; };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(events.contains(u"paint"_s));
    QCOMPARE(events.first(), u"show"_s);
    QCOMPARE(events.count(u"show"_s), 1);

    // A modal showing raises OnShow again, before its paint.
    events.clear();
    form.hide();
    QTimer::singleShot(50, &form, [&] { form.setModalResult(IDOK); });
    form.ShowModal();
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first(), u"show"_s);
}

void TstForm::singleBorderKeepsClientSize_data()
{
    QTest::addColumn<int>("border");
    QTest::addColumn<QSize>("afterResize");
    QTest::newRow("single border: the client size stays")
        << int(TForm::bsSingle) << QSize(485, 509);
    QTest::newRow("sizeable border: the window follows")
        << int(TForm::bsSizeable) << QSize(600, 600);
}

void TstForm::singleBorderKeepsClientSize()
{
    QFETCH(int, border);
    QFETCH(QSize, afterResize);
    TestForm form({ 485, 509 }, static_cast<TForm::TBorderStyle>(border), TForm::poDesigned);
    form.Finish();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(485, 509));
    QCOMPARE(form.ClientSize(), QSize(485, 509));
    form.resize(600, 600);
    QTest::qWait(20);
    QCOMPARE(form.size(), afterResize);
}

void TstForm::showsItsWaitUntilEveryWaitThatCountsIsAnswered_data()
{
    // Steps, in order: "L" begins the window's own read (a ticket that never goes stale, as the
    // folder list reads a folder's subfolders), "U" and "V" begin user requests (each a new
    // ticket); "l+", "u-" ... answer one and say whether the window then shows a wait; "!u"
    // drops one unanswered, as a worker drops a stale job.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("the window's own read answers first: the user's still waits")
        << QStringList { u"L"_s, u"U"_s, u"l+"_s, u"u-"_s };
    QTest::newRow("the user's request answers first: the read begun before it no longer counts")
        << QStringList { u"L"_s, u"U"_s, u"u-"_s, u"l-"_s };
    QTest::newRow("a read begun after the user's request counts beside it")
        << QStringList { u"U"_s, u"L"_s, u"u+"_s, u"l-"_s };
    QTest::newRow("a request overtaken by a later one no longer counts")
        << QStringList { u"U"_s, u"V"_s, u"v-"_s, u"u-"_s };
    QTest::newRow("an overtaken request dropped unanswered is let go")
        << QStringList { u"U"_s, u"V"_s, u"!u"_s, u"v-"_s };
    QTest::newRow("the later request's answer ends the wait of an overtaken one still out")
        << QStringList { u"U"_s, u"L"_s, u"V"_s, u"l+"_s, u"v-"_s };
}

void TstForm::showsItsWaitUntilEveryWaitThatCountsIsAnswered()
{
    QFETCH(QStringList, steps);
    const auto grace = StorageGrace();
    SetStorageGrace(std::chrono::milliseconds::zero());
    TestForm form;
    auto* control = new QWidget(&form);
    form.Finish();
    bool waiting = false;
    form.OnStorageWait = [&](bool shown) { waiting = shown; };

    std::map<QChar, sonabel::files::PendingRef<int>> out;
    std::map<QChar, std::weak_ptr<sonabel::files::Pending<int>>> watched;
    QString handed;
    for (const QString& step : steps) {
        if (step.size() == 1) {
            const QChar name = step[0].toLower();
            auto pending = sonabel::files::MakePending<int>();
            watched[name] = pending;
            const auto ticket
                = step == u"L"_s ? sonabel::files::RequestTicket() : form.NextRequest();
            WhenReadyFor<int>(
                control, pending, ticket, [&handed, name](const int&) { handed += name; });
            QVERIFY2(waiting, qPrintable(step));
            out[name] = std::move(pending);
        } else if (step[0] == u'!') {
            out.erase(step[1]);
            QVERIFY2(watched[step[1]].expired(), "a dropped request is kept alive");
        } else {
            const QChar name = step[0];
            std::thread worker([job = std::move(out[name])] { job->Set(1); });
            worker.join();
            out.erase(name);
            QTRY_VERIFY2(watched[name].expired(), qPrintable(step));
            QCOMPARE(waiting, step[1] == u'+');
        }
    }
    QVERIFY(!waiting);
    QVERIFY(!form.WaitsOnStorage());
    // The window's own read and the latest request are always handed their results.
    QVERIFY(handed.contains(u'l') || !steps.contains(u"L"_s));
    SetStorageGrace(grace);
}

QTEST_MAIN(TstForm)
#include "tst_form.moc"
