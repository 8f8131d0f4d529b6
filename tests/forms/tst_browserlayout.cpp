// The three forms' control trees and properties, the browser window maximised, and start-up
// and shutdown through the program's own entry.
#include "tests/forms/ProgramUnderTest.h"

#include "core/ExceptionText.h"
#include "forms/Unit3.h"
#include "forms/copy.h"
#include "forms/tavu.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/vcl/ListItemModel.h"
#include "platform/vcl/Volumes.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The entry itself, renamed so this test can call it like the system does.
#define main SonabelEntry
#include "app/main.cpp"
#undef main

using namespace Qt::StringLiterals;

namespace {

struct ControlRow {
    QString form;
    QString name;
    QString className;
    QString parent;
    QRect geometry;
    int align = VclEnums::alNone;
    unsigned anchors = akLeft | akTop;
    int color = VclEnums::clDefault;
    QString fontName;
    int fontHeight = 0;
    QColor fontColor;
    unsigned fontStyle = 0;
    QString hint;
    bool showHint = false;
    int tabOrder = -1;
    QString caption;
    QString glyph;
    bool visible = true;
    bool labelAutoSize = true;

    ControlRow() = default;
    ControlRow(QString form_, QString name_, QString className_, QString parent_, QRect geometry_,
        int align_, unsigned anchors_, int color_, QString fontName_, int fontHeight_,
        QColor fontColor_, unsigned fontStyle_, QString hint_, bool showHint_, int tabOrder_,
        QString caption_ = {}, QString glyph_ = {}, bool visible_ = true,
        bool labelAutoSize_ = true)
        : form(std::move(form_))
        , name(std::move(name_))
        , className(std::move(className_))
        , parent(std::move(parent_))
        , geometry(geometry_)
        , align(align_)
        , anchors(anchors_)
        , color(color_)
        , fontName(std::move(fontName_))
        , fontHeight(fontHeight_)
        , fontColor(fontColor_)
        , fontStyle(fontStyle_)
        , hint(std::move(hint_))
        , showHint(showHint_)
        , tabOrder(tabOrder_)
        , caption(std::move(caption_))
        , glyph(std::move(glyph_))
        , visible(visible_)
        , labelAutoSize(labelAutoSize_)
    { }
};

const QString kGothic = u"ＭＳ ゴシック"_s;
const QString kPGothic = u"ＭＳ Ｐゴシック"_s;
const QString kMincho = u"ＭＳ 明朝"_s;
const QColor kBlack(0, 0, 0);

QWidget* FormNamed(const QString& name)
{
    if (name == u"Form1"_s)
        return Form1;
    if (name == u"Form2"_s)
        return Form2;
    return Form3;
}

QColor TextColour(QWidget* widget)
{
    if (qobject_cast<QAbstractButton*>(widget))
        return widget->palette().color(QPalette::ButtonText);
    if (qobject_cast<QAbstractItemView*>(widget))
        return widget->palette().color(QPalette::Text);
    return widget->palette().color(QPalette::WindowText);
}

QString CaptionOf(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

// A test's own start-up folder, with one WAV file so the list has something to show.
struct StartFolder {
    QTemporaryDir dir;
    StartFolder()
    {
        QDir(dir.path()).mkdir(u"sub"_s);
        for (const QString& name : { u"/a.wav"_s, u"/sub/b.wav"_s, u"/sub/c.wav"_s }) {
            QFile file(dir.path() + name);
            (void)file.open(QIODevice::WriteOnly);
        }
    }
};

// Every widget as it is created: the first thing QWidget's constructor tells the application.
class CreationRecorder : public QObject {
public:
    QList<QObject*> created;
    QStringList paintedLabelTexts;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Create)
            created << object;
        if (event->type() == QEvent::Paint && Form1 && object->parent()
            && qobject_cast<QLabel*>(object) && static_cast<QWidget*>(object)->window() == Form1)
            paintedLabelTexts << static_cast<QLabel*>(object)->text();
        return false;
    }
};

} // namespace

Q_DECLARE_METATYPE(ControlRow)

class TstBrowserLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlTree_data();
    void controlTree();
    void formProperties_data();
    void formProperties();
    void maximisedWindowStretchesPanelsAndKeepsAnchors();
    void dialogIsMadeAtItsFirstOpening_data();
    void dialogIsMadeAtItsFirstOpening();
    void startUpAndShutdownThroughTheEntry_data();
    void startUpAndShutdownThroughTheEntry();
    void anyStandardExceptionAtStartUpIsShownNotFatal_data();
    void anyStandardExceptionAtStartUpIsShownNotFatal();
};

