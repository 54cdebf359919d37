// The import benchmark's school, imported tab by tab as "استيراد الكل" does, into a tavro-backend of this
// test's own that runs with its default limits (the shared one lifts them): one machine sending the import's
// requests one after another, at full speed, must find every plan line and every card stored, whatever the
// server's per-address rate answers on the way.
#include "asc_large_export.h"
#include "run_task.h"
#include "test_backend.h"

#include "data/asc/asc_timetable_parser.h"
#include "data/asc/asc_xml_decode.h"
#include "data/services/asc_import_service.h"
#include "data/services/repositories.h"
#include "data/services/school_repository.h"
#include "platform/backend_client.h"
#include "platform/preferences.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include "test_main.h"

using namespace std::chrono_literals;

namespace test_asc_import_at_defaults {

// A tavro-backend of the test's own in a temporary data directory, with the server's default limits.
class DefaultServer {
public:
    explicit DefaultServer(const QString& binary) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")));
        // --test-endpoints only spares the disk's flushes; every limit stays at its default.
        m_process.start(binary, {QStringLiteral("serve"), QStringLiteral("--data"), m_dir.filePath(QStringLiteral("data")),
                                 QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--test-endpoints")});
    }
    ~DefaultServer() {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }

    bool waitReady() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 150000) {
            if (m_process.state() == QProcess::NotRunning)
                return false;
            if (m_url.isEmpty())
                m_url = read(QStringLiteral("data/endpoint"));
            if (!m_url.isEmpty() && ready())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString url() const { return m_url; }
    QString anonKey() const { return read(QStringLiteral("data/anon_key")); }
    QByteArray log() const { return read(QStringLiteral("server.log")).toUtf8(); }

private:
    QString read(const QString& name) const {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    bool ready() const {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), QUrl(m_url).port());
        if (!s.waitForConnected(5000))
            return false;
        s.write("GET /ready HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (s.waitForReadyRead(5000))
            answer += s.readAll();
        return answer.startsWith("HTTP/1.1 200");
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/tavro-asc-defaults-XXXXXX")};
    QProcess m_process;
    QString m_url;
};

class TestAscImportAtDefaults : public QObject {
    Q_OBJECT

private slots:
    void everyLessonAndCardIsStored() {
        DefaultServer server(TestBackend::fromEnv().value(QStringLiteral("TAVRO_BACKEND_BIN")));
        QVERIFY2(server.waitReady(), server.log().constData());

        // 200 plan lines of the benchmark's school: with its teachers, classes, rooms and subjects, several
        // hundred requests, past the per-address burst.
        constexpr int lessons = 200;
        const AscTimetableData data = parseAscTimetableXmlString(decodeAscTimetableXmlBytes(largeAscExport(lessons)));
        QCOMPARE(int(data.lessons.size()), lessons);

        QTemporaryDir dir;
        Preferences prefs(dir.filePath(QStringLiteral("prefs.json")));
        BackendClient client(server.url(), server.anonKey(), prefs);
        const QString email = QStringLiteral("asc-%1@school.test").arg(QUuid::createUuid().toString(QUuid::Id128));
        const Json session = runTask(client.auth().signUp(email, QStringLiteral("a-long-password-1")));
        const QString userId = QString::fromStdString(session["user"]["id"].get<std::string>());
        const Repositories repositories(client);
        const QString schoolId = runTask(repositories.school.insertDefaultSchool(userId));
        const School school = runTask(repositories.school.fetchSchoolData(schoolId));

        AscImportService service(repositories);
        auto maps = std::make_shared<AscIdMaps>();
        auto classes = std::make_shared<AscLookupMap>(), subjects = std::make_shared<AscLookupMap>();
        auto rooms = std::make_shared<AscLookupMap>(), phones = std::make_shared<AscLookupMap>();
        int missing = 0;
        for (const AscClass& c : data.classes)
            missing += runTask(service.importClass(c, schoolId, maps, classes)) ? 0 : 1;
        for (const AscSubject& s : data.subjects)
            missing += runTask(service.importSubject(s, schoolId, maps, subjects)) ? 0 : 1;
        for (const AscTeacher& t : data.teachers)
            missing += runTask(service.importTeacher(t, schoolId, maps, phones)) ? 0 : 1;
        for (const AscClassroom& r : data.classrooms)
            missing += runTask(service.importClassroom(r, schoolId, maps, rooms)) ? 0 : 1;
        QCOMPARE(missing, 0);
        for (const AscLesson& l : data.lessons)
            missing += runTask(service.importLesson(l, schoolId, maps, school)) ? 0 : 1;
        QCOMPARE(missing, 0);
        const AscCardImport cards = runTask(service.importAllScheduleCards(data.cards, schoolId, maps, school), 120s);
        QCOMPARE(cards.refused, 0);
        QCOMPARE(cards.written, int(data.cards.size()));

        // What the server holds, read back through the same client.
        const Json storedLessons = runTask(client.from(QStringLiteral("lessons")).select(QStringLiteral("id"))
                                               .eq(QStringLiteral("school_id"), schoolId).exec());
        QCOMPARE(int(storedLessons.size()), lessons);
        const Json storedSlots = runTask(client.from(QStringLiteral("schedule_slots")).select(QStringLiteral("id"))
                                             .eq(QStringLiteral("school_id"), schoolId).exec());
        QCOMPARE(int(storedSlots.size()), int(data.cards.size()));
    }
};

}  // namespace test_asc_import_at_defaults

TAVRO_TEST_GUILESS_MAIN(test_asc_import_at_defaults::TestAscImportAtDefaults)
#include "test_asc_import_at_defaults.moc"
