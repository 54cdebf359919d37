#include "scripted_file_dialogs.h"
#include "dialog_answers.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/content_height.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_keys.h"
#include "platform/dialog_closing.h"
#include "platform/file_dialogs.h"
#include "ui/widgets/message_bar.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/flow_layout.h"
#include "ui/substitutions/date_picker_dialog.h"
#include "ui/generation/generation_log_view.h"
#include "ui/theme/theme.h"

#include <cmath>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QSpinBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QCheckBox>
#include <QGridLayout>
#include <QSignalSpy>
#include <QDragMoveEvent>
#include <QFocusFrame>
#include <QMimeData>
#include <QPainter>
#include <QStandardItemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QScopeGuard>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>
#include "painted_text.h"
#include "real_wheel.h"
#include "test_main.h"

namespace {

Message message(const QString& text, MessageTone tone, int durationMs, bool closable, bool floating,
                const QColor& background)
{
    Message m;
    m.text = text;
    m.tone = tone;
    m.durationMs = durationMs;
    m.closable = closable;
    m.floating = floating;
    m.background = background;
    return m;
}

// The widget the visible focus frame stands round, if any.
QWidget* framedWidget(QWidget* window)
{
    for (QFocusFrame* frame : window->findChildren<QFocusFrame*>())
        if (frame->isVisible())
            return frame->widget();
    return nullptr;
}

QCoro::Task<QString> failureOf(QCoro::Task<void> task)
{
    try {
        co_await task;
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

}  // namespace

class TestSharedWidgets : public QObject {
    Q_OBJECT
private slots:
    // A window that follows its content's height and grows near the bottom of its screen (a second step of
    // the e-mail dialog, a count's lines in the copy question) moves up: its last line stays on the screen.
    void grownWindowStaysOnScreen() {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* note = new QLabel(QStringLiteral("سطر واحد"), &dialog);
        note->setWordWrap(true);
        layout->addWidget(note);
        auto* last = new QPushButton(QStringLiteral("تأكيد"), &dialog);
        layout->addWidget(last);
        followContentHeight(&dialog);
        dialog.resize(300, dialog.sizeHint().height());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QRect room = dialog.screen()->availableGeometry();
        dialog.move(room.left() + 20, room.bottom() - dialog.frameGeometry().height() - 10);
        QTRY_VERIFY(dialog.frameGeometry().bottom() <= room.bottom());
        const int before = dialog.height();

        QStringList lines;
        for (int i = 1; i <= 12; ++i)
            lines << QStringLiteral("سطر آخر من الملاحظة رقم %1").arg(i);
        note->setText(lines.join(QLatin1Char('\n')));
        QTRY_VERIFY(dialog.height() > before + 100);
        QTRY_VERIFY2(dialog.frameGeometry().bottom() <= room.bottom(),
                     qPrintable(QStringLiteral("the window reaches y %1 on a screen ending at %2")
                                    .arg(dialog.frameGeometry().bottom())
                                    .arg(room.bottom())));
        QVERIFY(dialog.frameGeometry().top() >= room.top());
        QVERIFY(room.contains(last->mapToGlobal(last->rect().bottomLeft())));
    }

    // A dialog whose parent goes away before it is closed still ends the wait on it, without a result.
    void dialogDestroyedUnclosed() {
        auto* parent = new QWidget;
        auto* dialog = new QDialog(parent);
        dialog->open();
        std::optional<std::optional<int>> ended;
        auto wait = [&]() -> QCoro::Task<> {
            QDialog* waited = dialog;
            const std::optional<int> result = co_await dialogClosing(waited);
            ended = result;
        };
        QCoro::Task<> task = wait();
        delete parent;
        QTRY_VERIFY(ended.has_value());
        QVERIFY(!ended->has_value());

        // Closed with a result and deleted on close: the result arrives.
        auto* closing = new QDialog;
        closing->setAttribute(Qt::WA_DeleteOnClose);
        closing->open();
        std::optional<std::optional<int>> closedWith;
        auto waitClosed = [&]() -> QCoro::Task<> {
            QDialog* waited = closing;
            const std::optional<int> result = co_await dialogClosing(waited);
            closedWith = result;
        };
        QCoro::Task<> second = waitClosed();
        closing->accept();
        QTRY_VERIFY(closedWith.has_value());
        QCOMPARE(closedWith->value_or(-1), int(QDialog::Accepted));
    }

    void init();
    void cleanup();

    void messageColours_data();
    void messageColours();
    void messageDurationAndReplacement();
    void messageCloseControl();

    void busyDialogCannotBeDismissed();
    void busyButton();
    void iconButtonsCentreIconWithText_data();
    void iconButtonsCentreIconWithText();

    void labelColourOnBackground_data();
    void labelColourOnBackground();
    void disabledTextLooksDisabled();

    void confirmAnswers_data();
    void confirmAnswers();
    void enterPressesTheDialogsAction();
    void enterOnAFieldButtonGivesTheDefault();
    void focusFrameFollowsTheKeyboard();
    void stopsThatOnlyScrollAreFramed();
    void focusFrameOfAChipShowsWhole();
    void focusedButtonsDrawNoBoxOfTheirOwn();
    void messagesStayClearOfDialogs();
    void dialogMessagesStandInTheDialog();
    void messagesTakeTheirOwnRoom();
    void oneLineMessageFitsItsStrip_data();
    void oneLineMessageFitsItsStrip();
    void ownFileChooserReadsPathsLeftToRight();
    void busyButtonKeepsThePageStill();
    void busyOverlayGivesTheKeyboardBack();
    void focusEnteringAnAreaIsShown();
    void wheelTurnsOnlyTheFocusedControl();
    void rowsOpenTheDropPlace();
    void cardButtonsTakeTheKeyboard();
    void tabFollowsTheLayout();
    void tabShowsTheReachedControlOfARightToLeftRow();
    void logLinesShowWhole();
    void confirmTextKeepsWrappedNamesWhole();
    void datePickerMarksRestDays_data();
    void datePickerMarksRestDays();

    void excelSaveRefusals_data();
    void excelSaveRefusals();
    void excelSaveReplacesFile();

private:
    QWidget* m_window = nullptr;
    ScriptedFileDialogs m_files;
};

void TestSharedWidgets::init()
{
    m_window = new QWidget;
    m_window->resize(900, 600);
    m_window->show();
    m_files = ScriptedFileDialogs();
}

void TestSharedWidgets::cleanup()
{
    delete m_window;
}

void TestSharedWidgets::messageColours_data()
{
    QTest::addColumn<int>("tone");
    QTest::addColumn<QColor>("expected");
    QTest::addRow("failure is red") << int(MessageTone::Failure) << QColor("#D32F2F");
    QTest::addRow("success is green") << int(MessageTone::Success) << QColor("#388E3C");
    QTest::addRow("missing input is orange") << int(MessageTone::MissingInput) << QColor("#F57C00");
    QTest::addRow("guidance is blue") << int(MessageTone::Guidance) << QColor("#1976D2");
    QTest::addRow("information is dark grey") << int(MessageTone::Neutral) << QColor("#323232");
}

void TestSharedWidgets::messageColours()
{
    QFETCH(int, tone);
    QFETCH(QColor, expected);

    auto* child = new QLabel(m_window);  // any widget of the window reaches the window's bar
    MessageBar::show(child, message(QStringLiteral("نص"), MessageTone(tone), 4000, false, false, {}));
    MessageBar* bar = MessageBar::of(m_window);
    QCOMPARE(MessageBar::of(child), bar);
    QVERIFY(bar->isShowing());
    QCOMPARE(bar->currentBackground(), expected);
    QCOMPARE(bar->current().durationMs, 4000);

    // The bar spans the bottom of the window, above whatever the window holds.
    QCOMPARE(bar->geometry().bottom(), m_window->rect().bottom());
    QCOMPARE(bar->width(), m_window->width());

    // A colour a screen names itself wins over the tone's.
    MessageBar::show(m_window, message(QStringLiteral("حذف"), MessageTone(tone), 4000, false, false, QColor("#C62828")));
    QCOMPARE(bar->currentBackground(), QColor("#C62828"));
}

void TestSharedWidgets::messageDurationAndReplacement()
{
    MessageBar::failure(m_window, QStringLiteral("فشل"), 2000);
    MessageBar* bar = MessageBar::of(m_window);
    QCOMPARE(bar->current().durationMs, 2000);
    QCOMPARE(bar->current().tone, MessageTone::Failure);

    // The newest outcome replaces the one shown and brings its own duration.
    MessageBar::success(m_window, QStringLiteral("تم"), 40);
    QCOMPARE(bar->current().text, QStringLiteral("تم"));
    QVERIFY(bar->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 2000);
}

void TestSharedWidgets::messageCloseControl()
{
    MessageBar::show(m_window, message(QStringLiteral("تم الإلغاء ❌"), MessageTone::Neutral, 2000, true, true,
                                       QColor("#616161")));
    MessageBar* bar = MessageBar::of(m_window);
    auto* close = bar->findChild<QToolButton*>(QStringLiteral("messageClose"));
    QVERIFY(close && close->isVisible());
    // Floating messages keep clear of the window's edges.
    QVERIFY(bar->geometry().bottom() < m_window->rect().bottom());
    QVERIFY(bar->x() > 0);
    close->click();
    QVERIFY(!bar->isVisible());

    MessageBar::info(m_window, QStringLiteral("بدون إغلاق"));
    QVERIFY(!close->isVisible());
}

void TestSharedWidgets::busyDialogCannotBeDismissed()
{
    QPointer<BusyDialog> dialog = BusyDialog::open(m_window, QStringLiteral("جارٍ الحفظ"));
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    dialog->reject();
    QVERIFY(dialog->isVisible());

    dialog->finish();
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(dialog.isNull());

    {
        BusyScope scope(m_window);
        QTRY_VERIFY(m_window->findChild<BusyDialog*>());
    }
    QTRY_VERIFY(!m_window->findChild<BusyDialog*>());
}

void TestSharedWidgets::busyButton()
{
    auto* button = new BusyButton(QStringLiteral("حفظ"), m_window);
    button->show();
    int clicks = 0;
    connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    button->setBusy(true);
    auto* spinner = button->findChild<BusySpinner*>();
    QVERIFY(spinner && spinner->isVisible());
    QVERIFY(!button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 0);

    button->setBusy(false);
    QVERIFY(!spinner->isVisible());
    QCOMPARE(button->text(), QStringLiteral("حفظ"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1);
}

void TestSharedWidgets::iconButtonsCentreIconWithText_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("busyButton");
    QTest::addColumn<QString>("ownSheet");
    // A style sheet with a background, as the screens' coloured buttons have.
    const QString coloured = QStringLiteral("QPushButton { background: white; color: black; border: none; }");
    QTest::newRow("busy button, right to left") << Qt::RightToLeft << true << coloured;
    QTest::newRow("busy button, left to right") << Qt::LeftToRight << true << coloured;
    QTest::newRow("push button, right to left") << Qt::RightToLeft << false << QString();
    QTest::newRow("coloured push button, right to left") << Qt::RightToLeft << false << coloured;
}

void TestSharedWidgets::iconButtonsCentreIconWithText()
{
    // The icon and the label sit together in the middle, the icon on the side the text starts from.
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, busyButton);
    QFETCH(QString, ownSheet);
    // The application's direction and style sheet, as the real one sets them: Qt's text drawing reads them.
    const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
    QGuiApplication::setLayoutDirection(direction);
    qApp->setStyleSheet(theme::applicationStyleSheet());
    const auto restore = qScopeGuard([before] {
        QGuiApplication::setLayoutDirection(before);
        qApp->setStyleSheet(QString());
    });
    QPushButton* button = busyButton ? new BusyButton(QStringLiteral("حفظ التعديلات"), m_window)
                                     : new QPushButton(QStringLiteral("حفظ التعديلات"), m_window);
    button->setLayoutDirection(direction);
    QPixmap red(20, 20);
    red.fill(Qt::red);
    button->setIcon(QIcon(red));
    button->setStyleSheet(ownSheet);
    button->setFixedSize(500, 48);
    button->show();

    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    int iconLeft = image.width(), iconRight = -1, textLeft = image.width(), textRight = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == Qt::red) {
                iconLeft = std::min(iconLeft, x);
                iconRight = std::max(iconRight, x);
            } else if (c.lightness() < 128) {
                textLeft = std::min(textLeft, x);
                textRight = std::max(textRight, x);
            }
        }
    }
    QVERIFY(iconRight >= 0 && textRight >= 0);
    if (direction == Qt::RightToLeft)
        QVERIFY2(iconLeft > textRight, "the icon is right of the text");
    else
        QVERIFY2(iconRight < textLeft, "the icon is left of the text");
    const int middle = int(500 / 2 * ratio);
    const int inkMiddle = (std::min(iconLeft, textLeft) + std::max(iconRight, textRight)) / 2;
    QVERIFY2(std::abs(inkMiddle - middle) <= 4 * ratio, qPrintable(QStringLiteral("ink centred at %1, expected %2")
                                                                        .arg(inkMiddle)
                                                                        .arg(middle)));
}

