#include "ui/widgets/upload_picked_image.h"

#include "platform/file_dialogs.h"
#include "data/services/school_repository.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QWidget>

#include <stdexcept>

QString imageExtensionOf(const QString& fileName) {
    const QString lower = fileName.toLower();
    for (const char* ext : {".png", ".jpg", ".jpeg", ".webp"})
        if (lower.endsWith(QLatin1String(ext)))
            return QString::fromLatin1(ext);
    return {};
}

QCoro::Task<std::optional<QString>> uploadPickedImage(FileDialogs& dialogs, QWidget* parent,
                                                      const SchoolRepository& school, QString bucket,
                                                      QString pathWithoutExtension) {
    const SchoolRepository storage = school;  // the caller's may be gone once the file is picked
    const QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                 QStringLiteral("webp"), QStringLiteral("gif")};
    const QString path = co_await dialogs.askOpenPath(parent, QStringLiteral("اختر صورة"), extensions);
    if (path.isEmpty())
        co_return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    file.close();
    const QString objectPath = pathWithoutExtension + imageExtensionOf(QFileInfo(path).fileName());
    const QString contentType = QMimeDatabase().mimeTypeForFileNameAndData(path, bytes).name();
    auto address = co_await storage.uploadPublicFile(bucket, objectPath, bytes, contentType);
    co_return address;
}
