#include "platform/sound/AudioDrivers.h"

#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

using sonabel::sound::SoundServerListening;

// Whether the desktop's sound server is there decides when the program restarts SDL's audio to
// reach it; a wrong "yes" would settle SDL on the bare hardware, a wrong "no" would leave the
// program silent after the server came back.
class AudioDriversTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverFoundByItsSocket_data();
    void serverFoundByItsSocket();
};

namespace {

// A Unix socket at `path`; listening when `listen` is true, else bound and closed, as a server
// that died leaves it.
bool MakeSocket(const std::string& path, bool listen)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    if (!listen)
        return ::close(fd) == 0;
    return ::listen(fd, 4) == 0; // kept open until the test process ends
}

void SetOrUnset(const char* name, const QString& value)
{
    if (value.isEmpty())
        ::unsetenv(name);
    else
        ::setenv(name, value.toUtf8().constData(), 1);
}

} // namespace

void AudioDriversTest::serverFoundByItsSocket_data()
{
    // Paths are relative to a fresh runtime folder; "@" stands for it in PULSE_SERVER.
    QTest::addColumn<QString>("listening");
    QTest::addColumn<QString>("dead");
    QTest::addColumn<QString>("pulseServer");
    QTest::addColumn<bool>("expected");
    QTest::newRow("nothing in the runtime folder") << ""
                                                   << ""
                                                   << "" << false;
    QTest::newRow("pipewire-pulse's socket") << "pulse/native"
                                             << ""
                                             << "" << true;
    QTest::newRow("PipeWire's own socket") << "pipewire-0"
                                           << ""
                                           << "" << true;
    QTest::newRow("sockets left by servers that died") << ""
                                                       << "pulse/native"
                                                       << "" << false;
    QTest::newRow("PULSE_SERVER naming a listening socket") << "elsewhere"
                                                            << ""
                                                            << "unix:@/elsewhere" << true;
    QTest::newRow("PULSE_SERVER naming a dead socket, the default one listening")
        << "pulse/native"
        << "elsewhere"
        << "unix:@/elsewhere" << false;
    QTest::newRow("PULSE_SERVER naming a network server, which only the driver can judge")
        << ""
        << ""
        << "tcp:soundhost:4713" << true;
}

void AudioDriversTest::serverFoundByItsSocket()
{
    QFETCH(QString, listening);
    QFETCH(QString, dead);
    QFETCH(QString, pulseServer);
    QFETCH(bool, expected);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QVERIFY(QDir(runtime.path()).mkpath(QStringLiteral("pulse")));
    if (!listening.isEmpty())
        QVERIFY(MakeSocket(runtime.filePath(listening).toStdString(), true));
    if (!dead.isEmpty())
        QVERIFY(MakeSocket(runtime.filePath(dead).toStdString(), false));
    SetOrUnset("XDG_RUNTIME_DIR", runtime.path());
    SetOrUnset("PULSE_SERVER", QString(pulseServer).replace(QLatin1Char('@'), runtime.path()));
    SetOrUnset("PULSE_RUNTIME_PATH", {});
    SetOrUnset("PIPEWIRE_RUNTIME_DIR", {});
    SetOrUnset("PIPEWIRE_REMOTE", {});
    QCOMPARE(SoundServerListening(), expected);
}

QTEST_GUILESS_MAIN(AudioDriversTest)
#include "AudioDriversTest.moc"