void TestSharedWidgets::labelColourOnBackground_data()
{
    // White on the interface's colours and the usual teacher colours; dark where white would vanish.
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("dark");
    QTest::addRow("white (imported teachers)") << QColor("#FFFFFF") << true;
    QTest::addRow("yellow") << QColor("#FFEB3B") << true;
    QTest::addRow("pale blue shade") << QColor("#BBDEFB") << true;
    QTest::addRow("blue") << QColor("#2196F3") << false;
    QTest::addRow("red") << QColor("#F44336") << false;
    QTest::addRow("green") << QColor("#4CAF50") << false;
    QTest::addRow("the interface's navy") << QColor("#2E3B55") << false;
    QTest::addRow("pale purple") << QColor("#CE93D8") << false;
    QTest::addRow("light purple") << QColor("#BA68C8") << false;
}

void TestSharedWidgets::labelColourOnBackground()
{
    QFETCH(QColor, background);
    QFETCH(bool, dark);
    QCOMPARE(theme::textOn(background) != QColor(Qt::white), dark);
    // A letter in that colour on a white card, and on the colour's own pale tint (the teacher card's initial
    // on its circle): it keeps the colour's hue and reads at 4.5:1 whatever the colour.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const QColor tint = QColor::fromRgbF(1 - 0.1 * (1 - background.redF()), 1 - 0.1 * (1 - background.greenF()),
                                         1 - 0.1 * (1 - background.blueF()));
    for (const QColor& ground : {QColor(Qt::white), tint}) {
        const QColor ink = theme::inkOn(background, ground);
        const qreal a = luminance(ink), b = luminance(ground);
        const qreal contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(ink.name() + QStringLiteral(" on ") + ground.name()));
        if (background.hslSaturation() > 40 && ink != theme::textOn(ground))
            QVERIFY2(std::abs(ink.hslHue() - background.hslHue()) <= 3, qPrintable(ink.name()));
    }
}

void TestSharedWidgets::confirmAnswers_data()
{
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("answer");
    QTest::addRow("cancel") << QStringLiteral("إلغاء") << false;
    QTest::addRow("confirm") << QStringLiteral("حذف") << true;
    QTest::addRow("closed without a choice") << QString() << false;
}

void TestSharedWidgets::confirmAnswers()
{
    QFETCH(QString, click);
    QFETCH(bool, answer);
    QString title;
    answerNextDialog(click, &title);
    const bool result = QCoro::waitFor(ConfirmDialog::ask(m_window, QStringLiteral("حذف الفصل"),
                                                          QStringLiteral("هل أنت متأكد؟"), QStringLiteral("حذف")));
    QCOMPARE(result, answer);
    QCOMPARE(title, QStringLiteral("حذف الفصل"));
    QTRY_COMPARE(visibleConfirmDialogs(), 0);
}

namespace {

// Shows `dialog`, makes it the active window and presses Enter where the focus is.
void pressEnterIn(QDialog* dialog, QWidget* focus = nullptr)
{
    dialog->open();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    if (focus)
        focus->setFocus();
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : dialog;
    QTest::keyClick(target, Qt::Key_Return);
}

}  // namespace

