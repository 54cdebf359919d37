#pragma once

#include "data/models/lesson.h"
#include "data/services/lessons_repository.h"

#include <QCoroTask>

#include <QList>
#include <QObject>
#include <QString>

// The lessons of one school and schedule version, read again and again: a read, its list emitted, then
// a pause of `intervalMs` counted from the moment the listener took the list, so reads never overlap
// and a slow read lengthens the cycle. A failed read is reported, not taken for an empty plan. Stopping
// (or deleting the object) starts no further read; a read under way is dropped when it ends.
class LessonsStream : public QObject {
    Q_OBJECT
public:
    LessonsStream(const LessonsRepository& lessons, QString schoolId, int scheduleVersion, QObject* parent = nullptr);
    ~LessonsStream() override;

    static constexpr int defaultIntervalMs = 2000;
    void setIntervalMs(int ms) { m_intervalMs = ms; }

    void start();
    void stop();
    // A running stream reads at once rather than at the end of its pause (after a write of the plan, so
    // that the list shown follows it); a read under way is dropped. A stopped stream stays stopped.
    void readNow();
    bool isRunning() const { return m_running; }
    int scheduleVersion() const { return m_version; }

signals:
    void lessonsRead(const QList<Lesson>& lessons);
    void readFailed(const QString& error);

private:
    QCoro::Task<> _run();

    LessonsRepository m_lessons;
    QString m_schoolId;
    int m_version;
    int m_intervalMs = defaultIntervalMs;
    bool m_running = false;
    int m_generation = 0;  // bumped by stop(): a loop of an older generation ends
};
