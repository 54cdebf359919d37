#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavro Timetable"));
    QApplication::setOrganizationName(QStringLiteral("Tavro"));
    theme::apply(app);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavro Timetable"));
    auto* label = new QLabel(QStringLiteral("مرحباً بك في تافرو للجداول المدرسية"));
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
