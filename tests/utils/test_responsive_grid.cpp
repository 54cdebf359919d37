#include "utils/responsive_grid.h"

#include "test_main.h"

class TestResponsiveGrid : public QObject {
    Q_OBJECT
private slots:
    void grid_data();
    void grid();
};

void TestResponsiveGrid::grid_data()
{
    QTest::addColumn<int>("maxColumns");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("tileHeight");
    QTest::addColumn<double>("minTileWidth");
    QTest::addColumn<double>("padding");
    QTest::addColumn<double>("spacing");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("tileWidth");
    QTest::addColumn<double>("aspectRatio");

    QTest::addRow("three columns of 310") << 8 << 1000.0 << 236.0 << 280.0 << 20.0 << 15.0 << 3 << 310.0 << 310.0 / 236.0;
    QTest::addRow("too narrow still gives one") << 8 << 300.0 << 236.0 << 280.0 << 20.0 << 15.0 << 1 << 260.0 << 260.0 / 236.0;
    QTest::addRow("narrower than the padding") << 8 << 30.0 << 236.0 << 280.0 << 20.0 << 15.0 << 1 << 0.0 << 1.0;
    QTest::addRow("wide window capped at max") << 10 << 5000.0 << 236.0 << 280.0 << 20.0 << 15.0 << 10
                                                << (4960.0 - 15 * 9) / 10 << ((4960.0 - 15 * 9) / 10) / 236.0;
    QTest::addRow("max below one") << 0 << 1000.0 << 236.0 << 280.0 << 20.0 << 15.0 << 1 << 960.0 << 960.0 / 236.0;
    QTest::addRow("exact fit of two") << 8 << 615.0 << 100.0 << 300.0 << 0.0 << 15.0 << 2 << 300.0 << 3.0;
    QTest::addRow("huge width, huge max") << 1000000 << 1e300 << 100.0 << 1.0 << 0.0 << 0.0 << 1000000 << 1e294 << 1e292;
}

void TestResponsiveGrid::grid()
{
    QFETCH(int, maxColumns);
    QFETCH(double, width);
    QFETCH(double, tileHeight);
    QFETCH(double, minTileWidth);
    QFETCH(double, padding);
    QFETCH(double, spacing);
    QFETCH(int, columns);
    QFETCH(double, tileWidth);
    QFETCH(double, aspectRatio);

    const ResponsiveGridMetrics m = computeResponsiveGrid(maxColumns, width, tileHeight, minTileWidth, padding, spacing);
    QCOMPARE(m.columns, columns);
    QCOMPARE(m.tileWidth, tileWidth);
    QCOMPARE(m.aspectRatio, aspectRatio);
}

TAVRO_TEST_APPLESS_MAIN(TestResponsiveGrid)
#include "test_responsive_grid.moc"