// Each row names one control as "form.name" (for example "Form1.BitBtn5") and carries every
// property the control must have; controlTree runs once per row, so a failure names the control at
// fault.
void TstBrowserLayout::controlTree_data()
{
    QTest::addColumn<ControlRow>("row");
    using V = VclEnums;
    // Anchor sets of the bitmap buttons: rb keeps a button's distance to the right and bottom
    // edges when the window grows, lb to the left and bottom, tr to the top and right; the
    // maximised-window test checks each flag.
    const unsigned rb = akRight | akBottom;
    const unsigned lb = akLeft | akBottom;
    const unsigned tr = akTop | akRight;
    auto add = [](const ControlRow& r) {
        QTest::addRow("%s.%s", qPrintable(r.form), qPrintable(r.name)) << r;
    };
    // The browser window.
    add({ u"Form1"_s, u"Panel5"_s, u"TPanel"_s, u"Form1"_s, { 0, 41, 268, 359 }, V::alLeft,
        akLeft | akTop, V::clDefault, kGothic, 13, kBlack, 0, {}, false, 9 });
    // Placed at y 22: Panel3 starts at y 1 with height 21, so its last row is 21 and the folder
    // list starts just below it.
    add({ u"Form1"_s, u"DirectoryListBox1"_s, u"TDirectoryListBox"_s, u"Panel5"_s,
        { 1, 22, 266, 336 }, V::alClient, akLeft | akTop, V::clSilver, kPGothic, 13, kBlack, 0,
        u"フォルダ"_s, false, 0 });
    add({ u"Form1"_s, u"Panel3"_s, u"TPanel"_s, u"Panel5"_s, { 1, 1, 266, 21 }, V::alTop,
        akLeft | akTop, V::clDefault, kGothic, 13, kBlack, 0, {}, false, 1 });
    add({ u"Form1"_s, u"Label1"_s, u"TLabel"_s, u"Panel3"_s, { 208, 5, 33, 12 }, V::alNone,
        akLeft | akTop, V::clDefault, kPGothic, 12, QColor(0xFF, 0, 0), 0, {}, false, -1,
        u"Label1"_s });
    add({ u"Form1"_s, u"DriveComboBox1"_s, u"TDriveComboBox"_s, u"Panel3"_s, { 5, 1, 196, 19 },
        V::alNone, akLeft | akTop, V::clSilver, kGothic, 13, kBlack, 0, u"ドライブ"_s, false, 0 });
    add({ u"Form1"_s, u"Panel2"_s, u"TPanel"_s, u"Form1"_s, { 0, 400, 485, 109 }, V::alBottom,
        akLeft | akTop, V::clDefault, kGothic, 13, kBlack, 0, {}, false, 8 });
    add({ u"Form1"_s, u"Bevel1"_s, u"TBevel"_s, u"Panel2"_s, { 8, 16, 105, 81 }, V::alNone,
        akLeft | akTop, V::clDefault, kGothic, 13, kBlack, 0, {}, false, -1 });
    add({ u"Form1"_s, u"Panel4"_s, u"TPanel"_s, u"Panel2"_s, { 128, 24, 153, 65 }, V::alNone,
        akLeft | akTop, V::clBlack, kGothic, 13, kBlack, 0, {}, false, 0 });
    // Label2 to Label4 are stacked 16 pixels apart inside Panel4: i = 2 gives y 8, i = 3 gives 24
    // and i = 4 gives 40.
    for (int i = 2; i <= 4; ++i)
        add({ u"Form1"_s, u"Label%1"_s.arg(i), u"TLabel"_s, u"Panel4"_s,
            { 8, 8 + 16 * (i - 2), 36, 12 }, V::alNone, akLeft | akTop, V::clDefault, kGothic, 12,
            QColor(0, 0xFF, 0), 0, {}, false, -1, u"Label%1"_s.arg(i) });
    add({ u"Form1"_s, u"Panel1"_s, u"TPanel"_s, u"Form1"_s, { 0, 0, 485, 41 }, V::alTop,
        akLeft | akTop, V::clDefault, kGothic, 13, kBlack, 0, {}, false, 7 });
    add({ u"Form1"_s, u"Image1"_s, u"TImage"_s, u"Panel1"_s, { 8, 8, 289, 25 }, V::alNone,
        akLeft | akTop, V::clDefault, kGothic, 13, kBlack, 0, {}, false, -1 });
    // The trailing false makes this the only row of the browser window whose control exists but
    // must not be visible.
    add({ u"Form1"_s, u"FileListBox1"_s, u"TFileListBox"_s, u"Panel1"_s, { 304, 8, 41, 25 },
        V::alNone, akLeft | akTop, V::clDefault, kGothic, 13, kBlack, 0, {}, false, 0, {}, {},
        false });
    add({ u"Form1"_s, u"BitBtn1"_s, u"TBitBtn"_s, u"Form1"_s, { 292, 416, 89, 25 }, V::alNone, rb,
        V::clDefault, kGothic, 15, QColor(0, 0, 0xFF), 0, u"再生"_s, true, 0, u"PLAY"_s });
    add({ u"Form1"_s, u"BitBtn2"_s, u"TBitBtn"_s, u"Form1"_s, { 380, 416, 89, 25 }, V::alNone, rb,
        V::clDefault, kGothic, 15, QColor(0xFF, 0, 0), 0, u"停止"_s, true, 1, u"STOP"_s });
    add({ u"Form1"_s, u"BitBtn3"_s, u"TBitBtn"_s, u"Form1"_s, { 384, 456, 73, 41 }, V::alNone, rb,
        V::clDefault, kGothic, 13, kBlack, 0, u"前の音"_s, true, 2, {},
        u":/sonabel/glyphs/prev.png"_s });
    add({ u"Form1"_s, u"BitBtn4"_s, u"TBitBtn"_s, u"Form1"_s, { 304, 456, 73, 41 }, V::alNone, rb,
        V::clDefault, kGothic, 13, kBlack, 0, u"次の音"_s, true, 3, {},
        u":/sonabel/glyphs/next.png"_s });
    add({ u"Form1"_s, u"BitBtn5"_s, u"TBitBtn"_s, u"Form1"_s, { 404, 8, 67, 25 }, V::alNone, tr,
        V::clDefault, kMincho, 15, kBlack, fsBold, u"終了"_s, true, 4, u"Close"_s });
    add({ u"Form1"_s, u"BitBtn6"_s, u"TBitBtn"_s, u"Form1"_s, { 24, 424, 73, 25 }, V::alNone, lb,
        V::clDefault, kGothic, 13, kBlack, 0, u"コピー"_s, true, 5, u"Copy"_s,
        u":/sonabel/glyphs/copy.png"_s });
    add({ u"Form1"_s, u"BitBtn7"_s, u"TBitBtn"_s, u"Form1"_s, { 24, 464, 73, 25 }, V::alNone, lb,
        V::clDefault, kGothic, 13, kBlack, 0, u"削除"_s, true, 6, u"Delete"_s,
        u":/sonabel/glyphs/delete.png"_s });
    // Panel6 takes what the other panels leave: x = 268 (Panel5's width), width = 485 − 268 = 217,
    // height = 509 − 41 (Panel1) − 109 (Panel2) = 359.
    add({ u"Form1"_s, u"Panel6"_s, u"TPanel"_s, u"Form1"_s, { 268, 41, 217, 359 }, V::alClient,
        akLeft | akTop, V::clDefault, kGothic, 13, kBlack, 0, {}, false, 10 });
    add({ u"Form1"_s, u"ListView1"_s, u"TListView"_s, u"Panel6"_s, { 1, 1, 215, 357 }, V::alNone,
        akLeft | akTop, V::clSilver, kGothic, 13, kBlack, 0, u"Wavファイルリスト"_s, false, 0 });
    // The copy dialog.
    const QColor windowText(0, 0, 0);
    add({ u"Form2"_s, u"Label1"_s, u"TLabel"_s, u"Form2"_s, { 8, 8, 48, 16 }, V::alNone,
        akLeft | akTop, V::clAqua, kGothic, 16, windowText, 0, {}, false, -1, u"Label1"_s });
    add({ u"Form2"_s, u"Label2"_s, u"TLabel"_s, u"Form2"_s, { 32, 32, 18, 16 }, V::alNone,
        akLeft | akTop, V::clDefault, kPGothic, 16, windowText, fsBold, {}, false, -1, u"↓"_s });
    add({ u"Form2"_s, u"DriveComboBox1"_s, u"TDriveComboBox"_s, u"Form2"_s, { 8, 56, 201, 18 },
        V::alNone, akLeft | akTop, V::clSilver, kPGothic, 12, windowText, 0, {}, false, 0 });
    add({ u"Form2"_s, u"DirectoryListBox1"_s, u"TDirectoryListBox"_s, u"Form2"_s,
        { 8, 80, 241, 177 }, V::alNone, akLeft | akTop, V::clSilver, kPGothic, 12, windowText, 0,
        {}, false, 1 });
    add({ u"Form2"_s, u"BitBtn1"_s, u"TBitBtn"_s, u"Form2"_s, { 256, 144, 81, 41 }, V::alNone,
        akLeft | akTop, V::clDefault, kPGothic, 12, windowText, 0, {}, false, 2, u"OK"_s,
        u":/sonabel/glyphs/ok.png"_s });
    add({ u"Form2"_s, u"BitBtn2"_s, u"TBitBtn"_s, u"Form2"_s, { 256, 232, 81, 25 }, V::alNone,
        akLeft | akTop, V::clDefault, kPGothic, 12, windowText, 0, {}, false, 3, u"キャンセル"_s,
        u":/sonabel/glyphs/cancel.png"_s });
    // The about box.
    add({ u"Form3"_s, u"Panel1"_s, u"TPanel"_s, u"Form3"_s, { 8, 8, 329, 65 }, V::alNone,
        akLeft | akTop, V::clDefault, kGothic, 12, windowText, 0, {}, false, 0 });
    add({ u"Form3"_s, u"Image1"_s, u"TImage"_s, u"Panel1"_s, { 16, 15, 32, 32 }, V::alNone,
        akLeft | akTop, V::clDefault, kGothic, 12, windowText, 0, {}, false, -1 });
    // The last argument is false, so this label must keep its designed size rather than size
    // itself; Label4 below is the only other such row.
    add({ u"Form3"_s, u"Label1"_s, u"TLabel"_s, u"Panel1"_s, { 80, 7, 209, 26 }, V::alNone,
        akLeft | akTop, V::clDefault, kGothic, 19, windowText, fsItalic, {}, false, -1,
        u"Sonabel  Ver1.5"_s, {}, true, false });
    // The asterisks make this caption a wildcard pattern, so any label text that contains the part
    // between them passes.
    add({ u"Form3"_s, u"Label2"_s, u"TLabel"_s, u"Panel1"_s, { 80, 23, 168, 13 }, V::alNone,
        akLeft | akTop, V::clDefault, kGothic, 13, windowText, 0, {}, false, -1, u"*2001*"_s });
    add({ u"Form3"_s, u"Label4"_s, u"TLabel"_s, u"Panel1"_s, { 80, 48, 201, 11 }, V::alNone,
        akLeft | akTop, V::clDefault, kGothic, 12, windowText, 0, {}, false, -1, u"E-mail : *"_s,
        {}, true, false });
    add({ u"Form3"_s, u"Button1"_s, u"TButton"_s, u"Form3"_s, { 74, 80, 201, 17 }, V::alNone,
        akLeft | akTop, V::clDefault, kGothic, 12, windowText, fsItalic, {}, false, 1, u"O K"_s });
}

