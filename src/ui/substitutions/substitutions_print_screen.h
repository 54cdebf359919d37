#pragma once

#include "ui/substitutions/report_sender.h"

#include <QCoroTask>

#include <QByteArray>
#include <QWidget>

class Browser;
class FileDialogs;
class HttpTransport;
class PrintDialogs;
class QLabel;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QStackedWidget;
class QBuffer;

// The fifth tab of the substitutions screen: the last daily report as a PDF, with printing and saving.
class SubstitutionsPrintScreen : public QWidget {
    Q_OBJECT
public:
    enum class Page { Prompt, Loading, Viewer, Error };

    // `printDialogs` prints the report, `fileDialogs` asks where it is saved.
    SubstitutionsPrintScreen(HttpTransport& transport, Browser& browser, PrintDialogs& printDialogs,
                             FileDialogs& fileDialogs, QWidget* parent = nullptr);
    ~SubstitutionsPrintScreen() override;

    // Shows the report; a new one replaces the one shown. The kind is not used.
    void loadReport(const ReportDelivery& delivery, const QString& kind);

    // The PDF bytes behind an address: a data: address decoded, else the answer of a GET (a PDF as it is,
    // a text answer decoded from Base64). Throws with the message the view shows.
    static QCoro::Task<QByteArray> loadPdfBytes(HttpTransport& transport, QString address);

    Page page() const;
    const QString& reportUrl() const { return m_reportUrl; }
    const QByteArray& pdfBytes() const { return m_pdf; }
    QString errorText() const;

signals:
    // The view finished loading (shown or failed): for tests and the screen.
    void reportShown();

private:
    QCoro::Task<> _showBytes(ReportDelivery delivery, int generation);
    QCoro::Task<> _print();
    QCoro::Task<> _share();
    void _setPage(Page page);

    HttpTransport& m_transport;
    Browser& m_browser;
    PrintDialogs& m_printDialogs;
    FileDialogs& m_fileDialogs;
    QString m_reportUrl;
    QByteArray m_pdf;
    int m_generation = 0;
    bool m_isLoading = false;
    bool m_hasReport = false;

    QStackedWidget* m_pages = nullptr;
    QPdfDocument* m_document = nullptr;
    QBuffer* m_buffer = nullptr;
    QPdfView* m_view = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_shareButton = nullptr;
};
