#pragma once

#include <QCoroTask>

#include <QString>

#include <optional>

class FileDialogs;
class QWidget;
class SchoolRepository;

// The extension an image keeps in storage, from its file name in any letter case: ".png", ".jpg",
// ".jpeg" or ".webp"; none for anything else.
QString imageExtensionOf(const QString& fileName);

// Lets the user pick one image file with `dialogs` and uploads its bytes to
// `bucket` at `pathWithoutExtension` + the file's extension (SchoolRepository::uploadPublicFile). Yields the object's public address, or none
// when the user cancelled. Throws when the file cannot be read or the upload fails.
// The upload holds its own copy of `school`.
QCoro::Task<std::optional<QString>> uploadPickedImage(FileDialogs& dialogs, QWidget* parent,
                                                      const SchoolRepository& school, QString bucket,
                                                      QString pathWithoutExtension);
