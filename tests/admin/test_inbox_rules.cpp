// The operator's inbox without a backend: the row tests, the reply failure's text and the reply dialog.
#include "platform/backend_error.h"
#include "ui/admin/admin_contact_messages_screen.h"

#include <QDateTime>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include "test_main.h"
#include <QTextBlock>
#include <QTextLayout>

class TestInboxRules : public QObject {
    Q_OBJECT

private slots:
    void inboxRowTests() {
        QVERIFY(!AdminContactMessagesScreen::hasReply(Json{{"reply", nullptr}}));
        QVERIFY(!AdminContactMessagesScreen::hasReply(Json{{"reply", ""}}));
        QVERIFY(AdminContactMessagesScreen::hasReply(Json{{"reply", "  "}}));
        QVERIFY(!AdminContactMessagesScreen::isRead(Json{{"is_read", nullptr}}));
        QVERIFY(!AdminContactMessagesScreen::isRead(Json{{"is_read", false}}));
        QVERIFY(AdminContactMessagesScreen::isRead(Json{{"is_read", true}}));

        QCOMPARE(AdminContactMessagesScreen::_formatDate(nullptr), QStringLiteral("غير محدد"));
        QCOMPARE(AdminContactMessagesScreen::_formatDate(Json("not a date")), QStringLiteral("not a date"));
        const QDateTime utc(QDate(2026, 3, 5), QTime(9, 7), Qt::UTC);
        QCOMPARE(AdminContactMessagesScreen::_formatDate(Json("2026-03-05T09:07:00+00:00")),
                 utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }

    void replyFailureClassification_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("policy") << 400 << "new row violates row-level security policy"
                                << "خطأ في الصلاحيات. تأكد من أن لديك صلاحية التحديث على جدول contact_messages";
        // No answer came: not the REST interface's refusal, even when the words would match one.
        QTest::newRow("no answer") << 0 << "Connection refused: permission"
                                   << "خطأ في إرسال الرد: تعذّر الاتصال بالخادم؛ تحقق من الاتصال وحاول مرة أخرى";
        QTest::newRow("permission") << 400 << "permission denied for table contact_messages"
                                    << "خطأ في الصلاحيات. تأكد من أن لديك صلاحية التحديث على جدول contact_messages";
        QTest::newRow("column") << 400 << "column \"reply\" does not exist"
                                << "خطأ: أحد الأعمدة غير موجود. تأكد من تنفيذ migration script";
        QTest::newRow("relation") << 400 << "relation x does not exist"
                                  << "خطأ: أحد الأعمدة غير موجود. تأكد من تنفيذ migration script";
        // Otherwise the refusal in Arabic, with its code.
        QTest::newRow("case-sensitive") << 400 << "Permission Denied" << "خطأ: رفض الخادم العملية (الرمز x)";
        QTest::newRow("other") << 400 << "JSON object requested, multiple (or no) rows returned"
                               << "خطأ: رفض الخادم العملية (الرمز x)";
    }
    void replyFailureClassification() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(AdminContactMessagesScreen::replyFailureText(BackendError(status, status ? "x" : "", message)), shown);
    }

    void replyDialogRefusesBlanks() {
        ContactReplyDialog dialog(nullptr, Json{{"user_email", "a@b.c"}, {"subject", "س"}, {"message", "م"},
                                               {"reply", nullptr}});
        dialog.show();
        dialog.field()->setPlainText(QStringLiteral("   \n "));
        dialog.trySend();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("يرجى إدخال نص الرد"));
        dialog.field()->setPlainText(QStringLiteral("  شكراً لكم \n"));
        dialog.trySend();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.replyText(), QStringLiteral("شكراً لكم"));
    }

    // A message of 5,000 characters scrolls inside its box: the dialog fits a 1280×800 screen, its reply
    // field and "إرسال الرد" with it.
    void longMessageScrollsInItsBox() {
        QString message;
        while (message.size() < 5000)
            message += QStringLiteral("نرجو مراجعة جدول الحصص للصف الأول فقد تكررت حصة الرياضيات. ");
        message.truncate(5000);
        ContactReplyDialog dialog(nullptr, Json{{"user_email", "a@b.c"}, {"subject", "س"}, {"message", message.toStdString()},
                                               {"reply", nullptr}});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(dialog.sizeHint().height() <= 700, qPrintable(QString::number(dialog.sizeHint().height())));
        QVERIFY2(dialog.minimumSizeHint().height() <= 700, qPrintable(QString::number(dialog.minimumSizeHint().height())));
        dialog.resize(dialog.sizeHint());
        QTRY_VERIFY(dialog.height() <= 700);
        auto* quoted = dialog.findChild<QScrollArea*>(QStringLiteral("replyContextScroll"));
        QVERIFY(quoted);
        QTRY_VERIFY(quoted->verticalScrollBar()->maximum() > 0);
        for (const char* name : {"replyField", "replySend"}) {
            auto* w = dialog.findChild<QWidget*>(QLatin1String(name));
            QVERIFY(w && w->isVisible());
            const QRect at(w->mapTo(&dialog, QPoint(0, 0)), w->size());
            QVERIFY2(dialog.rect().contains(at), name);
        }
    }

    // Each line of the reply reads in its own direction from its own edge: an Arabic line from the right,
    // "Fixed in v2. Thanks!" from the left with its "!" at the end.
    void replyLinesFollowTheirText() {
        ContactReplyDialog dialog(nullptr, Json{{"user_email", "a@b.c"}, {"subject", "س"}, {"message", "م"},
                                               {"reply", "شكراً\nFixed in v2. Thanks!"}});
        dialog.resize(600, 400);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTextEdit* field = dialog.field();
        QCOMPARE(field->layoutDirection(), Qt::RightToLeft);
        QVERIFY(field->tabChangesFocus());
        int seen = 0;
        for (QTextBlock block = field->document()->firstBlock(); block.isValid(); block = block.next(), ++seen) {
            const QTextLayout* layout = block.layout();
            QVERIFY(layout && layout->lineCount() == 1);
            const QRectF line = layout->lineAt(0).naturalTextRect();
            const qreal width = layout->lineAt(0).width();
            const bool arabic = block.text().isRightToLeft();
            QCOMPARE(layout->textOption().textDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
            QVERIFY2(arabic ? line.right() >= width - 1 && line.left() > width / 2 : line.left() <= 1 && line.right() < width / 2,
                     qPrintable(QStringLiteral("%1: line %2..%3 of %4").arg(block.text()).arg(line.left()).arg(line.right()).arg(width)));
        }
        QCOMPARE(seen, 2);
    }
};

TAVRO_TEST_MAIN(TestInboxRules)
#include "test_inbox_rules.moc"