void TestSharedWidgets::enterPressesTheDialogsAction()
{
    installDialogKeys(qApp);
    using Look = ConfirmDialog::Look;
    const QList<ConfirmDialog::Choice> deletion{{ConfirmDialog::kCancel, 0, Look::Text}, {QStringLiteral("حذف"), 1, Look::FilledRed}};
    // A destructive question: Enter keeps "إلغاء"; Enter on the focused red answer presses it.
    {
        ConfirmDialog dialog(m_window, QStringLiteral("حذف"), QStringLiteral("؟"), deletion, -1);
        pressEnterIn(&dialog);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.answer(), 0);
    }
    {
        ConfirmDialog dialog(m_window, QStringLiteral("حذف"), QStringLiteral("؟"), deletion, -1);
        pressEnterIn(&dialog, dialog.button(QStringLiteral("حذف")));
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.answer(), 1);
    }
    // Any other question: Enter gives the action.
    {
        ConfirmDialog dialog(m_window, QStringLiteral("نسخ"), QStringLiteral("؟"),
                             {{ConfirmDialog::kCancel, 0, Look::Text}, {QStringLiteral("نسخ"), 1, Look::Filled}}, -1);
        pressEnterIn(&dialog);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(dialog.answer(), 1);
    }
    // A form that names no default: Enter in its field sends, Enter on "إلغاء" cancels; a destructive
    // action marked as such is never the default.
    for (const bool destructive : {false, true}) {
        for (const bool onCancel : {false, true}) {
            QDialog dialog(m_window);
            auto* column = new QVBoxLayout(&dialog);
            auto* field = new QLineEdit(&dialog);
            column->addWidget(field);
            auto* row = new QHBoxLayout;
            auto* cancel = new QPushButton(QStringLiteral("إلغاء"), &dialog);
            auto* action = new QPushButton(QStringLiteral("إرسال"), &dialog);
            if (destructive)
                markDestructive(action);
            row->addWidget(cancel);
            row->addWidget(action);
            column->addLayout(row);
            int sent = 0;
            connect(action, &QPushButton::clicked, &dialog, [&] {
                ++sent;
                dialog.accept();
            });
            connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
            pressEnterIn(&dialog, onCancel ? static_cast<QWidget*>(cancel) : field);
            QTRY_VERIFY(!dialog.isVisible());
            const bool expectSent = !destructive && !onCancel;
            QVERIFY2(sent == (expectSent ? 1 : 0),
                     qPrintable(QStringLiteral("destructive %1, on cancel %2").arg(destructive).arg(onCancel)));
            QCOMPARE(dialog.result(), expectSent ? int(QDialog::Accepted) : int(QDialog::Rejected));
        }
    }
}

// A step button takes Space as its own and leaves Enter to the dialog: reached by Tab from the field, Space
// counts and Enter then gives the dialog's action once. A chip and a swatch are choices: Enter chooses them as
// Space does (a held key once) and the dialog stays open.
void TestSharedWidgets::enterOnAFieldButtonGivesTheDefault()
{
    installDialogKeys(qApp);
    enum Kind { Step, Chip, Swatch };
    for (const Kind kind : {Step, Chip, Swatch}) {
        QDialog dialog(m_window);
        auto* column = new QVBoxLayout(&dialog);
        auto* field = new QLineEdit(&dialog);
        column->addWidget(field);
        QAbstractButton* button = nullptr;
        if (kind == Step) {
            button = new QToolButton(&dialog);
            button->setText(QStringLiteral("+"));
            markFieldButton(button);
        } else if (kind == Chip) {
            button = new QPushButton(QStringLiteral("الأول أ"), &dialog);
            button->setCheckable(true);
            markChoiceButton(button);
        } else {
            button = new QCheckBox(&dialog);  // a button of its own painting, as the colour swatches are
            markChoiceButton(button);
        }
        int count = 0;
        connect(button, &QAbstractButton::clicked, &dialog, [&count] { ++count; });
        column->addWidget(button);
        auto* row = new QHBoxLayout;
        auto* cancel = new QPushButton(QStringLiteral("إلغاء"), &dialog);
        auto* save = new QPushButton(QStringLiteral("حفظ"), &dialog);
        row->addWidget(cancel);
        row->addWidget(save);
        column->addLayout(row);
        int saved = 0;
        connect(save, &QPushButton::clicked, &dialog, [&] {
            ++saved;
            dialog.accept();
        });
        connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        dialog.open();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(count, 1);
        QTest::keyClick(button, Qt::Key_Return);
        if (kind == Step) {
            QTRY_VERIFY(!dialog.isVisible());
            QVERIFY(saved == 1 && count == 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            continue;
        }
        QCOMPARE(count, 2);
        QVERIFY(!button->isChecked());
        QKeyEvent held(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QString(), true);
        QApplication::sendEvent(button, &held);
        QCOMPARE(count, 2);
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(count, 3);
        QVERIFY(button->isChecked());
        QVERIFY2(dialog.isVisible() && saved == 0, kind == Chip ? "chip" : "swatch");
        QCOMPARE(QApplication::focusWidget(), button);
        dialog.reject();
    }
}

// Tab shows the frame round the button it reached, one with a style sheet of its own too; a click shows none.
void TestSharedWidgets::focusFrameFollowsTheKeyboard()
{
    theme::installFocusFrame(*qApp);
    auto* column = new QVBoxLayout(m_window);
    auto* field = new QLineEdit(m_window);
    auto* plain = new QPushButton(QStringLiteral("حفظ"), m_window);
    auto* styled = new QPushButton(QStringLiteral("إرسال"), m_window);
    styled->setStyleSheet(QStringLiteral("QPushButton { border: none; background: #1565C0; color: white; }"));
    column->addWidget(field);
    column->addWidget(plain);
    column->addWidget(styled);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    const auto framed = [this] { return framedWidget(m_window); };
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), plain);
    QCOMPARE(framed(), plain);
    QTest::keyClick(plain, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), styled);
    QCOMPARE(framed(), styled);
    // A chip restyled as it is chosen (a new style sheet of its own) keeps the frame.
    styled->setStyleSheet(QStringLiteral("QPushButton { border: none; background: #0D47A1; color: white; }"));
    QCoreApplication::processEvents();
    QCOMPARE(framed(), styled);
    QTest::mouseClick(plain, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), plain);
    QCOMPARE(framed(), nullptr);
    QTest::mouseClick(field, Qt::LeftButton);
    QCOMPARE(framed(), nullptr);
}

// The frame round a chip the keyboard reached shows whole, also round the first chip of a flow (at its
// top right corner, right to left) and the last (at its left edge): the flow leaves it room.
// A Tab stop whose keys only scroll it (a read-only text, a page of a report) draws no focus of its own:
// it takes the frame, as a button does. A field and a list show their own (a cursor, a current row).
void TestSharedWidgets::stopsThatOnlyScrollAreFramed()
{
    theme::installFocusFrame(*qApp);
    auto* column = new QVBoxLayout(m_window);
    auto* button = new QPushButton(QStringLiteral("مشاركة"), m_window);
    auto* text = new QTextEdit(m_window);
    text->setReadOnly(true);
    text->setPlainText(QStringLiteral("تقرير"));
    auto* strip = new QScrollArea(m_window);
    strip->setWidget(new QLabel(QStringLiteral("9A 9B 9C")));
    auto* field = new QTextEdit(m_window);
    auto* list = new QListView(m_window);
    for (QWidget* w : std::initializer_list<QWidget*>{button, text, strip, field, list})
        column->addWidget(w);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    const auto framed = [this] { return framedWidget(m_window); };
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), text);
    QCOMPARE(framed(), text);
    QTest::keyClick(text, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), strip);
    QCOMPARE(framed(), strip);
    QTest::keyClick(strip, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), field);
    QCOMPARE(framed(), nullptr);
    field->clearFocus();
    list->setFocus(Qt::TabFocusReason);
    QCOMPARE(framed(), nullptr);
}

