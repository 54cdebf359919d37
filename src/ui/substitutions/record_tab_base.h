#pragma once

#include "ui/substitutions/substitution_inputs.h"
#include "ui/substitutions/report_sender.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

// What the three dated record tabs (absences, substitutes, swaps) keep alike: their school, the services
// they read, where a report goes to be printed, the add button's accent (the school's branding colour
// once read) and the school's work days for the date pickers and the cards' texts.
class RecordTabBase : public QWidget {
    Q_OBJECT
protected:
    RecordTabBase(QString schoolId, SubstitutionInputs context, PrintRequest onPrintRequest, QStringList workDays,
                  QWidget* parent);

    QString m_schoolId;
    SubstitutionInputs m_ctx;
    PrintRequest m_onPrintRequest;
    QColor m_accent;
    QStringList m_workDays;
};
