// Start-up to a drawn, answering window: the program in an empty folder and in a folder of 1,000
// WAV files, against a bare Qt 6 Widgets window, started many times on the same X server, each
// round in an order of its own.
//
// A run counts from just before the fork to the later of two moments: the new window's answer to
// the window manager's _NET_WM_PING reaching the root window (its event loop runs), and the
// server's first damage report for the window (it has drawn). The ping is sent as soon as the
// window maps. Either can come first: Qt answers a ping while it reads the X event, but paints
// the Expose it read beside it only once it handles the window system's queued events, and the
// bare window loads its font configuration there, several milliseconds after its answer. A
// window that answers but has not drawn is not yet in front of anybody, so neither moment
// alone is the start-up. The same signals time both programs, and the table shows each of them.
// There is no window manager, so nothing else stands between them.
//
// Another table times `sonabel --version`, which loads the program and its libraries, runs
// their initialisers and ends before Qt starts: what linking costs, with little else to blur it.
//
// Another table times `sonabel FILE.wav`, which plays the file once its window is up: from
// the fork to the first audible sample SDL's disk driver writes, so a sound back end loaded
// late shows there if it makes the first play wait.
//
// The last table times the opening of the copy dialog and of the About box as a user meets it:
// in `sonabel FILE.wav`, once the file has sounded (so it is selected), a click sent through
// the X server (XTest) on the Copy button, and then on the banner, from the click until the
// dialog has drawn and answered a ping sent when it maps; the dialog is closed through its close
// box (WM_DELETE_WINDOW) and opened the same way once more. The first opening is where a dialog
// made on demand is made; the second is the floor it is measured against.
//
//   bench_startup_probe --program SONABEL --bare BARE_WINDOW [--baseline OTHER_SONABEL]
//                       [--rounds N] [--warmup N] [--dialog-rounds N]
//
// --baseline adds another build of the program (an earlier one, say) to the same rounds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <numeric>
#include <optional>
#include <poll.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRunTimeout = std::chrono::seconds(20);
constexpr int kFolderFiles = 1000;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Subject {
    std::string label;
    std::string program;
    std::string folder;
    std::string argument; // a file to open and play, or none
    std::vector<double> answered; // ms to the ping's answer
    std::vector<double> drawn; // ms to the window's first drawing
    std::vector<double> mapped; // ms to the window's map
    std::vector<double> sounded; // ms to the first audible sample, when a file is played
};

struct Run {
    double mapped = 0;
    double answered = 0;
    double drawn = 0;
    double sounded = 0;
};

// Click to answering dialog, in ms; the copy dialog, then the About box, each opened twice.
struct DialogRun {
    double copyFirst = 0;
    double copyAgain = 0;
    double aboutFirst = 0;
    double aboutAgain = 0;
};

// Where the clicks go in the browser window (its designed geometry, tavu.ui): the middle of
// the Copy button, and a point of the banner.
constexpr int kCopyButtonX = 24 + 73 / 2;
constexpr int kCopyButtonY = 424 + 25 / 2;
constexpr int kBannerX = 8 + 40;
constexpr int kBannerY = 8 + 12;
constexpr auto kDialogTimeout = std::chrono::seconds(10);

// XTest through dlopen: its runtime library is all the machine needs, no headers.
class FakeInput {
public:
    FakeInput()
        : library_(::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL))
    {
        if (!library_)
            return;
        motion_ = reinterpret_cast<Motion>(::dlsym(library_, "XTestFakeMotionEvent"));
        button_ = reinterpret_cast<Button>(::dlsym(library_, "XTestFakeButtonEvent"));
    }
    ~FakeInput()
    {
        if (library_)
            ::dlclose(library_);
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    [[nodiscard]] bool Usable() const { return motion_ && button_; }
    void Click(Display* display, int x, int y) const
    {
        motion_(display, -1, x, y, 0);
        XSync(display, False);
        button_(display, 1, True, 0);
        button_(display, 1, False, 0);
        XFlush(display);
    }

private:
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned, Bool, unsigned long);
    void* library_;
    Motion motion_ = nullptr;
    Button button_ = nullptr;
};