void TestSharedWidgets::focusFrameOfAChipShowsWhole()
{
    theme::installFocusFrame(*qApp);
    m_window->setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(m_window);
    auto* field = new QLineEdit(m_window);
    column->addWidget(field);
    auto* chips = new QWidget(m_window);
    new FlowLayout(chips, 6);
    QList<QPushButton*> made;
    for (const char* name : {"رياضيات", "علوم", "لغة عربية", "تاريخ"}) {
        auto* chip = new QPushButton(QString::fromUtf8(name), chips);
        chip->setCheckable(true);
        chips->layout()->addWidget(chip);
        made << chip;
    }
    chips->setFixedWidth(made.first()->sizeHint().width() + made.at(1)->sizeHint().width() + 30);
    column->addWidget(chips);
    column->addStretch();
    orderTabsByLayout(m_window);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    field->setFocus();
    for (QPushButton* chip : made) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chip);
        QFocusFrame* frame = nullptr;
        for (QFocusFrame* f : m_window->findChildren<QFocusFrame*>())
            if (f->isVisible() && f->widget() == chip)
                frame = f;
        QVERIFY(frame);
        QVERIFY2(frame->parentWidget()->rect().contains(frame->geometry()), qPrintable(chip->text()));
    }
}

void TestSharedWidgets::messagesStayClearOfDialogs()
{
    // A modal dialog of no window of ours that reaches down to the bar's place: the window's message goes
    // to the top of the window.
    MessageBar* bar = MessageBar::of(m_window);
    QDialog tall;
    tall.setWindowModality(Qt::ApplicationModal);
    tall.setGeometry(QRect(m_window->mapToGlobal(QPoint(0, 0)) + QPoint(20, 10), QSize(400, m_window->height() - 20)));
    tall.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tall));
    MessageBar::info(m_window, QStringLiteral("رسالة"));
    QCOMPARE(bar->parentWidget(), m_window);
    QCOMPARE(bar->geometry().top(), 0);
    tall.close();

    // A widget kept clear of the bar (a log at the bottom) sends the messages to the top while it shows.
    auto* log = new QWidget(m_window);
    log->setGeometry(0, m_window->height() - 200, m_window->width(), 200);
    log->show();
    MessageBar::keepClear(log);
    MessageBar::info(m_window, QStringLiteral("رسالة"));
    QCOMPARE(bar->geometry().top(), 0);
    log->hide();
    MessageBar::info(m_window, QStringLiteral("رسالة"));
    QCOMPARE(bar->geometry().bottom(), m_window->rect().bottom());

    // A column down the window's side (the sidebar and its footer) stays uncovered while it shows.
    auto* side = new QWidget(m_window);
    side->setGeometry(m_window->width() - 220, 0, 220, m_window->height());
    side->show();
    MessageBar::keepBeside(side);
    MessageBar::info(m_window, QStringLiteral("رسالة"));
    QVERIFY(!bar->geometry().intersects(side->geometry()));
    QCOMPARE(bar->geometry().left(), 0);
    QCOMPARE(bar->geometry().right(), side->geometry().left() - 1);
    side->hide();
    MessageBar::info(m_window, QStringLiteral("رسالة"));
    QCOMPARE(bar->geometry().width(), m_window->width());
    // Marked before it has its window (as the shell marks its sidebar), and gone with the widget.
    delete side;
    auto* later = new QWidget;
    MessageBar::keepBeside(later);
    later->setParent(m_window);
    later->setGeometry(m_window->width() - 220, 0, 220, m_window->height());
    later->show();
    MessageBar::info(m_window, QStringLiteral("رسالة"));
    QCOMPARE(bar->geometry().right(), later->geometry().left() - 1);
    delete later;
    MessageBar::info(m_window, QStringLiteral("رسالة"));
    QCOMPARE(bar->geometry().width(), m_window->width());
}

namespace {

// A form over `window`: a field, a field button, "إلغاء" and "حفظ". `refusal`: what "حفظ" says when pressed
// (empty: it accepts); `waiting`: "حفظ" is disabled and refuses that on Enter instead.
struct Form {
    Form(QWidget* window, const QString& refusal, bool waiting) : dialog(window) {
        auto* column = new QVBoxLayout(&dialog);
        field = new QLineEdit(&dialog);
        column->addWidget(field);
        chooser = new QPushButton(QStringLiteral("اضغط للاختيار"), &dialog);
        markFieldButton(chooser);
        column->addWidget(chooser);
        auto* row = new QHBoxLayout;
        cancel = new QPushButton(QStringLiteral("إلغاء"), &dialog);
        save = new QPushButton(QStringLiteral("حفظ"), &dialog);
        row->addWidget(cancel);
        row->addWidget(save);
        column->addLayout(row);
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        QObject::connect(save, &QPushButton::clicked, &dialog, [this, refusal] {
            if (refusal.isEmpty())
                dialog.accept();
            else
                MessageBar::missingInput(&dialog, refusal);
        });
        if (waiting) {
            save->setEnabled(false);
            refuseWhileDisabled(save, refusal);
        }
    }
    // Opens the dialog; true once it is the active window.
    bool open() {
        dialog.open();
        dialog.activateWindow();
        QTest::qWaitFor([this] { return QApplication::activeWindow() == &dialog; }, 5000);
        return QApplication::activeWindow() == &dialog;
    }
    // Where the form's controls stand in the dialog.
    QList<QRect> places() const {
        QList<QRect> out;
        for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(chooser), static_cast<QWidget*>(cancel),
                           static_cast<QWidget*>(save)})
            out << QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        return out;
    }
    QDialog dialog;
    QLineEdit* field;
    QPushButton* chooser;
    QPushButton* cancel;
    QPushButton* save;
};

}  // namespace

// A dialog's refusal stands in the dialog, below its controls, which keep their place and size: Enter on
// a field button gives the dialog's action, which refuses, or which waits for input and says what for.
// A message the window beneath raises while the dialog is open over it stands there too. The window
// beneath shows nothing and moves nothing. Closing the dialog ends its own refusal; a message with time
// left goes on in the window when it came from the window or the dialog closed with an answer.
void TestSharedWidgets::dialogMessagesStandInTheDialog()
{
    installDialogKeys(qApp);
    auto* windowColumn = new QVBoxLayout(m_window);
    auto* title = new QLabel(QStringLiteral("الجدول العام"), m_window);
    windowColumn->addWidget(title);
    windowColumn->addStretch(1);
    QCoreApplication::processEvents();
    const QRect titleAt = title->geometry();
    MessageBar* windowBar = MessageBar::of(m_window);
    const auto windowStill = [&] {
        return !windowBar->isVisible() && m_window->contentsMargins() == QMargins() && title->geometry() == titleAt;
    };
    const QString refusal = QStringLiteral("الرجاء اختيار المعلم والفصل");

    for (const bool waiting : {false, true}) {
        Form form(m_window, refusal, waiting);
        QVERIFY(form.open());
        const QList<QRect> before = form.places();
        form.field->setFocus();
        QTest::keyClick(form.field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.chooser);
        QTest::keyClick(form.chooser, Qt::Key_Return);
        QCoreApplication::processEvents();
        MessageBar* bar = MessageBar::of(&form.dialog);
        QVERIFY(form.dialog.isVisible());
        QCOMPARE(bar->parentWidget(), &form.dialog);
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->current().text, refusal);
        QVERIFY(form.dialog.rect().contains(bar->geometry()));
        QCOMPARE(form.places(), before);
        for (const QRect& place : before)
            QVERIFY(!bar->geometry().intersects(place));
        QVERIFY(windowStill());
        // Cancelled: the refusal goes with the dialog.
        QTest::keyClick(form.chooser, Qt::Key_Escape);
        QTRY_VERIFY(!form.dialog.isVisible());
        QVERIFY(windowStill());
    }

    // The window's message while the dialog is open stands in the dialog, and in the window after it.
    {
        Form form(m_window, QString(), false);
        QVERIFY(form.open());
        MessageBar::info(title, QStringLiteral("تم تحديث الجدول"), 60000);
        QCOMPARE(MessageBar::of(&form.dialog)->current().text, QStringLiteral("تم تحديث الجدول"));
        QVERIFY(MessageBar::of(&form.dialog)->isVisible());
        QVERIFY(windowStill());
        form.dialog.reject();
        QVERIFY(windowBar->isShowing());
        QCOMPARE(windowBar->current().text, QStringLiteral("تم تحديث الجدول"));
        windowBar->dismiss();
    }
    // The dialog's word as it closes with an answer goes on in the window.
    {
        Form form(m_window, QString(), false);
        QVERIFY(form.open());
        MessageBar::success(&form.dialog, QStringLiteral("تم الحفظ"), 60000);
        form.dialog.accept();
        QVERIFY(windowBar->isShowing());
        QCOMPARE(windowBar->current().text, QStringLiteral("تم الحفظ"));
    }
}

