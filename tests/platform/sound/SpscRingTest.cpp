/*
 * Checks the ring that carries interleaved float frames from one writer to one reader: frames come
 * out in order across the wrap, a write stops at capacity, a cut drops what is still unread, and
 * two threads pass a long sequence through it. SpscRing::Create gives each test a Writer and
 * Reader pair for a channel count and a capacity in frames. Frames are written through the Writer
 * and taken through the Reader, and freeFrames and pendingFrames are asked of the Writer. Every
 * sample written names its frame and channel, so each check is a plain comparison.
 */
#include "platform/sound/SpscRing.h"

#include <QtTest>

#include <thread>
#include <type_traits>
#include <vector>

using sonabel::sound::SpscRing;

// Both ends can be moved but not copied, so neither can be duplicated; the threaded test moves the
// Writer into its producer thread.
static_assert(!std::is_copy_constructible_v<
                  SpscRing::Writer> && std::is_move_constructible_v<SpscRing::Writer>);
static_assert(!std::is_copy_constructible_v<
                  SpscRing::Reader> && std::is_move_constructible_v<SpscRing::Reader>);

class SpscRingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsFramesInOrderAcrossTheWrap_data();
    void keepsFramesInOrderAcrossTheWrap();
    void writeStopsAtCapacity();
    void cutDropsUnreadFramesAndKeepsLaterOnes_data();
    void cutDropsUnreadFramesAndKeepsLaterOnes();
    void threadsPassASequenceWithoutLossOrReorder();
};

// Frame k of channel c holds k * 10 + c, so any loss, repeat or channel slip shows.
static std::vector<float> Frames(std::size_t first, std::size_t count, int channels)
{
    std::vector<float> out;
    // Interleaved as the ring holds them: stereo from frame 3 gives 30, 31, 40, 41 and so on.
    // Values stay distinct for up to ten channels.
    for (std::size_t k = first; k < first + count; ++k)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<float>(k * 10 + static_cast<std::size_t>(c)));
    return out;
}

void SpscRingTest::keepsFramesInOrderAcrossTheWrap_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("chunk");
    // With capacity 16, chunks of 4 end exactly at the wrap, while chunks of 5 and 3 straddle it:
    // the fourth chunk of 5 covers slots 15 to 19, that is 15, 0, 1, 2, 3.
    QTest::newRow("mono, chunks that divide the capacity") << 1 << 4;
    QTest::newRow("stereo, chunks that straddle the end") << 2 << 5;
    QTest::newRow("six channels, odd chunks") << 6 << 3;
}

void SpscRingTest::keepsFramesInOrderAcrossTheWrap()
{
    QFETCH(int, channels);
    QFETCH(int, chunk);
    auto [writer, reader] = SpscRing::Create(channels, 16);
    QCOMPARE(writer.capacityFrames(), std::size_t(16));
    const auto n = static_cast<std::size_t>(chunk);
    std::size_t next = 0;
    for (int round = 0; round < 20; ++round) {
        const std::vector<float> in = Frames(next, n, channels);
        QCOMPARE(writer.write(in.data(), n), n);
        std::vector<float> out(in.size(), -1.0f);
        // The read asks for three frames more than were written; it must return only the n that
        // are there.
        QCOMPARE(reader.read(out.data(), n + 3), n);
        QCOMPARE(out, in);
        next += n;
    }
    QCOMPARE(writer.pendingFrames(), std::size_t(0));
}

void SpscRingTest::writeStopsAtCapacity()
{
    auto [writer, reader] = SpscRing::Create(2, 8);
    const std::vector<float> in = Frames(0, 11, 2);
    // Eleven frames offered to an 8-frame ring: write takes 8 and reports 8.
    QCOMPARE(writer.write(in.data(), 11), std::size_t(8));
    QCOMPARE(writer.freeFrames(), std::size_t(0));
    std::vector<float> out(22);
    QCOMPARE(reader.read(out.data(), 3), std::size_t(3));
    QCOMPARE(writer.freeFrames(), std::size_t(3));
    // in.data() + 16 is frame 8 of the stereo input, so frames 8 to 10 follow the eight taken;
    // after 3 were read, the ring holds frames 3 to 10.
    QCOMPARE(writer.write(in.data() + 16, 3), std::size_t(3));
    QCOMPARE(reader.read(out.data(), 11), std::size_t(8));
    out.resize(16);
    QCOMPARE(out, Frames(3, 8, 2));
}

