// The lock dialogs on screen: the reason dialog's chips, field and refusal, the unlock dialog's reason
// line and the lessons sheet's height; the conflict menu's entries; the save-conflict question's choices.
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/message_bar.h"
#include "ui/timetable/lock_dialogs.h"
#include "ui/timetable/screen_timetable_prompts.h"
#include "ui/timetable/week_timetable_prompts.h"
#include "ui/widgets/text_direction.h"
#include "ui/widgets/dialog_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include "test_main.h"

namespace {

// Runs the task while `act` answers the dialog that it opens.
template <class T, class F>
T answerDialog(QCoro::Task<T> task, F act) {
    QTimer::singleShot(0, [act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                act(d);
    });
    return QCoro::waitFor(std::move(task));
}

// Types the text key by key (keyClicks takes Latin-1 only).
void type(QWidget* w, const QString& text) {
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_A, QString(ch), Qt::NoModifier);
}

}  // namespace

class TestLockDialogs : public QObject {
    Q_OBJECT

private slots:
    // Chips follow the field; a selected chip tapped again empties it; a blank reason is refused with
    // the dialog left open; a padded preset is answered trimmed, with the period and all-days choices.
    void reasonDialog() {
        QWidget host;
        host.resize(900, 700);
        host.show();
        LockReasonDialog dialog(&host);
        QLineEdit* field = dialog.field();
        QVERIFY(dialog.singleChip()->isChecked() && !dialog.doubleChip()->isChecked());
        QVERIFY(!dialog.allDaysBox()->isChecked());

        type(field, QStringLiteral("إشراف"));
        QVERIFY(dialog.presetChip(QStringLiteral("إشراف"))->isChecked());
        type(field, QStringLiteral("ي"));
        QVERIFY(!dialog.presetChip(QStringLiteral("إشراف"))->isChecked());

        dialog.presetChip(QStringLiteral("مقصف"))->click();
        QCOMPARE(field->text(), QStringLiteral("مقصف"));
        QVERIFY(dialog.presetChip(QStringLiteral("مقصف"))->isChecked());
        dialog.presetChip(QStringLiteral("مقصف"))->click();
        QVERIFY(field->text().isEmpty());
        QCOMPARE(dialog.selectedReason(), std::nullopt);

        dialog.open();
        type(field, QStringLiteral("   "));
        dialog.confirmButton()->click();
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.answer());
        QCOMPARE(MessageBar::of(&dialog)->current().text, QStringLiteral("يرجى إدخال سبب القفل"));
        QCOMPARE(MessageBar::of(&dialog)->current().tone, MessageTone::MissingInput);