// In a laid-out window (a screen with its title at the top and its cards at the bottom) a message takes a
// strip of its own: at the bottom, or at the top while a floating button is kept clear, and never over
// the title or the cards; the strip goes back when the message does.
void TestSharedWidgets::messagesTakeTheirOwnRoom()
{
    auto* windowColumn = new QVBoxLayout(m_window);
    windowColumn->setContentsMargins(0, 0, 0, 0);
    auto* screen = new QWidget(m_window);
    windowColumn->addWidget(screen);
    auto* column = new QVBoxLayout(screen);
    auto* title = new QLabel(QStringLiteral("جدول: أحمد"), screen);
    auto* grid = new QWidget(screen);
    auto* cards = new QLabel(QStringLiteral("باقي: 1"), screen);
    column->addWidget(title);
    column->addWidget(grid, 1);
    column->addWidget(cards);
    // The floating save button stands over the cards at the screen's bottom, as on the timetables.
    auto* save = new QPushButton(QStringLiteral("حفظ التعديلات"), screen);
    const auto placeSave = [&] { save->move(10, screen->height() - save->sizeHint().height() - 4); };
    QCoreApplication::processEvents();
    placeSave();
    save->show();
    const auto rectIn = [this](QWidget* w) { return QRect(w->mapTo(m_window, QPoint(0, 0)), w->size()); };
    MessageBar* bar = MessageBar::of(m_window);
    for (const bool keptClear : {false, true}) {
        if (keptClear)
            MessageBar::keepClear(save);
        MessageBar::success(m_window, QStringLiteral("تم الحفظ بنجاح"));
        QCoreApplication::processEvents();
        placeSave();
        QCoreApplication::processEvents();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->width(), m_window->width());
        const QList<QWidget*> shown = keptClear ? QList<QWidget*>{title, cards, save} : QList<QWidget*>{title, cards};
        for (QWidget* w : shown)
            QVERIFY2(!bar->geometry().intersects(rectIn(w)), qPrintable(QStringLiteral("kept clear %1: %2 covered")
                                                                            .arg(keptClear)
                                                                            .arg(w->metaObject()->className())));
        QCOMPARE(bar->geometry().top() == 0, keptClear);
        bar->dismiss();
        QCoreApplication::processEvents();
        QCOMPARE(m_window->contentsMargins(), QMargins());
        QCOMPARE(screen->geometry(), m_window->rect());
    }
}

void TestSharedWidgets::oneLineMessageFitsItsStrip_data()
{
    QTest::addColumn<QString>("family");
    QTest::newRow("default font") << QString();
    QTest::newRow("interface font") << theme::registerFonts();
}

// A one-line message in a screen's reserved strip lies within the strip, whatever the interface font's
// leading: it covers nothing of the screen above.
void TestSharedWidgets::oneLineMessageFitsItsStrip()
{
    QFETCH(QString, family);
    if (!family.isEmpty())
        m_window->setFont(QFont(family, 11));
    auto* column = new QVBoxLayout(m_window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* screen = new QWidget(m_window);
    auto* strip = new QWidget(m_window);
    column->addWidget(screen, 1);
    column->addWidget(strip);
    MessageBar::reserveStrip(strip);
    QCoreApplication::processEvents();
    MessageBar::success(m_window, QStringLiteral("تم حفظ تنسيق التقرير"));
    QCoreApplication::processEvents();
    MessageBar* bar = MessageBar::of(m_window);
    QVERIFY(bar->isVisible());
    QVERIFY2(strip->geometry().contains(bar->geometry()),
             qPrintable(QStringLiteral("bar %1 high, strip %2").arg(bar->height()).arg(strip->height())));
    bar->dismiss();
}

// Qt's own file chooser in the right-to-left application: the path and the filter boxes (and their
// lists) and the name field run left to right, and each button is wide enough for its label.
void TestSharedWidgets::ownFileChooserReadsPathsLeftToRight()
{
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // The application's style sheet and a large font, as on a real desktop: the buttons are measured with them.
    const QFont font = QApplication::font();
    QFont large = font;
    large.setPointSize(16);
    QApplication::setFont(large);
    qApp->setStyleSheet(theme::applicationStyleSheet());
    const auto restore = qScopeGuard([font] {
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        qApp->setStyleSheet(QString());
        QApplication::setFont(font);
    });
    std::optional<QString> chosen;
    const QString title = QStringLiteral("اختر ملف XML");
    const QStringList extensions{QStringLiteral("xml")};
    const auto ask = [&]() -> QCoro::Task<> { chosen = co_await FileDialogs::system().askOpenPath(m_window, title, extensions); };
    auto task = ask();
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QFileDialog*>()) && dialog->isVisible());
    const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
    QVERIFY(boxes.size() >= 2);
    for (QComboBox* box : boxes) {
        QCOMPARE(box->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(box->view()->layoutDirection(), Qt::LeftToRight);
    }
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
        QCOMPARE(field->layoutDirection(), Qt::LeftToRight);
    for (QPushButton* b : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
        if (b->isVisible())
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text().remove(u'&')) +
                                       (b->icon().isNull() ? 0 : b->iconSize().width()) + 24,
                     qPrintable(b->text()));
    if (const QString folder = qEnvironmentVariable("TAVRO_SCREENSHOTS"); !folder.isEmpty())
        dialog->grab().save(folder + QStringLiteral("/file-chooser.png"));
    dialog->reject();
    QTRY_VERIFY(chosen.has_value());
    QVERIFY(chosen->isEmpty());
}

void TestSharedWidgets::busyButtonKeepsThePageStill()
{
    // Pressed far down a long page, the button turns busy and the page does not jump to the next field.
    auto* scroll = new QScrollArea(m_window);
    scroll->setGeometry(0, 0, 400, 300);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addSpacing(900);
    auto* button = new BusyButton(QStringLiteral("حفظ التعديلات"), page);
    column->addWidget(button);
    column->addSpacing(900);
    column->addWidget(new QLineEdit(page));
    scroll->setWidget(page);
    scroll->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    scroll->ensureWidgetVisible(button);
    button->setFocus();
    QVERIFY(button->hasFocus());
    const int before = scroll->verticalScrollBar()->value();
    QVERIFY(before > 0);
    button->setBusy(true);
    QCOMPARE(scroll->verticalScrollBar()->value(), before);
    button->setBusy(false);
    QVERIFY(button->hasFocus());
    QCOMPARE(scroll->verticalScrollBar()->value(), before);
}

// While the cover is up no key reaches the screen; when it goes, the keyboard is where it was (or on the
// control the caller named), also when that control was disabled meanwhile, and Tab goes on from there.
void TestSharedWidgets::busyOverlayGivesTheKeyboardBack()
{
    auto* column = new QVBoxLayout(m_window);
    auto* field = new QLineEdit(m_window);
    auto* start = new QPushButton(QStringLiteral("نسخ"), m_window);
    auto* after = new QPushButton(QStringLiteral("حفظ"), m_window);
    column->addWidget(field);
    column->addWidget(start);
    column->addWidget(after);
    auto* overlay = new BusyOverlay(m_window, QStringLiteral("جاري النسخ…"));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    for (const bool named : {false, true}) {
        start->setFocus(Qt::TabFocusReason);
        if (named)
            field->setFocus(Qt::TabFocusReason);  // the operation was started elsewhere: it comes back to `start`
        overlay->cover(named ? start : nullptr);
        start->setEnabled(false);
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), m_window->rect());
        QCOMPARE(QApplication::focusWidget(), overlay);
        QTest::keyClick(overlay, Qt::Key_Tab);
        QTest::keyClick(overlay, Qt::Key_A);
        QCOMPARE(QApplication::focusWidget(), overlay);
        QVERIFY(field->text().isEmpty());
        overlay->uncover();
        QVERIFY(!overlay->isVisible());
        start->setEnabled(true);
        QTRY_COMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
    }
    // The cover follows the screen's size.
    overlay->cover();
    m_window->resize(700, 500);
    QTRY_COMPARE(overlay->geometry(), m_window->rect());
    overlay->uncover();
    QTRY_COMPARE(QApplication::focusWidget(), after);
}

