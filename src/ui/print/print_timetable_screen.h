#pragma once

#include "data/models/report_style.h"
#include "ui/print/print_web_view.h"
#include "ui/print/report_style_form_content.h"

#include <QCoroTask>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class BackendClient;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// "طباعة الجدول": the printing tab opens the print page of the school's active schedule version in the
// default browser; the formatting tab edits and saves the styles of the seven report types.
class PrintTimetableScreen : public QWidget {
    Q_OBJECT
public:
    // `client` null: the process's backend client.
    explicit PrintTimetableScreen(QString schoolId, BackendClient* client = nullptr, QWidget* parent = nullptr);

    int activeScheduleVersion() const { return _activeScheduleVersion; }
    int selectedTab() const { return _selectedTab; }
    bool isPrintPageLoading() const { return _isPrintPageLoading; }
    bool isLoadingStyles() const { return _isLoadingStyles; }
    // A load of the stored styles has succeeded (saving is offered only then).
    bool stylesLoaded() const { return _stylesLoaded; }
    const ReportStylesMap& reportStyles() const { return _reportStyles; }
    const std::optional<QString>& selectedReportType() const { return _selectedReportType; }
    PrintWebView* printView() const { return m_printView; }
    ReportStyleFormContent* styleForm() const { return m_form; }
    QPushButton* saveButton() const { return m_save; }

    // The print page's address for the school and the version held now.
    QString _printTimetableUrl() const;

    void selectTab(int tab);
    // Selects the type's card; the selected card again clears the selection.
    void selectReportType(const QString& type);

    QCoro::Task<> _loadActiveScheduleVersion();
    QCoro::Task<> _loadReportStyles();
    QCoro::Task<> _saveReportStyles();

    static QString _iconForFormatTableType(const QString& type);

signals:
    void versionRead();
    void stylesLoadEnded();
    void saveEnded();

private:
    void rebuildTabBar();
    void rebuildPrintTab();
    void rebuildFormatTab();
    QCoro::Task<> runStylesLoad();
    QWidget* buildFormatContent();
    void markPrintPageShown();

    const QString _schoolId;
    BackendClient* _client;

    int _activeScheduleVersion = 1;
    int _selectedTab = 0;
    bool _printViewScheduled = false;
    bool _showPrintView = false;
    bool _isPrintPageLoading = true;

    const QStringList _reportTypes;
    ReportStylesMap _reportStyles;
    std::optional<QString> _selectedReportType;
    bool _stylesRequested = false;
    bool _isLoadingStyles = false;
    bool _stylesLoaded = false;
    bool _stylesLoadFailed = false;

    QPushButton* m_printTabButton;
    QPushButton* m_formatTabButton;
    QStackedWidget* m_tabs;
    QStackedWidget* m_printStack;
    QWidget* m_cover;
    QWidget* m_viewHost;
    QVBoxLayout* m_viewHostLayout;
    QPointer<PrintWebView> m_printView;
    QStackedWidget* m_formatStack;
    QScrollArea* m_formatScroll;
    QPushButton* m_save;
    QPointer<ReportStyleFormContent> m_form;
};