// A new start folder and a new program are made for each row; the control is then looked up by
// object name under its form and compared field by field with the row.
void TstBrowserLayout::controlTree()
{
    QFETCH(ControlRow, row);
    StartFolder start;
    ProgramUnderTest program(start.dir.path());
    QWidget* form = FormNamed(row.form);
    auto* widget = form->findChild<QWidget*>(row.name);
    QVERIFY2(widget, qPrintable(row.name));
    // The component properties (Align, Anchors, Color, fonts, hints, tab order) are reached
    // through TControl, so a widget that is not one fails here before any property is read.
    auto* control = dynamic_cast<TControl*>(widget);
    QVERIFY(control);
    // The Qt class name itself must be the component class name, for example TPanel or TBitBtn.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), row.className);
    // The parent is matched by object name; Label1 of the browser window, for instance, must sit
    // directly in Panel3.
    QCOMPARE(widget->parentWidget()->objectName(), row.parent);
    // Every control has its designed place and size until its form is shown; a label that sizes
    // itself fits its text once on screen (tst_vcl_label).
    if (auto* label = qobject_cast<TLabel*>(widget))
        QCOMPARE(label->AutoSize(), row.labelAutoSize);
    QCOMPARE(widget->geometry(), row.geometry);
    QCOMPARE(int(control->Align()), row.align);
    QCOMPARE(control->Anchors(), row.anchors);
    QCOMPARE(int(control->Color()), row.color);
    // A colour is checked only when the row sets one: buttons carry it in the Button role and
    // other widgets in the Window role, and autoFillBackground must be on for the widget to fill
    // its background with that role.
    if (row.color != VclEnums::clDefault) {
        const QColor colour = ToQColor(static_cast<VclEnums::TColor>(row.color));
        QCOMPARE(widget->palette().color(
                     qobject_cast<QAbstractButton*>(widget) ? QPalette::Button : QPalette::Window),
            colour);
        QVERIFY(widget->autoFillBackground());
    }
    QCOMPARE(control->FontName(), row.fontName);
    QCOMPARE(control->FontHeight(), row.fontHeight);
    QCOMPARE(TextColour(widget), row.fontColor);
    QCOMPARE(control->FontStyle(), row.fontStyle);
    QCOMPARE(control->Hint(), row.hint);
    QCOMPARE(control->ShowHint(), row.showHint);
    // The tooltip is the hint only when ShowHint is on; DirectoryListBox1 has a hint but ShowHint
    // off, so its tooltip must be empty.
    QCOMPARE(widget->toolTip(), row.showHint ? row.hint : QString());
    QCOMPARE(control->TabOrder(), row.tabOrder);
    // wildcardToRegularExpression anchors the pattern to the whole text, so "*2001*" matches any
    // caption containing 2001, while captions without an asterisk must match exactly.
    if (row.caption.contains(u'*'))
        QVERIFY2(QRegularExpression(QRegularExpression::wildcardToRegularExpression(row.caption))
                     .match(CaptionOf(widget))
                     .hasMatch(),
            qPrintable(CaptionOf(widget)));
    else
        QCOMPARE(CaptionOf(widget), row.caption);
    // A bitmap button's icon must exist exactly when its row names a glyph; BitBtn1, for instance,
    // has none and must show a null icon.
    if (auto* button = qobject_cast<TBitBtn*>(widget)) {
        QCOMPARE(button->Glyph(), row.glyph);
        QCOMPARE(button->icon().isNull(), row.glyph.isEmpty());
    }
    // isVisibleTo(form) is used instead of isVisible because the form itself has not been shown,
    // so isVisible would be false for every control.
    QCOMPARE(widget->isVisibleTo(form), row.visible);
}