// Focus that comes into a scroll area from outside it is scrolled into view, whichever way it came: Tab
// from the control before the area, Shift+Tab from the one after it, the program, and the window given
// back its focus when a dialog over it closes.
// A page scrolled with the wheel past its fields leaves their values: a spin box or combo box under the
// pointer takes the wheel only while it has the focus the user gave it, and the wheel does not give it
// the focus.
void TestSharedWidgets::wheelTurnsOnlyTheFocusedControl()
{
    installFocusRules(qApp);
    auto* outer = new QVBoxLayout(m_window);
    auto* scroll = new QScrollArea(m_window);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(300);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* first = new QLineEdit(page);
    column->addWidget(first);
    auto* combo = new QComboBox(page);
    combo->addItems({QStringLiteral("حصة مفردة"), QStringLiteral("حصتين متصلتين"), QStringLiteral("ثلاث")});
    auto* spin = new QSpinBox(page);
    spin->setRange(0, 10);
    spin->setValue(5);
    auto* date = new QDateEdit(QDate(2026, 1, 15), page);
    auto* editable = new QComboBox(page);
    editable->setEditable(true);
    editable->addItems({QStringLiteral("أ"), QStringLiteral("ب"), QStringLiteral("ج")});
    const QList<QWidget*> controls{combo, spin, date, editable};
    for (QWidget* control : controls)
        column->addWidget(control);
    column->addSpacing(1200);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QScrollBar* bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    const auto valueOf = [&](QWidget* control) {
        if (auto* c = qobject_cast<QComboBox*>(control))
            return c->currentText();
        return static_cast<QAbstractSpinBox*>(control)->text();
    };

    for (QWidget* control : controls) {
        const QByteArray name = control->metaObject()->className() + QByteArray(control == editable ? " (editable)" : "");
        first->setFocus();
        bar->setValue(0);
        const QString before = valueOf(control);
        turnWheelOver(control);
        QVERIFY2(bar->value() > 0, name.constData());
        QVERIFY2(valueOf(control) == before, name.constData());
        QVERIFY2(!control->hasFocus(), name.constData());

        // Focused by the program, as a form that opens on it, it leaves the wheel to the page.
        control->setFocus(Qt::TabFocusReason);
        bar->setValue(0);
        turnWheelOver(control);
        QVERIFY2(bar->value() > 0, name.constData());
        QVERIFY2(valueOf(control) == before, name.constData());
        QVERIFY2(control->hasFocus(), name.constData());

        // Reached by the user's Tab, it takes the wheel and the page stays.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(control->hasFocus(), name.constData());
        bar->setValue(0);
        turnWheelOver(control);
        QVERIFY2(valueOf(control) != before, name.constData());
        QVERIFY2(bar->value() == 0, name.constData());
    }
}

void TestSharedWidgets::focusEnteringAnAreaIsShown()
{
    installFocusRules(qApp);
    auto* outer = new QVBoxLayout(m_window);
    auto* before = new QPushButton(QStringLiteral("قبل"), m_window);
    outer->addWidget(before);
    auto* scroll = new QScrollArea(m_window);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(250);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* top = new QCheckBox(QStringLiteral("أول"), page);
    column->addWidget(top);
    column->addSpacing(800);
    auto* middle = new QLineEdit(page);
    column->addWidget(middle);
    column->addSpacing(800);
    auto* bottom = new QPushButton(QStringLiteral("تواصل معنا"), page);
    column->addWidget(bottom);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    auto* after = new QPushButton(QStringLiteral("بعد"), m_window);
    outer->addWidget(after);
    orderTabsByLayout(m_window);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QScrollBar* bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    const auto shownWhole = [scroll](QWidget* w) {
        const QRect inViewport(w->mapTo(scroll->viewport(), QPoint()), w->size());
        return scroll->viewport()->rect().contains(inViewport);
    };

    before->setFocus(Qt::TabFocusReason);
    bar->setValue(bar->maximum());
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), top);
    QTRY_VERIFY(shownWhole(top));

    after->setFocus(Qt::TabFocusReason);
    bar->setValue(0);
    QTest::keyClick(after, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), bottom);
    QTRY_VERIFY(shownWhole(bottom));

    middle->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(shownWhole(middle));

    // A dialog over the window: meanwhile the page scrolls away; closing it gives the focus back.
    bar->setValue(0);
    QVERIFY(!shownWhole(middle));
    auto* dialog = new QDialog(m_window);
    auto* ok = new QPushButton(QStringLiteral("موافق"), dialog);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->accept();
    QTRY_COMPARE(QApplication::focusWidget(), middle);
    QTRY_VERIFY(shownWhole(middle));
    delete dialog;

    // A click leaves the page where it is.
    bar->setValue(bar->maximum() / 2 - 100);
    const int still = bar->value();
    bottom->setFocus(Qt::MouseFocusReason);
    QCOMPARE(bar->value(), still);
}

namespace {

class PlainCards : public CardDelegate {
public:
    using CardDelegate::CardDelegate;
    void paintCard(QPainter* p, const QRect& rect, const QModelIndex&, const CardPaintState&) const override
    {
        p->fillRect(rect, Qt::white);
    }
    QList<CardButton> buttons(const QRect&, const QModelIndex&, bool) const override { return {}; }
};

}  // namespace

void TestSharedWidgets::rowsOpenTheDropPlace()
{
    // Rows: a drag over a row opens the drop place above it (an accent line) and moves that row and the
    // ones after it down; the pointer then finds the rows where they are drawn.
    QStandardItemModel model;
    for (int i = 0; i < 5; ++i) {
        auto* item = new QStandardItem;
        item->setData(QStringLiteral("id%1").arg(i), Qt::UserRole);
        model.appendRow(item);
    }
    auto* view = new CardGridView(m_window);
    view->setModel(&model);
    view->setCardDelegate(new PlainCards(view));
    view->setMode(CardGridView::Mode::Rows);
    view->setAccentColor(QColor(0x00, 0x80, 0x40));
    view->setGeometry(0, 0, 600, 580);
    view->show();
    view->doItemsLayout();
    const auto cell = [&](int row) { return view->visualRect(model.index(row, 0)); };
    const QRect before1 = view->cardRectOf(model.index(1, 0));
    const QRect before2 = view->cardRectOf(model.index(2, 0));

    QMimeData mime;
    mime.setData(CardGridView::mimeType, QByteArrayLiteral("id4"));
    const auto moveTo = [&](const QPoint& at) {
        QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &move);
        return move.isAccepted();
    };
    QDragEnterEvent enter(cell(2).center(), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(moveTo(cell(2).center()));
    QCOMPARE(view->hoverTarget().row(), 2);
    QCOMPARE(view->cardRectOf(model.index(1, 0)), before1);
    QCOMPARE(view->cardRectOf(model.index(2, 0)), before2.translated(0, view->dropPlaceHeight()));
    // The drop place shows the accent line.
    const QImage shot = view->viewport()->grab().toImage();
    bool accent = false;
    for (int y = cell(2).top(); y < cell(2).top() + view->dropPlaceHeight(); ++y)
        accent = accent || QColor(shot.pixel(cell(2).center().x(), y)) == QColor(0x00, 0x80, 0x40);
    QVERIFY(accent);
    // Over the place itself the row stays the target; over row 3 as drawn, row 3 is.
    QVERIFY(moveTo(QPoint(cell(2).center().x(), cell(2).top() + 2)));
    QCOMPARE(view->hoverTarget().row(), 2);
    const QPoint drawn3 = view->cardRectOf(model.index(3, 0)).bottomLeft() + QPoint(10, -3);
    QVERIFY(moveTo(drawn3));
    QCOMPARE(view->hoverTarget().row(), 3);
    QSignalSpy dropped(view, &CardGridView::cardsDropped);
    QDropEvent drop(QPointF(view->cardRectOf(model.index(3, 0)).bottomLeft() + QPoint(10, -3)), Qt::MoveAction, &mime,
                    Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &drop);
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().at(1).toModelIndex().row(), 3);
    // The place closes with the drop.
    QVERIFY(!view->hoverTarget().isValid());
    QCOMPARE(view->cardRectOf(model.index(2, 0)), before2);
}

