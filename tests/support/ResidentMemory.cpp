/*
 * Reads the second field of /proc/self/statm, the resident page count, and multiplies it by the
 * page size: 2560 pages of 4096 bytes give 10 MiB. A missing file or a failed parse leaves the
 * count at 0.
 */
#include "tests/support/ResidentMemory.h"

#include <cstdio>
#include <unistd.h>

namespace sonabel::testsupport {

double ResidentBytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

} // namespace sonabel::testsupport
