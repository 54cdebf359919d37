#pragma once

#include <QProcessEnvironment>
#include <QString>

// The application's settings. Each value is read from the settings file in the user's
// configuration directory (tavro.conf, keys in snake_case such as `backend_url`) and can be
// overridden by an environment variable: TAVRO_BACKEND_URL and TAVRO_ANON_KEY for the endpoint and
// key, TAVRO_<KEY IN UPPER CASE> for the others (TAVRO_SUPPORT_EMAIL, …). Nothing has a built-in
// value: an unset setting is empty, and the features that need it report that.
class Settings {
public:
    Settings() = default;

    // The default settings file: ~/.config/Tavro/tavro.conf (the user's configuration directory).
    static QString defaultFilePath();

    // Reads `filePath` (a missing file gives empty values) and applies `env` on top.
    static Settings load(const QString& filePath = defaultFilePath(),
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    // Backend endpoint (scheme, host and port; the interfaces lie under /rest/v1, /auth/v1, …).
    QString backendUrl() const { return m_backendUrl; }
    QString anonKey() const { return m_anonKey; }
    // The operator's e-mail address: the signed-in account with exactly this address is the operator.
    QString supportEmail() const { return m_supportEmail; }
    // Domain appended (after "@") to a bare user name at sign-in.
    QString loginEmailDomain() const { return m_loginEmailDomain; }
    // The site's address: opened from the sidebar and sent as the link target of sign-up e-mails.
    QString siteUrl() const { return m_siteUrl; }
    // Scheme and host under which "download/TavroTimeTable.rar" lies.
    QString downloadBaseUrl() const { return m_downloadBaseUrl; }
    // Host name of the web application whose help.html, privacy.html and terms.html are opened over TLS.
    QString webAppHost() const { return m_webAppHost; }
    // Scheme and host of the print page (PrintTimetableApp.aspx).
    QString printPageBaseUrl() const { return m_printPageBaseUrl; }
    // Scheme and host of the report page (absencesreport.aspx).
    QString reportPageBaseUrl() const { return m_reportPageBaseUrl; }
    // Address of the engine picture on the generation screen.
    QString engineImageUrl() const { return m_engineImageUrl; }

    void setBackendUrl(const QString& v) { m_backendUrl = v; }
    void setAnonKey(const QString& v) { m_anonKey = v; }
    void setSupportEmail(const QString& v) { m_supportEmail = v; }
    void setLoginEmailDomain(const QString& v) { m_loginEmailDomain = v; }
    void setSiteUrl(const QString& v) { m_siteUrl = v; }
    void setDownloadBaseUrl(const QString& v) { m_downloadBaseUrl = v; }
    void setWebAppHost(const QString& v) { m_webAppHost = v; }
    void setPrintPageBaseUrl(const QString& v) { m_printPageBaseUrl = v; }
    void setReportPageBaseUrl(const QString& v) { m_reportPageBaseUrl = v; }
    void setEngineImageUrl(const QString& v) { m_engineImageUrl = v; }

private:
    QString m_backendUrl;
    QString m_anonKey;
    QString m_supportEmail;
    QString m_loginEmailDomain;
    QString m_siteUrl;
    QString m_downloadBaseUrl;
    QString m_webAppHost;
    QString m_printPageBaseUrl;
    QString m_reportPageBaseUrl;
    QString m_engineImageUrl;
};
