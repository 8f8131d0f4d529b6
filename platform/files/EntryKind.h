#pragma once

#include <string>

namespace sonabel::files {

// What a folder entry is, as the lists need it: a file (a regular file, or a link that leads to
// one), a folder (or a link to one), or anything else, which no list shows (FIFOs, sockets,
// devices, broken links, link loops).
enum class EntryKind { File, Folder, Other };

struct TypedEntry {
    std::string name; // the exact bytes, never re-encoded
    EntryKind kind;
};

} // namespace sonabel::files
