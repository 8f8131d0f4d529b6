#include "platform/files/DesktopFolderReader.h"

#include "platform/files/GioCalls.h"

namespace sonabel::files {
namespace {

// Links are followed (the enumerator is asked without G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS), so
// a link to a file says regular, and a broken one says symbolic link. A type the share cannot
// tell (unknown) is not taken for a file.
EntryKind KindOf(GFileType type)
{
    switch (type) {
    case G_FILE_TYPE_REGULAR:
        return EntryKind::File;
    case G_FILE_TYPE_DIRECTORY:
        return EntryKind::Folder;
    default:
        return EntryKind::Other;
    }
}

// One owner for each GObject and GError the calls hand back.
template <typename Object> class Owned {
public:
    Owned(const GioCalls& gio, Object* object)
        : gio_(gio)
        , object_(object)
    { }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (object_ != nullptr)
            gio_.unref(object_);
    }
    [[nodiscard]] Object* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    const GioCalls& gio_;
    Object* object_;
};

} // namespace

DesktopRead ReadThroughDesktop(const std::string& folder, const DesktopEntry& visit)
{
    const GioCalls& gio = TheGio();
    if (!gio.loaded)
        return DesktopRead::NotMapped;
    const Owned<GFile> file(gio, gio.newForPath(folder.c_str()));
    // A native file means GIO's file layer is the local one (no gvfs, or GIO_USE_VFS=local), or
    // gvfs does not know the path as one of its shares: a listing through it would stat each
    // name just as the caller would.
    if (!file || gio.isNative(file.get()))
        return DesktopRead::NotMapped;
    GError* error = nullptr;
    const Owned<GFileEnumerator> enumerator(gio,
        gio.enumerateChildren(file.get(),
            G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
            G_FILE_QUERY_INFO_NONE, nullptr, &error));
    if (!enumerator) {
        if (error != nullptr)
            gio.errorFree(error);
        return DesktopRead::NotMapped;
    }
    // gvfs's daemon reads the share's entries with their types and sends them in batches; each
    // call here takes the next one from what has arrived, and waits only when none has.
    bool visited = false;
    while (GFileInfo* info = gio.nextFile(enumerator.get(), nullptr, &error)) {
        if (const char* name = gio.name(info); name != nullptr && name[0] != '\0') {
            visit(std::string_view(name), KindOf(gio.fileType(info)));
            visited = true;
        }
        gio.unref(info);
    }
    const bool failedAtOnce = error != nullptr && !visited;
    if (error != nullptr)
        gio.errorFree(error);
    gio.enumeratorClose(enumerator.get(), nullptr, nullptr);
    return failedAtOnce ? DesktopRead::NotMapped : DesktopRead::Read;
}

} // namespace sonabel::files
