#pragma once

#include <gio/gio.h>

namespace sonabel::files {

// GIO's calls that the file services make on desktop shares, taken from the library when a
// share is first read. The program links only GLib (through Qt); loading GIO and GObject at
// every start would cost every user the start-up time that only users of shares need.
struct GioCalls {
    decltype(&g_file_new_for_path) newForPath = nullptr;
    decltype(&g_file_is_native) isNative = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    // listing a folder
    decltype(&g_file_enumerate_children) enumerateChildren = nullptr;
    decltype(&g_file_enumerator_next_file) nextFile = nullptr;
    decltype(&g_file_enumerator_close) enumeratorClose = nullptr;
    decltype(&g_file_info_get_name) name = nullptr;
    decltype(&g_file_info_get_file_type) fileType = nullptr;
    // reading a file and asking the server about it
    decltype(&g_file_read) read = nullptr;
    decltype(&g_file_query_info) queryInfo = nullptr;
    decltype(&g_file_input_stream_query_info) streamQueryInfo = nullptr;
    decltype(&g_input_stream_read) streamRead = nullptr;
    decltype(&g_input_stream_close) streamClose = nullptr;
    decltype(&g_seekable_seek) seek = nullptr;
    decltype(&g_file_info_get_attribute_uint64) uint64Of = nullptr;
    decltype(&g_file_info_get_attribute_uint32) uint32Of = nullptr;
    // false when the library or one of the calls is missing: then none of them may be called
    bool loaded = false;
};

// Loaded on the first call, from any thread, and kept for the process's life.
const GioCalls& TheGio();

} // namespace sonabel::files
