// The operator's inbox against the backend: two schools write, the operator reads, filters, marks and answers.
#include "../support/backend_test_session.h"
#include "session_client.h"

#include "data/services/repositories.h"

#include "ui/admin/admin_contact_messages_screen.h"
#include "ui/widgets/message_bar.h"

#include <QLabel>
#include <QPointer>
#include "test_main.h"

namespace {

template <class F>
void waitUntil(F done) {
    for (int i = 0; i < 500 && !done(); ++i)
        QTest::qWait(10);
}

}  // namespace

class TestInboxBackend : public QObject {
    Q_OBJECT

    const TestBackend backend = TestBackend::fromEnv();

private slots:
    void operatorInbox() {
        // Two schools write; the operator reads both, filters, marks and answers.
        OwnerSession a(backend), b(backend);
        auto send = [&](const OwnerSession& s, const char* subject, Json extra = Json::object()) {
            extra["user_email"] = s.owner.email.toStdString();
            extra["subject"] = subject;
            extra["message"] = "نص";
            const TestResponse r = backend.request("POST", "/rest/v1/contact_messages", extra, s.owner.accessToken,
                                                   {{"Prefer", "return=representation"}});
            if (r.status != 201)
                throw std::runtime_error("message not stored");
            return QString::fromStdString(r.body.at(0).at("id").get<std::string>());
        };
        const QString first = send(a, "أول");
        QTest::qWait(20);
        const QString second = send(b, "ثاني");
        // A school cannot send in another's name.
        QCOMPARE(backend.request("POST", "/rest/v1/contact_messages",
                                 Json{{"user_email", b.owner.email.toStdString()}, {"subject", "x"}},
                                 a.owner.accessToken).status,
                 403);

        TestOwner op = backend.createUser();
        const QString opToken = backend.makeOperator(op);
        TestOwner signedInOperator = op;
        signedInOperator.accessToken = opToken;
        SessionClient operatorSession(backend.url(), backend, signedInOperator);
        waitUntil([&] { return operatorSession.client->auth().initialized(); });
        // The operator's view of every school: set one row's is_read to null and another's reply to "".
        QCOMPARE(backend.request("PATCH", "/rest/v1/contact_messages?id=eq." + first, Json{{"is_read", nullptr}}, opToken).status, 204);

        QWidget window;
        const Repositories operatorRepos(*operatorSession.client);
        auto* screen = new AdminContactMessagesScreen(operatorRepos.contact, operatorSession.client->auth(),
                                                      QStringLiteral("support@x.test"), &window);
        window.show();
        waitUntil([&] { return !screen->isLoading(); });
        QStringList ids;
        for (const Json& m : screen->messages())
            ids << QString::fromStdString(m.at("id").get<std::string>());
        QVERIFY(ids.indexOf(second) >= 0 && ids.indexOf(second) < ids.indexOf(first));  // newest first

        // Clicking a card's head unfolds it and clicking again folds it, in place: the head that handled
        // the click is still there for the next one, on the same spot.
        const auto headOf = [&](const QString& id) -> QWidget* {
            for (QWidget* card : screen->findChildren<QWidget*>(QStringLiteral("messageCard")))
                if (card->isVisible() && card->property("messageId").toString() == id)
                    return card->findChild<QWidget*>(QStringLiteral("messageHead"));
            return nullptr;
        };
        const auto bodyShown = [&](const QString& id) {
            QWidget* head = headOf(id);
            QWidget* body = head ? head->parentWidget()->findChild<QWidget*>(QStringLiteral("messageBody")) : nullptr;
            return body && body->isVisible();
        };
        QTRY_VERIFY(headOf(second));
        const QPointer<QWidget> head = headOf(second);
        for (int round = 0; round < 5; ++round) {
            QTest::mouseClick(head, Qt::LeftButton);
            QVERIFY(bodyShown(second) && !bodyShown(first));
            QTest::mouseClick(head, Qt::LeftButton);
            QVERIFY(!bodyShown(second));
        }
        QCOMPARE(headOf(second), head.data());
        // A tap anywhere on the card folds it: on the sender's line and on the message (selectable texts,
        // which take the click themselves) and on the card's margin.
        QWidget* card = head->parentWidget();
        QLabel* sender = nullptr;
        for (QLabel* l : card->findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("من: ")))
                sender = l;
        QVERIFY(sender);
        QTest::mouseClick(sender, Qt::LeftButton);
        QVERIFY(bodyShown(second));
        const QList<QLabel*> messageLines = card->findChild<QWidget*>(QStringLiteral("messageText"))->findChildren<QLabel*>();
        QTest::mouseClick(messageLines.last(), Qt::LeftButton);
        QVERIFY(!bodyShown(second));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, card->height() / 2));
        QVERIFY(bodyShown(second));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(!bodyShown(second));

        // is_read null is unread to the eye, but not under "غير مقروء".
        screen->setFilter(QStringLiteral("unread"));
        waitUntil([&] { return !screen->isLoading(); });
        QVERIFY(!idsOf(screen).contains(first));
        QVERIFY(idsOf(screen).contains(second));

        // A reply: trimmed by the dialog, stored with the row marked read, shown under "تم الرد".
        screen->setReplyAsker([](QWidget*, const Json&) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("وصلت رسالتكم");
        });
        runTask(screen->_replyToMessage(rowOf(screen, second)));
        QCOMPARE(MessageBar::of(&window)->current().text, QStringLiteral("تم إرسال الرد بنجاح"));
        const Json stored = backend.request("GET", "/rest/v1/contact_messages?id=eq." + second, nullptr, opToken).body.at(0);
        QCOMPARE(stored.at("reply").get<std::string>(), std::string("وصلت رسالتكم"));
        QCOMPARE(stored.at("is_read").get<bool>(), true);
        // The moment stored is the moment written (its offset travelled with it).
        const QDateTime at = QDateTime::fromString(QString::fromStdString(stored.at("replied_at").get<std::string>()), Qt::ISODate);
        QVERIFY(qAbs(at.secsTo(QDateTime::currentDateTimeUtc())) < 120);
        screen->setFilter(QStringLiteral("replied"));
        waitUntil([&] { return !screen->isLoading(); });
        QVERIFY(idsOf(screen).contains(second) && !idsOf(screen).contains(first));

        // Marking toggles is_read (null counts as unread and becomes true).
        runTask(screen->_markAsRead(first, false));
        waitUntil([&] { return !screen->isLoading(); });
        QCOMPARE(backend.request("GET", "/rest/v1/contact_messages?id=eq." + first, nullptr, opToken).body.at(0).at("is_read").get<bool>(),
                 true);

        // A reply to a row deleted meanwhile: "خطأ: " and the backend's message.
        const Json gone = rowOf(screen, second);
        QCOMPARE(backend.request("DELETE", "/rest/v1/contact_messages?id=eq." + second, nullptr, opToken).status, 204);
        runTask(screen->_replyToMessage(gone));
        QVERIFY(MessageBar::of(&window)->current().text.startsWith(QStringLiteral("خطأ: ")));
        QCOMPARE(MessageBar::of(&window)->current().tone, MessageTone::Failure);

        // A school's owner cannot answer a message that is not theirs: no row changes.
        QWidget otherWindow;
        const Repositories ownerRepos(b.client());
        auto* notOperator = new AdminContactMessagesScreen(ownerRepos.contact, b.client().auth(),
                                                           QStringLiteral("support@x.test"), &otherWindow);
        notOperator->setReplyAsker([](QWidget*, const Json&) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("!"); });
        runTask(notOperator->_replyToMessage(Json{{"id", first.toStdString()}, {"user_email", "x"}}));
        QCOMPARE(MessageBar::of(&otherWindow)->current().tone, MessageTone::Failure);
        QVERIFY(backend.request("GET", "/rest/v1/contact_messages?id=eq." + first, nullptr, opToken).body.at(0).at("reply").is_null());
    }

private:
    static QStringList idsOf(AdminContactMessagesScreen* screen) {
        QStringList ids;
        for (const Json& m : screen->messages())
            ids << QString::fromStdString(m.at("id").get<std::string>());
        return ids;
    }
    static Json rowOf(AdminContactMessagesScreen* screen, const QString& id) {
        for (const Json& m : screen->messages())
            if (QString::fromStdString(m.at("id").get<std::string>()) == id)
                return m;
        return Json{{"id", id.toStdString()}};
    }
};

TAVRO_TEST_MAIN(TestInboxBackend)
#include "test_inbox_backend.moc"
