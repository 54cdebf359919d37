#include "data/services/lessons_stream.h"

#include "data/services/database_service.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

LessonsStream::LessonsStream(BackendClient& client, QString schoolId, int scheduleVersion, QObject* parent)
    : QObject(parent), _client(&client), _schoolId(std::move(schoolId)), _version(scheduleVersion) {
    _pause.setSingleShot(true);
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
    _pause.stop();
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
        _pause.start(_intervalMs);
        co_await qCoro(&_pause, &QTimer::timeout);
    }
}
