#pragma once

#include "platform/vcl/StorageWait.h"
#include "platform/vcl/TApplication.h"
#include "platform/vcl/TForm.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

inline void FailOnUnexpectedMessageBox(TApplication& application)
{
    application.setUnansweredMessageBoxHandler([](const TApplication::MessageBoxCall& call) {
        QTest::qFail(
            qPrintable(QStringLiteral("unexpected message box: ") + call.text), __FILE__, __LINE__);
        return IDCANCEL;
    });
}

// The application object for tests of single controls: titled as the program titles it, and a
// message box that no test queued an answer for fails the test instead of waiting for a click.
inline std::unique_ptr<TApplication> MakeTestApplication()
{
    auto application = std::make_unique<TApplication>();
    static int argc = 1;
    static char name[] = "sonabel";
    static char* argv[] = { name, nullptr };
    application->Initialize(argc, argv);
    // A healthy fixture disk on a busy machine must never split a handler in two: these tests
    // check the steps a handler takes, not how long it waits.
    SetStorageGrace(std::chrono::minutes(5));
    application->setTitle(QStringLiteral("Sonabel_V1.4"));
    FailOnUnexpectedMessageBox(*application);
    return application;
}

// A bare form of a given client size, finished the way a form built from a .ui is.
class TestForm : public TForm {
public:
    explicit TestForm(QSize clientSize = { 300, 200 }, TBorderStyle border = bsSingle,
        TPosition position = poScreenCenter)
    {
        resize(clientSize);
        setBorderStyle(border);
        setPosition(position);
    }
    // Call once the test has put its controls on the form.
    void Finish() { Loaded(); }
};