// One row per form: its caption, size, colour, font, and whether the window has minimise and
// maximise buttons.
void TstBrowserLayout::formProperties_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("color");
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<bool>("minMax");
    QTest::newRow("the browser window") << u"Form1"_s << u"Sonabel"_s << QSize(485, 509)
                                        << int(VclEnums::clSilver) << kGothic << 13 << true;
    QTest::newRow("the copy dialog") << u"Form2"_s << u"Sonabel (コピー先指定)"_s << QSize(341, 263)
                                     << int(VclEnums::clSilver) << kPGothic << 12 << false;
    QTest::newRow("the about box") << u"Form3"_s << u"Version Information"_s << QSize(349, 102)
                                   << int(VclEnums::clBtnFace) << kGothic << 12 << false;
}

// Checks each form as built, before anything shows it.
void TstBrowserLayout::formProperties()
{
    QFETCH(QString, form);
    QFETCH(QString, caption);
    QFETCH(QSize, client);
    QFETCH(int, color);
    QFETCH(QString, fontName);
    QFETCH(int, fontHeight);
    QFETCH(bool, minMax);
    StartFolder start;
    ProgramUnderTest program(start.dir.path());
    auto* f = static_cast<TForm*>(FormNamed(form));
    QCOMPARE(f->objectName(), form);
    QCOMPARE(f->windowTitle(), caption);
    QCOMPARE(f->Caption(), caption);
    // All three forms share this icon text; the start-up test checks the same text as the
    // application title.
    QCOMPARE(f->windowIconText(), u"Sonabel_V1.4"_s);
    // size(), ClientSize(), minimumSize() and maximumSize() must all equal the designed client
    // size, so each form is a fixed-size window whose size counts no frame.
    QCOMPARE(f->size(), client);
    QCOMPARE(f->ClientSize(), client);
    QCOMPARE(f->BorderStyle(), TForm::bsSingle);
    QCOMPARE(f->minimumSize(), client);
    QCOMPARE(f->maximumSize(), client);
    QCOMPARE(int(f->Color()), color);
    QCOMPARE(f->palette().color(QPalette::Window), ToQColor(static_cast<VclEnums::TColor>(color)));
    QCOMPARE(f->FontName(), fontName);
    QCOMPARE(f->FontHeight(), fontHeight);
    QCOMPARE(f->palette().color(QPalette::WindowText), kBlack);
    QVERIFY(!f->windowIcon().isNull());
    QVERIFY(f->windowFlags() & Qt::WindowCloseButtonHint);
    // Only the browser window has minimise and maximise buttons; both dialogs show a close button
    // alone.
    QCOMPARE(bool(f->windowFlags() & Qt::WindowMinimizeButtonHint), minMax);
    QCOMPARE(bool(f->windowFlags() & Qt::WindowMaximizeButtonHint), minMax);
    // Building the program shows no form; ShowMainForm, called by other tests, is a separate step.
    QVERIFY(!f->isVisible());
    // The Japanese faces are drawn by the IPA fonts, not a fallback without them.
    QVERIFY2(QFontInfo(f->font()).family().startsWith(u"IPA"_s),
        qPrintable(QFontInfo(f->font()).family()));
}

