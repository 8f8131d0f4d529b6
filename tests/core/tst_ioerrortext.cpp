/*
 * Checks IoErrorText, which turns an I/O error code into Japanese text. The tested codes 2 to 5,
 * 100, 101 and 106 get fixed messages. The other tested codes, including zero, a negative code,
 * and codes near or far from those, get a generic message with the code in signed decimal.
 */
#include "core/IoErrorText.h"

#include <QTest>

using namespace sonabel::core;
using namespace Qt::StringLiterals;

class TestIoErrorText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void text_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("2 file not found") << 2 << u"ファイルが見つかりません"_s;
        QTest::newRow("3 invalid file name") << 3 << u"不正なファイル名です"_s;
        QTest::newRow("4 too many open files") << 4 << u"オープンしたファイルが多すぎます"_s;
        QTest::newRow("5 access denied") << 5 << u"ファイルへのアクセスが拒否されました"_s;
        QTest::newRow("100 read past the end") << 100 << u"ファイルの末尾以降を読み込みました"_s;
        QTest::newRow("101 disk full") << 101 << u"ディスクがいっぱいです"_s;
        QTest::newRow("106 not a number") << 106 << u"入力値が数値ではありません"_s;
        QTest::newRow("another code in decimal") << 21 << u"I/O エラー (21)"_s;
        // Code 1 has no text of its own even though code 2 does.
        QTest::newRow("code 1 between table rows") << 1 << u"I/O エラー (1)"_s;
        QTest::newRow("code 0") << 0 << u"I/O エラー (0)"_s;
        QTest::newRow("negative code keeps its sign") << -5 << u"I/O エラー (-5)"_s;
        QTest::newRow("large code") << 1921 << u"I/O エラー (1921)"_s;
    }
    void text()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(IoErrorText(code)), text);
    }
};

QTEST_APPLESS_MAIN(TestIoErrorText)
#include "tst_ioerrortext.moc"
