/*
 * Reads and writes the stored branding colour, and loads it for a school in the background.
 */
#include "ui/widgets/branding_color.h"

#include "data/services/school_repository.h"

#include <QPointer>

#include <limits>

std::optional<QColor> colorFromStored(const QString& text) {
    QString hex = text.trimmed();
    const qsizetype hash = hex.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return std::nullopt;
    // For example " #1A2B3C " trims to "#1A2B3C", becomes "FF1A2B3C" and reads as the opaque
    // 0xFF1A2B3C; eight digits after "#" give ten hex digits, over 32 bits, and are refused.
    hex.replace(hash, 1, QStringLiteral("FF"));
    if (hex.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        hex = hex.mid(2);
    bool ok = false;
    const qulonglong value = hex.toULongLong(&ok, 16);
    if (!ok || value > std::numeric_limits<QRgb>::max())
        return std::nullopt;
    return QColor::fromRgba(static_cast<QRgb>(value));
}

QString colorToStored(const QColor& color) {
    return color.name();
}

QCoro::Task<> loadBrandingColor(QObject* owner, SchoolRepository school, QString schoolId,
                                std::function<void(QColor)> apply) {
    QPointer<QObject> guard(owner);
    try {
        const School row = co_await school.fetchSchoolData(schoolId);
        // The owner may be destroyed during the fetch; apply is skipped then.
        if (!guard)
            co_return;
        if (const std::optional<QColor> color = colorFromStored(row.brandingColor))
            apply(*color);
    } catch (const std::exception&) {
        // A client that is not ready leaves the accent as it is.
    }
}