// Shows the browser window, maximises it, checks that the aligned panels stretch and the buttons
// keep their anchored distances, then restores the window and checks the designed layout again.
void TstBrowserLayout::maximisedWindowStretchesPanelsAndKeepsAnchors()
{
    StartFolder start;
    ProgramUnderTest program(start.dir.path());
    program.ShowMainForm();
    struct Gap {
        QWidget* widget;
        QRect design;
    };
    // The buttons' designed geometries are taken before maximising, because the anchor checks
    // compare each edge gap with its design value.
    std::vector<Gap> buttons;
    for (QWidget* w : { static_cast<QWidget*>(Form1->BitBtn1),
             static_cast<QWidget*>(Form1->BitBtn2), static_cast<QWidget*>(Form1->BitBtn3),
             static_cast<QWidget*>(Form1->BitBtn4), static_cast<QWidget*>(Form1->BitBtn5),
             static_cast<QWidget*>(Form1->BitBtn6), static_cast<QWidget*>(Form1->BitBtn7) })
        buttons.push_back({ w, w->geometry() });

    Form1->showMaximized();
    // The window manager applies the maximised state asynchronously, so the state and then the
    // grown size are both awaited rather than read at once.
    QTRY_VERIFY(Form1->windowState() & Qt::WindowMaximized);
    QTRY_VERIFY(Form1->width() > 485 && Form1->height() > 509);
    const int w = Form1->width();
    const int h = Form1->height();
    // With a window of height h = 1000: Panel1 stays at the top with height 41, Panel2 starts at y
    // 891, and Panel5 and Panel6 each get height 850 between them.
    QCOMPARE(Form1->Panel1->geometry(), QRect(0, 0, w, 41));
    QCOMPARE(Form1->Panel2->geometry(), QRect(0, h - 109, w, 109));
    QCOMPARE(Form1->Panel5->geometry(), QRect(0, 41, 268, h - 41 - 109));
    QCOMPARE(Form1->Panel6->geometry(), QRect(268, 41, w - 268, h - 41 - 109));
    // The list itself is neither aligned nor anchored beyond its top-left corner.
    QCOMPARE(Form1->ListView1->geometry(), QRect(1, 1, 215, 357));
    // The folder list fills Panel5 below Panel3: 22 pixels above it and a 1-pixel border below, so
    // 23 less than the panel; at design size this is 359 − 23 = 336, as in its row.
    QCOMPARE(Form1->DirectoryListBox1->geometry(), QRect(1, 22, 266, h - 41 - 109 - 23));
    // QRect::right() is left + width − 1; for BitBtn1 that is 292 + 89 − 1 = 380, so its right gap
    // is 485 − 380 = 105 and must still be 105 from the new width.
    for (const Gap& gap : buttons) {
        const auto* control = dynamic_cast<TControl*>(gap.widget);
        const unsigned anchors = control->Anchors();
        const QRect now = gap.widget->geometry();
        QCOMPARE(now.size(), gap.design.size());
        if (anchors & akRight)
            QCOMPARE(w - now.right(), 485 - gap.design.right());
        if (anchors & akLeft)
            QCOMPARE(now.left(), gap.design.left());
        // BitBtn1's bottom is 416 + 25 − 1 = 440, so its bottom gap is 509 − 440 = 69 at every
        // window height.
        if (anchors & akBottom)
            QCOMPARE(h - now.bottom(), 509 - gap.design.bottom());
        if (anchors & akTop)
            QCOMPARE(now.top(), gap.design.top());
    }
    // Back to normal, the window has its designed size again.
    Form1->showNormal();
    // Restoring is asynchronous too, so the size is awaited before the geometries are compared
    // with their design.
    QTRY_COMPARE(Form1->size(), QSize(485, 509));
    QCOMPARE(Form1->BitBtn1->geometry(), QRect(292, 416, 89, 25));
    QCOMPARE(Form1->Panel6->geometry(), QRect(268, 41, 217, 359));
}

