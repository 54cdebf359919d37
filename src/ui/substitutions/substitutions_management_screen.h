#pragma once

#include "ui/substitutions/substitution_inputs.h"
#include "ui/substitutions/report_sender.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTabWidget;
class SubstitutionsPrintScreen;

// The cover and absence screen: five tabs (absences, cover, swaps, statistics, printed reports), each
// built the first time it is shown and kept. A report a tab hands over is delivered to the print tab.
class SubstitutionsManagementScreen : public QWidget {
    Q_OBJECT
public:
    SubstitutionsManagementScreen(QString schoolId, const SubstitutionInputs& services, QWidget* parent = nullptr);

    // A tab's content for one position, built on demand (the cover, swaps and statistics tabs plug in
    // here as they land).
    using TabFactory = std::function<QWidget*(SubstitutionsManagementScreen&)>;

    QTabWidget* tabs() const { return m_tabs; }
    // The content of a tab once built; null before.
    QWidget* tabContent(int index) const;

    // The hand-over from a report-making tab.
    void navigateToPrintTab(const QString& kind, const ReportDelivery& delivery);
    PrintRequest printRequest();

    const QString& schoolId() const { return m_schoolId; }
    const SubstitutionInputs& context() const { return m_ctx; }
    bool hasPendingReport() const { return m_pending.has_value(); }

private:
    void _ensureBuilt(int index);
    void _onPrintScreenReady(SubstitutionsPrintScreen* printScreen);
    void _deliverPending();

    QString m_schoolId;
    SubstitutionInputs m_ctx;
    QTabWidget* m_tabs = nullptr;
    QList<QWidget*> m_holders;
    QList<QWidget*> m_contents;
    SubstitutionsPrintScreen* m_reportLoader = nullptr;
    struct Pending {
        ReportDelivery delivery;
        QString kind;
    };
    std::optional<Pending> m_pending;
};