// The DAMAGE extension through dlopen, as XTest: it tells when a window is first drawn on.
class DamageReports {
public:
    explicit DamageReports(Display* display)
        : display_(display)
        , library_(::dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL))
    {
        if (!library_)
            return;
        auto query = reinterpret_cast<QueryExtension>(::dlsym(library_, "XDamageQueryExtension"));
        create_ = reinterpret_cast<Create>(::dlsym(library_, "XDamageCreate"));
        subtract_ = reinterpret_cast<Subtract>(::dlsym(library_, "XDamageSubtract"));
        int errorBase = 0;
        usable_ = query && create_ && subtract_ && query(display_, &eventBase_, &errorBase);
    }
    ~DamageReports()
    {
        if (library_)
            ::dlclose(library_);
    }
    DamageReports(const DamageReports&) = delete;
    DamageReports& operator=(const DamageReports&) = delete;

    [[nodiscard]] bool Usable() const { return usable_; }
    // Reports the first drawing on `window` from now on, once, until Rearm.
    void Watch(Window window) { damages_[window] = create_(display_, window, kReportNonEmpty); }
    void Forget(Window window)
    {
        damages_.erase(window);
        drawn_.erase(window);
    }
    // Takes in a damage report; true when it was one.
    bool Take(const XEvent& event, Clock::time_point at)
    {
        if (event.type != eventBase_ + kDamageNotify)
            return false;
        const auto& report = reinterpret_cast<const DamageNotify&>(event);
        drawn_.emplace(report.drawable, at);
        return true;
    }
    [[nodiscard]] std::optional<Clock::time_point> Drawn(Window window) const
    {
        const auto found = drawn_.find(window);
        return found == drawn_.end() ? std::nullopt : std::optional(found->second);
    }
    // Makes the next drawing on `window` report again.
    void Rearm(Window window)
    {
        drawn_.erase(window);
        if (const auto found = damages_.find(window); found != damages_.end())
            subtract_(display_, found->second, 0, 0);
    }

private:
    // The extension's own event, as its library lays it out.
    struct DamageNotify {
        int type;
        unsigned long serial;
        Bool sendEvent;
        Display* display;
        Drawable drawable;
        unsigned long damage;
        int level;
        Bool more;
        Time timestamp;
        XRectangle area;
        XRectangle geometry;
    };
    static constexpr int kReportNonEmpty = 3;
    static constexpr int kDamageNotify = 0;
    using QueryExtension = Bool (*)(Display*, int*, int*);
    using Create = unsigned long (*)(Display*, Drawable, int);
    using Subtract = void (*)(Display*, unsigned long, unsigned long, unsigned long);
    Display* display_;
    void* library_;
    Create create_ = nullptr;
    Subtract subtract_ = nullptr;
    int eventBase_ = 0;
    bool usable_ = false;
    std::map<Window, unsigned long> damages_;
    std::map<Window, Clock::time_point> drawn_;
};

// Per run, ms until the window had both drawn and answered: the start-up the table counts.
std::vector<double> Ready(const Subject& subject)
{
    std::vector<double> ready(subject.answered.size());
    for (std::size_t i = 0; i < ready.size(); ++i)
        ready[i] = std::max(subject.answered[i], subject.drawn[i]);
    return ready;
}

// Whether the disk driver's capture holds an audible sample (32-bit floats) from `offset` on;
// moves `offset` past what it has read.
bool HeardSince(const std::string& capture, long& offset)
{
    std::FILE* file = std::fopen(capture.c_str(), "rb");
    if (!file)
        return false;
    bool heard = false;
    if (std::fseek(file, offset, SEEK_SET) == 0) {
        float samples[4096];
        std::size_t got = 0;
        while (!heard && (got = std::fread(samples, sizeof(float), 4096, file)) > 0) {
            offset += static_cast<long>(got * sizeof(float));
            heard = std::any_of(
                samples, samples + got, [](float v) { return v > 1e-3f || v < -1e-3f; });
        }
    }
    std::fclose(file);
    return heard;
}

