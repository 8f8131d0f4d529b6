#pragma once

#include "platform/files/FolderChanges.h"
#include "platform/sound/FileBlocks.h"
#include "platform/sound/FrameSource.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sonabel::sound {

class PrefetchBuffer;
class WaveDecoder;

// A sound made ready to start: its file opened, its first bytes read, and its beginning decoded
// into memory, so that the device can be handed it without one more call on the volume. The
// rest streams from `decoder` into `buffer` once it plays.
struct PreparedSound {
    PreparedSound();
    ~PreparedSound();
    PreparedSound(PreparedSound&&) noexcept;
    PreparedSound& operator=(PreparedSound&&) noexcept;

    // The file's first bytes (at most kHeadBytes), when it could be opened.
    std::optional<std::vector<unsigned char>> head;
    // The file as it was opened, to tell a later version of it from this one: taken for a
    // sound read ahead, which may be played long after.
    std::optional<FileStamp> stamp;
    // Read through the desktop's file layer (a file on a share): its stamp is the server's.
    bool throughDesktop = false;
    // Empty when the file cannot be decoded: it plays the default sound.
    std::unique_ptr<WaveDecoder> decoder;
    std::shared_ptr<PrefetchBuffer> buffer;
    bool decodedWhole = false;
    // Calls on its volume came back within a few milliseconds: a little decoded ahead is enough
    // for it to start.
    bool fastVolume = true;
    // Taken before the file was opened: what this machine did to the name since is known
    // without a call on the volume. Empty when the folder could not be watched.
    std::optional<files::FolderChanges::Mark> unchangedSince;

    // The memory the preparation holds: decoded frames and the file's block.
    [[nodiscard]] std::size_t HeldBytes() const;
    // The source the device plays: the decoded frames, then what streams in behind them.
    [[nodiscard]] std::unique_ptr<FrameSource> MakeSource() const;
};

inline constexpr std::size_t kHeadBytes = 44;
// Decoded frames held ahead of the device per sound: about 10 s of 48 kHz stereo.
inline constexpr std::size_t kPrefetchBytes = 4u << 20;
// At most this much of a sound is decoded before it plays, however many channels it has.
inline constexpr std::size_t kPrimeBytes = 768u << 10;

enum class PrimeFor {
    // A sound asked for now: on a fast volume a few thousand frames, as little as lets it start
    // at once; on a slow one enough to play through the slowest read seen.
    Play,
    // A neighbour read ahead: at least half a second.
    ReadAhead,
};

// How a file is reached.
struct FileRoute {
    // Through the desktop's file layer where it can be: the folder is on gvfs's FUSE volume.
    bool desktop = false;
    // Waited for before each call on the share, so that a sound asked for goes first in the
    // client's one queue; unused for files reached through the kernel.
    files::DesktopFile::BeforeCall beforeCall;
};

// Opens `name` in the folder `dirFd` and decodes its beginning; a file that cannot be opened
// gives no head and no decoder, one that cannot be decoded a head and no decoder. Blocks on the
// volume: runs on a storage worker.
[[nodiscard]] PreparedSound PrepareSound(
    int dirFd, const std::string& name, PrimeFor purpose, const FileRoute& route = {});

// Whether `name` in `dirFd` is still the file `sound` was prepared from (and it could be
// opened then), or still cannot be opened (and it could not). A file read through the desktop's
// file layer is asked of the server: gvfs's FUSE bridge answers a stat of a name it holds open
// from its handle, which keeps the file as it was opened.
[[nodiscard]] bool StillTheSame(int dirFd, const std::string& name, const PreparedSound& sound);

} // namespace sonabel::sound
