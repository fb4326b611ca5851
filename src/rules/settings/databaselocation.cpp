#include "rules/settings/databaselocation.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>
#include <sys/stat.h>

#include "rules/files/paths.h"
#include "rules/files/textfile.h"

namespace {

const QString kLocal = QStringLiteral("本机数据库");
const QString kServer = QStringLiteral("服务器数据库");

bool isUri(const QString& value)
{
    return value.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           value.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

}  // namespace

DatabaseLocation DatabaseLocation::ofFile(const QString& file)
{
    DatabaseLocation l;
    l.file = file;
    return l;
}

DatabaseLocation DatabaseLocation::ofUri(const QString& uri)
{
    DatabaseLocation l;
    l.kind = Kind::Server;
    l.uri = uri;
    return l;
}

QString uriWithoutPassword(const QString& uri)
{
    // postgresql://user:secret@host/... : the part between the scheme and
    // the last '@' before the path holds the user and the password.
    const int scheme = int(uri.indexOf(QLatin1String("://")));
    if (scheme < 0)
        return uri;
    const int start = scheme + 3;
    int end = int(uri.indexOf(QLatin1Char('/'), start));
    const int query = int(uri.indexOf(QLatin1Char('?'), start));
    if (end < 0 || (query >= 0 && query < end))
        end = query < 0 ? int(uri.size()) : query;
    const int at = int(uri.lastIndexOf(QLatin1Char('@'), end - 1));
    QString out = uri;
    if (at >= start) {
        const int colon = int(uri.indexOf(QLatin1Char(':'), start));
        if (colon >= 0 && colon < at)
            out = uri.left(colon) + uri.mid(at);
    }
    // A password given as a parameter (?password=...) goes as well.
    const int q = int(out.indexOf(QLatin1Char('?')));
    if (q >= 0) {
        QStringList params = out.mid(q + 1).split(QLatin1Char('&'));
        params.removeIf([](const QString& p) { return p.startsWith(QLatin1String("password="), Qt::CaseInsensitive); });
        out = out.left(q) + (params.isEmpty() ? QString() : QLatin1Char('?') + params.join(QLatin1Char('&')));
    }
    return out;
}

QString DatabaseLocation::describe() const
{
    if (!isServer())
        return QDir::toNativeSeparators(file.isEmpty() ? QStringLiteral("data/web.mdb") : file);
    if (!uri.isEmpty())
        return uriWithoutPassword(uri);
    QString out = hosts.isEmpty() ? QStringLiteral("(默认服务器)") : hosts;
    if (port > 0)
        out += QLatin1Char(':') + QString::number(port);
    out += QLatin1Char('/') + (database.isEmpty() ? QStringLiteral("(默认数据库)") : database);
    if (!user.isEmpty())
        out = user + QLatin1Char('@') + out;
    return out;
}

std::optional<DatabaseLocation> databaseOption(const QString& value, QString* error)
{
    const QString v = value.trimmed();
    if (v.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0)
        return DatabaseLocation::ofFile({});
    if (isUri(v))
        return DatabaseLocation::ofUri(v);
    if (error)
        *error = QStringLiteral("--database 只接受 sqlite 或 postgresql://... 形式的连接地址。");
    return std::nullopt;
}

QString databaseSettingsFile() { return programFolder() + QStringLiteral("set/database.dat"); }

DatabaseLocation readDatabaseSettings(const QString& path)
{
    DatabaseLocation l;
    bool server = false;
    for (const auto& [key, value] : readKeyValues(path)) {
        if (key == QLatin1String("engine"))
            server = value == kServer;
        else if (key == QLatin1String("host"))
            l.hosts = value;
        else if (key == QLatin1String("port"))
            l.port = qMax(0, value.toInt());
        else if (key == QLatin1String("database"))
            l.database = value;
        else if (key == QLatin1String("user"))
            l.user = value;
        else if (key == QLatin1String("password"))
            l.password = value;
        else if (key == QLatin1String("uri") && isUri(value))
            l.uri = value;
    }
    if (!server)
        return DatabaseLocation::ofFile({});
    l.kind = DatabaseLocation::Kind::Server;
    return l;
}

bool passwordInKeyring(const QString& path)
{
    for (const auto& [key, value] : readKeyValues(path))
        if (key == QLatin1String("password-kept"))
            return value == QLatin1String("keyring");
    return false;
}

void writeDatabaseSettings(const QString& path, const DatabaseLocation& where, bool inKeyring)
{
    QStringList lines{QStringLiteral("engine=") + (where.isServer() ? kServer : kLocal)};
    if (where.isServer()) {
        lines << QStringLiteral("host=") + where.hosts
              << QStringLiteral("port=") + (where.port > 0 ? QString::number(where.port) : QString())
              << QStringLiteral("database=") + where.database << QStringLiteral("user=") + where.user
              << QStringLiteral("password=") + (inKeyring ? QString() : where.password);
        if (inKeyring)
            lines << QStringLiteral("password-kept=keyring");
        if (!where.uri.isEmpty())
            lines << QStringLiteral("uri=") + (inKeyring ? uriWithoutPassword(where.uri) : where.uri);
    }
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += toGb18030(line) + "\r\n";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("无法创建文件：%1").arg(QDir::toNativeSeparators(path)));
    // Owner only before a byte of it is written: it may hold the password.
    if (fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0 || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QStringLiteral("无法写入文件：%1").arg(QDir::toNativeSeparators(path)));
}
