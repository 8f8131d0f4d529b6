#include "app/SoundServiceRequests.h"
#include "forms/Unit3.h"
#include "forms/copy.h"
#include "forms/tavu.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/TApplication.h"

int main(int argc, char* argv[])
{
    // The program takes no options: Qt sees only the program's name, never what follows it.
    int qtArgc = argc > 0 ? 1 : 0;
    // Declared before the application, so it outlives the forms that hold it.
    SoundServiceRequests sound;
    TApplication application;
    try {
        Application->Initialize(qtArgc, argv);
        Application->setTitle(QStringLiteral("Sonabel_V1.4"));
        Application->CreateForm(Form1);
        Form1->SetSound(sound);
        Application->CreateForm(Form2);
        Application->CreateForm(Form3);
        Application->Run();
    } catch (const Exception& error) {
        Application->ShowException(error);
    }
    return 0;
}
