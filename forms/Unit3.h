#pragma once

#include "platform/vcl/FormOnDemand.h"
#include "platform/vcl/TForm.h"
#include "ui_Unit3.h"

// The version box.
class TForm3 : public TForm, public Ui_TForm3 {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    void Button1Click(TObject* Sender);
    void FormPaint(TObject* Sender);
};

// Made when the box is first opened (see DialogsOnDemand.h).
extern FormOnDemand<TForm3> Form3;
