#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace sonabel::sound {

// A lock-free ring of interleaved float frames between exactly one writer and one reader.
//
// Threading: the Writer belongs to one thread (the decoder thread), the Reader to another (the
// audio callback); neither side ever blocks, locks or allocates. Indices are 64-bit frame counts
// that only grow, published with release stores and read with acquire loads, so a side sees
// every sample the other published before the index that tells it so.
//
// Cutting: the writer can drop everything it has written so far without touching the reader's
// index. It publishes the cut position; the reader skips to it on its next read. Until then the
// dropped frames still occupy space, so a writer that keeps the ring well below capacity always
// has room for the start of a new sound right after a cut.
class SpscRing {
    struct Shared;

public:
    class Writer {
    public:
        Writer() = default;
        Writer(Writer&&) noexcept = default;
        Writer& operator=(Writer&&) noexcept = default;
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        [[nodiscard]] bool valid() const noexcept { return shared_ != nullptr; }
        [[nodiscard]] int channels() const noexcept;
        [[nodiscard]] std::size_t capacityFrames() const noexcept;
        // Frames written and not yet consumed or skipped by the reader (cut frames included).
        [[nodiscard]] std::size_t pendingFrames() const noexcept;
        [[nodiscard]] std::size_t freeFrames() const noexcept;
        // Writes up to `frames` whole frames; returns how many fitted.
        std::size_t write(const float* interleaved, std::size_t frames) noexcept;
        // Everything written so far is dropped unread; the sound it was ends there.
        void cut() noexcept;
        // The sound being written has more to come: a reader that finds the ring short now
        // is running dry in the middle of it.
        void soundContinues() noexcept;
        // Everything of the sound is written: a reader that reaches its end has finished it.
        void soundEnds() noexcept;

    private:
        friend class SpscRing;
        explicit Writer(std::shared_ptr<Shared> shared)
            : shared_(std::move(shared))
        { }
        std::shared_ptr<Shared> shared_;
    };

    class Reader {
    public:
        Reader() = default;
        Reader(Reader&&) noexcept = default;
        Reader& operator=(Reader&&) noexcept = default;
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        [[nodiscard]] bool valid() const noexcept { return shared_ != nullptr; }
        [[nodiscard]] int channels() const noexcept;
        // Copies up to `frames` frames into `out`, first skipping anything the writer cut;
        // returns how many were copied.
        std::size_t read(float* out, std::size_t frames) noexcept;
        // Whether the sound written has frames the reader has not had yet, or more to come.
        [[nodiscard]] bool soundUnderWay() const noexcept;

    private:
        friend class SpscRing;
        explicit Reader(std::shared_ptr<Shared> shared)
            : shared_(std::move(shared))
        { }
        std::shared_ptr<Shared> shared_;
    };

    // Makes a ring of at least `minCapacityFrames` frames (rounded up to a power of two).
    static std::pair<Writer, Reader> Create(int channels, std::size_t minCapacityFrames);
};

} // namespace sonabel::sound
