#include "data/services/lessons_stream.h"

#include "data/services/database_service.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <chrono>

LessonsStream::LessonsStream(BackendClient& client, QString schoolId, int scheduleVersion, QObject* parent)
    : QObject(parent), _client(&client), _schoolId(std::move(schoolId)), _version(scheduleVersion) {
}

LessonsStream::~LessonsStream() {
    stop();
}

void LessonsStream::start() {
    if (_running)
        return;
    _running = true;
    _run();
}

void LessonsStream::stop() {
    _running = false;
    ++_generation;
}

QCoro::Task<> LessonsStream::_run() {
    QPointer<LessonsStream> self(this);
    const int generation = _generation;
    const auto stillMine = [&] { return self && _running && _generation == generation; };
    while (stillMine()) {
        const DatabaseService db(*_client);
        std::optional<QList<Lesson>> lessons;
        QString failure;
        try {
            lessons = co_await db.fetchAllLessonsStrict(_schoolId, _version);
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
        const std::chrono::milliseconds pause(_intervalMs);
        co_await QCoro::sleepFor(pause);
    }
}
