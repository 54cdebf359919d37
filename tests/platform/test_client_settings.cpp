#include "platform/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include "test_main.h"

using Getter = QString (Settings::*)() const;
Q_DECLARE_METATYPE(Getter)

class TestClientSettings : public QObject {
    Q_OBJECT

private slots:
    void eachSettingFromFileAndEnvironment_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("envVar");
        QTest::addColumn<Getter>("getter");
        QTest::addRow("endpoint") << "backend_url" << "TAVRO_BACKEND_URL" << &Settings::backendUrl;
        QTest::addRow("anon key") << "anon_key" << "TAVRO_ANON_KEY" << &Settings::anonKey;
        QTest::addRow("support e-mail") << "support_email" << "TAVRO_SUPPORT_EMAIL" << &Settings::supportEmail;
        QTest::addRow("login domain") << "login_email_domain" << "TAVRO_LOGIN_EMAIL_DOMAIN" << &Settings::loginEmailDomain;
        QTest::addRow("site") << "site_url" << "TAVRO_SITE_URL" << &Settings::siteUrl;
        QTest::addRow("download") << "download_base_url" << "TAVRO_DOWNLOAD_BASE_URL" << &Settings::downloadBaseUrl;
        QTest::addRow("web app host") << "web_app_host" << "TAVRO_WEB_APP_HOST" << &Settings::webAppHost;
        QTest::addRow("print page") << "print_page_base_url" << "TAVRO_PRINT_PAGE_BASE_URL" << &Settings::printPageBaseUrl;
        QTest::addRow("report page") << "report_page_base_url" << "TAVRO_REPORT_PAGE_BASE_URL" << &Settings::reportPageBaseUrl;
        QTest::addRow("engine picture") << "engine_image_url" << "TAVRO_ENGINE_IMAGE_URL" << &Settings::engineImageUrl;
    }

    // The file's value is used; a non-empty environment variable wins over it; an empty one does not.
    void eachSettingFromFileAndEnvironment() {
        QFETCH(QString, key);
        QFETCH(QString, envVar);
        QFETCH(Getter, getter);
        QTemporaryDir dir;
        const QString path = dir.filePath("tavro.conf");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("%1=from-file\n").arg(key).toUtf8());
        f.close();

        QProcessEnvironment env;
        QCOMPARE((Settings::load(path, env).*getter)(), QString("from-file"));
        env.insert(envVar, "");
        QCOMPARE((Settings::load(path, env).*getter)(), QString("from-file"));
        env.insert(envVar, "from-env");
        QCOMPARE((Settings::load(path, env).*getter)(), QString("from-env"));
        QCOMPARE((Settings::load(dir.filePath("missing.conf"), env).*getter)(), QString("from-env"));
    }

    void nothingIsBuiltIn() {
        QTemporaryDir dir;
        const Settings s = Settings::load(dir.filePath("missing.conf"), QProcessEnvironment());
        QVERIFY(s.backendUrl().isEmpty());
        QVERIFY(s.anonKey().isEmpty());
        QVERIFY(s.supportEmail().isEmpty());
    }

    void defaultFileLivesInConfigDirectory() {
        QCoreApplication::setOrganizationName("Tavro");
        QCoreApplication::setApplicationName("Tavro Timetable");
        QCOMPARE(Settings::defaultFilePath(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Tavro/tavro.conf");
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientSettings)
#include "test_client_settings.moc"