// opener is the object name of the control clicked in the browser window: the copy button for the
// copy dialog, the banner image for the about box.
void TstBrowserLayout::dialogIsMadeAtItsFirstOpening_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("caption");
    QTest::newRow("the copy dialog, from the copy button")
        << u"Form2"_s << u"BitBtn6"_s << u"Sonabel (コピー先指定)"_s;
    QTest::newRow("the about box, from the banner")
        << u"Form3"_s << u"Image1"_s << u"Version Information"_s;
}

// A dialog is made by the command that first opens it, and opens as it did when it was made at
// start: modal, titled, with its icon, its OnShow run and its controls in their designed places.
void TstBrowserLayout::dialogIsMadeAtItsFirstOpening()
{
    QFETCH(QString, form);
    QFETCH(QString, opener);
    QFETCH(QString, caption);
    StartFolder start;
    ProgramUnderTest program(start.dir.path());
    program.ShowMainForm();
    // The start folder holds one WAV at its top level, so exactly one item is listed; it is
    // selected so that the copy button has a file to act on.
    QCOMPARE(Form1->ListView1->Items()->Count(), 1);
    Form1->ListView1->Model().Commit();
    Form1->ListView1->Items()->Item(0).setSelected(true);
    // Neither dialog may be made before one of them is opened; the checks at 441 then show which
    // one the click made.
    QVERIFY(!Form2.Made());
    QVERIFY(!Form3.Made());

    bool made = false, modal = false, placed = false;
    QString title, iconText, copyName;
    QSize size;
    // The click runs the dialog's modal loop and does not return until the dialog closes, so the
    // checks run from a queued timer inside that loop and leave their results in locals.
    QTimer::singleShot(0, qApp, [&] {
        TForm* dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<TForm*>(QApplication::activeModalWidget())) != nullptr);
        // Exactly one of the two dialogs may be made, and it must be the one this row expects;
        // opening the copy dialog must not make the about box, nor the reverse.
        made = (Form2.Made() ? 1 : 0) + (Form3.Made() ? 1 : 0) == 1 && dialog == FormNamed(form);
        modal = dialog->IsModal() && dialog->isVisible();
        title = dialog->windowTitle();
        iconText = dialog->windowIconText();
        size = dialog->size();
        if (form == u"Form2"_s) {
            copyName = Form2->Label1->Caption();
            placed = Form2->BitBtn1->geometry() == QRect(256, 144, 81, 41)
                && !Form2->BitBtn1->icon().isNull();
        } else {
            placed = Form3->Button1->geometry() == QRect(74, 80, 201, 17)
                && !Form3->Image1->Pixmap().isNull();
        }
        // Closing ends the modal loop, which lets mouseClick at 458 return.
        dialog->Close();
    });
    auto* control = Form1->findChild<QWidget*>(opener);
    QVERIFY(control);
    QTest::mouseClick(control, Qt::LeftButton);

    QVERIFY2(made, "the dialog opened was not the one made by its first opening");
    QVERIFY(modal);
    QVERIFY(placed);
    QCOMPARE(title, caption);
    QCOMPARE(iconText, u"Sonabel_V1.4"_s);
    // The open dialog has the designed fixed size that formProperties checks through minimumSize.
    QCOMPARE(size, FormNamed(form)->minimumSize());
    // The copy dialog names the selected file, here the single a.wav of the start folder.
    if (form == u"Form2"_s)
        QCOMPARE(copyName, u"a.wav"_s);
    QVERIFY(!FormNamed(form)->isVisible());
    QVERIFY(program.App().MessageBoxCalls().empty());
}

