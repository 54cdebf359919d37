#include "platform/file_dialogs.h"
#include "platform/dialog_closing.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace {

QString filterFor(const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e;
    return patterns.join(u' ');
}

// Draws a combo box's current text in the box's own direction: the text of a closed combo is otherwise
// laid out in the application's, and a path or filter without letters ("/home/user", "*.xml") would
// read from its far end.
class BoxDirectionStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_ComboBoxLabel && widget) {
            painter->save();
            painter->setLayoutDirection(widget->layoutDirection());
            QProxyStyle::drawControl(element, option, painter, widget);
            painter->restore();
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The chooser's size and date columns: a size ("1.01 KiB") and a date beside its time read left to right (a
// right-to-left cell puts the unit before the number and the time before the date), and the date is written
// as the application writes dates, in Western digits, rather than in the system's locale.
class FileColumnsDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
    static QString dateText(const QDateTime& when) { return when.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->direction = Qt::LeftToRight;
        if (index.column() == kDateColumn)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(index.model()))
                option->text = dateText(files->lastModified(index));
    }
};

constexpr int kTypeColumn = 2;

// The types the chooser's type column shows for its folders and for the files its filters let through, as
// its model writes them (the icon provider's text for a folder, the type's description for a file).
QStringList listedTypes(const QFileDialog* dialog)
{
    QStringList types{QCoreApplication::translate("QAbstractFileIconProvider", "Folder")};
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    const QMimeDatabase mimes;
    for (const QString& filter : dialog->nameFilters())
        for (const QRegularExpressionMatch& m : pattern.globalMatch(filter))
            types << mimes.mimeTypeForFile(QStringLiteral("file.") + m.captured(1), QMimeDatabase::MatchExtension).comment();
    return types;
}

// Qt's own chooser (where the desktop offers none) in a right-to-left window: its paths, file names and
// filters read left to right, and its buttons are wide enough for their whole labels.
void setUpOwnChooser(QFileDialog* dialog)
{
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        auto* columns = new FileColumnsDelegate(details);
        details->setItemDelegateForColumn(FileColumnsDelegate::kSizeColumn, columns);
        details->setItemDelegateForColumn(FileColumnsDelegate::kDateColumn, columns);
        // Wide enough for a whole date and time, and a whole size.
        const auto widen = [details](int column, const QString& widest) {
            const int width = details->fontMetrics().horizontalAdvance(widest) + 24;
            details->header()->resizeSection(column, qMax(details->header()->sectionSize(column), width));
        };
        widen(FileColumnsDelegate::kDateColumn, FileColumnsDelegate::dateText(QDateTime::currentDateTime()));
        widen(FileColumnsDelegate::kSizeColumn, QStringLiteral("999.99 KiB"));
        // And for the whole type of what it lists, its folders and the files of its filter ("مستند PDF" read
        // "مس…DF" in Qt's narrow column).
        for (const QString& type : listedTypes(dialog))
            widen(kTypeColumn, type);
        // The names take what the other columns leave, so that the dates stay in sight without scrolling.
        details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    // The places beside the files show their whole names ("الحاسوب").
    if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar")); places && places->model()) {
        int widest = 0;
        for (int row = 0; row < places->model()->rowCount(); ++row)
            widest = qMax(widest, places->fontMetrics().horizontalAdvance(
                                      places->model()->index(row, 0).data().toString()));
        places->setMinimumWidth(widest + places->iconSize().width() + 40);
    }
    auto* style = new BoxDirectionStyle(dialog->style()->name());
    style->setParent(dialog);
    for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
        box->setLayoutDirection(Qt::LeftToRight);
        box->view()->setLayoutDirection(Qt::LeftToRight);
        box->setStyle(style);
    }
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
        field->setLayoutDirection(Qt::LeftToRight);
    // Measured once the application's style sheet has set their font and padding, icon included.
    for (QDialogButtonBox* buttons : dialog->findChildren<QDialogButtonBox*>())
        for (QAbstractButton* b : buttons->buttons()) {
            b->ensurePolished();
            const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 8;
            b->setMinimumWidth(qMax(b->sizeHint().width(),
                                    b->fontMetrics().horizontalAdvance(b->text().remove(u'&')) + icon + 40));
        }
}

class SystemFileDialogs final : public FileDialogs {
public:
    QCoro::Task<QString> askSavePath(QWidget* parent, QString title, QString suggestedName,
                                     QString extension) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(filterFor({extension}));
        dialog->setDefaultSuffix(extension);
        dialog->selectFile(suggestedName);
        auto result = co_await run(dialog);
        co_return result;
    }

    QCoro::Task<QString> askOpenPath(QWidget* parent, QString title, QStringList extensions) override
    {
        QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!extensions.isEmpty())
            dialog->setNameFilter(filterFor(extensions));
        auto result = co_await run(dialog);
        co_return result;
    }

private:
    static QCoro::Task<QString> run(QPointer<QFileDialog> dialog)
    {
        dialog->setWindowModality(Qt::WindowModal);
        setUpOwnChooser(dialog);
        // Qt's own dialog opens too small for right-to-left labels and whole dates: they would be cut off.
        dialog->resize(dialog->sizeHint().expandedTo(QSize(920, 520)));
        dialog->open();
        const std::optional<int> closed = co_await dialogClosing(dialog.data());
        const int result = closed.value_or(QDialog::Rejected);
        if (!dialog)
            co_return QString();
        const QStringList files = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || files.isEmpty())
            co_return QString();
        co_return files.first();
    }
};

}  // namespace

FileDialogs& FileDialogs::system()
{
    static SystemFileDialogs dialogs;
    return dialogs;
}

QCoro::Task<void> downloadExcelFile(FileDialogs& dialogs, QByteArray bytes, QString fileName, QWidget* parent)
{
    const QString prefix = QStringLiteral("فشل حفظ الملف: ");
    QString reason;
    try {
        const QString path = co_await dialogs.askSavePath(parent, QStringLiteral("حفظ ملف Excel"), fileName,
                                                           QStringLiteral("xlsx"));
        if (path.isEmpty()) {
            reason = QStringLiteral("تم إلغاء العملية");
        } else {
            // Written beside the target and renamed over it, so a failed write never leaves half a file.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                reason = file.errorString();
            else
                co_return;
        }
    } catch (const std::exception& e) {
        reason = QString::fromUtf8(e.what());
    }
    throw std::runtime_error((prefix + reason).toStdString());
}
