#pragma once

#include "platform/vcl/TForm.h"
#include "ui_copy.h"

// The copy dialog: picks the folder the selected sound is copied into, and copies it there,
// asking before it replaces another file of that name.
class TForm2 : public TForm, public Ui_TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    void BitBtn1Click(TObject* Sender);
    void BitBtn2Click(TObject* Sender);
    void FormShow(TObject* Sender);
    void DirectoryListBox1Click(TObject* Sender);
};

extern TForm2* Form2;