// A short valid WAV, 16-bit mono at 44.1 kHz: 10 ms of silence, or half a second of a 440 Hz
// tone.
enum class Content { Silence, Tone };
bool WriteWav(const std::string& path, Content content = Content::Silence)
{
    const std::uint32_t frames = content == Content::Tone ? 22050 : 441;
    const std::uint32_t dataBytes = frames * 2;
    unsigned char header[44] = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
        ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0, 'd', 'a',
        't', 'a', 0, 0, 0, 0 };
    const std::uint32_t riffBytes = 36 + dataBytes;
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<unsigned char>(riffBytes >> (8 * i));
        header[40 + i] = static_cast<unsigned char>(dataBytes >> (8 * i));
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::vector<unsigned char> data(dataBytes, 0);
    if (content == Content::Tone) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            const auto value
                = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 44100.0));
            data[2 * i] = static_cast<unsigned char>(value & 0xFF);
            data[2 * i + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
        }
    }
    const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header
        && std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written;
}

std::string MakeTempFolder(const char* pattern)
{
    std::string path = std::string("/tmp/") + pattern;
    if (!::mkdtemp(path.data()))
        return {};
    return path;
}

class Probe {
public:
    Probe(Display* display, std::string capture, DamageReports& damage)
        : display_(display)
        , damage_(damage)
        , capture_(std::move(capture))
        , root_(DefaultRootWindow(display))
        , protocols_(XInternAtom(display, "WM_PROTOCOLS", False))
        , ping_(XInternAtom(display, "_NET_WM_PING", False))
        , deleteWindow_(XInternAtom(display, "WM_DELETE_WINDOW", False))
    {
        // Structure-notify receives Qt's answers to the root; substructure-notify the creation
        // and maps of new top-level windows.
        XSelectInput(display_, root_, StructureNotifyMask | SubstructureNotifyMask);
        XSync(display_, False);
    }

    std::optional<Run> Measure(const Subject& subject, const std::vector<std::string>& env)
    {
        Discard();
        std::remove(capture_.c_str());
        const Clock::time_point start = Clock::now();
        const pid_t child = Spawn(subject, env);
        if (child < 0)
            return std::nullopt;
        std::optional<Run> run;
        Window window = 0;
        Run times;
        bool answered = false;
        bool sounded = subject.argument.empty();
        long heardUpTo = 0;
        const int fd = ConnectionNumber(display_);
        while (!run && Clock::now() - start < kRunTimeout) {
            if (!sounded && HeardSince(capture_, heardUpTo)) {
                sounded = true;
                times.sounded = MsSince(start);
            }
            const std::optional<Clock::time_point> drawn
                = window != 0 ? damage_.Drawn(window) : std::nullopt;
            if (answered && drawn && sounded) {
                times.drawn = std::chrono::duration<double, std::milli>(*drawn - start).count();
                run = times;
                continue;
            }
            if (XPending(display_) == 0) {
                pollfd waiting { fd, POLLIN, 0 };
                ::poll(&waiting, 1, sounded ? 100 : 1);
                if (::waitpid(child, nullptr, WNOHANG) == child) {
                    std::fprintf(
                        stderr, "%s ended before its window answered\n", subject.label.c_str());
                    return std::nullopt;
                }
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            Track(event);
            if (event.type == MapNotify && event.xmap.event == root_ && window == 0
                && !event.xmap.override_redirect) {
                window = event.xmap.window;
                times.mapped = MsSince(start);
                SendPing(window);
            } else if (window != 0 && IsAnswer(event, window)) {
                times.answered = MsSince(start);
                answered = true;
            }
        }
        if (!run)
            std::fprintf(stderr, "%s: no drawn, answering window within %lld s\n",
                subject.label.c_str(), static_cast<long long>(kRunTimeout.count()));
        End(child, window);
        return run;
    }

    // The copy dialog and the About box opened twice each in `subject` (a program given a file,
    // which selects it); nothing when a step did not come within its time.
    std::optional<DialogRun> MeasureDialogs(
        const Subject& subject, const std::vector<std::string>& env, const FakeInput& input)
    {
        Discard();
        std::remove(capture_.c_str());
        const Clock::time_point start = Clock::now();
        const pid_t child = Spawn(subject, env);
        if (child < 0)
            return std::nullopt;
        Window main = 0;
        std::optional<DialogRun> result;
        auto failed = [&](const char* what) {
            std::fprintf(stderr, "%s: %s\n", subject.label.c_str(), what);
            End(child, main);
            return std::nullopt;
        };
        // The window up and answering, and its file sounding, so the file is selected.
        main = AwaitTopLevelMap(0, start);
        if (main == 0 || !AwaitDrawnAndAnswering(main))
            return failed("no drawn, answering window");
        long heardUpTo = 0;
        while (!HeardSince(capture_, heardUpTo)) {
            if (Clock::now() - start > kRunTimeout)
                return failed("its file never sounded");
            ::usleep(2000);
        }
        int left = 0, top = 0;
        Window ignored = 0;
        XTranslateCoordinates(display_, main, root_, 0, 0, &left, &top, &ignored);
        DialogRun run;
        const std::pair<int, int> copyAt { left + kCopyButtonX, top + kCopyButtonY };
        const std::pair<int, int> bannerAt { left + kBannerX, top + kBannerY };
        const std::pair<std::pair<int, int>, double*> steps[]
            = { { copyAt, &run.copyFirst }, { copyAt, &run.copyAgain },
                  { bannerAt, &run.aboutFirst }, { bannerAt, &run.aboutAgain } };
        for (const auto& [at, ms] : steps) {
            const std::optional<double> opened = OpenAndClose(main, at.first, at.second, input);
            if (!opened)
                return failed("a dialog did not open and close");
            *ms = *opened;
        }
        result = run;
        End(child, main);
        return result;
    }

private:
    // Clicks at (x, y); the time until the dialog that maps then has drawn and answered a ping.
    // Then closes it through its close box and waits until it is gone.
    std::optional<double> OpenAndClose(Window main, int x, int y, const FakeInput& input)
    {
        Discard();
        const Clock::time_point clicked = Clock::now();
        input.Click(display_, x, y);
        const Window dialog = AwaitTopLevelMap(main, clicked);
        if (dialog == 0 || !AwaitDrawnAndAnswering(dialog))
            return std::nullopt;
        const double ms = MsSince(clicked);
        XEvent close {};
        close.xclient.type = ClientMessage;
        close.xclient.window = dialog;
        close.xclient.message_type = protocols_;
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(deleteWindow_);
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, dialog, False, NoEventMask, &close);
        XFlush(display_);
        const bool gone = Await(Clock::now(), [dialog](const XEvent& event) {
            return event.type == UnmapNotify && event.xunmap.window == dialog;
        });
        // A dialog closed is hidden, not destroyed: its next opening draws on the same window.
        damage_.Rearm(dialog);
        // The browser window takes the focus back and lists its folder again; a ping it answers
        // says it has done so before the next click.
        if (!gone || !Ping(main))
            return std::nullopt;
        return ms;
    }

