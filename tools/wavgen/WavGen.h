#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Writes the small WAV fixtures that tests, fuzzers, benchmarks and the demo folder use.
// Nothing binary is committed: every fixture is made on the spot from these descriptions.
namespace sonabel::wavgen {

struct ToneSpec {
    int sampleRate = 44100;
    int channels = 1;
    int format = 0; // libsndfile's major | subtype; 0 means WAV 16-bit PCM
    double frequency = 440.0; // the same sine on every channel
    double seconds = 0.25;
    double amplitude = 0.5;
};

// Writes a sine tone with libsndfile in the given format (which may also be AIFF, FLAC and so
// on: the name does not choose it). Starts and ends abruptly, so tests can find both edges.
// False when libsndfile refuses the format or the file cannot be written.
[[nodiscard]] bool WriteToneWav(const std::string& path, const ToneSpec& spec);

// The fields of a canonical 44-byte PCM header, each written exactly as given, however absurd.
struct RawHeader {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;
    std::uint32_t dataBytes = 0; // also the number of data bytes that follow
};

// A canonical header followed by `dataBytes` bytes of 16-bit-style tone data (bytes of a
// 440 Hz sine at 44.1 kHz, whatever the header says). Byte rate and block align follow from
// the fields as a writer would compute them.
[[nodiscard]] std::vector<unsigned char> BuildRawWav(const RawHeader& header);

// Writes bytes as they are. False when the file cannot be written whole.
[[nodiscard]] bool WriteBytes(const std::string& path, std::span<const unsigned char> bytes);

// Reads a whole file (for fixtures derived from others, e.g. truncated copies).
[[nodiscard]] std::vector<unsigned char> ReadBytes(const std::string& path);

// One fixture for each WAVE encoding the sound service decodes, for tables of cases.
struct NamedFormat {
    const char* name;
    int format;
};
[[nodiscard]] std::span<const NamedFormat> WaveEncodings();

} // namespace sonabel::wavgen
