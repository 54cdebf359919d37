#include "platform/file_dialogs.h"
#include "platform/dialog_closing.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSaveFile>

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

// Qt's own chooser (where the desktop offers none) in a right-to-left window: its paths, file names and
// filters read left to right, and its buttons are wide enough for their whole labels.
void setUpOwnChooser(QFileDialog* dialog)
{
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
        // Qt's own dialog opens too small for right-to-left labels: its buttons would be cut off.
        dialog->resize(dialog->sizeHint().expandedTo(QSize(760, 480)));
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
