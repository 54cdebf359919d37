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

class Browser;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SchoolRepository;

// "طباعة الجدول": the printing tab opens the print page of the school's active schedule version in the
// default browser; the formatting tab edits and saves the styles of the seven report types.
class PrintTimetableScreen : public QWidget {
    Q_OBJECT
public:
    // `printPageBaseUrl`: scheme and host of the print page (empty: the view names the missing setting).
    PrintTimetableScreen(QString schoolId, const SchoolRepository& school, QString printPageBaseUrl, Browser& browser,
                         QWidget* parent = nullptr);

    int activeScheduleVersion() const { return m_activeScheduleVersion; }
    int selectedTab() const { return m_selectedTab; }
    bool isPrintPageLoading() const { return m_isPrintPageLoading; }
    bool isLoadingStyles() const { return m_isLoadingStyles; }
    // A load of the stored styles has succeeded (saving is offered only then).
    bool stylesLoaded() const { return m_stylesLoaded; }
    const ReportStylesMap& reportStyles() const { return m_reportStyles; }
    const std::optional<QString>& selectedReportType() const { return m_selectedReportType; }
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

    const QString m_schoolId;
    const SchoolRepository* m_school;  // the active version and the stored report styles
    const QString m_printPageBaseUrl;
    Browser& m_browser;

    int m_activeScheduleVersion = 1;
    int m_selectedTab = 0;
    bool m_printViewScheduled = false;
    bool m_showPrintView = false;
    bool m_isPrintPageLoading = true;

    const QStringList m_reportTypes;
    ReportStylesMap m_reportStyles;
    // The document as stored when loaded or last saved (null for none), and its styles: a save writes
    // what changed since, against it.
    Json m_loadedStyleDocument;
    ReportStylesMap m_loadedStyles;
    std::optional<QString> m_selectedReportType;
    bool m_stylesRequested = false;
    bool m_isLoadingStyles = false;
    bool m_stylesLoaded = false;
    bool m_stylesLoadFailed = false;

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
