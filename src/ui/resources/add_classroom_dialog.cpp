/*
 * Dialog for adding a classroom: a name field plus a row of type chips in a flow layout. m_type
 * holds the chosen type; selectType restyles every chip against it, and addRecord stores it with
 * the name. Each chip carries its type in the "roomType" property, which chip() and selectType use
 * to find it.
 */
#include "ui/resources/add_classroom_dialog.h"

#include "logic/providers/classrooms_provider.h"
#include "ui/theme/theme.h"
#include "ui/resources/room_types.h"
#include "ui/resources/form_dialog_parts.h"
#include "ui/widgets/dialog_keys.h"
#include "ui/widgets/flow_layout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
}

AddClassroomDialog::AddClassroomDialog(QWidget* parent, QString schoolId, ClassroomsProvider& classrooms)
    : AddRecordDialog(parent, std::move(schoolId), QStringLiteral("addClassroomDialog"),
                      QStringLiteral("إضافة قاعة / غرفة"), 460),
      m_classrooms(&classrooms) {
    QVBoxLayout* column = this->column();
    column->setSpacing(10);
    addNameField(QStringLiteral("اسم القاعة"), QStringLiteral("classroomNameField"),
                 QStringLiteral("مثال: مختبر الفيزياء 1"));
    auto* heading = new QLabel(QStringLiteral("نوع القاعة (مهم للجدول)"), this);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    column->addWidget(heading);
    auto* chipBox = new QWidget(this);
    // FlowLayout wraps the chips onto further rows when the dialog is too narrow, with a spacing
    // of 10.
    auto* flow = new FlowLayout(chipBox, 10);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const RoomType& type : roomTypes()) {
        auto* chip = new QPushButton(type.dialogLabel, chipBox);
        chip->setObjectName(QStringLiteral("roomType_") + type.value);
        // The "roomType" property is what chip() and selectType compare against; the object name
        // only serves lookup by name.
        chip->setProperty("roomType", type.value);
        chip->setIconSize(QSize(18, 18));
        chip->setCursor(Qt::PointingHandCursor);
        // A click chooses the type and leaves the caret in the name: Enter still saves.
        markChoiceButton(chip);
        connect(chip, &QPushButton::clicked, this, [this, value = type.value] { selectType(value); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    chipBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(chipBox);
    column->addStretch(1);  // spare height below the chips, not between the fields
    addButtons();
    // Applies the chosen and unchosen styles for the initial "normal" type; if no chip carries
    // that type, selectType returns before styling anything.
    selectType(m_type);
    nameField()->setFocus();
}

AddClassroomDialog* AddClassroomDialog::openDetached(QWidget* parent, QString schoolId, ClassroomsProvider& classrooms) {
    return openDetachedDialog(new AddClassroomDialog(parent, std::move(schoolId), classrooms));
}

QPushButton* AddClassroomDialog::chip(const QString& roomType) const {
    for (QPushButton* c : m_chips)
        if (c->property("roomType").toString() == roomType)
            return c;
    return nullptr;
}

void AddClassroomDialog::selectType(const QString& roomType) {
    // An unknown type is ignored, so m_type never changes to a value without a chip.
    if (!chip(roomType))
        return;
    m_type = roomType;
    for (QPushButton* c : m_chips) {
        const bool chosen = c->property("roomType").toString() == m_type;
        const RoomType& type = roomTypeOf(c->property("roomType").toString());
        // The chosen chip gets a white icon on the primary colour; every other chip gets a grey
        // icon on white with the control border colour.
        c->setIcon(theme::icon(type.dialogIcon, chosen ? QColor(Qt::white) : theme::grey600(), 18));
        c->setStyleSheet(chosen ? QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %1;"
                                                 " border-radius: 16px; padding: 6px 14px; }")
                                      .arg(theme::primary().name())
                                : QStringLiteral("QPushButton { background: white; color: black; border: 1px solid %1;"
                                                 " border-radius: 16px; padding: 6px 14px; }")
                                      .arg(theme::css(theme::colors::controlBorder())));
    }
}

QCoro::Task<> AddClassroomDialog::addRecord(QString name) {
    ClassroomModel room;
    room.name = std::move(name);
    room.roomType = m_type;
    // New rooms get the model's unlimited value for concurrent lessons; the type saved is whatever
    // m_type holds at the moment Save is pressed.
    room.maxConcurrentLessons = ClassroomModel::unlimitedConcurrentLessons;
    return m_classrooms->addClassroom(room, schoolId);
}
