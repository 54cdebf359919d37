#include "ui/access/school_app_admins_section.h"

#include "data/models/name_length.h"
#include "platform/backend_error.h"
#include "ui/widgets/content_height.h"
#include "ui/widgets/busy_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "platform/dialog_closing.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/headings.h"
#include "ui/widgets/text_direction.h"

#include <qcoro/qcorosignal.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The write of a form's answer: a new account, or the changes to `existing` (its password only when one was
// typed).
QCoro::Task<> writeAnswer(const SchoolAppAdminRepository& repository, const QString& schoolId,
                          const std::optional<SchoolAppAdminRow>& existing,
                          const SchoolAppAdminsSection::FormAnswer& answer) {
    if (!existing)
        return repository.create(schoolId, answer.displayName.trimmed(), answer.loginName.trimmed(), answer.password,
                                 answer.role);
    std::optional<QString> password;
    if (!answer.password.isEmpty())
        password = answer.password;
    return repository.update(schoolId, existing->id, answer.displayName.trimmed(), answer.role, password);
}

// The end of a change to the accounts: its failure shown, or `done` said and the list read again; nothing once
// the section is gone.
QCoro::Task<> finishChange(SchoolAppAdminsSection* section, QCoro::Task<> change, QString done) {
    const QPointer<SchoolAppAdminsSection> self = section;
    try {
        co_await change;
    } catch (const std::exception& e) {
        if (self)
            MessageBar::failure(section, textdir::isolated(errorText(e)));
        co_return;
    }
    if (!self)
        co_return;
    MessageBar::info(section, done);
    co_await section->load();
}

// A card that opens the edit form when tapped anywhere outside its buttons.
class TapCard : public QFrame {
public:
    std::function<void()> onTap;
    using QFrame::QFrame;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
        QFrame::mouseReleaseEvent(event);
    }
};

}  // namespace

QString filterAdminLoginName(const QString& text) {
    QString out;
    for (const QChar ch : text) {
        const ushort u = ch.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')
            out.append(ch);
    }
    return out;
}

QString adminLoginPreview(const QString& loginName, const QString& domain) {
    QString out;
    for (const QChar ch : loginName.trimmed().toLower()) {
        const ushort u = ch.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_')
            out.append(ch);
    }
    return out + QLatin1Char('@') + domain;
}

// --- Form

