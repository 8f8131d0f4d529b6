/*
 * Loads GIO at run time. LoadGio opens the shared library and fills a GioCalls by looking up each
 * entry point by name. TheGio builds that set once and hands the same copy to every caller. loaded
 * is true only when the library opened and every lookup succeeded.
 */
#include "platform/files/GioCalls.h"

#include <dlfcn.h>

namespace sonabel::files {
namespace {

// Casts dlsym's untyped result to the pointer type of the field it fills, so each field takes its
// type from the header's declarations; false when the symbol is absent.
template <typename Function> bool Resolve(void* library, const char* symbol, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, symbol));
    return function != nullptr;
}

GioCalls LoadGio()
{
    GioCalls gio;
    // Never closed: GIO keeps threads and types of its own once it has run.
    void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return gio;
    // The && chain stops at the first missing symbol, leaving loaded false.
    gio.loaded = Resolve(library, "g_file_new_for_path", gio.newForPath)
        && Resolve(library, "g_file_is_native", gio.isNative)
        && Resolve(library, "g_object_unref", gio.unref)
        && Resolve(library, "g_error_free", gio.errorFree)
        && Resolve(library, "g_file_enumerate_children", gio.enumerateChildren)
        && Resolve(library, "g_file_enumerator_next_file", gio.nextFile)
        && Resolve(library, "g_file_enumerator_close", gio.enumeratorClose)
        && Resolve(library, "g_file_info_get_name", gio.name)
        && Resolve(library, "g_file_info_get_file_type", gio.fileType)
        && Resolve(library, "g_file_read", gio.read)
        && Resolve(library, "g_file_query_info", gio.queryInfo)
        && Resolve(library, "g_file_input_stream_query_info", gio.streamQueryInfo)
        && Resolve(library, "g_input_stream_read", gio.streamRead)
        && Resolve(library, "g_input_stream_close", gio.streamClose)
        && Resolve(library, "g_seekable_seek", gio.seek)
        && Resolve(library, "g_file_info_get_attribute_uint64", gio.uint64Of)
        && Resolve(library, "g_file_info_get_attribute_uint32", gio.uint32Of);
    return gio;
}

} // namespace

const GioCalls& TheGio()
{
    // A function-local static is initialised once even when threads race on the first call.
    static const GioCalls gio = LoadGio();
    return gio;
}

} // namespace sonabel::files