namespace {

// Two buttons on each card, in reading order "delete" (right) then "edit".
class KeyedCards : public CardDelegate {
public:
    using CardDelegate::CardDelegate;
    void paintCard(QPainter* p, const QRect& rect, const QModelIndex&, const CardPaintState&) const override
    {
        p->fillRect(rect, Qt::white);
    }
    QList<CardButton> buttons(const QRect& rect, const QModelIndex&, bool) const override
    {
        const QRect remove(rect.right() - 40, rect.top() + 10, 30, 30);
        return {{QStringLiteral("delete"), remove}, {QStringLiteral("edit"), remove.translated(-40, 0)}};
    }
};

}  // namespace

// Tab reaches every card's buttons in reading order between the widgets before and after the grid, Shift+Tab
// goes back, the button reached has a ring, and Space or Enter presses it; a grid without cards is no stop.
void TestSharedWidgets::cardButtonsTakeTheKeyboard()
{
    QStandardItemModel model;
    for (int i = 0; i < 3; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("card %1").arg(i)));
    auto* column = new QVBoxLayout(m_window);
    auto* before = new QLineEdit(m_window);
    auto* view = new CardGridView(m_window);
    view->setModel(&model);
    view->setCardDelegate(new KeyedCards(view));
    auto* after = new QLineEdit(m_window);
    column->addWidget(before);
    column->addWidget(view, 1);
    column->addWidget(after);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    view->doItemsLayout();

    using Stop = QPair<int, QString>;
    const auto at = [view]() -> Stop {
        if (QApplication::focusWidget() != view)
            return {-1, QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString()};
        return {view->keyButtonIndex().row(), view->keyButton()};
    };
    before->setObjectName(QStringLiteral("before"));
    after->setObjectName(QStringLiteral("after"));
    before->setFocus();
    QList<Stop> walked;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << at();
    }
    const QList<Stop> expected{{0, QStringLiteral("delete")}, {0, QStringLiteral("edit")},
                               {1, QStringLiteral("delete")}, {1, QStringLiteral("edit")},
                               {2, QStringLiteral("delete")}, {2, QStringLiteral("edit")},
                               {-1, QStringLiteral("after")}};
    QCOMPARE(walked, expected);
    QTest::keyClick(after, Qt::Key_Backtab);
    QCOMPARE(at(), Stop(2, QStringLiteral("edit")));
    QTest::keyClick(view, Qt::Key_Backtab);
    QCOMPARE(at(), Stop(2, QStringLiteral("delete")));

    // The ring: the focus blue round the button, nowhere else.
    const QImage shot = view->viewport()->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    const QRect card = view->cardRectOf(model.index(2, 0));
    const auto blueIn = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (shot.pixelColor(QPoint(int(x * dpr), int(y * dpr))).blue() > 200 &&
                    shot.pixelColor(QPoint(int(x * dpr), int(y * dpr))).red() < 120)
                    return true;
        return false;
    };
    const QRect remove(card.right() - 40, card.top() + 10, 30, 30);
    QVERIFY(blueIn(remove.adjusted(-3, -3, 3, 3)));
    QVERIFY(!blueIn(remove.translated(-40, 0).adjusted(-3, -3, 3, 3)));

    QSignalSpy pressed(view, &CardGridView::buttonClicked);
    QTest::keyClick(view, Qt::Key_Space);
    QTest::keyClick(view, Qt::Key_Backtab);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(pressed.size(), 2);
    QCOMPARE(pressed.at(0).at(0).toString(), QStringLiteral("delete"));
    QCOMPARE(pressed.at(0).at(1).toModelIndex().row(), 2);
    QCOMPARE(pressed.at(1).at(0).toString(), QStringLiteral("edit"));
    QCOMPARE(pressed.at(1).at(1).toModelIndex().row(), 1);

    // No cards: Tab goes from the field before the grid to the one after it.
    model.clear();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
}

// A button the keyboard reached looks as it does unfocused (the frame round it shows the focus): no box
// drawn inside it, tight round the label, on the outlined and the red buttons alike.
void TestSharedWidgets::focusedButtonsDrawNoBoxOfTheirOwn()
{
    const QString sheet = qApp->styleSheet();
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    qApp->setStyle(style);
    qApp->setStyleSheet(theme::applicationStyleSheet());
    const auto restore = qScopeGuard([&] { qApp->setStyleSheet(sheet); });
    auto* column = new QVBoxLayout(m_window);
    auto* field = new QLineEdit(m_window);
    column->addWidget(field);
    auto* outlined = new BusyButton(QStringLiteral("تسجيل الدخول بحساب Google"), BusyButton::Style::Outlined, m_window);
    column->addWidget(outlined);
    auto* red = new QPushButton(QStringLiteral("حذف"), m_window);
    red->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; border: none; border-radius: 18px;"
                                      " padding: 6px 18px; }"));
    column->addWidget(red);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    for (QPushButton* button : {static_cast<QPushButton*>(outlined), red}) {
        field->setFocus(Qt::MouseFocusReason);
        const QImage unfocused = button->grab().toImage();
        // Tab: the focus comes by the keyboard, as a focus box is drawn for.
        for (int i = 0; i < 3 && QApplication::focusWidget() != button; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        const QImage focused = button->grab().toImage();
        QCOMPARE(focused, unfocused);
    }
}

// A form whose controls are made out of order (a field added to its row later, a grid filled column first)
// is read by Tab as laid out: top to bottom, right to left; the scroll area round it is no stop of its own.
void TestSharedWidgets::tabFollowsTheLayout()
{
    installFocusRules(qApp);
    m_window->setLayoutDirection(Qt::RightToLeft);
    auto* outer = new QVBoxLayout(m_window);
    auto* scroll = new QScrollArea(m_window);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    auto* topLeft = new QLineEdit(page);
    auto* bottomLeft = new QLineEdit(page);
    auto* topRight = new QLineEdit(page);
    auto* bottomRight = new QLineEdit(page);
    grid->addWidget(topLeft, 0, 1);
    grid->addWidget(bottomLeft, 1, 1);
    grid->addWidget(topRight, 0, 0);
    grid->addWidget(bottomRight, 1, 0);
    column->addLayout(grid);
    auto* row = new QHBoxLayout;
    auto* check = new QCheckBox(QStringLiteral("مفعل"), page);
    row->addWidget(check);
    column->addLayout(row);
    auto* save = new QPushButton(QStringLiteral("حفظ"), page);
    column->addWidget(save);
    // Made last, shown beside the check box.
    auto* late = new QPushButton(QStringLiteral("إرسال"), page);
    row->addWidget(late);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    orderTabsByLayout(m_window);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    topRight->setFocus();
    QList<QWidget*> walked{topRight};
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget();
    }
    const QList<QWidget*> expected{topRight, topLeft, bottomRight, bottomLeft, check, late, save, topRight};
    QCOMPARE(walked, expected);
    // Each stop reads after the one before it: lower down, or on its row further left.
    for (int i = 1; i + 1 < walked.size(); ++i) {
        const QRect a(walked.at(i - 1)->mapTo(m_window, QPoint()), walked.at(i - 1)->size());
        const QRect b(walked.at(i)->mapTo(m_window, QPoint()), walked.at(i)->size());
        QVERIFY2(b.top() >= a.bottom() || (b.top() < a.bottom() && b.center().x() < a.center().x()),
                 qPrintable(QString::number(i)));
    }
}


// A right-to-left row wider than its scroll area (the print screen's report tiles) scrolls, as Tab and
// Shift+Tab go along it, so that the control reached shows whole: its start is at the right, and the
// row scrolls left as the focus goes on.
void TestSharedWidgets::tabShowsTheReachedControlOfARightToLeftRow()
{
    installFocusRules(qApp);
    m_window->setLayoutDirection(Qt::RightToLeft);
    auto* outer = new QVBoxLayout(m_window);
    auto* scroll = new QScrollArea(m_window);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(400);
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    QList<QPushButton*> tiles;
    for (int i = 0; i < 8; ++i) {
        auto* tile = new QPushButton(QStringLiteral("جدول %1").arg(i + 1), page);
        tile->setFixedSize(130, 60);
        row->addWidget(tile);
        tiles << tile;
    }
    scroll->setWidget(page);
    outer->addWidget(scroll);
    auto* after = new QPushButton(QStringLiteral("حفظ"), m_window);
    outer->addWidget(after);
    orderTabsByLayout(m_window);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    const auto shownWhole = [scroll](QWidget* w) {
        const QRect inViewport(w->mapTo(scroll->viewport(), QPoint()), w->size());
        return scroll->viewport()->rect().contains(inViewport);
    };
    tiles.first()->setFocus(Qt::TabFocusReason);
    QVERIFY(shownWhole(tiles.first()));
    for (int i = 1; i < tiles.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tiles.at(i));
        QTRY_VERIFY2(shownWhole(tiles.at(i)), qPrintable(QString::number(i)));
    }
    for (int i = tiles.size() - 2; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), tiles.at(i));
        QTRY_VERIFY2(shownWhole(tiles.at(i)), qPrintable(QString::number(i)));
    }
}

