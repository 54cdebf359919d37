/*
 * Builds the state every dated record tab shares: the school id, services, print hand-over and
 * work days are moved in, and the accent starts at the default colour until the school's branding
 * replaces it.
 */
#include "ui/substitutions/record_tab_base.h"

#include "ui/widgets/branding_color.h"

RecordTabBase::RecordTabBase(QString schoolId, SubstitutionInputs context, PrintRequest onPrintRequest,
                             QStringList workDays, QWidget* parent)
    : QWidget(parent),
      m_schoolId(std::move(schoolId)),
      m_ctx(std::move(context)),
      m_onPrintRequest(std::move(onPrintRequest)),
      m_accent(defaultAccentColor()),
      m_workDays(std::move(workDays)) {}
