/*
 * Checks the natural name order. CompareNames ignores ASCII letter case, compares each run of
 * digits by its numeric value however long, and breaks a tie between different names by their raw
 * bytes. NameLess wraps it as a less-than for sorting, NameOrderKey makes a key whose comparison
 * gives the same order up to that tie, and SortNames sorts a vector in place. The tests check
 * single pairs, a sorted list, the strict order laws, agreement between keys and CompareNames, and
 * that SortNames gives what std::stable_sort with NameLess gives.
 */
#include "core/NameOrder.h"
#include "tests/support/Bytes.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace sonabel::core;
using namespace Qt::StringLiterals;
using sonabel::testsupport::View;

namespace {

// Maps any comparison result to -1, 0 or 1, e.g. Sign(-7) is 0 - 1 = -1, so results of different
// size can be compared with each other.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// Names chosen to meet every branch of the order: case, digit runs of different lengths, leading
// zeros, digits against punctuation and letters, prefixes, non-ASCII bytes.
std::vector<std::string> TrickyNames()
{
    // The two long digit runs both go beyond 64 bits, and the empty name checks the lowest end of
    // the order.
    return { "a.wav", "A.WAV", "A.wav", "a1", "a01", "a001", "a1b", "a10", "a2", "a02", "a", "A",
        "ab", "aB", "a-1", "a_1", "a 1", "a.1", "0", "00", "000", "9", "10", "1a", "kick 2.wav",
        "kick 10.wav", "Kick 10.wav", "kick 010.wav", "x\xE8\xA1\xA8", "x\x95\x5C", "x", "",
        "99999999999999999999999", "100000000000000000000000", "_", "~", "Z", "z", "[", "`" };
}

// Random names over an alphabet, some with digit runs longer than the key's one-byte length.
std::vector<std::string> RandomNames(
    unsigned seed, const std::string& alphabet, int count, int maxLength)
{
    std::mt19937 random(seed);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        std::string name;
        // maxLength + 1 makes the length range inclusive: a maxLength of 6 gives lengths 0 to 6.
        const auto length = random() % static_cast<unsigned>(maxLength + 1);
        for (unsigned j = 0; j < length; ++j)
            name += alphabet[random() % alphabet.size()];
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> NamesFor(int set)
{
    switch (set) {
    case 0:
        return TrickyNames();
    case 1:
        return RandomNames(11, "aA019. ", 80, 6);
    case 2: {
        // Runs of 254, 255 and 300 digits meet both ways of writing a run's length in the key.
        std::vector<std::string> names;
        // Each length gives four names: all nines, a 1 followed by as many zeros (one digit longer
        // and larger), nines followed by a letter, and nines behind two leading zeros.
        for (const std::size_t digits :
            { std::size_t(1), std::size_t(254), std::size_t(255), std::size_t(300) }) {
            names.push_back("n" + std::string(digits, '9'));
            names.push_back("n1" + std::string(digits, '0'));
            names.push_back("n" + std::string(digits, '9') + "x");
            names.push_back("n00" + std::string(digits, '9'));
        }
        return names;
    }
    default:
        // Any other set number becomes the seed of a random draw over letters, digits,
        // punctuation, high bytes and the backslash.
        return RandomNames(static_cast<unsigned>(set), "aAbB0129.- _\x95\\\xE8", 60, 8);
    }
}

// Orders two names by their keys first and by raw bytes only on a key tie, which is the order
// CompareNames must give once both are reduced to a sign.
int KeyOrder(const std::string& a, const std::string& b)
{
    const int byKey = Sign(NameOrderKey(a).compare(NameOrderKey(b)));
    return byKey != 0 ? byKey : Sign(a.compare(b));
}

} // namespace

class TestNameOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pairs_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("digit runs by value: 2 before 10")
            << QByteArray("kick 2.wav") << QByteArray("kick 10.wav") << -1;
        QTest::newRow("digit runs by value across case")
            << QByteArray("KICK 9.wav") << QByteArray("kick 10.WAV") << -1;
        QTest::newRow("letter case ignored before the tie: a.wav before B.wav")
            << QByteArray("a.wav") << QByteArray("B.wav") << -1;
        QTest::newRow("letter case ignored: B.WAV before c.wav")
            << QByteArray("B.WAV") << QByteArray("c.wav") << -1;
        QTest::newRow("case-only tie broken by raw bytes: A.WAV before a.wav")
            << QByteArray("A.WAV") << QByteArray("a.wav") << -1;
        QTest::newRow("identical names are equal")
            << QByteArray("x.wav") << QByteArray("x.wav") << 0;
        QTest::newRow("leading zeros tie on value, then raw bytes")
            << QByteArray("x01") << QByteArray("x1") << -1;
        QTest::newRow("value beats leading zeros: x001 before x2")
            << QByteArray("x001") << QByteArray("x2") << -1;
        // Byte order would put "a12" first, since '1' < '9'; value order puts 12 after 9.
        QTest::newRow("shared prefix ending in a digit run: a12 after a9")
            << QByteArray("a12") << QByteArray("a9") << 1;
        QTest::newRow("shared leading digit, the whole run counts: a100 after a19")
            << QByteArray("a100") << QByteArray("a19") << 1;
        QTest::newRow("shared digits then different runs: a123 after a13")
            << QByteArray("a123") << QByteArray("a13") << 1;
        QTest::newRow("prefix sorts first") << QByteArray("kick") << QByteArray("kick.wav") << -1;
        QTest::newRow("runs longer than 64 bits compare by value")
            << QByteArray("n99999999999999999999999") << QByteArray("n100000000000000000000000")
            << -1;
        QTest::newRow("a digit run sorts where a digit would: '-' before digits")
            << QByteArray("a-") << QByteArray("a5") << -1;
        QTest::newRow("a digit run sorts where a digit would: letters after digits")
            << QByteArray("a5") << QByteArray("ab") << -1;
        QTest::newRow("non-ASCII sorts after ASCII letters")
            << QByteArray("z") << QByteArray("\xE8\xA1\xA8") << -1;
        QTest::newRow("empty name first") << QByteArray() << QByteArray("a") << -1;
    }
    void pairs()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(int, sign);
        // Each pair is checked both ways, so the order must be antisymmetric, and NameLess must
        // say less exactly when the sign is -1.
        QCOMPARE(Sign(CompareNames(View(a), View(b))), sign);
        QCOMPARE(Sign(CompareNames(View(b), View(a))), -sign);
        QCOMPARE(NameLess {}(View(a), View(b)), sign < 0);
    }

    void sortedList_data()
    {
        QTest::addColumn<QStringList>("expected");
        // Case-only and leading-zero ties fall back to raw bytes. "Kick.wav" comes before
        // "kick.wav" because 'K' sorts before 'k'. "kick01.wav" comes before "kick1.wav" because
        // '0' sorts before '1'.
        QTest::newRow("a folder of drum sounds") << QStringList { u"A.WAV"_s, u"b.Wav"_s,
            u"hat 1.wav"_s, u"Hat 2.wav"_s, u"hat 10.wav"_s, u"Kick.wav"_s, u"kick.wav"_s,
            u"kick01.wav"_s, u"kick1.wav"_s, u"kick2.wav"_s, u"x.wav"_s };
    }
    void sortedList()
    {
        QFETCH(QStringList, expected);
        std::vector<std::string> names;
        for (const QString& name : expected)
            names.push_back(name.toStdString());
        // Twenty shuffles with seed 7 must all give the same list, which holds only if no two
        // different names tie.
        std::mt19937 random(7);
        for (int round = 0; round < 20; ++round) {
            std::shuffle(names.begin(), names.end(), random);
            std::sort(names.begin(), names.end(), NameLess {});
            QStringList sorted;
            for (const std::string& name : names)
                sorted << QString::fromStdString(name);
            QCOMPARE(sorted, expected);
        }
    }

    // std::sort is undefined on an order that is not a strict weak order; check the laws on every
    // pair and triple of the tricky names.
    void strictTotalOrder_data()
    {
        QTest::addColumn<int>("seed");
        QTest::newRow("hand-picked tricky names") << 0;
        QTest::newRow("random names over a A 0 1 9 . blank") << 1;
        QTest::newRow("random names over other random names") << 2;
    }
    // Seed 0 uses the tricky names; any other seed draws 60 names of up to 5 bytes over "aA019. ",
    // which may repeat.
    void strictTotalOrder()
    {
        QFETCH(int, seed);
        std::vector<std::string> names = TrickyNames();
        if (seed != 0) {
            names.clear();
            std::mt19937 random(static_cast<unsigned>(seed));
            const std::string alphabet = "aA019. ";
            for (int i = 0; i < 60; ++i) {
                std::string name;
                const auto length = random() % 6;
                for (unsigned j = 0; j < length; ++j)
                    name += alphabet[random() % alphabet.size()];
                names.push_back(name);
            }
        }
        for (const std::string& a : names) {
            // A name never sorts before or after itself.
            QCOMPARE(CompareNames(a, a), 0);
            for (const std::string& b : names) {
                const int ab = Sign(CompareNames(a, b));
                QCOMPARE(Sign(CompareNames(b, a)), -ab);
                // Repeated random names are skipped here, since only different names must not tie.
                if (a != b)
                    QVERIFY2(ab != 0, (a + " ties with " + b).c_str());
                for (const std::string& c : names) {
                    // Transitivity is checked over every triple; the 40 tricky names give 64000
                    // triples.
                    if (ab < 0 && CompareNames(b, c) < 0)
                        QVERIFY2(CompareNames(a, c) < 0, (a + " < " + b + " < " + c).c_str());
                }
            }
        }
    }

    // Sorting by keys must give exactly CompareNames' order, tie-break included.
    void keyOrderAgrees_data()
    {
        QTest::addColumn<int>("set");
        QTest::newRow("hand-picked tricky names") << 0;
        QTest::newRow("random names over a A 0 1 9 . blank") << 1;
        QTest::newRow("digit runs too long for a one-byte length") << 2;
        QTest::newRow("random names with non-ASCII bytes and backslashes") << 3;
    }
    // Every ordered pair of the set is compared, each name against itself included.
    void keyOrderAgrees()
    {
        QFETCH(int, set);
        const std::vector<std::string> names = NamesFor(set);
        for (const std::string& a : names) {
            for (const std::string& b : names)
                QVERIFY2(KeyOrder(a, b) == Sign(CompareNames(a, b)), (a + " against " + b).c_str());
        }
    }

    void sortNames_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("copies");
        // One copy of the tricky names is set against several copies, which make the lists longer
        // and full of shared prefixes.
        QTest::newRow("few names, sorted without keys") << 0 << 1;
        QTest::newRow("many names with equal keys, sorted by keys") << 0 << 5;
        QTest::newRow("many random names, sorted by keys") << 1 << 4;
        QTest::newRow("long digit runs, sorted by keys") << 2 << 8;
        QTest::newRow("non-ASCII and backslashes, sorted by keys") << 3 << 4;
    }
    void sortNames()
    {
        QFETCH(int, set);
        QFETCH(int, copies);
        // Copies differ in a suffix, so the list holds many names that tie on a long prefix.
        std::vector<std::string> names;
        for (int copy = 0; copy < copies; ++copy) {
            // Copy 1 adds ".1", copy 2 adds "2", copy 3 adds ".3", and so on. "a" with copy 2
            // becomes "a2", which is already a tricky name, so identical names can occur.
            for (const std::string& name : NamesFor(set))
                names.push_back(
                    copy == 0 ? name : name + (copy % 2 ? "." : "") + std::to_string(copy));
        }
        std::mt19937 random(3);
        std::shuffle(names.begin(), names.end(), random);
        std::vector<std::string> expected = names;
        // Identical names compare equal under NameLess, so their order does not matter, and every
        // other pair is strictly ordered, so this stable sort is a unique reference.
        std::stable_sort(expected.begin(), expected.end(), NameLess {});
        SortNames(names);
        QCOMPARE(names.size(), expected.size());
        QVERIFY(names == expected);
    }
};

QTEST_APPLESS_MAIN(TestNameOrder)
#include "tst_nameorder.moc"