SchoolAppAdminFormDialog::SchoolAppAdminFormDialog(QWidget* parent, const QString& domain,
                                                   const SchoolAppAdminRow* existing)
    : QDialog(parent), m_isNew(existing == nullptr), m_domain(domain) {
    setWindowTitle(m_isNew ? QStringLiteral("إضافة حساب إدارة تطبيق") : QStringLiteral("تعديل حساب"));
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);

    auto* title = new QLabel(windowTitle());
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 2);
    title->setFont(titleFont);
    column->addWidget(title);

    auto* intro = new QLabel(m_isNew ? QStringLiteral("تُدخل هنا جزء الاسم فقط (إنجليزي). في التطبيق يسجّل الدخول بالبريد "
                                                      "الكامل: الاسم@") +
                                           domain + QStringLiteral(" — لا يمكنه فتح الموقع أو ويندوز.")
                                     : QStringLiteral("يمكن تغيير الاسم والمسمى وكلمة المرور. جزء الاسم في البريد ثابت."));
    intro->setWordWrap(true);
    intro->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    column->addWidget(intro);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    m_name = new QLineEdit(existing ? existing->fullName : QString());
    m_name->setObjectName(QStringLiteral("adminDisplayName"));
    m_name->setMaxLength(kMaxNameLength);
    form->addRow(QStringLiteral("الاسم الظاهر"), m_name);

    m_login = new QLineEdit(existing ? existing->username : QString());
    m_login->setObjectName(QStringLiteral("adminLoginName"));
    m_login->setLayoutDirection(Qt::LeftToRight);
    m_login->setReadOnly(!m_isNew);
    form->addRow(QStringLiteral("اسم الدخول (جزء قبل @)"), m_login);
    if (m_isNew) {
        // The hint and the preview take rows of the form's whole width under the field: in the field's
        // column a wrapped hint was squeezed to one line's height between the field and the preview.
        auto* hint = new QLabel(QStringLiteral("فريد على النظام — البريد في التطبيق: الاسم@") + domain);
        hint->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()) + QStringLiteral(" font-size: 9pt;"));
        hint->setWordWrap(true);
        form->addRow(hint);
        m_preview = new QLabel;
        m_preview->setObjectName(QStringLiteral("adminLoginPreview"));
        m_preview->setLayoutDirection(Qt::LeftToRight);
        m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_preview->setStyleSheet(
            theme::styles::textIn(theme::colors::accentText()) + QStringLiteral(" font-weight: bold;"));
        headings::alignToStart(m_preview);
        m_previewNote = new QLabel(QStringLiteral("↑ البريد الكامل في تطبيق المعلم"));
        m_previewNote->setStyleSheet(
            theme::styles::textIn(theme::colors::mutedText()) + QStringLiteral(" font-size: 9pt;"));
        form->addRow(m_preview);
        form->addRow(m_previewNote);
    }
    // Typed and pasted text alike: whatever is not a Latin letter, digit or "_" is dropped at once.
    connect(m_login, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString kept = filterAdminLoginName(text);
        if (kept != text) {
            const int cursor = m_login->cursorPosition() - (text.size() - kept.size());
            m_login->setText(kept);
            m_login->setCursorPosition(qMax(0, cursor));
        }
        updatePreview();
    });

    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("adminPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setLayoutDirection(Qt::LeftToRight);
    form->addRow(m_isNew ? QStringLiteral("كلمة المرور (6 أحرف على الأقل)") : QStringLiteral("كلمة مرور جديدة (اختياري)"),
                 m_password);

    m_role = new QComboBox;
    m_role->setObjectName(QStringLiteral("adminRole"));
    m_role->addItem(QStringLiteral("مدير"), QStringLiteral("manager"));
    m_role->addItem(QStringLiteral("مدير مساعد"), QStringLiteral("assistant"));
    const QString startRole = existing ? existing->role : QStringLiteral("assistant");
    m_role->setCurrentIndex(startRole == QLatin1String("manager") ? 0 : 1);
    form->addRow(QStringLiteral("المسمى الوظيفي"), m_role);
    column->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"));
    auto* save = new QPushButton(QStringLiteral("حفظ"));
    save->setObjectName(QStringLiteral("adminSave"));
    save->setDefault(true);
    save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 6px 18px; }")
                            .arg(theme::primary().name()));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    updatePreview();
    // The preview appears under the login name as it is typed: the note and the hint keep their lines.
    followContentHeight(this);
}

void SchoolAppAdminFormDialog::updatePreview() {
    if (!m_preview)
        return;
    const bool shown = !m_login->text().trimmed().isEmpty();
    m_preview->setVisible(shown);
    m_previewNote->setVisible(shown);
    m_preview->setText(adminLoginPreview(m_login->text(), m_domain));
}

QString SchoolAppAdminFormDialog::displayName() const { return m_name->text(); }
QString SchoolAppAdminFormDialog::loginName() const { return m_login->text(); }
QString SchoolAppAdminFormDialog::password() const { return m_password->text(); }
QString SchoolAppAdminFormDialog::role() const { return m_role->currentData().toString(); }

// --- Section

