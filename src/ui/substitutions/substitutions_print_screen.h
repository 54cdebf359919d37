#pragma once

#include "ui/substitutions/report_sender.h"

#include <QCoroTask>

#include <QByteArray>
#include <QWidget>

class HttpTransport;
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

    explicit SubstitutionsPrintScreen(HttpTransport& transport, QWidget* parent = nullptr);
    ~SubstitutionsPrintScreen() override;

    // Shows the report; a new one replaces the one shown. The kind is not used.
    void loadReport(const ReportDelivery& delivery, const QString& kind);

    // The PDF bytes behind an address: a data: address decoded, else the answer of a GET (a PDF as it is,
    // a text answer decoded from Base64). Throws with the message the view shows.
    static QCoro::Task<QByteArray> loadPdfBytes(HttpTransport& transport, QString address);

    Page page() const;
    const QString& reportUrl() const { return _reportUrl; }
    const QByteArray& pdfBytes() const { return _pdf; }
    QString errorText() const;

signals:
    // The view finished loading (shown or failed): for tests and the screen.
    void reportShown();

private:
    QCoro::Task<> _showBytes(ReportDelivery delivery, int generation);
    QCoro::Task<> _print();
    QCoro::Task<> _share();
    void _setPage(Page page);

    HttpTransport& _transport;
    QString _reportUrl;
    QByteArray _pdf;
    int _generation = 0;
    bool _isLoading = false;
    bool _hasReport = false;

    QStackedWidget* _pages = nullptr;
    QPdfDocument* _document = nullptr;
    QBuffer* _buffer = nullptr;
    QPdfView* _view = nullptr;
    QLabel* _error = nullptr;
    QPushButton* _printButton = nullptr;
    QPushButton* _shareButton = nullptr;
};