void TestSharedWidgets::logLinesShowWhole()
{
    // A long diagnostic line, Arabic with Latin names and an emoji, wraps and every row of it shows.
    const QString line = QStringLiteral("📚 مجموع حصص الخطة (من الفصول): 1240 (= مجموع (الحصص الأسبوعية × عدد الفصول) لكل "
                                        "سطر — يجب أن يساوي السعة عند خطة كاملة)");
    auto* log = new GenerationLogView(m_window);
    log->setGeometry(0, 0, 420, 400);
    log->show();
    log->appendLine(QStringLiteral("✅ بدء التوليد"));
    log->appendLine(line);
    log->appendLine(QStringLiteral("⚙️ انتهى"));
    QListView* list = log->listView();
    list->doItemsLayout();
    const QModelIndex index = list->model()->index(1, 0);
    const QRect rect = list->visualRect(index);
    const QFontMetrics fm(list->font());
    const int need = fm.boundingRect(QRect(0, 0, list->viewport()->width() - 4, 100000), Qt::TextWordWrap, line).height();
    QVERIFY2(need >= 2 * fm.height(), "the line wraps at this width");
    QVERIFY2(rect.height() >= need - 2, qPrintable(QStringLiteral("the text needs %1, its row has %2").arg(need).arg(rect.height())));
    // The next line starts below it, not over its last row.
    QVERIFY(list->visualRect(list->model()->index(2, 0)).top() > rect.bottom());
}

void TestSharedWidgets::confirmTextKeepsWrappedNamesWhole()
{
    // A question that lists Latin names wraps them at many widths; whichever name ends a line at the left,
    // every painted run stays inside the label, its first letter not cut by the label's edge.
    const QString text = QStringLiteral("لا يمكن إبقاء 4 حصة لديك هنا من حصص حُذفت من الخطة على جهاز آخر: ") +
                         QStringList{QStringLiteral("Chew Wei Ling"), QStringLiteral("Tan Ah Kow"),
                                     QStringLiteral("Wong Mei Fong"), QStringLiteral("Lim Boon Keng"),
                                     QStringLiteral("Ong Teng Cheong")}
                             .join(QStringLiteral("، ")) +
                         QStringLiteral("؛ «الحفظ فوقه» يحفظ الجدول دونها.");
    QStringList cut;
    for (int width = 360; width <= 560; width += 5) {
        ConfirmDialog dialog(m_window, QStringLiteral("لم يُحفظ الجدول"), text,
                             {{QStringLiteral("الحفظ فوقه"), 1, ConfirmDialog::Look::FilledRed},
                              {ConfirmDialog::kCancel, 0, ConfirmDialog::Look::Text}},
                             0);
        dialog.setFixedWidth(width);
        dialog.show();
        auto* body = dialog.findChild<QLabel*>(QStringLiteral("confirmText"));
        QVERIFY(body);
        PaintedText painted;
        body->render(&painted);
        for (const PaintedText::PlacedLine& line : painted.placedLines())
            if (line.left < -0.5 || line.right > body->width() + 0.5)
                cut << QStringLiteral("%1 px: %2 (%3 … %4 in %5)")
                           .arg(width)
                           .arg(line.text)
                           .arg(line.left)
                           .arg(line.right)
                           .arg(body->width());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TestSharedWidgets::datePickerMarksRestDays_data()
{
    QTest::addColumn<QStringList>("workDays");
    QTest::addColumn<QList<int>>("rest");
    const QStringList sundayToThursday{QStringLiteral("الأحد"), QStringLiteral("الاثنين"), QStringLiteral("الثلاثاء"),
                                       QStringLiteral("الأربعاء"), QStringLiteral("الخميس")};
    QTest::addRow("Sunday to Thursday") << sundayToThursday << QList<int>{Qt::Friday, Qt::Saturday};
    QTest::addRow("Saturday to Wednesday")
        << QStringList{QStringLiteral("السبت"), QStringLiteral("الأحد"), QStringLiteral("الاثنين"),
                       QStringLiteral("الثلاثاء"), QStringLiteral("الأربعاء")}
        << QList<int>{Qt::Thursday, Qt::Friday};
    QTest::addRow("none chosen: the default week") << QStringList{} << QList<int>{Qt::Friday, Qt::Saturday};
}

void TestSharedWidgets::datePickerMarksRestDays()
{
    QFETCH(QStringList, workDays);
    QFETCH(QList<int>, rest);
    const QDate today = QDate::currentDate();
    DatePickerDialog dialog(m_window, today, today.addDays(-30), today.addDays(30), workDays);
    QSet<QRgb> restColours, workColours;
    for (int d = Qt::Monday; d <= Qt::Sunday; ++d) {
        const QRgb colour = dialog.calendar()->weekdayTextFormat(Qt::DayOfWeek(d)).foreground().color().rgb();
        (rest.contains(d) ? restColours : workColours).insert(colour);
    }
    // One colour for the rest days, another for every work day (Sunday included).
    QCOMPARE(restColours.size(), 1);
    QCOMPARE(workColours.size(), 1);
    QVERIFY(restColours != workColours);
}

void TestSharedWidgets::excelSaveRefusals_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("reason");
    QTest::addRow("cancelled") << true << QStringLiteral("تم إلغاء العملية");
    QTest::addRow("folder missing") << false << QString();
}

void TestSharedWidgets::excelSaveRefusals()
{
    QFETCH(bool, cancel);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    m_files.savePath = cancel ? QString() : dir.filePath(QStringLiteral("missing/plan.xlsx"));

    const QString failure = QCoro::waitFor(failureOf(downloadExcelFile(m_files, "PK-bytes", QStringLiteral("plan.xlsx"), m_window)));
    QVERIFY2(failure.startsWith(QStringLiteral("فشل حفظ الملف: ")), qPrintable(failure));
    QVERIFY(failure.size() > QStringLiteral("فشل حفظ الملف: ").size());
    if (!reason.isEmpty())
        QVERIFY(failure.contains(reason));
    QCOMPARE(m_files.askedTitle, QStringLiteral("حفظ ملف Excel"));
    QCOMPARE(m_files.askedName, QStringLiteral("plan.xlsx"));
    QCOMPARE(m_files.askedExtension, QStringLiteral("xlsx"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestSharedWidgets::excelSaveReplacesFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("teachers.xlsx"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1000, 'x'));
    }
    m_files.savePath = path;
    const QString failure = QCoro::waitFor(failureOf(downloadExcelFile(m_files, "new", QStringLiteral("teachers.xlsx"))));
    QCOMPARE(failure, QString());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("new"));
}

// The application palette keeps a separate, greyed text colour for disabled controls.
void TestSharedWidgets::disabledTextLooksDisabled()
{
    const QPalette before = qApp->palette();
    const QFont font = qApp->font();
    const QString sheet = qApp->styleSheet();
    const Qt::LayoutDirection direction = qApp->layoutDirection();
    const QLocale locale;
    theme::apply(*qApp);
    const QPalette p = qApp->palette();
    qApp->setPalette(before);
    qApp->setFont(font);
    qApp->setStyleSheet(sheet);
    qApp->setLayoutDirection(direction);
    QLocale::setDefault(locale);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        QVERIFY2(p.color(QPalette::Disabled, role) != p.color(QPalette::Active, role), qPrintable(QString::number(role)));
}

TAVRO_TEST_MAIN(TestSharedWidgets)
#include "test_shared_widgets.moc"
