#include "ui/resources/add_subject_dialog.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/text_direction.h"

#include "data/models/name_length.h"
#include "data/services/resources_repository.h"
#include "logic/providers/subjects_provider.h"
#include "ui/widgets/message_bar.h"
#include "ui/theme/theme.h"
#include "ui/widgets/branding_color.h"
#include "ui/widgets/material_color_picker.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/writing_dialog.h"
#include "utils/log_categories.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

bool hasPicture(const std::optional<QString>& url) {
    return url && !url->trimmed().isEmpty();
}

}  // namespace

AddSubjectDialog::AddSubjectDialog(QWidget* parent, QString schoolId, const ResourcesRepository& resources,
                                   SubjectsProvider& subjects, NetworkImageCache& images)
    : QDialog(parent), schoolId(std::move(schoolId)), m_resources(&resources), m_images(&images),
      m_subjects(&subjects) {
    setObjectName(QStringLiteral("addSubjectDialog"));
    setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(QStringLiteral("إضافة مادة دراسية"));
    setModal(true);
    resize(520, 640);
    auto* outer = new QVBoxLayout(this);
    auto* title = boldLabel(QStringLiteral("إضافة مادة دراسية"), this);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() + 2);
    title->setFont(tf);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    column->addWidget(boldLabel(QStringLiteral("اختيار من المواد الثابتة (اختياري)"), content));

    m_spinner = new QProgressBar(content);
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumHeight(6);
    column->addWidget(m_spinner);
    column->addWidget(new QLabel(QStringLiteral("اختر مادة من القائمة"), content));
    m_catalogue = new QComboBox(content);
    m_catalogue->setObjectName(QStringLiteral("fixedSubjectBox"));
    m_catalogue->setIconSize(QSize(24, 24));
    m_catalogue->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_catalogue->setMinimumContentsLength(12);
    column->addWidget(m_catalogue);

    column->addWidget(dividerLine(content, theme::grey300()));

    column->addWidget(new QLabel(QStringLiteral("اسم المادة"), content));
    m_name = new QLineEdit(content);
    m_name->setObjectName(QStringLiteral("subjectNameField"));
    m_name->setMaxLength(kMaxNameLength);
    m_name->setPlaceholderText(QStringLiteral("اسم المادة"));
    m_name->addAction(theme::icon(QStringLiteral("book")), QLineEdit::LeadingPosition);
    column->addWidget(m_name);

    column->addWidget(new QLabel(QStringLiteral("لون المادة في الجدول"), content));
    m_picker = new MaterialColorPicker(m_color, content);
    m_picker->setObjectName(QStringLiteral("subjectColorPicker"));
    connect(m_picker, &MaterialColorPicker::colorChanged, this, [this](const QColor& c) { m_color = c; });
    column->addWidget(m_picker);

    m_pictureBlock = new QWidget(content);
    auto* pictureColumn = new QVBoxLayout(m_pictureBlock);
    pictureColumn->setContentsMargins(0, 0, 0, 0);
    pictureColumn->addWidget(boldLabel(QStringLiteral("صورة المادة:"), m_pictureBlock));
    m_picture = new NetworkImage(images, 80, m_pictureBlock);
    m_picture->setObjectName(QStringLiteral("subjectPicture"));
    m_picture->setBrokenIcon(QStringLiteral("broken_image"), 32);
    pictureColumn->addWidget(m_picture, 0, Qt::AlignHCenter);
    column->addWidget(m_pictureBlock);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("إلغاء"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_save = new QPushButton(QStringLiteral("حفظ"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    outer->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { _save(); });
    connect(m_catalogue, &QComboBox::activated, this, [this](int index) {
        if (index <= 0 || index > m_fixed.size())
            _onFixedSubjectSelected(std::nullopt);
        else
            _onFixedSubjectSelected(m_fixed.at(index - 1));
    });
    // Catalogue pictures that arrive fill in their items.
    connect(m_images, &NetworkImageCache::finished, this, [this] { refresh(); });

    refresh();
    // The name is what most additions type: the dialog opens on it, before the optional catalogue.
    m_name->setFocus();
    _loadFixedSubjects();
}

AddSubjectDialog* AddSubjectDialog::openDetached(QWidget* parent, QString schoolId,
                                                 const ResourcesRepository& resources,
                                                 SubjectsProvider& subjects, NetworkImageCache& images) {
    auto* dialog = new AddSubjectDialog(parent, std::move(schoolId), resources, subjects, images);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QCoro::Task<> AddSubjectDialog::_loadFixedSubjects() {
    QPointer<AddSubjectDialog> self(this);
    m_loading = true;
    refresh();
    const ResourcesRepository db = *m_resources;
    QList<SubjectModel> rows;
    try {
        rows = co_await db.fetchSubjectRows(SubjectList::Catalogue, std::nullopt);
    } catch (const std::exception& e) {
        qCDebug(lcUi).noquote() << QStringLiteral("خطأ في جلب المواد الثابتة: ") + errorText(e);
    }
    if (!self)
        co_return;
    m_fixed = rows;
    m_loading = false;
    refresh();
    emit fixedSubjectsLoaded();
}

void AddSubjectDialog::_onFixedSubjectSelected(std::optional<SubjectModel> subject) {
    m_chosen = subject;
    if (subject) {
        m_name->setText(subject->name);
        m_color = colorFromStored(subject->defaultColor).value_or(QColor(0xCC, 0xCC, 0xCC));
        m_imageUrl = hasPicture(subject->imageUrl) ? subject->imageUrl : std::nullopt;
        m_nameEditable = false;
    } else {
        m_name->clear();
        m_color = kDefaultColor;
        m_imageUrl.reset();
        m_nameEditable = true;
    }
    m_picker->setColor(m_color);
    refresh();
}

void AddSubjectDialog::refresh() {
    m_spinner->setVisible(m_loading);
    m_catalogue->setVisible(!m_loading);
    // The items: "إدخال يدوي", then the catalogue with its pictures.
    const QSignalBlocker block(m_catalogue);
    m_catalogue->clear();
    m_catalogue->addItem(theme::icon(QStringLiteral("list")), QStringLiteral("إدخال يدوي"));
    NetworkImageCache& cache = *m_images;
    QPixmap blank(24, 24);
    blank.fill(Qt::transparent);
    for (const SubjectModel& s : m_fixed) {
        QIcon icon;
        if (hasPicture(s.imageUrl)) {
            icon = QIcon(blank);
            if (cache.request(*s.imageUrl) == NetworkImageCache::State::Loaded)
                icon = QIcon(NetworkImageCache::cover(cache.image(*s.imageUrl), 24, devicePixelRatioF()));
        }
        m_catalogue->addItem(icon, textdir::isolated(s.name));
    }
    int current = 0;
    if (m_chosen)
        for (int i = 0; i < m_fixed.size(); ++i)
            if (m_fixed.at(i).id == m_chosen->id)
                current = i + 1;
    m_catalogue->setCurrentIndex(current);
    m_name->setReadOnly(!m_nameEditable);
    m_pictureBlock->setVisible(hasPicture(m_imageUrl));
    m_picture->setUrl(m_imageUrl.value_or(QString()));
}

SubjectModel AddSubjectDialog::subjectToAdd() const {
    SubjectModel subject;
    subject.id = QString();
    subject.name = m_name->text().trimmed();
    subject.defaultColor = colorToStored(m_color);
    subject.displayOrder = 0;
    subject.imageUrl = m_imageUrl;
    return subject;
}

QCoro::Task<> AddSubjectDialog::_save() {
    const SubjectModel subject = subjectToAdd();
    if (subject.name.isEmpty()) {
        MessageBar::missingInput(this, QStringLiteral("يرجى إدخال اسم المادة"));
        co_return;
    }
    QCoro::Task<> adding =
        acceptAfterWrite(this, m_subjects->addSubject(subject, schoolId), QStringLiteral("فشل إضافة المادة: "));
    co_await adding;
}
