/*
 * The version box closes from its button and moves focus to its panel whenever it paints.
 */
#include "forms/Unit3.h"

FormOnDemand<TForm3> Form3;

TForm3::TForm3(QWidget* parent)
    : TForm(parent)
{
    // This must come before the handlers, because it creates Button1 and Panel1.
    setupUi(this);
    OnPaint = [this](TObject* Sender) { FormPaint(Sender); };
    Button1->OnClick = [this](TObject* Sender) { Button1Click(Sender); };
    Loaded();
}

void TForm3::Button1Click(TObject* /*Sender*/)
{
    Close();
}

void TForm3::FormPaint(TObject* /*Sender*/)
{
    Panel1->setFocus();
}
