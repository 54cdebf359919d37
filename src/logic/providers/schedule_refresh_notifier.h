#pragma once

#include "logic/providers/change_notifier.h"

// The signal that a timetable was replaced behind the editors' backs: the generation dashboard raises
// it after saving a generated timetable, and the master timetable reloads when it is shown. No state.
class ScheduleRefreshNotifier : public ChangeNotifier {
    Q_OBJECT
public:
    explicit ScheduleRefreshNotifier(QObject* parent = nullptr) : ChangeNotifier(parent) {}

    void notifyListeners() { safeNotifyListeners(); }
};