        field->clear();
        type(field, QStringLiteral(" تخفيف "));
        QVERIFY(!dialog.presetChip(QStringLiteral("تخفيف"))->isChecked());
        dialog.doubleChip()->click();
        dialog.allDaysBox()->click();
        QVERIFY(dialog.doubleChip()->isChecked() && !dialog.singleChip()->isChecked());
        dialog.confirmButton()->click();
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.answer());
        QCOMPARE(dialog.answer()->reason, QStringLiteral("تخفيف"));
        QCOMPARE(dialog.answer()->periodCount, 2);
        QVERIFY(dialog.answer()->allDays);

        // Editing starts on the current reason, its chip selected, with a single period.
        LockReasonDialog edit(&host, LockReasonRequest{QStringLiteral("اجتماع"), QStringLiteral("تعديل سبب القفل"),
                                                       QStringLiteral("حفظ التعديل")});
        QCOMPARE(edit.field()->text(), QStringLiteral("اجتماع"));
        QVERIFY(edit.presetChip(QStringLiteral("اجتماع"))->isChecked());
        QCOMPARE(edit.confirmButton()->text(), QStringLiteral("حفظ التعديل"));
        QVERIFY(!edit.doublePeriod());
    }

    // The unlock dialog shows the reason line only when there is a reason; its buttons answer.
    void unlockDialog() {
        QWidget host;
        host.show();
        bool sawReason = false;
        const UnlockChoice edit =
            answerDialog(lockdialogs::chooseUnlockAction(&host, QStringLiteral("اجتماع")), [&](QDialog* d) {
                auto* line = d->findChild<QLabel*>(QStringLiteral("currentReason"));
                sawReason = line && line->text() == QStringLiteral("السبب الحالي: اجتماع");
                for (auto* b : d->findChildren<QPushButton*>())
                    if (b->text() == QStringLiteral("تعديل السبب"))
                        b->click();
            });
        QVERIFY(sawReason);
        QCOMPARE(edit, UnlockChoice::EditReason);

        bool noLine = false;
        const UnlockChoice closed = answerDialog(lockdialogs::chooseUnlockAction(&host, std::nullopt), [&](QDialog* d) {
            noLine = !d->findChild<QLabel*>(QStringLiteral("currentReason"));
            d->reject();
        });
        QVERIFY(noLine);
        QCOMPARE(closed, UnlockChoice::None);

        const LockChoice plain = answerDialog(lockdialogs::chooseLockAction(&host), [](QDialog* d) {
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("قفل بدون سبب"))
                    b->click();
        });
        QCOMPARE(plain, LockChoice::Plain);
    }

    // A save that another machine's save refused: the dialog says so and how much saving over it replaces,
    // and offers reloading, saving over it and "إلغاء", each answering its choice; closing it keeps the
    // edits. Uncounted (the stored timetable could not be read), it does not offer saving over it.
    void saveConflictChoices() {
        QWidget host;
        host.resize(700, 500);
        host.show();
        ScreenTimetablePrompts prompts(&host);
        SaveConflictScope counted;
        counted.counted = true;
        counted.storedPeriods = 6202;
        counted.removed = 5100;
        counted.added = 4976;
        counted.lessons = 870;
        const QList<QPair<QString, SaveConflictChoice>> answers = {
            {QStringLiteral("إعادة التحميل"), SaveConflictChoice::Reload},
            {QStringLiteral("الحفظ فوقه"), SaveConflictChoice::SaveOver},
            {ConfirmDialog::kCancel, SaveConflictChoice::Dismissed},
            {QString(), SaveConflictChoice::Dismissed}};
        for (const auto& [label, choice] : answers) {
            QString text;
            const SaveConflictChoice answered = answerDialog(prompts.chooseSaveConflictAction(counted), [&](QDialog* d) {
                for (QLabel* l : d->findChildren<QLabel*>())
                    text += l->text();
                auto* dialog = qobject_cast<ConfirmDialog*>(d);
                if (label.isEmpty() || !dialog || !dialog->button(label))
                    d->reject();
                else
                    dialog->button(label)->click();
            });
            QCOMPARE(answered, choice);
            QVERIFY2(text.contains(QStringLiteral("تغيّر الجدول من جهاز آخر منذ فتحه")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("(6202 حصة في الجدول)")) &&
                         text.contains(QStringLiteral("10076 حصة في الجدول من 870 حصة في الخطة؛ يحذف 5100 حصة ويضيف 4976 حصة.")),
                     qPrintable(text));
        }
        bool offered = true;
        QString text;
        const SaveConflictChoice answered =
            answerDialog(prompts.chooseSaveConflictAction(SaveConflictScope{}), [&](QDialog* d) {
                for (QLabel* l : d->findChildren<QLabel*>())
                    text += l->text();
                offered = qobject_cast<ConfirmDialog*>(d)->button(QStringLiteral("الحفظ فوقه")) != nullptr;
                d->reject();
            });
        QCOMPARE(answered, SaveConflictChoice::Dismissed);
        QVERIFY(!offered);
        QVERIFY2(text.contains(QStringLiteral("تعذّرت قراءة الجدول المحفوظ الآن")), qPrintable(text));
    }

    // Saving the teacher's or class's week empty takes every placed period off: Enter and Escape on its
    // question keep them; only "حفظ" answers yes.
    void emptyWeekSaveKeepsOnEnter() {
        QWidget host;
        host.resize(700, 500);
        host.show();
        WeekTimetablePrompts prompts(&host);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            const bool yes = answerDialog(prompts.confirmSaveEmptySchedule(), [key](QDialog* d) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus && d->isAncestorOf(focus) ? focus : d, key);
            });
            QVERIFY(!yes);
        }
        QVERIFY(answerDialog(prompts.confirmSaveEmptySchedule(),
                             [](QDialog* d) { qobject_cast<ConfirmDialog*>(d)->button(QStringLiteral("حفظ"))->click(); }));
    }

    // The master timetable's questions that take something away keep it on Enter and on Escape: every
    // teacher's relief exemptions, a teacher's locked periods, the lesson a kick-out takes off; only the
    // action's own button does it.
    void removalQuestionsKeepOnEnter_data() {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("action");
        QTest::addRow("relief exemptions") << "takhfeef" << QStringLiteral("إزالة");
        QTest::addRow("locked periods") << "locked" << QStringLiteral("حذف/فتح الكل");
        QTest::addRow("kick-out") << "kick-out" << QStringLiteral("إزالة التعارض ووضع الحصة");
    }
    void removalQuestionsKeepOnEnter() {
        QFETCH(QString, question);
        QFETCH(QString, action);
        installDialogKeys(qApp);
        QWidget host;
        host.resize(700, 500);
        host.show();
        ScreenTimetablePrompts prompts(&host);
        const auto ask = [&]() -> QCoro::Task<bool> {
            if (question == QLatin1String("takhfeef"))
                return prompts.confirmClearTakhfeef();
            if (question == QLatin1String("locked"))
                return prompts.confirmDeleteLockedSlots(QStringLiteral("سيتم إزالة 3 حصة مسندة مقفلة من جدول \"أحمد\". هل تتابع؟"));
            return [](ScreenTimetablePrompts& p) -> QCoro::Task<bool> {
                const ConflictChoice choice = co_await p.chooseKickOutAction(ConflictMenuInfo{QStringLiteral("رياضيات"), QStringLiteral("#1e88e5"), {}});
                co_return choice == ConflictChoice::KickAndPlace;
            }(prompts);
        };
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            const bool yes = answerDialog(ask(), [key](QDialog* d) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus && d->isAncestorOf(focus) ? focus : d, key);
            });
            QVERIFY2(!yes, qPrintable(QKeySequence(key).toString()));
        }
        QVERIFY(answerDialog(ask(), [action](QDialog* d) { qobject_cast<ConfirmDialog*>(d)->button(action)->click(); }));
    }

    // Many lessons: the sheet stays within 80 % of the window; a click answers the line.
    // After a drag the conflict menu opens at the drop point: the place (disabled), the two actions, a
    // divider and "إلغاء"; in carry mode a dialog offers the same choices. Each answers its value.
    void conflictMenuEntries() {
        QWidget host;
        host.resize(700, 500);
        host.show();
        ScreenTimetablePrompts prompts(&host);
        const ConflictMenuInfo info{QStringLiteral("سعيد - (الأول) : الاثنين - 1"), QStringLiteral("#1E88E5")};
        QStringList entries;
        bool titleEnabled = true;
        QTimer::singleShot(0, [&] {
            auto* menu = host.findChild<QMenu*>(QStringLiteral("conflictMenu"));
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                entries << (a->isSeparator() ? QStringLiteral("—") : a->text());
            titleEnabled = menu->actions().first()->isEnabled();
            menu->actions().at(2)->trigger();
            menu->hide();
        });
        QCOMPARE(QCoro::waitFor(prompts.chooseConflictAction(info, QPoint(30, 30))), ConflictChoice::KickAndPlace);
        QCOMPARE(entries, (QStringList{info.label, QStringLiteral("التبديل مع المعلم"),
                                       QStringLiteral("إزالة التعارض ووضع الحصة"), QStringLiteral("—"),
                                       QStringLiteral("إلغاء")}));
        QVERIFY(!titleEnabled);

        QString title;
        const ConflictChoice carried = answerDialog(prompts.chooseConflictAction(info, std::nullopt), [&](QDialog* d) {
            title = d->windowTitle();
            auto* dialog = qobject_cast<ConfirmDialog*>(d);
            QVERIFY(dialog && dialog->button(QStringLiteral("إزالة التعارض ووضع الحصة")) &&
                    dialog->button(QStringLiteral("إلغاء")));
            dialog->button(QStringLiteral("التبديل مع المعلم"))->click();
        });
        QCOMPARE(carried, ConflictChoice::SwapAndCarry);
        QCOMPARE(title, info.label);
    }

    // The host going while the conflict menu is open (the screen closed under it): the question ends
    // with no answer instead of waiting for ever.
    void conflictMenuHostGone() {
        auto* host = new QWidget;
        host->resize(700, 500);
        host->show();
        ScreenTimetablePrompts prompts(host);
        const ConflictMenuInfo info{QStringLiteral("سعيد - (الأول) : الاثنين - 1"), QStringLiteral("#1E88E5")};
        QCoro::Task<ConflictChoice> asking = prompts.chooseConflictAction(info, QPoint(30, 30));
        QTRY_VERIFY(host->findChild<QMenu*>(QStringLiteral("conflictMenu")));
        delete host;
        QTRY_VERIFY(asking.isReady());
        QCOMPARE(QCoro::waitFor(std::move(asking)), ConflictChoice::Dismissed);
    }

    void lessonSheet() {
        QWidget host;
        host.resize(800, 500);
        host.show();
        QList<LessonSheetLine> lines;
        for (int i = 0; i < 30; ++i)
            lines.append({QStringLiteral("رياضيات"), QStringLiteral("الفصل: الأول أ"), QStringLiteral("2 حصص × مفردة")});
        LessonSheetDialog sheet(&host, QStringLiteral("اختر الحصة لتعديلها (أحمد)"), lines);
        QVERIFY(sheet.height() <= 400);
        QCOMPARE(sheet.list()->count(), 30);
        const std::optional<int> chosen = answerDialog(LessonSheetDialog::ask(&host, QStringLiteral("t"), lines), [](QDialog* d) {
            auto* list = d->findChild<QListWidget*>(QStringLiteral("lessonSheetList"));
            emit list->itemClicked(list->item(3));
        });
        QCOMPARE(chosen, std::optional<int>(3));
    }

    // By keyboard: the sheet opens on its first line, Enter or Space opens the current one; the current
    // line reads dark on light; two lines show whole; the title bar holds no direction marks.
    void lessonSheetByKeyboard() {
        QWidget host;
        host.resize(1280, 800);
        host.show();
        const QList<LessonSheetLine> lines{
            {QStringLiteral("رياضيات"), QStringLiteral("الفصل: الأول أ"), QStringLiteral("2 حصص × مفردة")},
            {QStringLiteral("علوم"), QStringLiteral("الفصل: الأول ب"), QStringLiteral("1 حصة × مزدوجة")}};
        const QString title = QStringLiteral("اختر الحصة لتعديلها (") + textdir::isolated(QStringLiteral("J. Smith.")) +
                              QLatin1Char(')');
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            LessonSheetDialog sheet(&host, title, lines);
            sheet.show();
            sheet.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&sheet));
            QVERIFY(!textdir::hasMarks(sheet.windowTitle()));
            QCOMPARE(sheet.windowTitle(), textdir::plain(title));
            QListWidget* list = sheet.list();
            QCOMPARE(QApplication::focusWidget(), list);
            QCOMPARE(list->currentRow(), 0);
            const QRect last = list->visualItemRect(list->item(1));
            QVERIFY2(last.bottom() < list->viewport()->height(),
                     qPrintable(QStringLiteral("%1 of %2").arg(last.bottom()).arg(list->viewport()->height())));
            // The current line: its text is dark on a light ground.
            const QImage shot = list->viewport()->grab().toImage();
            const QRect first = list->visualItemRect(list->item(0));
            int darkest = 255, ground = qGray(shot.pixel(first.left() + 2, first.center().y()));
            for (int y = first.top(); y <= first.bottom(); ++y)
                for (int x = first.left(); x <= first.right(); ++x)
                    darkest = std::min(darkest, qGray(shot.pixel(int(x * shot.devicePixelRatio()),
                                                                  int(y * shot.devicePixelRatio()))));
            QVERIFY2(ground > 200 && darkest < 100, qPrintable(QStringLiteral("ground %1, text %2").arg(ground).arg(darkest)));
            if (key == Qt::Key_Space)
                QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, key);
            QTRY_VERIFY(!sheet.isVisible());
            QCOMPARE(sheet.chosen(), std::optional<int>(key == Qt::Key_Space ? 1 : 0));
        }
    }
};

TAVRO_TEST_MAIN(TestLockDialogs)
#include "test_lock_dialogs.moc"