void TstBrowserLayout::startUpAndShutdownThroughTheEntry_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("expectedListed");
    QTest::addColumn<QStringList>("expectedSelected");
    // Relative arguments resolve against the start folder set as current directory at 495: "sub"
    // lists b.wav and c.wav, so 2 items; "sub/c.wav" lists the same two and selects c.wav; no
    // argument lists only a.wav.
    QTest::newRow("Close ends the program") << false << QStringList {} << 1 << QStringList {};
    QTest::newRow("the close box ends the program")
        << true << QStringList {} << 1 << QStringList {};
    QTest::newRow("a relative folder: the window opens in it")
        << false << QStringList { u"sub"_s } << 2 << QStringList {};
    QTest::newRow("a relative WAV file: its folder, the file selected")
        << false << QStringList { u"sub/c.wav"_s } << 2 << QStringList { u"c.wav"_s };
}

void TstBrowserLayout::startUpAndShutdownThroughTheEntry()
{
    QFETCH(bool, closeBox);
    QFETCH(QStringList, arguments);
    QFETCH(int, expectedListed);
    QFETCH(QStringList, expectedSelected);
    StartFolder start;
    // The current directory is saved so it can be restored after the entry returns, whatever its
    // outcome.
    const std::string previous = sonabel::files::CurrentDirectory();
    QVERIFY(sonabel::files::SetCurrentDirectory(start.dir.path().toStdString()) == 0);
    // Volumes are taken from this source instead of the system, here only the root volume.
    SetVolumeSourceForTests(
        [] { return std::vector<sonabel::files::Volume> { ProgramUnderTest::RootVolume() }; });

    CreationRecorder recorder;
    // Installed on the application, the filter sees events for every object, including those of
    // widgets made inside the entry.
    qApp->installEventFilter(&recorder);
    QString title, iconText, caption;
    bool mainIsForm1 = false, onlyForm1Shown = false, playsOnTheService = false;
    bool dialogsMadeAtStart = true;
    int listed = -1;
    QStringList labelsAtStart;
    QStringList selectedAtClose;
    int order1 = -1;
    // A zero-time timer fires only once the entry's event loop is running, so what it reads is the
    // state after start-up.
    QTimer::singleShot(0, qApp, [&] {
        title = Application->Title();
        mainIsForm1 = Form1 && Application->MainForm() == Form1;
        // Nothing of the dialogs is on screen, so nothing of them is made until they open.
        dialogsMadeAtStart = Form2.Made() || Form3.Made();
        QWidgetList shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible())
                shown << widget;
        }
        // The only visible top-level window must be Form1; a dialog shown at start would make this
        // false.
        onlyForm1Shown = shown == QWidgetList { Form1 };
        // The browser window's sound object must be a SoundProxy; any other type fails the test.
        playsOnTheService = dynamic_cast<sonabel::app::SoundProxy*>(&Form1->Sound()) != nullptr;
        caption = Form1->windowTitle();
        iconText = Form1->windowIconText();
        listed = Form1->ListView1->Items()->Count();
        for (TLabel* label : { Form1->Label1, Form1->Label2, Form1->Label3, Form1->Label4 })
            labelsAtStart << label->Caption();
        // Form1's position among the recorded creations; −1 means its creation was never seen by
        // the filter.
        order1 = static_cast<int>(recorder.created.indexOf(Form1));
        // 50 ms later the window is closed by its close box or by BitBtn5, which must end the
        // entry's loop and return from SonabelEntry.
        QTimer::singleShot(50, qApp, [closeBox, &selectedAtClose] {
            // A file named at start-up is selected once the window is up, before this.
            if (const auto item = Form1->ListView1->Selected())
                selectedAtClose << QString::fromStdString(item->Caption());
            if (closeBox)
                Form1->close();
            else
                QTest::mouseClick(Form1->BitBtn5, Qt::LeftButton);
        });
    });
    // If the loop never ends, end it so the test fails instead of hanging.
    bool forced = false;
    // A single-shot 10-second guard: if the loop has not ended by then, it exits with 1 and marks
    // the run as forced.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        forced = true;
        QCoreApplication::exit(1);
    });
    guard.start(10000);

    // The byte arrays own the argument text while argv points into it; argv ends in nullptr as the
    // C convention requires, and argc counts only the real entries, so one argument gives argc 2.
    QList<QByteArray> storage { QByteArray("sonabel") };
    for (const QString& argument : arguments)
        storage << argument.toUtf8();
    std::vector<char*> argv;
    for (QByteArray& bytes : storage)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    // SonabelEntry is the program's main, renamed by the macro around the include above.
    const int result = SonabelEntry(static_cast<int>(storage.size()), argv.data());
    guard.stop();
    qApp->removeEventFilter(&recorder);
    (void)sonabel::files::SetCurrentDirectory(previous);
    // The global form pointers are cleared so no later test reuses pointers left from this run.
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;

    QVERIFY(!forced);
    QCOMPARE(result, 0);
    QCOMPARE(title, u"Sonabel_V1.4"_s);
    QCOMPARE(caption, u"Sonabel"_s);
    QCOMPARE(iconText, u"Sonabel_V1.4"_s);
    QVERIFY(mainIsForm1);
    QVERIFY(onlyForm1Shown);
    QVERIFY2(playsOnTheService, "the browser window was not given the sound service");
    QVERIFY(order1 >= 0);
    QVERIFY(!dialogsMadeAtStart);
    QCOMPARE(listed, expectedListed);
    QCOMPARE(selectedAtClose, expectedSelected);
    // All four labels of the browser window must have empty captions once start-up is done.
    QCOMPARE(labelsAtStart, QStringList(4, QString()));
    // The design captions never reached the screen.
    for (const QString& text : recorder.paintedLabelTexts)
        QVERIFY2(!text.startsWith(u"Label"_s), qPrintable(text));
}