void SpscRingTest::cutDropsUnreadFramesAndKeepsLaterOnes_data()
{
    QTest::addColumn<int>("readBeforeCut");
    QTest::addColumn<int>("writtenAfterCut");
    QTest::newRow("cut with nothing read yet") << 0 << 3;
    QTest::newRow("cut after a partial read") << 2 << 4;
    QTest::newRow("cut with nothing after it leaves silence") << 1 << 0;
}

void SpscRingTest::cutDropsUnreadFramesAndKeepsLaterOnes()
{
    QFETCH(int, readBeforeCut);
    QFETCH(int, writtenAfterCut);
    auto [writer, reader] = SpscRing::Create(1, 16);
    const std::vector<float> old = Frames(0, 6, 1);
    QCOMPARE(writer.write(old.data(), 6), std::size_t(6));
    std::vector<float> out(16, -1.0f);
    QCOMPARE(reader.read(out.data(), static_cast<std::size_t>(readBeforeCut)),
        std::size_t(readBeforeCut));
    // The 6 - readBeforeCut old frames still unread must not come out after this; only frames
    // written after the cut are read.
    writer.cut();
    const std::vector<float> fresh = Frames(100, static_cast<std::size_t>(writtenAfterCut), 1);
    QCOMPARE(writer.write(fresh.data(), fresh.size()), fresh.size());
    out.assign(16, -1.0f);
    QCOMPARE(reader.read(out.data(), 16), fresh.size());
    out.resize(fresh.size());
    QCOMPARE(out, fresh);
    QCOMPARE(writer.pendingFrames(), std::size_t(0));
}

void SpscRingTest::threadsPassASequenceWithoutLossOrReorder()
{
    constexpr std::size_t kTotal = 2'000'000;
    // Blocks of 97 frames in and reads of 61 out against a 1024-frame ring put block edges and the
    // wrap at shifting places.
    auto [writer, reader] = SpscRing::Create(2, 1024);
    std::thread producer([w = std::move(writer)]() mutable {
        std::vector<float> block;
        for (std::size_t next = 0; next < kTotal;) {
            const std::size_t n = std::min<std::size_t>(97, kTotal - next);
            block.clear();
            for (std::size_t k = next; k < next + n; ++k) {
                // k modulo 65536 keeps every value an exact float; the second channel carries the
                // negation, so a swap or slip between channels shows.
                block.push_back(static_cast<float>(k % 65536));
                block.push_back(-static_cast<float>(k % 65536));
            }
            std::size_t done = 0;
            // A write takes fewer frames than offered while the ring is full, so the producer
            // offers the rest again until all of them are in.
            while (done < n)
                done += w.write(block.data() + 2 * done, n - done);
            next += n;
        }
    });
    std::vector<float> out(2 * 61);
    std::size_t expected = 0;
    bool inOrder = true;
    while (expected < kTotal && inOrder) {
        const std::size_t got = reader.read(out.data(), 61);
        for (std::size_t i = 0; i < got && inOrder; ++i, ++expected) {
            const auto want = static_cast<float>(expected % 65536);
            inOrder = out[2 * i] == want && out[2 * i + 1] == -want;
        }
    }
    producer.join();
    QVERIFY2(inOrder, qPrintable(QStringLiteral("frame %1 arrived wrong").arg(expected)));
    QCOMPARE(expected, kTotal);
}

QTEST_GUILESS_MAIN(SpscRingTest)
#include "SpscRingTest.moc"