    // The next top-level window other than `other` to map; 0 when none did in time.
    Window AwaitTopLevelMap(Window other, Clock::time_point since)
    {
        Window mapped = 0;
        Await(since, [&](const XEvent& event) {
            if (event.type == MapNotify && event.xmap.event == root_
                && !event.xmap.override_redirect && event.xmap.window != other)
                mapped = event.xmap.window;
            return mapped != 0;
        });
        return mapped;
    }

    // Pings `window` and waits for its answer.
    bool Ping(Window window)
    {
        SendPing(window);
        return Await(Clock::now(), [&](const XEvent& event) { return IsAnswer(event, window); });
    }

    // Pings `window`, just mapped, and waits until it has answered and drawn.
    bool AwaitDrawnAndAnswering(Window window)
    {
        SendPing(window);
        bool answered = false;
        return Await(Clock::now(), [&](const XEvent& event) {
            answered = answered || IsAnswer(event, window);
            return answered && damage_.Drawn(window);
        });
    }

    [[nodiscard]] bool IsAnswer(const XEvent& event, Window window) const
    {
        return event.type == ClientMessage && event.xclient.message_type == protocols_
            && static_cast<Atom>(event.xclient.data.l[0]) == ping_
            && static_cast<Window>(event.xclient.data.l[2]) == window;
    }

    // Watches each new top-level window for its first drawing, from its creation on, so no
    // drawing comes before the watch.
    void Track(const XEvent& event)
    {
        if (event.type == CreateNotify && event.xcreatewindow.parent == root_
            && !event.xcreatewindow.override_redirect)
            damage_.Watch(event.xcreatewindow.window);
        else if (event.type == DestroyNotify)
            damage_.Forget(event.xdestroywindow.window);
        else
            damage_.Take(event, Clock::now());
    }

