// The about box: opened modally from the banner, closed by "O K" or its close box, the focus
// kept off "O K", and the WAV list focused afterwards.
#include "tests/forms/ProgramUnderTest.h"

#include "forms/Unit3.h"
#include "forms/tavu.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each test gets a fresh program started in the temporary folder, which holds one file, a.wav.
class TstAboutBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    // Destroying the program here removes the forms before the next init builds new ones.
    void cleanup() { program_.reset(); }

    void bannerOpensBoxModallyAndListHasFocusAfter_data();
    void bannerOpensBoxModallyAndListHasFocusAfter();
    void everyPaintPutsFocusOnPanelAndOkIsNoTabStop();

private:
    // One folder serves every test of the class, because init runs again in the same dir_.
    QTemporaryDir dir_;
    std::unique_ptr<ProgramUnderTest> program_;
};

void TstAboutBox::init()
{
    // An empty file is enough for the WAV list to show one item, as the final count checks.
    QFile file(dir_.path() + u"/a.wav"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    program_ = std::make_unique<ProgramUnderTest>(dir_.path());
    program_->ShowMainForm();
}

// Each row picks the widget that holds focus before the banner is clicked, and whether the box is
// closed by its close box or by "O K".
void TstAboutBox::bannerOpensBoxModallyAndListHasFocusAfter_data()
{
    QTest::addColumn<QString>("focusBefore");
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("from the folder list, closed by O K") << u"DirectoryListBox1"_s << false;
    QTest::newRow("from the PLAY button, closed by O K") << u"BitBtn1"_s << false;
    QTest::newRow("from the drive box, closed by the close box") << u"DriveComboBox1"_s << true;
    QTest::newRow("from the WAV list itself, closed by O K") << u"ListView1"_s << false;
}

void TstAboutBox::bannerOpensBoxModallyAndListHasFocusAfter()
{
    QFETCH(QString, focusBefore);
    QFETCH(bool, closeBox);
    auto* before = Form1->findChild<QWidget*>(focusBefore);
    QVERIFY(before);
    before->setFocus();
    // QTRY_COMPARE waits while events are processed, since focus changes arrive through the event
    // loop.
    QTRY_COMPARE(QApplication::focusWidget(), before);

    bool shownModally = false;
    bool browserBlocked = false;
    QString caption;
    bool closedByUs = false;
    // The banner click below shows the box modally and returns only once the box closes. A
    // zero-time timer therefore fires inside the box's own event loop and inspects it while it is
    // up. QVERIFY in this lambda only leaves the lambda, so the outcomes are kept in flags and
    // checked after the click returns.
    QTimer::singleShot(0, Form3, [&] {
        QTRY_VERIFY(Form3->isVisible());
        shownModally = Form3->IsModal() && QApplication::activeModalWidget() == Form3;
        caption = Form3->windowTitle();
        // A click on the browser window goes nowhere while the box is up.
        int clicks = 0;
        // The handler is swapped for a counter during the probe, then restored to the form's own
        // handler so later tests see the real button.
        Form1->BitBtn2->OnClick = [&](TObject*) { ++clicks; };
        QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {},
            Form1->BitBtn2->mapTo(Form1, Form1->BitBtn2->rect().center()));
        browserBlocked = clicks == 0;
        Form1->BitBtn2->OnClick = [](TObject* sender) { Form1->BitBtn2Click(sender); };
        // Set before closing, so a box that closes some other way leaves the flag false and the
        // test fails.
        closedByUs = true;
        if (closeBox)
            Form3->close();
        else
            QTest::mouseClick(Form3->windowHandle(), Qt::LeftButton, {},
                Form3->Button1->mapTo(Form3, Form3->Button1->rect().center()));
    });
    // Clicking the banner opens the box.
    QTest::mouseClick(Form1->Image1, Qt::LeftButton, {}, QPoint(20, 10));

    QVERIFY(closedByUs);
    QVERIFY(shownModally);
    QVERIFY(browserBlocked);
    QCOMPARE(caption, u"Version Information"_s);
    QVERIFY(!Form3->isVisible());
    QVERIFY(!Form3->IsModal());
    // Whatever held focus before the box opened, focus ends on the WAV list.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form1->ListView1));
    QCOMPARE(Form1->ListView1->Items()->Count(), 1);
    // Opening and closing the box must not raise any message box.
    QVERIFY(program_->App().MessageBoxCalls().empty());
}

void TstAboutBox::everyPaintPutsFocusOnPanelAndOkIsNoTabStop()
{
    // Both the Qt focus policy and the form's TabStop property are checked, since either one could
    // let Tab reach the button.
    QVERIFY(!(Form3->Button1->focusPolicy() & Qt::TabFocus));
    QVERIFY(!Form3->Button1->TabStop());
    QCOMPARE(Form3->Button1->text(), u"O K"_s);

    bool focusOnPanelAtFirst = false;
    bool focusBackAfterRepaint = false;
    bool tabNeverReachesOk = true;
    // The same nested-loop approach as above: the lambda runs while the box is open.
    QTimer::singleShot(0, Form3, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(Form3));
        QTRY_COMPARE(Form3->focusWidget(), static_cast<QWidget*>(Form3->Panel1));
        focusOnPanelAtFirst = true;
        // Three presses of Tab step through the box's focusable widgets; any that lands on "O K"
        // clears the flag.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(Form3->windowHandle(), Qt::Key_Tab);
            QCoreApplication::processEvents();
            if (Form3->focusWidget() == Form3->Button1)
                tabNeverReachesOk = false;
        }
        // Focus is forced onto "O K" and the box repainted; each paint must move focus back to the
        // panel.
        Form3->Button1->setFocus();
        Form3->repaint();
        focusBackAfterRepaint = Form3->focusWidget() == Form3->Panel1;
        // Clicking "O K" closes the box, which lets the banner click below return.
        Form3->Button1->click();
    });
    QTest::mouseClick(Form1->Image1, Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(focusOnPanelAtFirst);
    QVERIFY(tabNeverReachesOk);
    QVERIFY(focusBackAfterRepaint);
    QVERIFY(!Form3->isVisible());
}

QTEST_MAIN(TstAboutBox)
#include "tst_aboutbox.moc"
