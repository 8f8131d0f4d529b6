/*
 * Checks that ExceptionDisplayText ends a message with a full stop only when its last character
 * sorts above '.'. Messages that already end in '.', end in lower punctuation, or are empty stay
 * unchanged. Each row sends a QString through UTF-8 bytes and back, so the Japanese row checks a
 * multibyte ending.
 */
#include "core/ExceptionText.h"

#include <QTest>

using namespace sonabel::core;
using namespace Qt::StringLiterals;

class TestExceptionText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a letter at the end gets a full stop")
            << u"Invalid input"_s << u"Invalid input."_s;
        QTest::newRow("a digit at the end gets one (sorts above '.')")
            << u"Error 5"_s << u"Error 5."_s;
        QTest::newRow("'/' sorts just above '.' and gets one") << u"a/"_s << u"a/."_s;
        QTest::newRow("a Japanese last character gets one")
            << u"ファイルが見つかりません"_s << u"ファイルが見つかりません."_s;
        QTest::newRow("')' sorts below '.' and gets none")
            << u"I/O エラー (21)"_s << u"I/O エラー (21)"_s;
        QTest::newRow("'.' itself gets none") << u"Done."_s << u"Done."_s;
        QTest::newRow("'-' sorts just below '.' and gets none") << u"a-"_s << u"a-"_s;
        QTest::newRow("'!' gets none") << u"Stop!"_s << u"Stop!"_s;
        // A null QString becomes an empty std::string, and nothing is appended to it.
        QTest::newRow("an empty message stays empty") << QString() << QString();
    }
    void fullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(ExceptionDisplayText(message.toStdString())), shown);
    }
};

// The tests need no application object, so the runner starts without one.
QTEST_APPLESS_MAIN(TestExceptionText)
#include "tst_exceptiontext.moc"