SchoolAppAdminsSection::SchoolAppAdminsSection(const QString& schoolId, const SchoolAppAdminRepository* repository,
                                               const QString& domain, QWidget* parent)
    : QWidget(parent), m_schoolId(schoolId), m_repository(repository), m_domain(domain) {
    setObjectName(QStringLiteral("schoolAppAdminsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* note = new QLabel(QStringLiteral(
        "أضف مديراً أو مديراً مساعداً يدخل من تطبيق المعلم (قسم إدارة المدرسة) بنفس صلاحيات لوحة الإدارة في التطبيق. "
        "لا يمكن لهؤلاء فتح موقع الويب أو تطبيق ويندوز — يُرفض الدخول تلقائياً."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 10px;")
                            .arg(theme::css(theme::colors::noteGround()), theme::css(theme::colors::noteText())));
    // The note keeps the height of its text; spare height goes below the section.
    note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(note);

    auto* add = new QPushButton(theme::icon(QStringLiteral("person_add"), Qt::white, 20), QStringLiteral("إضافة حساب"));
    add->setObjectName(QStringLiteral("addAdminButton"));
    add->setMinimumHeight(40);
    add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 10px; font-weight: bold; text-align: center; }")
                           .arg(theme::primary().name()));
    connect(add, &QPushButton::clicked, this, [this] { openForm(std::nullopt); });
    column->addWidget(add);

    m_states = new QStackedWidget;
    auto* spinnerPage = new QWidget;
    auto* spinnerRow = new QHBoxLayout(spinnerPage);
    spinnerRow->addStretch();
    spinnerRow->addWidget(new BusySpinner(spinnerPage, 32));
    spinnerRow->addStretch();
    m_errorLabel = textdir::plainLabel(QString());  // a backend's message
    m_errorLabel->setObjectName(QStringLiteral("adminErrorText"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(theme::styles::textIn(theme::colors::failure()));
    auto* empty = new QLabel(QStringLiteral("لا توجد حسابات إدارة بعد. أضف أول حساب للبدء."));
    empty->setObjectName(QStringLiteral("adminEmptyText"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    m_cardsHost = new QWidget;
    m_cards = new QVBoxLayout(m_cardsHost);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    m_states->addWidget(spinnerPage);
    m_states->addWidget(m_errorLabel);
    m_states->addWidget(empty);
    m_states->addWidget(m_cardsHost);
    column->addWidget(m_states);
    column->addStretch(1);

    m_openForm = [this](QWidget* parent, const SchoolAppAdminRow* existing) -> QCoro::Task<FormAnswer> {
        QPointer<SchoolAppAdminFormDialog> dialog = new SchoolAppAdminFormDialog(parent, m_domain, existing);
        dialog->open();
        const std::optional<int> closed = co_await dialogClosing(dialog.data());
        const int result = closed.value_or(QDialog::Rejected);
        FormAnswer answer;
        if (dialog && result == QDialog::Accepted) {
            answer.saved = true;
            answer.displayName = dialog->displayName();
            answer.loginName = dialog->loginName();
            answer.password = dialog->password();
            answer.role = dialog->role();
        }
        if (dialog)
            dialog->deleteLater();
        co_return answer;
    };
    m_askDelete = [](QWidget* parent, const SchoolAppAdminRow& row) -> QCoro::Task<bool> {
        return ConfirmDialog::ask(parent, QStringLiteral("حذف الحساب؟"),
                                  textdir::line(QStringLiteral("سيتم حذف %1 ولن يستطيع الدخول بعد الآن."), {row.fullName}),
                                  QStringLiteral("حذف"), ConfirmDialog::Look::RedText);
    };
    rebuild();
}

QCoro::Task<> SchoolAppAdminsSection::load() {
    QPointer<SchoolAppAdminsSection> self = this;
    const int serial = ++m_loadSerial;
    m_loading = true;
    m_error.clear();
    rebuild();
    emit loadingChanged(true);
    try {
        const QList<SchoolAppAdminRow> rows = co_await m_repository->listForSchool(m_schoolId);
        if (!self || serial != m_loadSerial)
            co_return;
        m_rows = rows;
    } catch (const std::exception& e) {
        if (!self || serial != m_loadSerial)
            co_return;
        m_error = textdir::isolated(::errorText(e));
    }
    m_loading = false;
    rebuild();
    emit loadingChanged(false);
}

QCoro::Task<> SchoolAppAdminsSection::openForm(std::optional<SchoolAppAdminRow> existing) {
    QPointer<SchoolAppAdminsSection> self = this;
    const FormOpener opener = m_openForm;
    const SchoolAppAdminRow* existingPtr = existing ? &*existing : nullptr;
    const FormAnswer answer = co_await opener(this, existingPtr);
    if (!self || !answer.saved)
        co_return;
    QCoro::Task<> finishing =
        finishChange(this, writeAnswer(*m_repository, m_schoolId, existing, answer), QStringLiteral("تم الحفظ"));
    co_await finishing;
}

QCoro::Task<> SchoolAppAdminsSection::confirmDelete(SchoolAppAdminRow row) {
    QPointer<SchoolAppAdminsSection> self = this;
    const DeleteQuestion question = m_askDelete;
    const bool confirmed = co_await question(this, row);
    if (!self || !confirmed)
        co_return;
    QCoro::Task<> finishing = finishChange(this, m_repository->remove(m_schoolId, row.id), QStringLiteral("تم الحذف"));
    co_await finishing;
}

void SchoolAppAdminsSection::rebuild() {
    // Each card sits in a row layout of its own: the rows go with their cards.
    clearLayout(m_cards);
    // The stack is as tall as the page it shows, whichever page that is: a height left over from more
    // cards would otherwise go to the note above it.
    const auto showPage = [this](int index) {
        m_states->setCurrentIndex(index);
        m_states->setFixedHeight(m_states->currentWidget()->sizeHint().height());
    };
    if (m_loading) {
        showPage(0);
        return;
    }
    if (!m_error.isEmpty()) {
        m_errorLabel->setText(m_error);
        showPage(1);
        return;
    }
    if (m_rows.isEmpty()) {
        showPage(2);
        return;
    }
    for (const SchoolAppAdminRow& row : m_rows) {
        auto* line = new QHBoxLayout;
        line->addStretch();
        line->addWidget(makeCard(row));
        line->addStretch();
        m_cards->addLayout(line);
    }
    showPage(3);
}

QWidget* SchoolAppAdminsSection::makeCard(const SchoolAppAdminRow& row) {
    auto* card = new TapCard;
    card->setObjectName(QStringLiteral("adminCard"));
    card->setMaximumWidth(520);
    card->setMinimumWidth(320);
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(QStringLiteral("#adminCard { background: white; border: 1px solid %1; border-radius: 12px; }")
                            .arg(theme::css(theme::colors::cardBorder())));
    card->onTap = [this, row] { openForm(row); };
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(12, 8, 12, 8);
    auto* icon = new QLabel;
    icon->setPixmap(theme::icon(QStringLiteral("person"), theme::primary(), 28).pixmap(28, 28));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel;
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    textdir::setLabelText(name, textdir::isolated(QFontMetrics(bold).elidedText(row.fullName, Qt::ElideRight, 300)));
    name->setToolTip(textdir::plainToolTip(textdir::isolated(row.fullName)));
    headings::alignToStart(name);  // under it the e-mail stands at the right edge too, whatever the name's letters
    auto* email = new QLabel;
    email->setLayoutDirection(Qt::LeftToRight);
    email->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    email->setTextFormat(Qt::PlainText);
    // Left to right inside the Arabic card, whatever the address begins with.
    email->setText(textdir::ltr(row.username + QLatin1Char('@') + m_domain));
    email->setStyleSheet(theme::styles::textIn(theme::colors::mutedText()));
    texts->addWidget(name);
    texts->addWidget(email);
    layout->addLayout(texts, 1);
    auto* badge = new QLabel(row.roleLabelAr());
    badge->setObjectName(QStringLiteral("adminRoleBadge"));
    badge->setStyleSheet(QStringLiteral("background: %2; color: %1; border-radius: 9px; padding: 2px 10px;")
                             .arg(theme::primary().name(), theme::css(theme::colors::noteGround())));
    layout->addWidget(badge);
    auto* edit = new QToolButton;
    edit->setObjectName(QStringLiteral("adminEdit"));
    edit->setIcon(theme::icon(QStringLiteral("edit"), theme::primary(), 20));
    edit->setToolTip(QStringLiteral("تعديل"));
    edit->setAutoRaise(true);
    connect(edit, &QToolButton::clicked, this, [this, row] { openForm(row); });
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("adminDelete"));
    remove->setIcon(theme::icon(QStringLiteral("delete"), theme::red800(), 20));
    remove->setToolTip(QStringLiteral("حذف"));
    remove->setAutoRaise(true);
    connect(remove, &QToolButton::clicked, this, [this, row] { confirmDelete(row); });
    layout->addWidget(edit);
    layout->addWidget(remove);
    return card;
}
