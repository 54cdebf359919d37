// The keyboard's focus frame round a chip: whole on every side, for the first chip of a row that stands at
// its parent's edge and for a chip chosen by Space (filled dark).
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_keys.h"

#include <QApplication>
#include <QDialog>
#include <QFocusFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "test_main.h"

namespace test_focus_frame {

bool frameBlue(QRgb c) {
    return std::abs(qRed(c) - 0x1E) < 50 && std::abs(qGreen(c) - 0x88) < 50 && std::abs(qBlue(c) - 0xE5) < 50;
}

// The sides of `chip` (in `window`) along which the frame shows, one pixel outside it.
QStringList missingSides(QWidget* window, QWidget* chip) {
    const QImage image = window->grab().toImage();
    const QRect r(chip->mapTo(window, QPoint(0, 0)), chip->size());
    const int inset = r.height() / 2;  // clear of the rounded corners
    const struct {
        const char* name;
        QPoint at;
    } sides[] = {{"right", QPoint(r.right() + 2, r.center().y())},
                 {"left", QPoint(r.left() - 2, r.center().y())},
                 {"top", QPoint(r.left() + inset, r.top() - 2)},
                 {"bottom", QPoint(r.right() - inset, r.bottom() + 2)}};
    QStringList missing;
    for (const auto& side : sides)
        if (!image.rect().contains(side.at) || !frameBlue(image.pixel(side.at)))
            missing << QString::fromLatin1(side.name);
    return missing;
}

}  // namespace test_focus_frame

using namespace test_focus_frame;

class TestFocusFrame : public QObject {
    Q_OBJECT

private slots:
    void chipFrameWholeOnEverySide() {
        const QString before = qApp->styleSheet();
        qApp->setStyleSheet(theme::applicationStyleSheet());
        theme::installFocusFrame(*qApp);
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.setStyleSheet(QStringLiteral("background: white;"));
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(16, 16, 16, 16);
        // The row of chips fills its parent: the first (right) chip touches the parent's edge.
        auto* row = new QWidget(&window);
        auto* chips = new QHBoxLayout(row);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(8);
        QList<QPushButton*> days;
        for (const QString& day : {QStringLiteral("الأحد"), QStringLiteral("الإثنين"), QStringLiteral("الثلاثاء")}) {
            auto* chip = new QPushButton(day, row);
            chip->setCheckable(true);
            chip->setMinimumHeight(34);
            // Restyled when chosen, as the version tiles are: the frame is taken down with the old style and
            // put back.
            const auto restyle = [chip](bool chosen) {
                chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 16px; padding: 4px 14px;"
                                                   " background: %2; color: %3; }")
                                        .arg(chosen ? "#1A237E" : "#9E9E9E", chosen ? "#1A237E" : "white",
                                             chosen ? "white" : "black"));
            };
            restyle(false);
            connect(chip, &QPushButton::toggled, chip, restyle);
            chips->addWidget(chip);
            days << chip;
        }
        chips->addStretch(1);
        outer->addWidget(row);
        outer->addStretch(1);
        window.resize(500, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // The keyboard reaches the first chip (the window's activation gave it the focus unframed).
        days.at(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(days.at(1), Qt::Key_Backtab);
        QTRY_VERIFY(days.first()->hasFocus());
        QTest::qWait(50);
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            window.grab().save(folder + QStringLiteral("/chip-focus-frame-first.png"));
        QStringList missing = missingSides(&window, days.first());
        QVERIFY2(missing.isEmpty(), qPrintable("first chip: " + missing.join(", ")));

        // Chosen by Space: filled dark, the frame still whole round it.
        QTest::keyClick(days.first(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), days.at(1));
        QTest::keyClick(days.at(1), Qt::Key_Space);
        QVERIFY(days.at(1)->isChecked());
        QTest::qWait(100);
        missing = missingSides(&window, days.at(1));
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            window.grab().save(folder + QStringLiteral("/chip-focus-frame.png"));
        QVERIFY2(missing.isEmpty(), qPrintable("chosen chip: " + missing.join(", ")));
        qApp->setStyleSheet(before);
    }

    // A window coming to the front gives its first button the focus without a frame (the mouse user saw a
    // frame on the sidebar's first entry, where the keyboard never went, for as long as clicks left the
    // focus there); a button the keyboard framed is framed again when its window comes back.
    void activationFramesOnlyWhatTheKeyboardFramed() {
        theme::installFocusFrame(*qApp);
        const auto framed = [](QWidget* w) {
            const QList<QFocusFrame*> frames = w->window()->findChildren<QFocusFrame*>();
            return std::any_of(frames.begin(), frames.end(),
                               [w](QFocusFrame* f) { return f->isVisible() && f->widget() == w; });
        };
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* first = new QPushButton(QStringLiteral("لوحة التحكم"), &window);
        auto* second = new QPushButton(QStringLiteral("الفصول"), &window);
        first->setFocusPolicy(Qt::TabFocus);
        second->setFocusPolicy(Qt::TabFocus);
        column->addWidget(first);
        column->addWidget(second);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QVERIFY(!framed(first));

        second->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(framed(second));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(QApplication::focusWidget(), second);
        QTRY_VERIFY(framed(second));

        // A dialog is the exception as it opens: the flat "إلغاء" a deletion's question opens on is where
        // Enter and Space act, and is framed.
        installDialogKeys(qApp);
        ConfirmDialog dialog(&window, QStringLiteral("حذف القاعة"), QStringLiteral("هل تريد حذف القاعة؟"),
                             {{ConfirmDialog::kCancel, 0, ConfirmDialog::Look::Text},
                              {QStringLiteral("حذف"), 1, ConfirmDialog::Look::FilledRed}},
                             0);
        QWidget* cancel = dialog.button(ConfirmDialog::kCancel);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTRY_COMPARE(QApplication::focusWidget(), cancel);
        QTRY_VERIFY(framed(cancel));
        dialog.reject();
    }

    // The keyboard's focus on a tab is drawn in the focus frame's colour, not as the style's faint grey.
    void tabFocusIsSeen() {
        theme::apply(*qApp);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        column->addWidget(field);
        auto* tabs = new QTabWidget(&window);
        tabs->addTab(new QWidget, QStringLiteral("غياب المعلمين"));
        tabs->addTab(new QWidget, QStringLiteral("التقارير المطبوعة"));
        column->addWidget(tabs);
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(600, 240);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        QTabBar* bar = tabs->tabBar();
        const auto bluePixels = [bar] {
            const QImage image = bar->grab().toImage();
            const QRect tab = bar->tabRect(bar->currentIndex());
            int n = 0;
            for (int y = tab.top(); y <= tab.bottom(); ++y)
                for (int x = tab.left(); x <= tab.right(); ++x)
                    n += frameBlue(image.pixel(x, y)) ? 1 : 0;
            return n;
        };
        QCOMPARE(bluePixels(), 0);
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), bar);
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(bar->currentIndex(), 1);
        QTest::qWait(50);
        if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
            bar->grab().save(folder + QStringLiteral("/tab-focus.png"));
        // Round the tab's label: at least its two long sides.
        QVERIFY2(bluePixels() > bar->tabRect(1).width(), qPrintable(QString::number(bluePixels())));
    }
};

TAVRO_TEST_MAIN(TestFocusFrame)
#include "test_focus_frame.moc"