    // Reads events until `match` takes one; false after kDialogTimeout from `since`.
    template <typename Match> bool Await(Clock::time_point since, Match match)
    {
        const int fd = ConnectionNumber(display_);
        while (Clock::now() - since < kDialogTimeout) {
            if (XPending(display_) == 0) {
                pollfd waiting { fd, POLLIN, 0 };
                ::poll(&waiting, 1, 10);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            Track(event);
            if (match(event))
                return true;
        }
        return false;
    }

    void Discard()
    {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            Track(event);
        }
    }

    static pid_t Spawn(const Subject& subject, const std::vector<std::string>& env)
    {
        std::vector<char*> envp;
        for (const std::string& entry : env)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        char* argv[] = { const_cast<char*>(subject.program.c_str()),
            subject.argument.empty() ? nullptr : const_cast<char*>(subject.argument.c_str()),
            nullptr };
        const pid_t child = ::fork();
        if (child == 0) {
            // What the programs print (SDL's disk driver announces itself) is not the table's.
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                ::dup2(quiet, STDOUT_FILENO);
                ::dup2(quiet, STDERR_FILENO);
            }
            if (::chdir(subject.folder.c_str()) != 0)
                ::_exit(126);
            ::execve(subject.program.c_str(), argv, envp.data());
            ::_exit(127);
        }
        if (child < 0)
            std::perror("fork");
        return child;
    }

    void SendPing(Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping_);
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    // Kills the program and waits until the server has taken its window away, so that the next
    // run starts on a quiet server.
    void End(pid_t child, Window window)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        if (window == 0)
            return;
        const Clock::time_point start = Clock::now();
        const int fd = ConnectionNumber(display_);
        while (Clock::now() - start < std::chrono::seconds(5)) {
            if (XPending(display_) == 0) {
                pollfd waiting { fd, POLLIN, 0 };
                ::poll(&waiting, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            Track(event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window)
                return;
        }
    }

    Display* display_;
    DamageReports& damage_;
    std::string capture_;
    Window root_;
    Atom protocols_;
    Atom ping_;
    Atom deleteWindow_;
};

// Milliseconds from the fork to the end of `program --version`; negative when it failed.
double TimeVersion(const std::string& program, const std::vector<std::string>& env)
{
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* argv[] = { const_cast<char*>(program.c_str()), const_cast<char*>("--version"), nullptr };
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, STDOUT_FILENO);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return -1;
    return MsSince(start);
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const double at = fraction * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

std::vector<std::string> ProgramEnvironment(const std::string& runtime, const std::string& capture)
{
    // The same for both programs: X through xcb, no session bus (so every launch opens its own
    // window and nothing waits on accessibility), a private runtime folder, and SDL's disk
    // driver should anything play.
    const char* replaced[] = { "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=",
        "SDL_AUDIODRIVER=", "SDL_DISKAUDIOFILE=" };
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const bool kept
            = std::none_of(std::begin(replaced), std::end(replaced), [&](const char* prefix) {
                  return std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
              });
        if (kept)
            env.emplace_back(*entry);
    }
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/no-session-bus");
    env.emplace_back("XDG_RUNTIME_DIR=" + runtime);
    env.emplace_back("SDL_AUDIODRIVER=disk");
    env.emplace_back("SDL_DISKAUDIOFILE=" + capture);
    return env;
}

