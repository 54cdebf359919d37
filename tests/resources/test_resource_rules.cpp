// The rules behind the subjects, classes and classrooms screens that need no backend: room types,
// the maximum field, subject colours and picture paths, card moves and each screen's grid numbers.
#include "ui/resources/classes_screen.h"
#include "ui/resources/classrooms_screen.h"
#include "ui/resources/name_dialog.h"
#include "ui/widgets/branding_color.h"
#include "ui/resources/room_types.h"
#include "ui/widgets/upload_picked_image.h"
#include "ui/widgets/card_grid_view.h"
#include "ui/resources/subject_card_delegate.h"
#include "ui/resources/subject_edit_dialog.h"
#include "ui/widgets/network_image.h"
#include "utils/responsive_grid.h"

#include <QLineEdit>
#include "test_main.h"

#include <functional>
#include <memory>

class TestResourceRules : public QObject {
    Q_OBJECT

    NetworkImageCache m_images;  // the edit dialog's picture preview

private slots:
    void roomTypes_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("cardLabel");
        QTest::addColumn<QString>("cardIcon");
        QTest::addColumn<QColor>("colour");
        QTest::addRow("normal") << "normal" << "فصل دراسي" << "meeting_room" << QColor(0xEE, 0xEE, 0xEE);
        QTest::addRow("lab") << "lab" << "مختبر" << "science" << QColor(0xE1, 0xBE, 0xE7);
        QTest::addRow("computer") << "computer" << "حاسوب" << "computer" << QColor(0xBB, 0xDE, 0xFB);
        QTest::addRow("gym") << "gym" << "رياضة" << "sports_basketball" << QColor(0xFF, 0xE0, 0xB2);
        // Art keeps its own label and icon but the grey of a normal room.
        QTest::addRow("art: grey") << "art" << "فنية" << "palette" << QColor(0xEE, 0xEE, 0xEE);
        QTest::addRow("unknown: as normal") << "library" << "فصل دراسي" << "meeting_room" << QColor(0xEE, 0xEE, 0xEE);
        QTest::addRow("empty: as normal") << "" << "فصل دراسي" << "meeting_room" << QColor(0xEE, 0xEE, 0xEE);
    }
    void roomTypes() {
        QFETCH(QString, value);
        QTEST(roomTypeOf(value).cardLabel, "cardLabel");
        QTEST(roomTypeOf(value).cardIcon, "cardIcon");
        QTEST(roomTypeColor(value), "colour");
    }

    void roomTypesInDialogOrder() {
        QStringList values, labels;
        for (const RoomType& t : ::roomTypes()) {
            values << t.value;
            labels << t.dialogLabel;
        }
        QCOMPARE(values, (QStringList{"normal", "lab", "computer", "gym", "art"}));
        QCOMPARE(labels, (QStringList{"فصل عادي", "مختبر علوم", "معمل حاسوب", "صالة رياضية", "مرسم / فنون"}));
    }

    void maximumField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maximum");  // -1: refused
        QTest::addRow("empty: no limit") << "" << 999;
        QTest::addRow("blanks: no limit") << "   " << 999;
        QTest::addRow("2") << "2" << 2;
        QTest::addRow("3 with spaces") << " 3 " << 3;
        QTest::addRow("999 typed") << "999" << 999;
        QTest::addRow("no upper bound") << "5000" << 5000;
        QTest::addRow("zero") << "0" << -1;
        QTest::addRow("negative") << "-1" << -1;
        QTest::addRow("letters") << "abc" << -1;
        QTest::addRow("fraction") << "2.5" << -1;
        QTest::addRow("beyond int") << "99999999999" << -1;
    }
    void maximumField() {
        QFETCH(QString, text);
        QFETCH(int, maximum);
        QCOMPARE(parseMaxConcurrentLessons(text).value_or(-1), maximum);
    }

    // A name field takes no more than the database stores, typed or carried over from an older, longer name.
    void nameFieldsStopAtTheLongestStoredName_data() {
        QTest::addColumn<std::function<QDialog*()>>("make");
        QTest::addColumn<QString>("field");
        const QString longName(250, QChar(u'س'));
        QTest::newRow("rename") << std::function<QDialog*()>([longName] {
            return new NameDialog(nullptr, QStringLiteral("تعديل اسم الفصل"), QStringLiteral("اسم الفصل"), longName);
        }) << QStringLiteral("nameField");
        QTest::newRow("subject") << std::function<QDialog*()>([this, longName] {
            return new SubjectEditDialog(nullptr, SubjectModel{.id = QStringLiteral("s"), .name = longName}, {}, m_images);
        }) << QStringLiteral("subjectNameField");
    }
    void nameFieldsStopAtTheLongestStoredName() {
        QFETCH(std::function<QDialog*()>, make);
        QFETCH(QString, field);
        const std::unique_ptr<QDialog> dialog(make());
        auto* edit = dialog->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        edit->end(false);
        QTest::keyClicks(edit, QString(250, QLatin1Char('x')));
        QCOMPARE(edit->text().size(), 200);
    }

    void maximumShown() {
        QCOMPARE(maxConcurrentLessonsText(999), QString());
        QCOMPARE(maxConcurrentLessonsText(2), QStringLiteral("2"));
    }

    // Read in any case, written back in lower case; an unreadable text is drawn grey.
    void subjectColours() {
        SubjectModel s;
        s.defaultColor = QStringLiteral("#FF5733");
        QCOMPARE(subjectColor(s), QColor(0xFF, 0x57, 0x33));
        QCOMPARE(colorToStored(subjectColor(s)), QStringLiteral("#ff5733"));
        for (const QString& bad : {QStringLiteral("red"), QStringLiteral(""), QStringLiteral("#GG0000")}) {
            s.defaultColor = bad;
            QCOMPARE(subjectColor(s), QColor(0xCC, 0xCC, 0xCC));
        }
    }

    void picturePaths_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("path");
        QTest::addRow("upper-case PNG") << "Photo.PNG" << "subjects/S/X/subject_1700000000123.png";
        QTest::addRow("jpeg") << "a.jpeg" << "subjects/S/X/subject_1700000000123.jpeg";
        QTest::addRow("gif: no extension") << "anim.gif" << "subjects/S/X/subject_1700000000123";
        QTest::addRow("no extension") << "picture" << "subjects/S/X/subject_1700000000123";
    }
    void picturePaths() {
        QFETCH(QString, file);
        QTEST(subjectPicturePath("S", "X", 1700000000123) + imageExtensionOf(file), "path");
    }

    void cardMoves_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::addRow("first onto third") << 0 << 2 << QStringList{"B", "C", "A", "D"};
        QTest::addRow("last onto second") << 3 << 1 << QStringList{"A", "D", "B", "C"};
        QTest::addRow("onto itself") << 2 << 2 << QStringList{"A", "B", "C", "D"};
        QTest::addRow("out of range") << 0 << 4 << QStringList{"A", "B", "C", "D"};
    }
    void cardMoves() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        QList<ClassModel> list;
        for (const char* n : {"A", "B", "C", "D"})
            list.append(ClassModel{.id = QString::fromLatin1(n), .name = QString::fromLatin1(n)});
        QCOMPARE(moveCard(list, from, to), from != to && to < 4);
        QStringList names;
        for (const ClassModel& c : list)
            names << c.name;
        QCOMPARE(names, order);
    }

    void gridNumbers_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("tileWidth");
        QTest::addRow("classes 1200") << "classes" << 1200.0 << 4 << 278.75;
        QTest::addRow("classes 600") << "classes" << 600.0 << 2 << 272.5;
        QTest::addRow("classes 200") << "classes" << 200.0 << 1 << 160.0;
        QTest::addRow("classes 3000") << "classes" << 3000.0 << 10 << (2960.0 - 135) / 10;
        QTest::addRow("rooms 1200") << "rooms" << 1200.0 << 4 << 278.0;
        QTest::addRow("rooms 600") << "rooms" << 600.0 << 2 << 272.0;
        QTest::addRow("subjects 1200") << "subjects" << 1200.0 << 4 << 278.75;
        QTest::addRow("subjects 200") << "subjects" << 200.0 << 1 << 160.0;
    }
    void gridNumbers() {
        QFETCH(QString, screen);
        QFETCH(double, width);
        const CardGridView::Numbers n = screen == QLatin1String("classes") ? ClassesScreen::gridNumbers()
                                        : screen == QLatin1String("rooms") ? ClassroomsScreen::gridNumbers()
                                                                           : subjectGridNumbers();
        const ResponsiveGridMetrics m =
            computeResponsiveGrid(n.maxColumns, width, n.tileHeight, n.minTileWidth, n.padding, n.spacing);
        QTEST(m.columns, "columns");
        QTEST(m.tileWidth, "tileWidth");
    }
};

TAVRO_TEST_MAIN(TestResourceRules)
#include "test_resource_rules.moc"
