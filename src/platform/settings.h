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

    // The process-wide settings, read on first use from the default file and the environment.
    static const Settings& global();
    // Replaces the process-wide settings (start-up with explicit values, tests).
    static void setGlobal(const Settings& settings);

    // The default settings file: ~/.config/Tavro/tavro.conf (the user's configuration directory).
    static QString defaultFilePath();

    // Reads `filePath` (a missing file gives empty values) and applies `env` on top.
    static Settings load(const QString& filePath = defaultFilePath(),
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

    // Backend endpoint (scheme, host and port; the interfaces lie under /rest/v1, /auth/v1, …).
    QString backendUrl() const { return _backendUrl; }
    QString anonKey() const { return _anonKey; }
    // The operator's e-mail address: the signed-in account with exactly this address is the operator.
    QString supportEmail() const { return _supportEmail; }
    // Domain appended (after "@") to a bare user name at sign-in.
    QString loginEmailDomain() const { return _loginEmailDomain; }
    // The site's address: opened from the sidebar and sent as the link target of sign-up e-mails.
    QString siteUrl() const { return _siteUrl; }
    // Scheme and host under which "download/TavroTimeTable.rar" lies.
    QString downloadBaseUrl() const { return _downloadBaseUrl; }
    // Host name of the web application whose help.html, privacy.html and terms.html are opened over TLS.
    QString webAppHost() const { return _webAppHost; }
    // Scheme and host of the print page (PrintTimetableApp.aspx).
    QString printPageBaseUrl() const { return _printPageBaseUrl; }
    // Scheme and host of the report page (absencesreport.aspx).
    QString reportPageBaseUrl() const { return _reportPageBaseUrl; }
    // Address of the engine picture on the generation screen.
    QString engineImageUrl() const { return _engineImageUrl; }

    void setBackendUrl(const QString& v) { _backendUrl = v; }
    void setAnonKey(const QString& v) { _anonKey = v; }
    void setSupportEmail(const QString& v) { _supportEmail = v; }
    void setLoginEmailDomain(const QString& v) { _loginEmailDomain = v; }
    void setSiteUrl(const QString& v) { _siteUrl = v; }
    void setDownloadBaseUrl(const QString& v) { _downloadBaseUrl = v; }
    void setWebAppHost(const QString& v) { _webAppHost = v; }
    void setPrintPageBaseUrl(const QString& v) { _printPageBaseUrl = v; }
    void setReportPageBaseUrl(const QString& v) { _reportPageBaseUrl = v; }
    void setEngineImageUrl(const QString& v) { _engineImageUrl = v; }

private:
    QString _backendUrl;
    QString _anonKey;
    QString _supportEmail;
    QString _loginEmailDomain;
    QString _siteUrl;
    QString _downloadBaseUrl;
    QString _webAppHost;
    QString _printPageBaseUrl;
    QString _reportPageBaseUrl;
    QString _engineImageUrl;
};
