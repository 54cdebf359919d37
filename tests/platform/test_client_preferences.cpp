/*
 * Tests Preferences, a key-value store kept in a JSON file, mostly by writing through one instance
 * and reading through a fresh one on the same path, so each check covers the round trip through
 * the file. A getter answers only for a value of its own type and gives std::nullopt otherwise,
 * with no conversion between types. Unparsable content reads as an empty store, every write leaves
 * the file at mode 0600, and a failed write returns false but keeps the value in memory.
 */
#include "platform/preferences.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "test_main.h"

#include <sys/stat.h>

namespace {
// Gives the permission bits of `path` masked with 0777, so they compare against octal literals
// such as 0600, or -1 when stat fails.
int modeOf(const QString& path) {
    // Value-initialised so the fields are zero even on the failure path.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}
}  // namespace

class TestClientPreferences : public QObject {
    Q_OBJECT

private slots:
    // A value reads back only with the type it was stored with, also after a restart.
    void typedValues() {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.json");
        {
            Preferences p(path);
            QVERIFY(p.setString("s", "2"));
            QVERIFY(p.setInt("i", 2));
            QVERIFY(p.setDouble("d", 2.0));
            QVERIFY(p.setBool("b", false));
            QVERIFY(p.setStringList("l", {"x", "y"}));
        }
        Preferences p(path);
        QCOMPARE(p.getString("s"), std::optional<QString>("2"));
        // "2" is not read as a number: a string stays a string for every getter but getString.
        QCOMPARE(p.getInt("s"), std::nullopt);
        QCOMPARE(p.getInt("i"), std::optional<long long>(2));
        QCOMPARE(p.getDouble("i"), std::nullopt);
        QCOMPARE(p.getString("i"), std::nullopt);
        QCOMPARE(p.getDouble("d"), std::optional<double>(2.0));
        QCOMPARE(p.getInt("d"), std::nullopt);  // 2.0 stays a real number through the file
        QCOMPARE(p.getBool("b"), std::optional<bool>(false));
        QCOMPARE(p.getInt("b"), std::nullopt);
        QCOMPARE(p.getStringList("l"), std::optional<QStringList>(QStringList{"x", "y"}));
        QCOMPARE(p.getString("l"), std::nullopt);
        QCOMPARE(p.getString("missing"), std::nullopt);
        QVERIFY(p.containsKey("b"));

        QVERIFY(p.remove("s"));
        // A fresh instance reads the file, so remove() has already written the change by the time
        // it returns.
        QVERIFY(!Preferences(path).containsKey("s"));
        QVERIFY(Preferences(path).containsKey("i"));
    }

    void listWithOtherElementsIsAbsent() {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The list mixes a string with a number, and "n" is a JSON null; neither may come back as
        // a string value.
        f.write(R"({"l":["a",1],"n":null})");
        f.close();
        Preferences p(path);
        QCOMPARE(p.getStringList("l"), std::nullopt);
        QCOMPARE(p.getString("n"), std::nullopt);
    }

    // The file holds the session: only its owner may read it, whatever it was before and even
    // when its folder had to be created.
    void fileIsOwnerOnly() {
        QTemporaryDir dir;
        // Neither folder exists yet, so setString must create both before it can write the file.
        const QString path = dir.filePath("new/folder/prefs.json");
        Preferences p(path);
        QVERIFY(p.setString("k", "v"));
        QCOMPARE(modeOf(path), 0600);

        const QString older = dir.filePath("older.json");
        QFile f(older);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{}");
        f.close();
        // The file is made readable by group and others before Preferences opens it, so the check
        // at 515 shows that a write narrows an existing mode and does not only set it on new
        // files.
        QVERIFY(QFile::setPermissions(older, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ReadOther));
        QCOMPARE(modeOf(older), 0644);
        Preferences q(older);
        QVERIFY(q.setBool("x", true));
        QCOMPARE(modeOf(older), 0600);
    }

    void damagedFileIsReplaced() {
        QTemporaryDir dir;
        const QString path = dir.filePath("prefs.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{not json");
        f.close();
        Preferences p(path);
        // The broken content is taken as no keys at all; the next write replaces the whole file
        // with valid JSON.
        QVERIFY(p.keys().isEmpty());
        QVERIFY(p.setInt("n", 5));
        QCOMPARE(Preferences(path).getInt("n"), std::optional<long long>(5));
    }

    void unwritableFileIsReported() {
        QTemporaryDir dir;
        const QString blocker = dir.filePath("file");
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        Preferences p(blocker + "/prefs.json");  // its folder would have to be a file
        QVERIFY(!p.setString("k", "v"));
        QCOMPARE(p.getString("k"), std::optional<QString>("v"));  // kept for this run
    }
};

TAVRO_TEST_GUILESS_MAIN(TestClientPreferences)
#include "test_client_preferences.moc"
