#pragma once
// The words poppler's pdftotext finds in a PDF, each with where it starts: what a reader's eye meets, for
// tests of the order in which mixed Arabic and Latin names are printed. A word of Arabic letters may come back
// in either order of its letters; callers compare accordingly.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct PlacedWord {
    double x, y;
    QString text;
};

// lastPage 0 reads every page.
inline QList<PlacedWord> placedWords(const QByteArray& pdf, int lastPage = 0) {
    QStringList args{"-bbox", "-enc", "UTF-8"};
    if (lastPage > 0)
        args << "-l" << QString::number(lastPage);
    args << "-" << "-";
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    if (!p.waitForStarted(30000))
        qFatal("pdftotext did not start (poppler-utils is installed by scripts/setup)");
    p.write(pdf);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    QList<PlacedWord> out;
    for (const QRegularExpressionMatch& m : word.globalMatch(QString::fromUtf8(p.readAllStandardOutput())))
        out << PlacedWord{m.captured(1).toDouble(), m.captured(2).toDouble(),
                          m.captured(3).replace("&apos;", "'").replace("&#39;", "'")};
    return out;
}
