#pragma once

#include <string>

namespace sonabel::testsupport {

// A tmpfs mounted over a folder for one test and unmounted when the test ends, however it
// ends: a small disk that fills up, or a volume that turns read-only. Mounting needs root.
class TmpfsMount {
public:
    // `options` as mount(8) takes them, e.g. "size=1m".
    TmpfsMount(const std::string& dir, const std::string& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    // Why it did not mount.
    [[nodiscard]] const char* error() const;
    [[nodiscard]] bool RemountReadOnly();

private:
    std::string dir_;
    bool mounted_ = false;
    int error_ = 0;
};

} // namespace sonabel::testsupport
