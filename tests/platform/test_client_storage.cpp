// File storage and server-side functions through the client, against tavro-backend.
#include "client_backend_helpers.h"

#include "test_main.h"

class TestClientStorage : public QObject {
    Q_OBJECT

    TestBackend m_backend = TestBackend::fromEnv();
    QTemporaryDir m_dir;
    TestOwner m_owner;
    std::unique_ptr<ClientRun> m_run;

    BackendClient& client() { return **m_run; }

    TestResponse fetchPublic(const QString& address) const {
        const QUrl url(address);
        return m_backend.request("GET", url.path(QUrl::FullyEncoded));
    }

private slots:
    void initTestCase() {
        m_owner = m_backend.createOwner();
        m_run = signedInClient(m_backend, m_owner, m_dir, "prefs.json");
    }

    // An uploaded logo is served at its public address; a second upload replaces it only when asked.
    void uploadAndPublicAddress() {
        const QString path = "schools/" + m_owner.schoolId + "/logo 1.png";
        const QByteArray first("\x89PNG\r\n\x1a\nfirst", 13);
        const QByteArray second("\x89PNG\r\n\x1a\nsecond", 14);
        const Json answer = runTask(client().storage().upload("school-assets", path, first, "image/png"));
        QCOMPARE(json::textOr(answer, "Key"), "school-assets/" + path);

        const QString address = client().storage().publicUrl("school-assets", path);
        QVERIFY(address.startsWith(m_backend.url() + "/storage/v1/object/public/school-assets/schools/"));
        TestResponse served = fetchPublic(address);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.raw, first);

        try {
            runTask(client().storage().upload("school-assets", path, second, "image/png"));
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 409);
        }
        runTask(client().storage().upload("school-assets", path, second, "image/png", true));
        QCOMPARE(fetchPublic(address).raw, second);
    }

    void uploadOutsideOwnSchoolIsRefused() {
        const TestOwner other = m_backend.createOwner();
        try {
            runTask(client().storage().upload("school-assets", "schools/" + other.schoolId + "/logo.png",
                                                  QByteArray("\x89PNG\r\n\x1a\n"), "image/png"));
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 403);
            QVERIFY(e.message().contains("row-level security"));
        }
    }

    // Bytes that are no picture, whatever type their upload declares, are refused (415): said in Arabic as
    // what the file is not, not in the server's words.
    void uploadOfNoPictureSaysSoInArabic() {
        try {
            runTask(client().storage().upload("school-assets", "schools/" + m_owner.schoolId + "/logo.png",
                                              QByteArray("not a picture at all"), "image/png"));
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 415);
            QCOMPARE(errorText(e), QStringLiteral("الملف ليس صورة بصيغة يقبلها الخادم (PNG أو JPEG أو WebP أو GIF) "
                                                  "(الرمز invalid_mime_type)"));
        }
    }

    // The function gets the JSON body and the user's token; its refusal text is the message.
    void functionInvocation() {
        const Json done = runTask(client().functions().invoke(
            "notify-substitution-fcm",
            Json{{"school_id", m_owner.schoolId.toStdString()}, {"kind", "substitution"}, {"title", "t"}, {"body", "b"},
                 {"teacher_ids", Json::array()}}));
        QCOMPARE(done, Json({{"sent", 0}, {"sent_teachers", 0}, {"sent_students", 0}}));

        const TestOwner other = m_backend.createOwner();
        try {
            runTask(client().functions().invoke(
                "notify-substitution-fcm",
                Json{{"school_id", other.schoolId.toStdString()}, {"kind", "substitution"}, {"title", "t"}, {"body", "b"},
                     {"teacher_ids", Json::array()}}));
            QFAIL("no failure");
        } catch (const BackendError& e) {
            QCOMPARE(e.status(), 403);
            QVERIFY(e.body()["error"].is_string());
            QCOMPARE(e.message(), json::textOr(e.body(), "error"));
        }
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientStorage)
#include "test_client_storage.moc"
