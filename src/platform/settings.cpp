#include "platform/settings.h"

#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace {

struct Field {
    const char* key;     // key in the settings file
    const char* envVar;  // overriding environment variable
    void (Settings::*set)(const QString&);
};

const Field kFields[] = {
    {"backend_url", "TAVRO_BACKEND_URL", &Settings::setBackendUrl},
    {"anon_key", "TAVRO_ANON_KEY", &Settings::setAnonKey},
    {"support_email", "TAVRO_SUPPORT_EMAIL", &Settings::setSupportEmail},
    {"login_email_domain", "TAVRO_LOGIN_EMAIL_DOMAIN", &Settings::setLoginEmailDomain},
    {"site_url", "TAVRO_SITE_URL", &Settings::setSiteUrl},
    {"download_base_url", "TAVRO_DOWNLOAD_BASE_URL", &Settings::setDownloadBaseUrl},
    {"web_app_host", "TAVRO_WEB_APP_HOST", &Settings::setWebAppHost},
    {"print_page_base_url", "TAVRO_PRINT_PAGE_BASE_URL", &Settings::setPrintPageBaseUrl},
    {"report_page_base_url", "TAVRO_REPORT_PAGE_BASE_URL", &Settings::setReportPageBaseUrl},
    {"engine_image_url", "TAVRO_ENGINE_IMAGE_URL", &Settings::setEngineImageUrl},
};

}  // namespace

QString Settings::defaultFilePath() {
    // Fixed under the configuration directory so that the place users are told about does not move
    // with the application's display name.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tavro/tavro.conf");
}

Settings Settings::load(const QString& filePath, const QProcessEnvironment& env) {
    Settings s;
    QSettings file(filePath, QSettings::IniFormat);
    for (const Field& f : kFields) {
        QString value = file.value(QString::fromLatin1(f.key)).toString().trimmed();
        // An empty variable counts as unset, so that a blank export does not hide the file's value.
        const QString fromEnv = env.value(QString::fromLatin1(f.envVar)).trimmed();
        if (!fromEnv.isEmpty())
            value = fromEnv;
        (s.*f.set)(value);
    }
    return s;
}
