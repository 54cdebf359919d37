/*
 * Dialog for adding a class: it lays out the name field and buttons through AddRecordDialog,
 * colours the save button, and turns a saved name into a ClassModel for ClassesProvider. The save
 * button starts in the default accent colour and is restyled when the school's branding colour
 * arrives.
 */
#include "ui/resources/add_class_dialog.h"

#include "logic/providers/classes_provider.h"
#include "data/services/school_repository.h"
#include "platform/backend_client.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/resources/form_dialog_parts.h"

#include <QLineEdit>
#include <QPushButton>

AddClassDialog::AddClassDialog(QWidget* parent, QString schoolId, BackendClient& client, ClassesProvider& classes)
    : AddRecordDialog(parent, std::move(schoolId), QStringLiteral("addClassDialog"), QStringLiteral("إضافة فصل دراسي"),
                      380),
      m_client(&client), m_classes(&classes), m_color(defaultAccentColor()) {
    QLineEdit* name = addNameField(QStringLiteral("اسم الفصل"), QStringLiteral("classNameField"),
                                   QStringLiteral("مثال: 1/أ أو العاشر-3"));
    name->addAction(theme::icon(QStringLiteral("groups")), QLineEdit::LeadingPosition);
    // addButtons comes before applyColor because applyColor styles saveButton(), which exists only
    // once the button row is added.
    addButtons();
    applyColor();
    name->setFocus();
    // _loadColor: the school's branding colour on the save button; any failure keeps the default.
    loadBrandingColor(this, SchoolRepository(*m_client), this->schoolId, [this](QColor c) {
        m_color = c;
        // Restyles the existing button with the loaded colour; nothing else in the dialog depends
        // on it.
        applyColor();
    });
}

AddClassDialog* AddClassDialog::openDetached(QWidget* parent, QString schoolId, BackendClient& client, ClassesProvider& classes) {
    return openDetachedDialog(new AddClassDialog(parent, std::move(schoolId), client, classes));
}

void AddClassDialog::applyColor() {
    saveButton()->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                       " padding: 6px 18px; } QPushButton:disabled { background: %2; }")
            .arg(m_color.name(), theme::css(theme::colors::disabledFill())));
}

QCoro::Task<> AddClassDialog::addRecord(QString name) {
    ClassModel classModel;
    classModel.name = std::move(name);
    // New classes get display order 0. The provider's task is returned as is, so a thrown failure
    // reaches AddRecordDialog::_save, which reports it.
    classModel.displayOrder = 0;
    return m_classes->addClass(classModel, schoolId);
}
