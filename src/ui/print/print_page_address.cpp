#include "ui/print/print_page_address.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

int printScheduleVersionFrom(const Json& value) {
    if (value.is_number_integer()) {
        const long long v = value.is_number_unsigned() ? static_cast<long long>(std::min<unsigned long long>(
                                                             value.get<unsigned long long>(), 4))
                                                       : value.get<long long>();
        return v >= 1 && v <= 3 ? int(v) : 1;
    }
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        if (std::isnan(truncated))
            return 1;
        return int(std::clamp(truncated, 1.0, 3.0));
    }
    return 1;
}

QString printTimetableUrl(const QString& baseUrl, const QString& schoolId, int version) {
    QString base = baseUrl.trimmed();
    if (base.isEmpty())
        return {};
    if (base.endsWith(u'/'))
        base.chop(1);
    const QByteArray id = QUrl::toPercentEncoding(schoolId, QByteArrayLiteral("-_.!~*'()"));
    return base + QStringLiteral("/PrintTimetableApp.aspx?schoolId=") + QString::fromLatin1(id) +
           QStringLiteral("&scheduleVersion=") + QString::number(version);
}
