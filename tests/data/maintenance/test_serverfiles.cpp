// The server's maintenance on a private server: a backup restored brings
// the rows of its moment back, whatever was stored since goes; what is no
// backup is refused; a failed backup leaves no file and never shows the
// password; the password reaches pg_dump only through its environment; the
// compact runs, and says so when the server would pass a table over.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>

#include "data/connection/connection.h"
#include "data/maintenance/serverfiles.h"
#include "rules/calls/callrules.h"
#include "testdb.h"
#include "testpg.h"

namespace {

using testutil::exec;
using testutil::scalar;

QString content(QSqlDatabase db)
{
    return scalar(db, QStringLiteral("select (select count(*) || ':' || coalesce(string_agg(id || 联系人 || coalesce(手机, ''), ',' "
                                     "order by id), '') from 客户数据) || '/' || (select count(*) from 来电数据) || '/' || "
                                     "(select count(*) from 字典)"))
        .toString();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestServerFiles : public QObject {
    Q_OBJECT
    std::unique_ptr<testutil::PrivatePostgres> server_;
    QTemporaryDir dir_;
    int databases_ = 0;

    // A fresh database of the server, its tables made by the program's open.
    std::unique_ptr<Connection> freshDatabase(DatabaseLocation* where)
    {
        const QString name = QStringLiteral("维护") + QString::number(++databases_);
        if (!server_->createDatabase(name))
            qFatal("%s", qPrintable(server_->error()));
        *where = DatabaseLocation::ofUri(server_->uri(name));
        auto c = std::make_unique<Connection>(name);
        c->setLocation(*where);
        c->open();
        return c;
    }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<testutil::PrivatePostgres>();
        QVERIFY2(server_->error().isEmpty(), qPrintable(server_->error()));
    }
    void cleanup() { serverfiles::setClientFolder({}); }

    void theClientProgramsOfTheServersVersionAreFound()
    {
        DatabaseLocation where;
        auto c = freshDatabase(&where);
        const int major = serverfiles::serverMajor(c->database());
        QVERIFY(major >= 10);
        QString why;
        const QString dump = serverfiles::clientProgram(QStringLiteral("pg_dump"), major, &why);
        QVERIFY2(QFileInfo(dump).isExecutable(), qPrintable(why));
        // Debian's wrapper in /usr/bin picks a version of its own.
        QVERIFY2(dump.contains(QStringLiteral("/") + QString::number(major) + QStringLiteral("/bin/")), qPrintable(dump));
        QVERIFY(serverfiles::clientProgram(QStringLiteral("no_such_program"), major, &why).isEmpty());
        QVERIFY(why.contains(QStringLiteral("no_such_program")));
    }

    void aBackupRestoredBringsItsMomentBack()
    {
        DatabaseLocation where;
        auto c = freshDatabase(&where);
        QSqlDatabase db = c->database();
        exec(db, QStringLiteral("insert into 客户数据 (联系人, 手机) values ('王先生', '139-1234-5678'), ('李小姐', null)"));
        exec(db, QStringLiteral("insert into 来电数据 (手机) values ('13912345678')"));
        exec(db, QStringLiteral("insert into 字典 (项目, 内容) values ('分类1', '甲')"));
        const QString before = content(db);
        const QString file = dir_.filePath(QStringLiteral("备份 1.dump"));
        QString why;
        bool stopped = true;
        const mode_t umaskBefore = ::umask(022);
        QVERIFY2(serverfiles::dump(where, 15, file, {}, &why, &stopped), qPrintable(why));
        ::umask(umaskBefore);
        QVERIFY(!stopped);
        QVERIFY(serverfiles::isDumpFile(file));
        // The office's customers: the user's alone, whatever the umask.
        QCOMPARE(QFile::permissions(file) & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(!QFileInfo::exists(file + QStringLiteral(".tavrin-tmp")));

        // Stored after the backup, and a customer changed: gone again.
        exec(db, QStringLiteral("insert into 客户数据 (联系人, 手机) values ('后来的', '13800000000')"));
        exec(db, QStringLiteral("update 客户数据 set 联系人 = '改过' where id = 1"));
        QVERIFY(content(db) != before);
        QVERIFY2(serverfiles::restore(where, 15, file, {}, &why, &stopped), qPrintable(why));
        QCOMPARE(content(db), before);
        // The caller lookup's index came back with the rows and is kept in step.
        QSqlQuery q(db);
        QVERIFY(q.exec(indexedLookupStatement(QStringLiteral("13912345678"))));
        QVERIFY(q.next());
        QCOMPARE(q.value(QStringLiteral("联系人")).toString(), QStringLiteral("王先生"));
        exec(db, QStringLiteral("insert into 客户数据 (联系人, 手机) values ('新的', '13700000001')"));
        QCOMPARE(scalar(db, QStringLiteral("select max(id) from 客户数据")).toInt(), 3);
        QVERIFY(q.exec(indexedLookupStatement(QStringLiteral("13700000001"))) && q.next());
    }

    void whatIsNoBackupIsRefusedAndChangesNothing()
    {
        DatabaseLocation where;
        auto c = freshDatabase(&where);
        exec(c->database(), QStringLiteral("insert into 客户数据 (联系人) values ('留下')"));
        const QString before = content(c->database());
        const QString text = dir_.filePath(QStringLiteral("notes.dump"));
        writeFile(text, "PGDM only a note");
        const QString sqlite = testutil::makeDatabase(dir_.filePath(QStringLiteral("web.mdb")));
        for (const QString& file : {text, sqlite}) {
            QVERIFY(!serverfiles::isDumpFile(file));
            QString why;
            bool stopped = false;
            QVERIFY(!serverfiles::restore(where, 15, file, {}, &why, &stopped));
            QVERIFY(why.contains(QStringLiteral("不是服务器数据库的备份文件")));
        }
        // A backup that cannot be restored (cut short) is one transaction: nothing changes.
        const QString good = dir_.filePath(QStringLiteral("good.dump"));
        QString why;
        bool stopped = false;
        QVERIFY2(serverfiles::dump(where, 15, good, {}, &why, &stopped), qPrintable(why));
        exec(c->database(), QStringLiteral("insert into 客户数据 (联系人) values ('之后')"));
        const QString after = content(c->database());
        const QByteArray bytes = readFile(good);
        writeFile(dir_.filePath(QStringLiteral("cut.dump")), bytes.left(bytes.size() * 2 / 3));
        QVERIFY(!serverfiles::restore(where, 15, dir_.filePath(QStringLiteral("cut.dump")), {}, &why, &stopped));
        QVERIFY(why.startsWith(QStringLiteral("pg_restore")));
        QCOMPARE(content(c->database()), after);
        QVERIFY(after != before);
    }

    void aFailedBackupLeavesNoFileAndNoPassword()
    {
        DatabaseLocation where;
        where.kind = DatabaseLocation::Kind::Server;
        where.hosts = server_->host();
        where.port = server_->port();
        where.user = server_->user();
        where.database = QStringLiteral("没有这个库");
        where.password = QStringLiteral("geheim-4711");
        const QString target = dir_.filePath(QStringLiteral("old.dump"));
        writeFile(target, "PGDMP the old one");
        QString why;
        bool stopped = false;
        QVERIFY(!serverfiles::dump(where, 15, target, {}, &why, &stopped));
        QVERIFY2(why.contains(QStringLiteral("没有这个库")), qPrintable(why));
        QVERIFY(!why.contains(where.password));
        QCOMPARE(readFile(target), QByteArray("PGDMP the old one"));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".tavrin-tmp")));
        QVERIFY(!serverfiles::dump(where, 15, dir_.filePath(QStringLiteral("new.dump")), {}, &why, &stopped));
        QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("new.dump"))));
    }

    // A stand-in pg_dump tells what it was given: the password only in its
    // environment, and what it prints about it is not shown.
    void thePasswordReachesTheProgramOnlyThroughItsEnvironment()
    {
        const QString bin = dir_.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        const QString seen = dir_.filePath(QStringLiteral("seen"));
        writeFile(bin + QStringLiteral("/pg_dump"),
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen.toUtf8() + ".args'\nprintf '%s' \"$PGPASSWORD\" > '" +
                      seen.toUtf8() + ".password'\necho \"FATAL: password $PGPASSWORD refused\" >&2\nexit 1\n");
        QFile::setPermissions(bin + QStringLiteral("/pg_dump"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        serverfiles::setClientFolder(bin);
        const QStringList uris = {QStringLiteral("postgresql://tavrin:s3cr%40t@db1,db2:5433/tavrin?sslmode=disable"),
                                  QStringLiteral("postgresql://tavrin@db1/tavrin?password=s3cr%40t&connect_timeout=3")};
        for (const QString& uri : uris) {
            QString why;
            bool stopped = false;
            QVERIFY(!serverfiles::dump(DatabaseLocation::ofUri(uri), 15, dir_.filePath(QStringLiteral("x.dump")), {}, &why,
                                       &stopped));
            QCOMPARE(readFile(seen + QStringLiteral(".password")), QByteArray("s3cr@t"));
            const QString args = QString::fromUtf8(readFile(seen + QStringLiteral(".args")));
            QVERIFY2(!args.contains(QStringLiteral("s3cr")), qPrintable(args));
            QVERIFY2(args.contains(QStringLiteral("--dbname\n")) && args.contains(QStringLiteral("host='db1")), qPrintable(args));
            QVERIFY(args.contains(QStringLiteral("--format=custom")));
            QVERIFY2(why.contains(QStringLiteral("FATAL")) && !why.contains(QStringLiteral("s3cr")), qPrintable(why));
        }
        // The fields of the settings window go as pg_dump's own options.
        DatabaseLocation fields;
        fields.kind = DatabaseLocation::Kind::Server;
        fields.hosts = QStringLiteral("db1");
        fields.port = 5433;
        fields.user = QStringLiteral("前台");
        fields.database = QStringLiteral("tavrin");
        fields.password = QStringLiteral("s3cr@t");
        const serverfiles::Reach r = serverfiles::reachOf(fields);
        QCOMPARE(r.password, QStringLiteral("s3cr@t"));
        QCOMPARE(r.arguments, (QStringList{"--no-password", "--host", "db1", "--port", "5433", "--username", "前台",
                                           "--dbname", "tavrin"}));
    }

    // A stop ends pg_dump at once and leaves neither the file nor its
    // temporary name.
    void aStoppedBackupLeavesNothing()
    {
        const QString bin = dir_.filePath(QStringLiteral("slow"));
        QDir().mkpath(bin);
        writeFile(bin + QStringLiteral("/pg_dump"), "#!/bin/sh\nwhile [ \"$1\" != --file ]; do shift; done\n"
                                                     "echo PGDMP > \"$2\"\nexec sleep 60\n");
        QFile::setPermissions(bin + QStringLiteral("/pg_dump"), QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        serverfiles::setClientFolder(bin);
        const QString target = dir_.filePath(QStringLiteral("stopped.dump"));
        // The stop is asked for once pg_dump has begun to write.
        serverfiles::Progress p;
        p.stopRequested = [this] {
            for (const QFileInfo& f : QDir(dir_.path()).entryInfoList({QStringLiteral("stopped.dump.tavrin-tmp*")}))
                if (f.size() > 0)
                    return true;
            return false;
        };
        QString why;
        bool stopped = false;
        QVERIFY(!serverfiles::dump(DatabaseLocation::ofUri(server_->uri(QStringLiteral("postgres"))), 15, target, p, &why,
                                   &stopped));
        QVERIFY(stopped);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".tavrin-tmp")));
    }

    void compactRunsAndSaysWhenATableIsNotItsToCompact()
    {
        DatabaseLocation where;
        auto c = freshDatabase(&where);
        QSqlDatabase db = c->database();
        exec(db, QStringLiteral("insert into 客户数据 (联系人) select 'x' || g from generate_series(1, 2000) g"));
        exec(db, QStringLiteral("delete from 客户数据 where id % 2 = 0"));
        QStringList said;
        serverfiles::Progress p;
        p.text = [&said](const QString& t) { said << t; };
        QString why;
        bool stopped = false;
        QVERIFY2(serverfiles::vacuumTables(db, p, &why, &stopped), qPrintable(why));
        QCOMPARE(said.size(), 4);
        QVERIFY(said[1].contains(QStringLiteral("来电数据（2/4）")));
        QCOMPARE(scalar(db, QStringLiteral("select n_dead_tup from pg_stat_user_tables where relname = '客户数据'")).toInt(), 0);
        QVERIFY(!scalar(db, QStringLiteral("select last_vacuum from pg_stat_user_tables where relname = '客户数据'")).isNull());

        // Another login than the tables' owner: the server would pass the
        // tables over with a mere warning.
        exec(db, QStringLiteral("create role 第二台 login"));
        exec(db, QStringLiteral("grant all on all tables in schema public to 第二台"));
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("other"));
            other.setHostName(server_->host());
            other.setPort(server_->port());
            other.setUserName(QStringLiteral("第二台"));
            other.setDatabaseName(scalar(db, QStringLiteral("select current_database()")).toString());
            QVERIFY2(other.open(), qPrintable(other.lastError().text()));
            QVERIFY(!serverfiles::vacuumTables(other, {}, &why, &stopped));
            QVERIFY(!stopped);
            QVERIFY2(why.contains(QStringLiteral("所有者")), qPrintable(why));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }
};

QTEST_GUILESS_MAIN(TestServerFiles)
#include "test_serverfiles.moc"
