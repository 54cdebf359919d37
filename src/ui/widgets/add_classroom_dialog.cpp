/*
 * Adds one room for a school: a name field plus a row of chips, one per entry of roomTypes(). The
 * chosen chip is drawn filled in kChosen and the others outlined. Each chip carries its type value
 * in a "roomType" property, which chip() and selectType use to find and restyle it. Saving runs as
 * a coroutine guarded by m_saving, sending the name, the selected type and the unlimited
 * concurrent-lesson constant to the ClassroomsProvider. It accepts only when that call does not
 * throw.
 */
#include "ui/widgets/add_classroom_dialog.h"

#include "data/services/database_service.h"
#include "logic/classrooms_provider.h"
#include "logic/provider_registry.h"
#include "platform/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/utils/room_types.h"
#include "ui/widgets/flow_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Fill and border colour of the chosen chip.
const QColor kChosen(0x2E, 0x3B, 0x55);
}

AddClassroomDialog::AddClassroomDialog(QWidget* parent, QString schoolId, ClassroomsProvider* classrooms)
    : QDialog(parent), schoolId(std::move(schoolId)),
      m_classrooms(classrooms ? classrooms : &ProviderRegistry::app().get<ClassroomsProvider>()) {
    setObjectName(QStringLiteral("addClassroomDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("إضافة قاعة / غرفة"));
    setModal(true);
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("إضافة قاعة / غرفة"), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() + 2);
    title->setFont(tf);
    column->addWidget(title);
    column->addWidget(new QLabel(QStringLiteral("اسم القاعة"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("classroomNameField"));
    m_name->setPlaceholderText(QStringLiteral("مثال: مختبر الفيزياء 1"));
    column->addWidget(m_name);
    auto* heading = new QLabel(QStringLiteral("نوع القاعة (مهم للجدول)"), this);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    column->addWidget(heading);
    auto* chipBox = new QWidget(this);
    auto* flow = new FlowLayout(chipBox, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const RoomType& type : roomTypes()) {
        auto* chip = new QPushButton(type.dialogLabel, chipBox);
        chip->setObjectName(QStringLiteral("roomType_") + type.value);
        chip->setProperty("roomType", type.value);
        chip->setIconSize(QSize(18, 18));
        chip->setCursor(Qt::PointingHandCursor);
        // The type value is captured by copy, so each chip selects its own type.
        connect(chip, &QPushButton::clicked, this, [this, value = type.value] { selectType(value); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    chipBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(chipBox);
    column->addStretch(1);  // spare height below the chips, not between the fields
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
    // Styles every chip for the default "normal" type; if no chip has that value, selectType
    // returns early and the chips stay unstyled.
    selectType(m_type);
    m_name->setFocus();
}

AddClassroomDialog* AddClassroomDialog::openDetached(QWidget* parent, QString schoolId, ClassroomsProvider* classrooms) {
    auto* dialog = new AddClassroomDialog(parent, std::move(schoolId), classrooms);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// A linear search by the "roomType" property; it returns nullptr when no chip has the value, which
// selectType treats as a refusal.
QPushButton* AddClassroomDialog::chip(const QString& roomType) const {
    for (QPushButton* c : m_chips)
        if (c->property("roomType").toString() == roomType)
            return c;
    return nullptr;
}

void AddClassroomDialog::selectType(const QString& roomType) {
    // Unknown types are ignored, so m_type only changes to a value that has a chip.
    if (!chip(roomType))
        return;
    m_type = roomType;
    // Every chip is restyled, not just the old and new ones, so exactly one looks chosen: white
    // icon and text on kChosen for it, a grey icon on white for the rest.
    for (QPushButton* c : m_chips) {
        const bool chosen = c->property("roomType").toString() == m_type;
        const RoomType& type = roomTypeOf(c->property("roomType").toString());
        c->setIcon(theme::icon(type.dialogIcon, chosen ? QColor(Qt::white) : QColor(0x75, 0x75, 0x75), 18));
        c->setStyleSheet(chosen ? QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %1;"
                                                 " border-radius: 16px; padding: 6px 14px; }")
                                      .arg(kChosen.name())
                                : QStringLiteral("QPushButton { background: white; color: black; border: 1px solid #BDBDBD;"
                                                 " border-radius: 16px; padding: 6px 14px; }"));
    }
}

QCoro::Task<> AddClassroomDialog::_save() {
    const QString name = m_name->text();
    if (name.isEmpty() || m_saving)
        co_return;
    QPointer<AddClassroomDialog> self(this);
    ClassroomModel room;
    room.name = name;
    room.roomType = m_type;
    // A new room is created with no limit; the provider receives this constant, not a user choice.
    room.maxConcurrentLessons = ClassroomModel::unlimitedConcurrentLessons;
    m_saving = true;
    m_save->setEnabled(false);
    std::optional<QString> failure;
    try {
        co_await m_classrooms->addClassroom(room, schoolId);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    // After the await the dialog may be gone (deleted on close when opened detached), so members
    // are touched only while self is still set.
    if (!self)
        co_return;
    m_saving = false;
    m_save->setEnabled(true);
    // A failure keeps the dialog open and re-enabled for another try.
    if (failure) {
        MessageBar::failure(this, QStringLiteral("فشل الحفظ: ") + *failure);
        co_return;
    }
    accept();
}
