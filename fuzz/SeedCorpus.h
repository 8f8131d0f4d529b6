#pragma once

#include <string>
#include <vector>

namespace sonabel::fuzz {

// One seed: a file name inside the corpus folder and its bytes.
struct Seed {
    std::string name;
    std::vector<unsigned char> bytes;
};

// WAVE files of every encoding the sound service decodes, mono and stereo, truncated copies of
// them, canonical headers with absurd fields, and files of other formats named .wav.
std::vector<Seed> WaveSeeds();

// Writes `seeds` into the first corpus folder named on libFuzzer's command line, but only when
// that folder is empty, so a grown corpus is never disturbed.
void WriteSeedsIfCorpusEmpty(int argc, char** argv, const std::vector<Seed>& seeds);

} // namespace sonabel::fuzz
