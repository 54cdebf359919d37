// Qt's own file chooser and print dialog in the Arabic application: their labels, buttons and column heads
// are Arabic (Qt's catalogue, and the application's texts where it falls short: a folder's type, "إلغاء"),
// and the chooser's size and date columns read left to right.
#include "platform/file_dialogs.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QScreen>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <optional>

#include "test_main.h"

// Stands for Qt's own printer properties window (a class of Qt's that is not exported), as large as it grows
// for a printer with many options.
class QPrintPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
};

namespace test_qt_dialogs_arabic {

// The words in Latin letters among the visible labels, buttons, group titles and column heads of `dialog`
// (a name such as "PDF" or a size unit excepted).
QStringList latinWords(QWidget* dialog) {
    QStringList texts;
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->isVisible())
            texts << l->text();
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->isVisible())
            texts << b->text();
    for (QGroupBox* g : dialog->findChildren<QGroupBox*>())
        if (g->isVisible())
            texts << g->title();
    for (QTabWidget* t : dialog->findChildren<QTabWidget*>())
        if (t->isVisible())
            for (int i = 0; i < t->count(); ++i)
                texts << t->tabText(i);
    for (QTreeView* v : dialog->findChildren<QTreeView*>())
        if (v->isVisible() && v->model())
            for (int c = 0; c < v->model()->columnCount(); ++c)
                texts << v->model()->headerData(c, Qt::Horizontal).toString();
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    static const QStringList allowed{QStringLiteral("PDF"), QStringLiteral("KiB")};
    QStringList found;
    for (const QString& text : texts)
        for (const QRegularExpressionMatch& m : word.globalMatch(text))
            if (!allowed.contains(m.captured()))
                found << text;
    return found;
}

void saveShot(QWidget* w, const QString& name) {
    if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
        w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace test_qt_dialogs_arabic

using namespace test_qt_dialogs_arabic;

class TestQtDialogsArabic : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { theme::apply(*qApp); }

    void fileChooser_data() {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1600x1000") << QSize(1600, 1000);
    }

    void fileChooser() {
        QFETCH(QSize, window);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QFile file(dir.filePath(QStringLiteral("plan.xlsx")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(1500, 'x')) == 1500);
        file.close();
        QWidget host;
        host.resize(window);
        host.show();
        std::optional<QString> chosen;
        const auto ask = [&]() -> QCoro::Task<> {
            chosen = co_await FileDialogs::system().askSavePath(&host, QStringLiteral("حفظ ملف Excel"),
                                                                 dir.filePath(QStringLiteral("جدول.xlsx")),
                                                                 QStringLiteral("xlsx"));
        };
        auto task = ask();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = host.findChild<QFileDialog*>()) && dialog->isVisible());
        auto* files = dialog->findChild<QFileSystemModel*>();
        QVERIFY(files);
        QTRY_VERIFY(files->index(dir.filePath(QStringLiteral("sub"))).isValid());
        const QModelIndex sub = files->index(dir.filePath(QStringLiteral("sub")));
        QTRY_COMPARE(files->data(sub.siblingAtColumn(2)).toString(), QStringLiteral("مجلد"));
        QTest::qWait(100);
        const QStringList english = latinWords(dialog);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
        bool cancel = false;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            cancel = cancel || b->text() == QStringLiteral("إلغاء");
        QVERIFY(cancel);
        auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(details && details->itemDelegateForColumn(3));
        // The type column holds a folder's and a listed file's whole type, never cut ("مس…DF").
        const QModelIndex plan = files->index(dir.filePath(QStringLiteral("plan.xlsx")));
        QTRY_VERIFY(plan.isValid() && !files->data(plan.siblingAtColumn(2)).toString().isEmpty());
        for (const QModelIndex& row : {sub, plan}) {
            const QString type = files->data(row.siblingAtColumn(2)).toString();
            QVERIFY2(details->header()->sectionSize(2) >= details->fontMetrics().horizontalAdvance(type) + 12, qPrintable(type));
        }
        // Every column in sight, the dates too.
        QHeaderView* head = details->header();
        QVERIFY2(head->length() <= details->viewport()->width(), qPrintable(QString::number(head->length())));
        saveShot(dialog, QStringLiteral("file-chooser-%1").arg(window.width()));
        dialog->reject();
        QTRY_VERIFY(chosen.has_value());
    }

    void printDialog() {
        QWidget host;
        host.resize(1280, 800);
        host.show();
        QPrinter printer;
        QPrintDialog dialog(&printer, &host);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(100);
        QStringList english = latinWords(&dialog);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
        saveShot(&dialog, QStringLiteral("print-dialog"));
        // Its options unfolded: the print range's radios and the output settings.
        QAbstractButton* options = nullptr;
        for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text().contains(QStringLiteral(">>")))
                options = b;
        QVERIFY(options);
        options->click();
        QTest::qWait(100);
        english = latinWords(&dialog);
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
        saveShot(&dialog, QStringLiteral("print-dialog-options"));
        // The two-sided printing group, shown for a printer that prints both sides (none here).
        auto* duplex = dialog.findChild<QGroupBox*>(QStringLiteral("duplex"));
        QVERIFY(duplex);
        QStringList duplexTexts{duplex->title()};
        for (QAbstractButton* b : duplex->findChildren<QAbstractButton*>())
            duplexTexts << b->text();
        QCOMPARE(duplexTexts.size(), 4);
        for (const QString& text : duplexTexts)
            QVERIFY2(!text.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(text));
        // The printer's properties, a modal dialog of its own: its tabs and fields.
        QPushButton* properties = dialog.findChild<QPushButton*>(QStringLiteral("properties"));
        QVERIFY(properties);
        if (properties->isEnabled()) {
            QStringList inProperties{QStringLiteral("not shown")};
            QTimer::singleShot(300, [&inProperties] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->inherits("QPrintPropertiesDialog")) {
                        inProperties = latinWords(w);
                        saveShot(w, QStringLiteral("print-properties"));
                        static_cast<QDialog*>(w)->reject();
                    }
            });
            properties->click();
            QVERIFY2(inProperties.isEmpty(), qPrintable(inProperties.join(QStringLiteral(" | "))));
        }
        dialog.reject();
        // The printer's job options, shown for a printer served by CUPS (none here): the banner pages.
        const QString banner = QCoreApplication::translate("QCupsJobWidget", "Banner Pages");
        QVERIFY2(!banner.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(banner));
    }

    // The printer's properties, taller and wider than the screen as they come, open within it with their
    // buttons in reach.
    void printPropertiesStayOnScreen() {
        QWidget host;
        host.resize(1280, 800);
        host.show();
        QPrintPropertiesDialog properties(&host);
        auto* column = new QVBoxLayout(&properties);
        auto* options = new QTreeView(&properties);
        column->addWidget(options);
        auto* ok = new QPushButton(QStringLiteral("موافق"), &properties);
        column->addWidget(ok);
        const QRect room = host.screen()->availableGeometry();
        properties.resize(room.width() + 300, room.height() + 400);
        properties.open();
        QVERIFY(QTest::qWaitForWindowExposed(&properties));
        QVERIFY2(room.contains(properties.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                .arg(properties.frameGeometry().x())
                                .arg(properties.frameGeometry().y())
                                .arg(properties.frameGeometry().width())
                                .arg(properties.frameGeometry().height())
                                .arg(room.width())
                                .arg(room.height())));
        QVERIFY(room.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        properties.reject();
    }
};

TAVRO_TEST_MAIN(TestQtDialogsArabic)
#include "test_qt_dialogs_arabic.moc"
