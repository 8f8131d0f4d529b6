#pragma once

#include "tools/wavgen/WavGen.h"

#include <QByteArray>

#include <string>

// WAV fixtures kept in QByteArray table columns, so a row can hold a broken or odd file whole
// and the test function writes it where the code under test will look.
namespace sonabel::testsupport {

// A canonical header with these fields and its data, as wavgen::BuildRawWav makes them.
[[nodiscard]] QByteArray RawWav(const wavgen::RawHeader& header);

// Writes the bytes as they are; false when the file cannot be written whole.
[[nodiscard]] bool WriteWavBytes(const std::string& path, const QByteArray& bytes);

} // namespace sonabel::testsupport
