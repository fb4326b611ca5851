// The server's password goes into the desktop's keyring where one answers
// (a GNOME Keyring of the test's own on a private session bus) and not into
// set/database.dat; where none answers it stays in the file, which only its
// owner may read; the settings window says which.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "data/engine/postgresengine.h"
#include "ui/desktop/privatebus.h"
#include "ui/shell/passwordstore.h"

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

DatabaseLocation server(const QString& password)
{
    DatabaseLocation where;
    where.kind = DatabaseLocation::Kind::Server;
    where.hosts = QStringLiteral("192.168.1.10");
    where.database = QStringLiteral("tavrin");
    where.user = QStringLiteral("desk1");
    where.password = password;
    return where;
}

}  // namespace

class TestPasswordStore : public QObject {
    Q_OBJECT
    PrivateBus bus_;
    QTemporaryDir home_;
    QProcess keyring_;

private slots:
    void initTestCase()
    {
        QVERIFY(bus_.started());
        // The keyring library talks to the session bus named here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        keyring_.setProcessEnvironment(env);
        keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY2(keyring_.waitForStarted(), "gnome-keyring-daemon (package gnome-keyring) does not start");
        keyring_.write("test-password");
        keyring_.closeWriteChannel();
        QDBusConnection watch = bus_.connect(QStringLiteral("watch"));
        QTRY_VERIFY(watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")));
        passwordstore::setWaitMs(20000);
    }

    void cleanupTestCase()
    {
        keyring_.kill();
        keyring_.waitForFinished();
    }

    void theKeyringKeepsThePasswordNotTheFile()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("database.dat"));
        QCOMPARE(passwordstore::save(file, server(QStringLiteral("s3cret'密"))), passwordstore::Place::Keyring);
        QVERIFY2(!contents(file).contains("s3cret"), contents(file).constData());
        QCOMPARE(passwordstore::read(file), server(QStringLiteral("s3cret'密")));
        QCOMPARE(passwordstore::placeOf(file), passwordstore::Place::Keyring);
        QVERIFY(passwordstore::placeText(passwordstore::Place::Keyring).contains(QStringLiteral("密钥环")));

        // Two program folders keep two passwords.
        QTemporaryDir other;
        const QString second = other.filePath(QStringLiteral("database.dat"));
        QCOMPARE(passwordstore::save(second, server(QStringLiteral("other"))), passwordstore::Place::Keyring);
        QCOMPARE(passwordstore::read(file).password, QStringLiteral("s3cret'密"));
        QCOMPARE(passwordstore::read(second).password, QStringLiteral("other"));

        // A URI's password goes into the keyring too, the rest of the URI stays.
        const DatabaseLocation uri =
            DatabaseLocation::ofUri(QStringLiteral("postgresql://desk1:uripass@db.office/tavrin?sslmode=verify-full"));
        QCOMPARE(passwordstore::save(file, uri), passwordstore::Place::Keyring);
        QVERIFY(!contents(file).contains("uripass"));
        QVERIFY(contents(file).contains("sslmode=verify-full"));
        QCOMPARE(PostgresEngine::parameters(passwordstore::read(file)).value(QStringLiteral("password")),
                 QStringLiteral("uripass"));

        // Without a password nothing is kept anywhere.
        QCOMPARE(passwordstore::save(file, server(QString())), passwordstore::Place::Nowhere);
        QCOMPARE(passwordstore::placeOf(file), passwordstore::Place::Nowhere);
        QCOMPARE(passwordstore::read(file).password, QString());
    }

    // Runs last: the keyring goes away.
    void withoutAKeyringTheFileKeepsIt()
    {
        keyring_.kill();
        keyring_.waitForFinished();
        QDBusConnection watch = bus_.connect(QStringLiteral("watch"));
        QTRY_VERIFY(!watch.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("database.dat"));
        QCOMPARE(passwordstore::save(file, server(QStringLiteral("s3cret"))), passwordstore::Place::File);
        QVERIFY(contents(file).contains("password=s3cret"));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(passwordstore::read(file).password, QStringLiteral("s3cret"));
        QCOMPARE(passwordstore::placeOf(file), passwordstore::Place::File);
        QVERIFY(passwordstore::placeText(passwordstore::Place::File).contains(QStringLiteral("set/database.dat")));
    }
};

QTEST_MAIN(TestPasswordStore)
#include "test_passwordstore.moc"
