/*
 * Converts between wavgen's unsigned-char buffers and QByteArray, reinterpreting the same bytes
 * without altering them.
 */
#include "tests/support/WavFixtures.h"

#include <span>
#include <vector>

namespace sonabel::testsupport {

QByteArray RawWav(const wavgen::RawHeader& header)
{
    const std::vector<unsigned char> v = wavgen::BuildRawWav(header);
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

bool WriteWavBytes(const std::string& path, const QByteArray& bytes)
{
    // The span views the array's own storage; nothing is copied before wavgen writes it.
    return wavgen::WriteBytes(path,
        std::span(reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())));
}

} // namespace sonabel::testsupport
