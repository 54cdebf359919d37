#include "data/services/lessons_stream.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <chrono>

LessonsStream::LessonsStream(const LessonsRepository& lessons, QString schoolId, int scheduleVersion, QObject* parent)
    : QObject(parent), m_lessons(lessons), m_schoolId(std::move(schoolId)), m_version(scheduleVersion) {
}

LessonsStream::~LessonsStream() {
    stop();
}

void LessonsStream::start() {
    if (m_running)
        return;
    m_running = true;
    _run();
}

void LessonsStream::stop() {
    m_running = false;
    ++m_generation;
}

void LessonsStream::readNow() {
    if (!m_running)
        return;
    // The loop in its pause or read ends when that ends; a new one starts with a read.
    stop();
    start();
}

QCoro::Task<> LessonsStream::_run() {
    QPointer<LessonsStream> self(this);
    const int generation = m_generation;
    const auto stillMine = [&] { return self && m_running && m_generation == generation; };
    while (stillMine()) {
        const LessonsRepository db = m_lessons;
        std::optional<QList<Lesson>> lessons;
        QString failure;
        try {
            lessons = co_await db.fetchAllLessonsStrict(m_schoolId, m_version);
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        if (!stillMine())
            co_return;
        // The listener takes the list inside the emission, so the pause starts after it.
        if (lessons)
            emit lessonsRead(*lessons);
        else
            emit readFailed(failure);
        if (!stillMine())
            co_return;
        // A pause that always ends, also when the stream is stopped or deleted meanwhile: the loop then
        // ends instead of waiting for ever on a timer that no longer runs.
        const std::chrono::milliseconds pause(m_intervalMs);
        co_await QCoro::sleepFor(pause);
    }
}
