/*
 * Adds one class by name for a school through a ClassesProvider, and colours its save button with
 * the school's branding colour once that has loaded. _save runs as a coroutine guarded by
 * m_saving. On failure it keeps the dialog open and reports the error in a message bar, and it
 * accepts only after the provider finishes without throwing. openDetached gives a self-deleting
 * instance that does not block the caller.
 */
#include "ui/widgets/add_class_dialog.h"

#include "data/services/database_service.h"
#include "logic/classes_provider.h"
#include "logic/provider_registry.h"
#include "platform/backend_client.h"
#include "platform/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/utils/branding_color.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// Fills each null service with the application's shared instance, so callers need pass only the
// ones they replace.
AddClassServices AddClassServices::resolved() const {
    AddClassServices s = *this;
    if (!s.client)
        s.client = &BackendClient::instance();
    if (!s.classes)
        s.classes = &ProviderRegistry::app().get<ClassesProvider>();
    return s;
}

AddClassDialog::AddClassDialog(QWidget* parent, QString schoolId, AddClassServices services)
    : QDialog(parent), schoolId(std::move(schoolId)), m_services(services.resolved()), m_color(defaultAccentColor()) {
    setObjectName(QStringLiteral("addClassDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("إضافة فصل دراسي"));
    setModal(true);
    setMinimumWidth(380);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("إضافة فصل دراسي"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() + 2);
    title->setFont(f);
    column->addWidget(title);
    column->addWidget(new QLabel(QStringLiteral("اسم الفصل"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("classNameField"));
    m_name->setPlaceholderText(QStringLiteral("مثال: 1/أ أو العاشر-3"));
    m_name->addAction(theme::icon(QStringLiteral("groups")), QLineEdit::LeadingPosition);
    column->addWidget(m_name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save = new QPushButton(QStringLiteral("حفظ"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
    // Paints the default accent first; the branding load may later repaint it through the
    // callback.
    applyColor();
    m_name->setFocus();
    // _loadColor: the school's branding colour on the save button; any failure keeps the default.
    loadBrandingColor(this, m_services.client, this->schoolId, [this](QColor c) {
        m_color = c;
        applyColor();
    });
}

AddClassDialog* AddClassDialog::openDetached(QWidget* parent, QString schoolId, AddClassServices services) {
    auto* dialog = new AddClassDialog(parent, std::move(schoolId), services);
    // Qt deletes the dialog when it closes, so the returned pointer is valid only until then;
    // open() shows it window-modal and returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void AddClassDialog::applyColor() {
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px;"
                                         " padding: 6px 18px; } QPushButton:disabled { background: #BDBDBD; }")
                              .arg(m_color.name()));
}

QCoro::Task<> AddClassDialog::_save() {
    // Kept exactly as typed: only a field with no characters at all is refused.
    const QString name = m_name->text();
    // m_saving blocks a second save, e.g. Enter on the default button while the first request is
    // still being awaited.
    if (name.isEmpty() || m_saving)
        co_return;
    QPointer<AddClassDialog> self(this);
    ClassModel classModel;
    classModel.name = name;
    classModel.displayOrder = 0;
    m_saving = true;
    m_save->setEnabled(false);
    std::optional<QString> failure;
    try {
        co_await m_services.classes->addClass(classModel, schoolId);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // The dialog may have been closed and, when opened detached, deleted during the await; no
    // member may be touched then.
    if (!self)
        co_return;
    m_saving = false;
    m_save->setEnabled(true);
    // On failure the dialog stays open with the button enabled again, so the user can retry or
    // cancel.
    if (failure) {
        MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
        co_return;
    }
    accept();
}
