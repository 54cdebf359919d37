#pragma once

#include "ui/timetable/screen_timetable_prompts.h"

// The teacher and class timetables' questions: the shared ones, with their own empty-save dialog.
class WeekTimetablePrompts : public ScreenTimetablePrompts {
public:
    using ScreenTimetablePrompts::ScreenTimetablePrompts;
    // "تأكيد الحفظ": "الجدول فارغ. هل تريد الحفظ؟", "إلغاء" or "حفظ".
    QCoro::Task<bool> confirmSaveEmptySchedule() override;
};