int Usage()
{
    std::fprintf(stderr,
        "usage: bench_startup_probe --program SONABEL --bare BARE_WINDOW "
        "[--baseline OTHER_SONABEL] [--rounds N] [--warmup N] [--dialog-rounds N]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string program, bare, baseline;
    int rounds = 40, warmup = 3, dialogRounds = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--program")
            program = argv[i + 1];
        else if (option == "--bare")
            bare = argv[i + 1];
        else if (option == "--baseline")
            baseline = argv[i + 1];
        else if (option == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (option == "--warmup")
            warmup = std::atoi(argv[i + 1]);
        else if (option == "--dialog-rounds")
            dialogRounds = std::atoi(argv[i + 1]);
        else
            return Usage();
    }
    if (program.empty() || bare.empty() || rounds <= 0 || warmup < 0 || dialogRounds < 0
        || argc % 2 == 0)
        return Usage();

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the X display (run through xvfb-run)\n");
        return 1;
    }
    const std::string empty = MakeTempFolder("sonabel-bench-startup-empty-XXXXXX");
    const std::string full = MakeTempFolder("sonabel-bench-startup-1000-XXXXXX");
    const std::string tone = MakeTempFolder("sonabel-bench-startup-tone-XXXXXX");
    const std::string runtime = MakeTempFolder("sonabel-bench-startup-runtime-XXXXXX");
    if (empty.empty() || full.empty() || tone.empty() || runtime.empty()) {
        std::perror("mkdtemp");
        return 1;
    }
    for (int i = 0; i < kFolderFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/sound-%04d.wav", i);
        if (!WriteWav(full + name)) {
            std::perror(name);
            return 1;
        }
    }
    if (!WriteWav(tone + "/tone.wav", Content::Tone)) {
        std::perror("tone.wav");
        return 1;
    }

    std::vector<Subject> subjects {
        { "bare Qt 6 window", bare, empty, {}, {}, {}, {}, {} },
        { "sonabel, empty folder", program, empty, {}, {}, {}, {}, {} },
        { "sonabel, 1,000 WAV files", program, full, {}, {}, {}, {}, {} },
        { "sonabel tone.wav", program, tone, "tone.wav", {}, {}, {}, {} },
    };
    if (!baseline.empty()) {
        subjects.push_back({ "baseline, empty folder", baseline, empty, {}, {}, {}, {}, {} });
        subjects.push_back({ "baseline, 1,000 WAV files", baseline, full, {}, {}, {}, {}, {} });
        subjects.push_back({ "baseline tone.wav", baseline, tone, "tone.wav", {}, {}, {}, {} });
    }
    const std::string capture = runtime + "/capture.raw";
    const std::vector<std::string> env = ProgramEnvironment(runtime, capture);
    DamageReports damage(display);
    if (!damage.Usable()) {
        std::fprintf(
            stderr, "no DAMAGE extension (libXdamage.so.1): a window's drawing cannot be seen\n");
        return 1;
    }
    Probe probe(display, capture, damage);
    int failures = 0;
    std::printf("%d rounds after %d warm-up rounds; each round starts every subject once, in an "
                "order of its own\n",
        rounds, warmup);
    std::vector<std::pair<std::string, std::string>> loaded { { "sonabel --version", program } };
    if (!baseline.empty())
        loaded.emplace_back("baseline --version", baseline);
    std::vector<std::vector<double>> loadTimes(loaded.size());
    std::vector<std::size_t> order(subjects.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    std::mt19937 shuffler(20261213); // the same orders in every run
    for (int round = 0; round < warmup + rounds; ++round) {
        for (std::size_t k = 0; k < loaded.size(); ++k) {
            const std::size_t which = (k + static_cast<std::size_t>(round)) % loaded.size();
            const double ms = TimeVersion(loaded[which].second, env);
            if (ms < 0)
                ++failures;
            else if (round >= warmup)
                loadTimes[which].push_back(ms);
        }
        // A launch just killed leaves the X server and the kernel freeing what it held while
        // the next one starts (most after a tone.wav, which loaded its sound module), so in a
        // fixed cycle one subject would always pay for the one before it.
        std::shuffle(order.begin(), order.end(), shuffler);
        for (const std::size_t which : order) {
            Subject& subject = subjects[which];
            const std::optional<Run> run = probe.Measure(subject, env);
            if (!run) {
                ++failures;
                continue;
            }
            if (round >= warmup) {
                subject.answered.push_back(run->answered);
                subject.drawn.push_back(run->drawn);
                subject.mapped.push_back(run->mapped);
                subject.sounded.push_back(run->sounded);
            }
        }
    }

    // Each column's ratio is to the bare window's median of the same column.
    const double floor = Percentile(Ready(subjects[0]), 0.5);
    const double answerFloor = Percentile(subjects[0].answered, 0.5);
    std::printf("\n%-26s %8s %8s %8s %12s %9s %9s %9s %10s\n", "start-up to drawn+answering",
        "median", "p10", "p90", "vs bare", "mapped", "answered", "drawn", "answered");
    std::printf("%-26s %8s %8s %8s %12s %9s %9s %9s %10s\n", "", "", "", "", "", "(median)",
        "(median)", "(median)", "vs bare");
    for (const Subject& subject : subjects) {
        const std::vector<double> ready = Ready(subject);
        const double median = Percentile(ready, 0.5);
        const double answered = Percentile(subject.answered, 0.5);
        std::printf("%-26s %6.1f ms %5.1f ms %5.1f ms %11.2fx %6.1f ms %6.1f ms %6.1f ms %9.2fx\n",
            subject.label.c_str(), median, Percentile(ready, 0.1), Percentile(ready, 0.9),
            floor > 0 ? median / floor : 0.0, Percentile(subject.mapped, 0.5), answered,
            Percentile(subject.drawn, 0.5), answerFloor > 0 ? answered / answerFloor : 0.0);
    }
    std::printf("\n%-26s %8s %8s %8s\n", "loading, to --version's end", "median", "p10", "p90");
    for (std::size_t k = 0; k < loaded.size(); ++k)
        std::printf("%-26s %6.1f ms %5.1f ms %5.1f ms\n", loaded[k].first.c_str(),
            Percentile(loadTimes[k], 0.5), Percentile(loadTimes[k], 0.1),
            Percentile(loadTimes[k], 0.9));

    std::printf("\n%-26s %8s %8s %8s\n", "start-up to first sound", "median", "p10", "p90");
    for (const Subject& subject : subjects) {
        if (subject.argument.empty())
            continue;
        std::printf("%-26s %6.1f ms %5.1f ms %5.1f ms\n", subject.label.c_str(),
            Percentile(subject.sounded, 0.5), Percentile(subject.sounded, 0.1),
            Percentile(subject.sounded, 0.9));
    }

    // The dialogs' openings, the program and the baseline in turn.
    std::vector<const Subject*> opening;
    for (const Subject& subject : subjects) {
        if (!subject.argument.empty())
            opening.push_back(&subject);
    }
    const FakeInput input;
    if (dialogRounds > 0 && !input.Usable()) {
        std::fprintf(stderr, "no XTest (libXtst.so.6): the dialogs' openings are not timed\n");
        ++failures;
    } else if (dialogRounds > 0) {
        std::vector<std::vector<DialogRun>> dialogRuns(opening.size());
        for (int round = 0; round < warmup + dialogRounds; ++round) {
            for (std::size_t k = 0; k < opening.size(); ++k) {
                const std::size_t which = (k + static_cast<std::size_t>(round)) % opening.size();
                const std::optional<DialogRun> run
                    = probe.MeasureDialogs(*opening[which], env, input);
                if (!run)
                    ++failures;
                else if (round >= warmup)
                    dialogRuns[which].push_back(*run);
            }
        }
        std::printf("\n%-36s %8s %8s %8s %9s\n", "click to drawn, answering dialog", "median",
            "p10", "p90", "vs again");
        for (std::size_t k = 0; k < opening.size(); ++k) {
            auto column = [&](double DialogRun::*field) {
                std::vector<double> values;
                for (const DialogRun& run : dialogRuns[k])
                    values.push_back(run.*field);
                return values;
            };
            const std::string who = opening[k]->label.substr(0, opening[k]->label.find(' '));
            const std::pair<const char*, std::pair<double DialogRun::*, double DialogRun::*>> rows[]
                = { { "copy dialog", { &DialogRun::copyFirst, &DialogRun::copyAgain } },
                      { "About box", { &DialogRun::aboutFirst, &DialogRun::aboutAgain } } };
            for (const auto& [name, fields] : rows) {
                const std::vector<double> first = column(fields.first);
                const std::vector<double> again = column(fields.second);
                const double floorAgain = Percentile(again, 0.5);
                std::printf("%-36s %6.1f ms %5.1f ms %5.1f ms %8.2fx\n",
                    (who + ", " + name + ", first").c_str(), Percentile(first, 0.5),
                    Percentile(first, 0.1), Percentile(first, 0.9),
                    floorAgain > 0 ? Percentile(first, 0.5) / floorAgain : 0.0);
                std::printf("%-36s %6.1f ms %5.1f ms %5.1f ms\n",
                    (who + ", " + name + ", again").c_str(), floorAgain, Percentile(again, 0.1),
                    Percentile(again, 0.9));
            }
        }
    }
    if (failures > 0)
        std::printf("%d runs failed and are left out\n", failures);

    std::error_code ignored;
    std::filesystem::remove_all(empty, ignored);
    std::filesystem::remove_all(full, ignored);
    std::filesystem::remove_all(tone, ignored);
    std::filesystem::remove_all(runtime, ignored);
    XCloseDisplay(display);
    return failures > 0 ? 1 : 0;
}