// Three standard exception kinds and one of the component layer; each must end in one message box
// and a normal exit code.
void TstBrowserLayout::anyStandardExceptionAtStartUpIsShownNotFatal_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("std::bad_alloc") << u"bad_alloc"_s;
    QTest::newRow("std::out_of_range") << u"out_of_range"_s;
    QTest::newRow("another std::exception") << u"runtime_error"_s;
    QTest::newRow("the component layer's own") << u"Exception"_s;
}

// The forms read the mounted volumes while they are created; a fault there is a fault at
// start-up, and it reaches the entry's handler.
void TstBrowserLayout::anyStandardExceptionAtStartUpIsShownNotFatal()
{
    QFETCH(QString, kind);
    StartFolder start;
    const std::string previous = sonabel::files::CurrentDirectory();
    QVERIFY(sonabel::files::SetCurrentDirectory(start.dir.path().toStdString()) == 0);
    std::string what;
    // The volume source throws the kind chosen by the row, first storing the text that the
    // exception's what() will give, so the expected message can be built from it.
    SetVolumeSourceForTests([kind, &what]() -> std::vector<sonabel::files::Volume> {
        if (kind == u"bad_alloc") {
            const std::bad_alloc error;
            what = error.what();
            throw error;
        }
        if (kind == u"out_of_range") {
            // A fixed text handed to out_of_range, so what() returns exactly this text.
            what = "vector::_M_range_check";
            throw std::out_of_range(what);
        }
        if (kind == u"runtime_error") {
            what = "volumes unreadable";
            throw std::runtime_error(what);
        }
        // Any kind not matched above throws the component layer's Exception.
        what = "Exception from the component layer";
        throw Exception(what);
    });

    // The box the entry shows, read and answered as a user would.
    QStringList boxes;
    // Every 10 ms the timer looks for a visible message box, records "title / text" and accepts
    // it, so the entry's handler can go on; more than one box would show up as extra entries.
    QTimer answer;
    connect(&answer, &QTimer::timeout, qApp, [&boxes] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                boxes << box->windowTitle() + u" / "_s + box->text();
                box->accept();
            }
        }
    });
    answer.start(10);
    bool forced = false;
    QTimer guard;
    guard.setSingleShot(true);
    // Closing every top-level window also ends a modal box left open, so the forced exit cannot
    // itself hang.
    connect(&guard, &QTimer::timeout, qApp, [&forced] {
        forced = true;
        for (QWidget* widget : QApplication::topLevelWidgets())
            widget->close();
        QCoreApplication::exit(1);
    });
    guard.start(10000);

    // A static writable array, because argv entries are non-const char pointers.
    static char name[] = "sonabel";
    char* argv[] = { name, nullptr };
    // Return code 0 is expected even though start-up threw, since the handler shows the fault
    // instead of ending with an error.
    const int result = SonabelEntry(1, argv);
    answer.stop();
    guard.stop();
    (void)sonabel::files::SetCurrentDirectory(previous);
    // The default root-volume source is put back so that later tests are not given the throwing
    // one.
    SetVolumeSourceForTests(
        [] { return std::vector<sonabel::files::Volume> { ProgramUnderTest::RootVolume() }; });
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;

    QVERIFY(!forced);
    QCOMPARE(result, 0);
    // The expected text is derived from the same what() string through ExceptionDisplayText, so
    // the test follows that formatting instead of restating it.
    const std::string text = sonabel::core::ExceptionDisplayText(what);
    // Exactly one box, whose title is the application title.
    QCOMPARE(boxes, QStringList({ u"Sonabel_V1.4 / "_s + QString::fromStdString(text) }));
}

// main was #undef'd after the include, so the main that QTEST_MAIN defines is this test's own
// entry.
QTEST_MAIN(TstBrowserLayout)
#include "tst_browserlayout.moc"
